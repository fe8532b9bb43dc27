#!/usr/bin/env node
// Visual frame benchmark: frames of the waveform view and of the scanner at a 1440x900 viewport,
// on the 2-D path, in headless Chromium, next to a plain full-canvas fill of the same canvas in the
// same run. Each frame ends with a one-pixel read-back, so the canvas is rasterised inside the
// measured time (for the subject and the reference alike).
//
//   node benchmarks/page/sonic-benchmark.js            options: --frames 300  --warmup 30
//
// Cases:
//   waveform active    processing frame: grid, contour material with head light, strings, read-out
//   waveform master    playback frame: contour material, head light, body pulse, strings
//   scanner active     the scanner's 2-D picture (WebGL removed), disc canvas 900x900
//   scanner webgl      the same with WebGL, for comparison (Chromium's software GL here)
"use strict";

const { launchBrowser, PROFILES } = require("../../tests/page/support/browser");
const { openSonicPage } = require("../../tests/page/visual/support/sonic-page");

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] !== undefined ? Number(process.argv[at + 1]) : fallback;
}

const FRAMES = option("frames", 300);
const WARMUP = option("warmup", 30);
const LAYOUT = { engine: 900, track: { width: 1440, height: 200 } };

// Runs in the page: times `frames` calls of a subject and of the full-canvas fill, interleaved.
async function measure(page, subject, frames, warmup) {
  return page.evaluate(async ({ subject, frames, warmup }) => {
    const engine = document.getElementById("engine");
    const trackCanvas = document.getElementById("track");
    const stats = (ms) => {
      const s = ms.slice().sort((a, b) => a - b);
      const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
      return { median: at(0.5), p95: at(0.95) };
    };
    let run;
    let canvas;
    if (subject.startsWith("waveform")) {
      canvas = trackCanvas;
      const track = new window.QuorvaneTrack(trackCanvas);
      track.setWaveform(window.__wave((u, i) => ({ top: 0.35 + 0.4 * Math.abs(Math.sin(7 * u + i / 13)), bottom: 0.3 + 0.35 * Math.abs(Math.cos(5 * u)) })), false);
      await window.QuorvaneContourField.prepareAsync(track.prepareGeometry());
      if (subject === "waveform active") {
        track.setPresentationMode("active");
        window.QuorvaneProcessing.enter({ demo: true, duration: 36, kind: "analyze" });
      } else {
        track.setPresentationMode("master");
      }
      let t = 3;
      run = () => {
        window.QuorvaneProcessing.advance(1 / 60);
        t += 1 / 60;
        track.renderAt(t, 1);
      };
    } else {
      canvas = engine;
      const ctx = window.__scene(engine);
      let phase = 0.2;
      run = () => {
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, engine.width, engine.height);
        ctx.restore();
        phase = (phase + 0.01) % (2 * Math.PI);
        window.QuorvaneCoreField.draw(ctx, phase, 1);
      };
    }
    const plain = canvas.getContext("2d");
    let hue = 0;
    const fill = () => {
      plain.save();
      plain.setTransform(1, 0, 0, 1, 0, 0);
      hue = (hue + 7) % 360;
      plain.fillStyle = `hsl(${hue},40%,20%)`;
      plain.fillRect(0, 0, canvas.width, canvas.height);
      plain.restore();
    };
    const flush = () => plain.getImageData(0, 0, 1, 1);
    const subjectMs = [];
    const fillMs = [];
    for (let i = 0; i < warmup + frames; i++) {
      let start = performance.now();
      run();
      flush();
      const a = performance.now() - start;
      start = performance.now();
      fill();
      flush();
      const b = performance.now() - start;
      if (i >= warmup) { subjectMs.push(a); fillMs.push(b); }
    }
    return { subject: stats(subjectMs), fill: stats(fillMs), canvas: [canvas.width, canvas.height],
      scanner: window.QuorvaneCoreField.getStatus().backend };
  }, { subject, frames, warmup });
}

function row(name, r) {
  const f = (v) => v.toFixed(2).padStart(7);
  return `${name.padEnd(16)} ${String(r.canvas.join("x")).padEnd(10)} ${f(r.subject.median)} ${f(r.subject.p95)}   ${f(r.fill.median)} ${f(r.fill.p95)}   ${(r.subject.median / r.fill.median).toFixed(1).padStart(6)}x`;
}

async function main() {
  const browser = await launchBrowser();
  const results = [];
  try {
    const cases = [
      ["waveform active", PROFILES[1]],
      ["waveform master", PROFILES[1]],
      ["scanner active", PROFILES[1]],
      ["scanner webgl", PROFILES[0]]
    ];
    for (const [name, profile] of cases) {
      const view = await openSonicPage(browser, { profile, viewport: { width: 1440, height: 900 }, layout: LAYOUT });
      try {
        results.push([name, await measure(view.page, name, FRAMES, WARMUP)]);
        if (view.problems.length) console.error(name, view.problems);
      } finally {
        await view.close();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`Chromium ${FRAMES} frames after ${WARMUP} warm-up, viewport 1440x900, pixel ratio 1; ms per frame`);
  console.log(`${"case".padEnd(16)} ${"canvas".padEnd(10)}  median     p95      fill med fill p95   ratio`);
  for (const [name, r] of results) console.log(row(name, r) + (name.startsWith("scanner") ? `  (${r.scanner})` : ""));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
