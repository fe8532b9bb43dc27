// MP3 in headless Chromium: decoded frame by frame in the engine's worker (WebCodecs), against the
// browser's whole-file decodeAudioData at the file's own rate, and the whole load through either path.
// Fixtures are encoded by quorvane-mp3-encode (QUORVANE_MP3_ENCODE) from WAV files made here.
"use strict";

const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const { after, before, describe, test } = require("node:test");
const { launchBrowser } = require("../support/browser");
const { pcm16Wav } = require("../support/wav");
const { openEnginePage } = require("./support/engine-page");

const ENCODER = process.env.QUORVANE_MP3_ENCODE;
let browser;
let dir;
before(async () => {
  browser = await launchBrowser();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-mp3-"));
});
after(async () => {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// A 16-bit WAV of `seconds` with a sweep, a beat and (stereo) a different right side.
function wav(file, seconds, rate, count) {
  fs.writeFileSync(file, pcm16Wav({
    frames: Math.round(seconds * rate), rate, channels: count,
    sampleAt: (i, channel) => {
      const t = i / rate;
      const value = channel === 0
        ? 0.4 * Math.sin(2 * Math.PI * (200 + 900 * t) * t) + (t % 0.5 < 0.05 ? 0.3 : 0) * Math.sin(2 * Math.PI * 60 * t)
        : 0.3 * Math.sin(2 * Math.PI * 1500 * t) - 0.2 * Math.sin(2 * Math.PI * 90 * t);
      return Math.round(32767 * value);
    }
  }));
}

function mp3(name, seconds, rate, count, args = []) {
  const source = path.join(dir, `${name}.wav`);
  const out = path.join(dir, `${name}.mp3`);
  wav(source, seconds, rate, count);
  execFileSync(ENCODER, [source, out, ...args]);
  return fs.readFileSync(out).toString("base64");
}

// Runs in the page: the worker's pieces joined per channel, and decodeAudioData at the file's rate
// (whose first `skipped` samples the worker leaves out).
async function bothDecodes(page, base64, stray = 0, skipped = 0) {
  return page.evaluate(async ({ base64, stray, skipped }) => {
    const encoded = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    // `stray` zero bytes between the ID3v2 tag (or the start) and the first frame.
    const tag = encoded[0] === 0x49 ? 10 + ((encoded[6] << 21) | (encoded[7] << 14) | (encoded[8] << 7) | encoded[9]) : 0;
    const bytes = new Uint8Array(encoded.length + stray);
    bytes.set(encoded.subarray(0, tag));
    bytes.set(encoded.subarray(tag), tag + stray);
    const worker = new Worker("/assets/engine/audio-reactivity.js");
    const pieces = [];
    let stream = null;
    const done = await new Promise((resolve) => {
      worker.onmessage = ({ data }) => {
        if (data.type === "length") stream = data;
        else if (data.type === "piece") pieces.push(data.channels);
        else resolve(data);
      };
      worker.postMessage({ type: "decode", file: new File([bytes], "mix.mp3") });
    });
    worker.terminate();
    if (done.type !== "decoded") return { error: done.message };
    const decoded = Array.from({ length: stream.count }, (_, c) => {
      const joined = new Float32Array(done.length);
      pieces.reduce((at, piece) => { joined.set(piece[c], at); return at + piece[c].length; }, 0);
      return joined;
    });
    const context = new AudioContext({ sampleRate: stream.sampleRate });
    const whole = await context.decodeAudioData(bytes.slice().buffer);
    await context.close();
    let difference = 0;
    for (let c = 0; c < stream.count; c++) {
      const reference = whole.getChannelData(c);
      for (let i = 0; i < Math.min(reference.length - skipped, done.length); i++) difference = Math.max(difference, Math.abs(decoded[c][i] - reference[i + skipped]));
    }
    return {
      announced: stream.length, length: done.length, pieces: pieces.length, rate: stream.sampleRate, count: stream.count,
      wholeLength: whole.length, wholeChannels: whole.numberOfChannels, difference
    };
  }, { base64, stray, skipped });
}

describe("MP3 decoded in the worker", { skip: !ENCODER && "QUORVANE_MP3_ENCODE is not set" }, () => {
  const cases = [
    // name, seconds, rate, channels, encoder options
    ["stereo 44.1 kHz with the encoder's Info tag", 2.5, 44100, 2, []],
    ["mono 48 kHz with the encoder's Info tag", 2, 48000, 1, ["--kbps", "96"]],
    // Without a tag the browser keeps the decoder's delay and the encoder's priming; the worker takes
    // off LAME's usual priming, as the application and the service do.
    ["stereo 32 kHz without an Info tag", 2, 32000, 2, ["--no-tag"]],
    ["MPEG-2 stereo 22.05 kHz behind an ID3v2 tag longer than the first read", 2, 22050, 2, ["--id3", "70000", "--kbps", "64"]],
    ["longer than one piece of decoded samples", 14, 44100, 2, []],
    // Chromium's decoder then misses the Info tag and keeps the encoder's delay, padding and the tag's
    // own frame; the worker still finds the tag and gives the written length.
    ["stray bytes between the ID3v2 tag and the first frame", 2, 44100, 2, ["--id3", "1000"], 777]
  ];
  for (const [name, seconds, rate, count, args, stray] of cases) {
    test(`${name}: ${stray ? "the written length" : "the same samples as the browser's whole-file decoder"}`, async () => {
      const view = await openEnginePage(browser);
      try {
        const skipped = args.includes("--no-tag") ? 529 + 576 : 0;
        const r = await bothDecodes(view.page, mp3(name.replace(/\W+/g, "-"), seconds, rate, count, args), stray, skipped);
        assert.equal(r.error, undefined);
        assert.equal(r.rate, rate);
        assert.equal(r.count, count);
        if (stray) {
          assert.equal(r.length, Math.round(seconds * rate));
          assert.equal(r.announced, r.length);
          return;
        }
        assert.equal(r.wholeChannels, count);
        assert.equal(r.length, r.wholeLength - skipped);
        assert.equal(r.announced, r.length);
        assert.equal(r.difference, 0);
        assert.equal(r.pieces, Math.ceil(r.length / 262144));
        if (!args.includes("--no-tag")) assert.equal(r.length, Math.round(seconds * rate));
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });
  }

  // The browser's decoder decodes an MP3 at the stream's own rate (an offline context), so at the
  // device's rate and at another both paths see the same samples.
  for (const other of [false, true]) {
  test(`the whole load through the worker measures what the browser's decoder gives, at ${other ? "another" : "the device's"} rate`, async () => {
    const view = await openEnginePage(browser);
    try {
      const device = await view.page.evaluate(async () => {
        const context = new AudioContext();
        await context.close();
        return context.sampleRate;
      });
      const rate = other ? (device === 44100 ? 48000 : 44100) : device;
      const base64 = mp3(`load-${rate}`, 6, rate, 2, []);
      const r = await view.page.evaluate(async (base64) => {
        const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "mix.mp3", { type: "audio/mpeg" });
        const audio = window.QuorvaneAudio;
        const snapshot = () => {
          const times = Array.from({ length: 30 }, (_, i) => i * 0.2 + 0.01);
          return JSON.stringify({
            source: audio.getState().sources.original,
            samples: times.map((t) => audio.sampleAt(t)),
            waveform: audio.getWaveform("original")
          });
        };
        const workers = window.__workers.length;
        await audio.load(file);
        const throughWorker = snapshot();
        const started = window.__workers.slice(workers);
        const NativeDecoder = window.AudioDecoder;
        delete window.AudioDecoder;
        await audio.load(file);
        const throughBrowser = snapshot();
        window.AudioDecoder = NativeDecoder;
        return { throughWorker, throughBrowser, started, peakRate: audio.getState().sources.original.peakRate };
      }, base64);
      assert.equal(r.throughWorker, r.throughBrowser);
      assert.equal(r.peakRate, rate / Math.ceil(rate * 0.004), "analysed at the file's own rate");
      // The decoding worker, the analysis worker and the band light's worker.
      assert.equal(r.started.filter((u) => /audio-reactivity/.test(u)).length, 2, r.started.join(", "));
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  });
  }

  test("a new load while an MP3 is still decoding ends the first and keeps only the second", async () => {
    const view = await openEnginePage(browser);
    try {
      const long = mp3("long", 60, 44100, 2, []);
      const short = mp3("short", 3, 44100, 1, []);
      const r = await view.page.evaluate(async ({ long, short }) => {
        const file = (base64, name) => new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: "audio/mpeg" });
        const audio = window.QuorvaneAudio;
        const first = audio.load(file(long, "long.mp3")).then(() => "loaded", (error) => error.name);
        await new Promise((resolve) => setTimeout(resolve, 50));
        const second = await audio.load(file(short, "short.mp3"));
        return { first: await first, second: second.name, duration: second.duration, channels: audio.getState().sources.original.channels };
      }, { long, short });
      assert.equal(r.first, "AbortError");
      assert.equal(r.second, "short.mp3");
      assert.ok(Math.abs(r.duration - 3) < 1e-9, String(r.duration));
    } finally {
      await view.close();
    }
  });

  test("a file whose frames stop chaining halfway loads the frames before the break", async () => {
    const view = await openEnginePage(browser);
    try {
      const base64 = mp3("cut", 3, 44100, 2, []);
      const r = await view.page.evaluate(async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        // Garbage from the middle on: the worker decodes the frames before it.
        for (let i = bytes.length >> 1; i < bytes.length; i++) bytes[i] = (i * 7) & 0x7f;
        try {
          const loaded = await window.QuorvaneAudio.load(new File([bytes], "cut.mp3", { type: "audio/mpeg" }));
          return { duration: loaded.duration };
        } catch (error) {
          return { error: error.message };
        }
      }, base64);
      assert.ok(r.duration > 1 && r.duration < 3, JSON.stringify(r));
    } finally {
      await view.close();
    }
  });
});
