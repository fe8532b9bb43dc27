// Synthetic test signals, made in the test (no fixture files): tones, seeded noise, levels in dB.
"use strict";

// A small deterministic generator (mulberry32), so noise is the same on every run.
function random(seed = 1) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function tone(frequency, amplitude, seconds, rate) {
  const out = new Float32Array(Math.round(seconds * rate));
  for (let i = 0; i < out.length; i++) out[i] = amplitude * Math.sin(2 * Math.PI * frequency * i / rate);
  return out;
}

function noise(amplitude, seconds, rate, seed) {
  const next = random(seed);
  const out = new Float32Array(Math.round(seconds * rate));
  for (let i = 0; i < out.length; i++) out[i] = amplitude * (2 * next() - 1);
  return out;
}

function join(...parts) {
  const out = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function scaled(signal, factor) {
  return signal.map((v) => v * factor);
}

const db = (amplitude) => 20 * Math.log10(amplitude);

module.exports = { random, tone, noise, join, scaled, db };
