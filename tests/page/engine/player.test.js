// The audio module in headless Chromium: the analysis worker against the page fallback on the same
// file, loading errors, and the A/B player (dual take, level matching, preview window, switching,
// seeking). Fixtures are WAV files made in the page.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser } = require("../support/browser");
const { openEnginePage, openProductPage } = require("./support/engine-page");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const near = (actual, expected, tolerance, label) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not within ${tolerance} of ${expected}`);

describe("analysis worker and page fallback", () => {
  // Runs in the page: the same file through the worker, without workers, and with a worker that
  // asks for an oversized chunk; returns what each load left in the player.
  async function loadThreeWays(page, maker = "__wav") {
    return page.evaluate(async (maker) => {
      const audio = window.QuorvaneAudio;
      const file = window[maker](6, 48000, [
        (t) => 0.5 * Math.sin(2 * Math.PI * 70 * t) * (t % 2 < 1 ? 1 : 0.2),
        (t) => 0.3 * Math.sin(2 * Math.PI * 3000 * t) + 0.2 * Math.sin(2 * Math.PI * 97 * t)
      ]);
      const snapshot = () => {
        const state = audio.getState();
        const times = Array.from({ length: 40 }, (_, i) => i * 0.15 + 0.01);
        return JSON.stringify({
          source: state.sources.original,
          samples: times.map((t) => audio.sampleAt(t)),
          meters: times.map((t) => audio.sampleMetersAt(t)),
          excerpts: times.map((t) => Array.from(audio.sampleWaveformAt(t))),
          waveform: audio.getWaveform("original"),
          strings: times.map((t) => {
            const levels = new Float32Array(3);
            const history = new Float32Array(99);
            audio.sampleStringBands(levels, history, t, "original");
            return Array.from(history);
          })
        });
      };
      const NativeWorker = window.Worker;
      const results = {};
      const before = window.__workers.length;
      await audio.load(file);
      results.worker = snapshot();
      results.workerUrls = window.__workers.slice(before);

      window.Worker = undefined;
      await audio.load(file);
      results.page = snapshot();

      const bad = [];
      window.Worker = class {
        constructor(url) { this.url = String(url); this.terminated = false; bad.push(this); }
        postMessage(message) {
          if (message.type === "analyze") {
            setTimeout(() => this.onmessage({ data: { type: "chunk", start: 0, end: message.length } }), 0);
          } else if (this.url.includes("playback-bands") || message.type === "read") {
            setTimeout(() => this.onerror && this.onerror({ preventDefault() {} }), 0);
          }
        }
        terminate() { this.terminated = true; }
      };
      await audio.load(file);
      results.refused = snapshot();
      results.badEnded = bad.map((w) => w.terminated);
      window.Worker = NativeWorker;
      return results;
    }, maker);
  }

  for (const [name, maker] of [["PCM WAV read from its bytes", "__wav"], ["mu-law WAV through the browser's decoder", "__mulaw"]]) {
    test(`the bare engine page, ${name}: worker, no worker and a refused chunk request give the same analysis`, async () => {
      const view = await openEnginePage(browser);
      try {
        const r = await loadThreeWays(view.page, maker);
        assert.ok(r.workerUrls.some((u) => /\/assets\/engine\/audio-reactivity\.js$/.test(u)), r.workerUrls.join(", "));
        assert.equal(r.page, r.worker);
        assert.equal(r.refused, r.worker);
        // The analysis, the band light and, for a WAV read from its bytes, the worker reading them.
        assert.deepEqual(r.badEnded, maker === "__wav" ? [true, true, true] : [true, true]);
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });
  }

  test("the band light's worker gets its first request before the analysis has its result", async () => {
    const view = await openEnginePage(browser);
    try {
      const log = await view.page.evaluate(async () => {
        window.__workerLog.length = 0;
        await window.QuorvaneAudio.load(window.__wav(6, 44100, [(t) => 0.5 * Math.sin(2 * Math.PI * 440 * t), (t) => 0.3 * Math.sin(2 * Math.PI * 2000 * t)]));
        return window.__workerLog.map((entry) => entry.join(" "));
      });
      const firstBands = log.indexOf("bands post");
      const result = log.indexOf("analysis result");
      assert.ok(firstBands >= 0 && result > firstBands, log.join(", "));
      assert.ok(log.filter((entry) => entry === "bands post").length > 1, "the band light went on in its worker");
    } finally {
      await view.close();
    }
  });

  test("the plug-in's page starts the worker from the base script's versioned address", async () => {
    const view = await openProductPage(browser, "plugin");
    try {
      const r = await loadThreeWays(view.page);
      assert.ok(r.workerUrls.some((u) => /\/assets\/engine\/audio-reactivity\.js\?v=[0-9a-f]{10}$/.test(u)), r.workerUrls.join(", "));
      assert.equal(r.page, r.worker);
    } finally {
      await view.close();
    }
  });

  test("the worker protocol answers with exactly the page's own analysis", async () => {
    const view = await openEnginePage(browser);
    try {
      const same = await view.page.evaluate(async () => {
        const rate = 44100;
        const channels = [new Float32Array(rate * 9), new Float32Array(rate * 9)];
        let seed = 5;
        const next = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647 - 0.5; };
        channels[0].forEach((_, i) => { channels[0][i] = 0.6 * next(); channels[1][i] = 0.3 * next() + 0.4 * Math.sin(i / 20); });
        const direct = await window.QuorvaneAudio.analyzeChannels(channels, rate);
        const worker = new Worker("/assets/engine/audio-reactivity.js");
        const chunks = [];
        const viaWorker = await new Promise((resolve, reject) => {
          worker.onmessage = ({ data }) => {
            if (data.type === "chunk") {
              chunks.push((data.end - data.start) * 2 * 4);
              const copies = channels.map((c) => c.slice(data.start, data.end));
              worker.postMessage({ type: "chunk", channels: copies }, copies.map((c) => c.buffer));
            } else if (data.type === "result") resolve(data.result);
            else reject(new Error(data.message));
          };
          worker.postMessage({ type: "analyze", sampleRate: rate, length: channels[0].length, channelCount: 2 });
        });
        worker.terminate();
        const flat = (r) => JSON.stringify(r, (key, value) => (ArrayBuffer.isView(value) ? Array.from(value) : value));
        return { equal: flat(direct) === flat(viaWorker), bounded: chunks.every((b) => b <= 524288), chunks: chunks.length };
      });
      assert.deepEqual(same, { equal: true, bounded: true, chunks: same.chunks });
      assert.ok(same.chunks > 1);
    } finally {
      await view.close();
    }
  });

  test("loading failures carry the user's sentence", async () => {
    const view = await openEnginePage(browser);
    try {
      const messages = await view.page.evaluate(async () => {
        const attempt = (file) => window.QuorvaneAudio.load(file).then(() => "loaded", (e) => `${e.name}: ${e.message}`);
        const aborted = new AbortController();
        aborted.abort();
        return [
          await attempt(null),
          await attempt(new File([], "empty.wav")),
          await attempt(new File(["not audio at all"], "text.wav")),
          await window.QuorvaneAudio.load(window.__wav(1, 8000, [() => 0]), "original", { signal: aborted.signal }).catch((e) => e.name),
          await window.QuorvaneAudio.load(window.__wav(1, 8000, [() => 0]), "side").catch((e) => `${e.name}: ${e.message}`),
          await attempt(window.__wav(1201, 3000, [() => 0]))
        ];
      });
      assert.deepEqual(messages, [
        "Error: Choose an audio file from your device.",
        "Error: This file is empty. Choose another file.",
        "Error: Could not read this audio file. Try a WAV or MP3 file.",
        "AbortError",
        "RangeError: Choose original or master.",
        "Error: Choose a track no longer than 20 minutes."
      ]);
    } finally {
      await view.close();
    }
  });
});

describe("PCM WAV read from its bytes", () => {
  // Builds a WAV in the page and returns what the player measured, next to the analysis of the very
  // samples written (integers scaled by 2^(bits - 1), 8-bit offset by 128) and of the browser's own
  // decoding at the file's rate (no resampling; Chromium scales positive integers by 2^(bits - 1) - 1).
  async function readBothWays(page, shape) {
    return page.evaluate(async (shape) => {
      const { bits, float = false, channels, rate, seconds, extensible = false, junk = 0, claimExtra = 0 } = shape;
      const frames = Math.round(seconds * rate);
      const width = bits / 8;
      const dataBytes = frames * channels * width;
      const fmtBytes = extensible ? 40 : 16;
      const junkBytes = junk ? 8 + junk + (junk & 1) : 0;
      const dataAt = 12 + 8 + fmtBytes + junkBytes + 8;
      const buffer = new ArrayBuffer(dataAt + dataBytes);
      const view = new DataView(buffer);
      const text = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
      text(0, "RIFF"); view.setUint32(4, buffer.byteLength - 8, true); text(8, "WAVE"); text(12, "fmt ");
      view.setUint32(16, fmtBytes, true);
      view.setUint16(20, extensible ? 0xfffe : float ? 3 : 1, true);
      view.setUint16(22, channels, true);
      view.setUint32(24, rate, true);
      view.setUint32(28, rate * channels * width, true);
      view.setUint16(32, channels * width, true);
      view.setUint16(34, bits, true);
      if (extensible) {
        view.setUint16(36, 22, true);
        view.setUint16(38, bits, true);
        view.setUint32(40, 0, true);
        const guid = [float ? 3 : 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71];
        guid.forEach((b, i) => view.setUint8(44 + i, b));
      }
      let at = 20 + fmtBytes;
      if (junk) {
        text(at, "junk");
        view.setUint32(at + 4, junk, true);
        at += junkBytes;
      }
      text(at, "data");
      view.setUint32(at + 4, dataBytes + claimExtra, true);
      let seed = 3;
      const noise = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647 - 0.5; };
      const written = Array.from({ length: Math.min(2, channels) }, () => new Float32Array(frames));
      for (let i = 0; i < frames; i++) {
        for (let c = 0; c < channels; c++) {
          const t = i / rate;
          let x = 0.55 * Math.sin(2 * Math.PI * 110 * (c + 1) * t) * (t % 1 < 0.5 ? 1 : 0.3) + 0.2 * noise();
          if (i === 1000 + c) x = float ? 1.5 : 1;
          const p = dataAt + (i * channels + c) * width;
          if (float) view.setFloat32(p, x, true);
          if (float && c < 2) written[c][i] = x;
          if (!float) {
            const full = 2 ** (bits - 1);
            const v = Math.max(-full, Math.min(full - 1, Math.round(x * full)));
            if (c < 2) written[c][i] = v / full;
            if (bits === 8) view.setUint8(p, v + 128);
            else if (bits === 16) view.setInt16(p, v, true);
            else if (bits === 24) { view.setUint8(p, v & 255); view.setUint8(p + 1, (v >> 8) & 255); view.setInt8(p + 2, v >> 16); }
            else view.setInt32(p, v, true);
          }
        }
      }
      const file = new File([buffer], "fixture.wav", { type: "audio/wav" });
      const summary = (source, waveform) => JSON.stringify({ source, waveform });
      const of = (a) => summary({ rms: a.metrics.rms, rmsDbFS: a.metrics.rmsDbFS, profile: a.metrics.profile, channels: a.channelsAnalyzed,
        peakRate: a.peakRate, duration: a.duration }, a.waveform);
      await window.QuorvaneAudio.load(file);
      const state = window.QuorvaneAudio.getState().sources.original;
      const ours = summary({ rms: state.rms, rmsDbFS: state.rmsDbFS, profile: state.profile, channels: state.channels, peakRate: state.peakRate, duration: state.duration },
        window.QuorvaneAudio.getWaveform("original"));
      const decoder = new OfflineAudioContext(1, 1, rate);
      const decoded = await decoder.decodeAudioData(await file.arrayBuffer());
      const list = [];
      for (let c = 0; c < Math.min(2, decoded.numberOfChannels); c++) list.push(decoded.getChannelData(c));
      const browsers = await window.QuorvaneAudio.analyzeChannels(list, decoded.sampleRate);
      const exact = await window.QuorvaneAudio.analyzeChannels(written, rate);
      window.QuorvaneAudio.clear();
      return { ours, exact: of(exact), browserRms: browsers.metrics.rms, ourRms: state.rms, browserDuration: browsers.duration, decodedRate: decoded.sampleRate };
    }, shape);
  }

  const cases = [
    ["16-bit stereo at 44.1 kHz", { bits: 16, channels: 2, rate: 44100, seconds: 4 }],
    ["24-bit stereo at 48 kHz, extensible format", { bits: 24, channels: 2, rate: 48000, seconds: 4, extensible: true }],
    ["32-bit integer mono at 22.05 kHz, data not aligned to 4 bytes", { bits: 32, channels: 1, rate: 22050, seconds: 4, junk: 2 }],
    ["32-bit float stereo at 96 kHz, data not aligned, samples beyond full scale", { bits: 32, float: true, channels: 2, rate: 96000, seconds: 3, junk: 6 }],
    ["8-bit stereo at 11.025 kHz", { bits: 8, channels: 2, rate: 11025, seconds: 5 }],
    ["16-bit three channels at 32 kHz whose data chunk claims more than the file holds", { bits: 16, channels: 3, rate: 32000, seconds: 4, claimExtra: 100000 }]
  ];

  test("every kind of PCM gives the analysis of its written samples, at the level the browser reads", async () => {
    const view = await openEnginePage(browser);
    try {
      for (const [name, shape] of cases) {
        const r = await readBothWays(view.page, shape).catch((error) => assert.fail(`${name}: ${error.message.split("\n")[0]}`));
        assert.equal(r.ours, r.exact, name);
        assert.equal(r.decodedRate, shape.rate, name);
        assert.equal(r.browserDuration, shape.seconds, name);
        near(r.ourRms / r.browserRms, 1, shape.float ? 0 : 2 ** (1 - shape.bits), `${name}: level against the browser's reading`);
      }
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  });

  test("a full-scale click keeps its full-scale peak, at the file's own rate", async () => {
    const view = await openEnginePage(browser);
    try {
      const r = await view.page.evaluate(async () => {
        const file = window.__wav(2, 44100, [(t) => (Math.round(t * 44100) === 44100 ? 1 : 0)], "click.wav");
        await window.QuorvaneAudio.load(file);
        const state = window.QuorvaneAudio.getState().sources.original;
        return { peakDb: state.profile.peakDb, peakRate: state.peakRate, duration: state.duration };
      });
      near(r.peakDb, 20 * Math.log10(32767 / 32768), 1e-6, "peak");
      assert.equal(r.peakRate, 44100 / 177);
      assert.equal(r.duration, 2);
    } finally {
      await view.close();
    }
  });

  test("a file larger than one read piece arrives whole and in order", async () => {
    const view = await openEnginePage(browser);
    try {
      const r = await view.page.evaluate(async () => {
        // 25 s of 48 kHz stereo 16-bit is 4.8 MB, read in several pieces; the click sits in a late one.
        const file = window.__wav(25, 48000, [(t) => (Math.round(t * 48000) === 23.5 * 48000 ? 1 : 0), () => 0], "long.wav");
        await window.QuorvaneAudio.load(file);
        const audio = window.QuorvaneAudio;
        const state = audio.getState().sources.original;
        return { size: file.size, duration: state.duration, peakDb: state.profile.peakDb,
          atClick: Math.max(...audio.sampleWaveformAt(23.5)), elsewhere: Math.max(...audio.sampleWaveformAt(10)) };
      });
      assert.ok(r.size > 4 * 1048576, `${r.size} bytes`);
      assert.equal(r.duration, 25);
      near(r.peakDb, 20 * Math.log10(32767 / 32768), 1e-6, "peak");
      assert.ok(r.atClick > 0.9, `the click is at 23.5 s: ${r.atClick}`);
      assert.equal(r.elsewhere, 0);
    } finally {
      await view.close();
    }
  });
});

describe("the player element beside the load", () => {
  // The element's source is held back (or replaced) by the test: its "src" setter only records what
  // the engine gives it until the test passes that on.
  const HOLD = `(() => {
    const source = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src");
    const SpiedAudio = window.Audio;
    window.__held = [];
    // Releases a held source, through rewrite(url) when given, as every later source of that element.
    window.__release = (index, rewrite) => {
      const held = window.__held[index];
      held.el.__rewrite = rewrite || ((url) => url);
      source.set.call(held.el, held.el.__rewrite(held.url));
    };
    // Resolves once the element of load \`index\` has been given its source (and holds it).
    window.__whenHeld = (index) => new Promise((resolve) => {
      const poll = setInterval(() => { if (window.__held.length > index) { clearInterval(poll); resolve(); } }, 10);
    });
    window.__notAudio = () => URL.createObjectURL(new Blob(["these bytes are no audio"], { type: "audio/wav" }));
    window.Audio = function (...args) {
      const el = new SpiedAudio(...args);
      Object.defineProperty(el, "src", {
        configurable: true,
        get() { return source.get.call(el); },
        set(url) {
          if (el.__rewrite) source.set.call(el, el.__rewrite(url));
          else window.__held.push({ el, url, workers: window.__workers.length, results: window.__workerLog.filter((e) => e[1] === "result").length });
        }
      });
      return el;
    };
    window.Audio.prototype = SpiedAudio.prototype;
  })();`;

  test("the load commits only once the element has its metadata", async () => {
    const view = await openEnginePage(browser, { init: HOLD });
    try {
      const r = await view.page.evaluate(async () => {
        const audio = window.QuorvaneAudio;
        const heldSource = window.__whenHeld;
        let resolved = false;
        const loading = audio.load(window.__wav(3, 22050, [(t) => 0.3 * Math.sin(2 * Math.PI * 220 * t)], "held.wav"));
        loading.then(() => { resolved = true; }, () => {});
        await heldSource(0);
        await new Promise((resolve) => setTimeout(resolve, 300));
        const out = { resolvedWithoutMetadata: resolved, loadedWithoutMetadata: audio.getState().loaded };
        window.__release(0);
        const loaded = await loading;
        Object.assign(out, { duration: loaded.duration, waveform: loaded.waveform.length, loaded: audio.getState().loaded });
        await audio.play();
        out.playing = audio.getState().playing && !window.__held[0].el.paused;
        audio.pause();
        return out;
      });
      assert.deepEqual(r, { resolvedWithoutMetadata: false, loadedWithoutMetadata: false, duration: 3, waveform: 256, loaded: true, playing: true });
    } finally {
      await view.close();
    }
  });

  // The element reads the file only when the engine no longer does: after the analysis for a WAV
  // read from its bytes, before the browser's decoding (which has all the bytes already) otherwise.
  for (const [name, maker, expected] of [
    ["PCM WAV", "__wav", { workers: 3, results: 1 }],
    ["mu-law WAV through the browser's decoder", "__mulaw", { workers: 0, results: 0 }]
  ]) {
    test(`${name}: when the element is given the file`, async () => {
      const view = await openEnginePage(browser, { init: HOLD });
      try {
        const r = await view.page.evaluate(async (maker) => {
          const loading = window.QuorvaneAudio.load(window[maker](2, 22050, [(t) => 0.3 * Math.sin(2 * Math.PI * 220 * t)]));
          await window.__whenHeld(0);
          window.__release(0);
          await loading;
          return { workers: window.__held[0].workers, results: window.__held[0].results };
        }, maker);
        assert.deepEqual(r, expected);
      } finally {
        await view.close();
      }
    });
  }

  test("an element that cannot play the file fails the load and keeps the old source; one failed try is retried", async () => {
    const view = await openEnginePage(browser, { init: HOLD });
    try {
      const r = await view.page.evaluate(async () => {
        const audio = window.QuorvaneAudio;
        const heldSource = window.__whenHeld;
        const tone = [(t) => 0.3 * Math.sin(2 * Math.PI * 220 * t)];
        const outcome = (promise) => promise.then(() => "loaded", (e) => `${e.name}: ${e.message}`);
        const first = audio.load(window.__wav(2, 22050, tone, "first.wav"));
        await heldSource(0);
        window.__release(0);
        await first;
        // Every source the second element is given is no audio.
        const second = outcome(audio.load(window.__wav(2, 22050, tone, "second.wav")));
        await heldSource(1);
        window.__release(1, () => window.__notAudio());
        const failed = await second;
        const kept = audio.getState().name;
        // A source that fails once is given again, and then plays.
        const third = outcome(audio.load(window.__wav(2, 22050, tone, "third.wav")));
        await heldSource(2);
        let once = true;
        window.__release(2, (url) => (once ? (once = false, window.__notAudio()) : url));
        const retried = await third;
        const played = await audio.play().then(() => "played", (e) => `${e.name}: ${e.message}`);
        audio.pause();
        return { failed, kept, retried, name: audio.getState().name, played };
      });
      assert.deepEqual(r, { failed: "Error: This file could be read but cannot be played by your browser.", kept: "first.wav",
        retried: "loaded", name: "third.wav", played: "played" });
    } finally {
      await view.close();
    }
  });
  // An element that never gets its metadata fails the load after 20 s of the page's own time without
  // bytes arriving: a page held for seconds at a stretch (a busy machine, the web view setting up its
  // media player on the page's thread) has not been waiting, and an element still reading a large
  // source is not stuck. The page's clock is moved by hand while the source is held.
  const UNPLAYABLE = "Error: This file could be read but cannot be played by your browser.";
  for (const [name, steps, expected] of [
    ["19.5 s of the page's time: still loading", [["runFor", 19500]], "loading"],
    ["20.5 s of the page's time: cannot be played", [["runFor", 20500]], UNPLAYABLE],
    ["held for 15 s, then 19 s of the page's time: still loading", [["fastForward", 15000], ["runFor", 19000]], "loading"],
    ["held for 15 s, then 21 s of the page's time: cannot be played", [["fastForward", 15000], ["runFor", 21000]], UNPLAYABLE],
    ["bytes at 15 s, then 19 s: still loading", [["runFor", 15000], ["progress"], ["runFor", 19000]], "loading"],
    ["bytes at 15 s, then 21 s: cannot be played", [["runFor", 15000], ["progress"], ["runFor", 21000]], UNPLAYABLE]
  ]) {
    test(name, async () => {
      const view = await openEnginePage(browser, { init: HOLD });
      try {
        // The page's clock stands still from before the load; it moves in 50-ms steps until the
        // element is given its source, which then stays held: no error, no metadata.
        const start = Date.now();
        await view.page.clock.install({ time: start });
        await view.page.clock.pauseAt(start + 10000);
        await view.page.evaluate(() => {
          window.__outcome = "loading";
          window.QuorvaneAudio.load(window.__wav(2, 22050, [(t) => 0.3 * Math.sin(2 * Math.PI * 220 * t)], "held.wav"))
            .then(() => { window.__outcome = "loaded"; }, (e) => { window.__outcome = `${e.name}: ${e.message}`; });
        });
        while (!(await view.page.evaluate(() => window.__held.length > 0))) await view.page.clock.runFor(50);
        for (const [how, ms] of steps) {
          if (how === "progress") await view.page.evaluate(() => window.__held[0].el.dispatchEvent(new Event("progress")));
          else await view.page.clock[how](ms);
        }
        assert.equal(await view.page.evaluate(() => window.__outcome), expected);
      } finally {
        await view.close();
      }
    });
  }
});

describe("A/B player", () => {
  let view;
  before(async () => {
    view = await openEnginePage(browser);
    // One original and a master at twice its amplitude; both 50 s, the same tone.
    await view.page.evaluate(async () => {
      const tone = (a) => (t) => a * Math.sin(2 * Math.PI * 220 * t);
      await window.QuorvaneAudio.load(window.__wav(50, 22050, [tone(0.2), tone(0.2)], "mix.wav"));
      await window.QuorvaneAudio.load(window.__wav(50, 22050, [tone(0.4), tone(0.4)], "master.wav"), "master");
    });
  });
  after(async () => { await view.close(); });

  const run = (fn, arg) => view.page.evaluate(fn, arg);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const players = () => run(() => {
    const state = window.QuorvaneAudio.getState();
    return {
      state,
      elements: window.__players().map((el) => ({ paused: el.paused, volume: el.volume, time: el.currentTime, pauses: el.__pauses || 0 }))
    };
  });

  test("level matching turns the louder take down to the quieter one", async () => {
    const { state } = await run(() => {
      window.QuorvaneAudio.setLevelMatch(true);
      return { state: window.QuorvaneAudio.getState() };
    });
    assert.equal(state.canCompare, true);
    assert.equal(state.matchingAvailable, true);
    near(state.sources.master.outputGain, 0.5, 0.01, "master gain");
    assert.equal(state.sources.original.outputGain, 1);
  });

  test("dual take: both takes play, a switch only moves their volumes", async () => {
    await run(async () => {
      window.__players().forEach((el) => el.addEventListener("pause", () => { el.__pauses = (el.__pauses || 0) + 1; }));
      await window.QuorvaneAudio.play();
    });
    await wait(400);
    const playing = await players();
    assert.equal(playing.state.playing, true);
    assert.deepEqual(playing.elements.map((e) => [e.paused, e.volume]), [[false, 1], [false, 0]]);
    await run(() => window.QuorvaneAudio.select("master"));
    await wait(400);
    const switched = await players();
    assert.equal(switched.state.selected, "master");
    assert.equal(switched.state.playing, true);
    assert.deepEqual(switched.elements.map((e) => e.paused), [false, false]);
    assert.deepEqual(switched.elements.map((e) => e.pauses), [0, 0], "no take was paused");
    near(switched.elements[0].volume, 0, 1e-6, "original volume");
    near(switched.elements[1].volume, 0.5, 0.01, "matched master volume");
    // Chromium resumes ~40 ms late after each realigning seek (WebKit much less), so this bound is
    // loose; on a loaded machine a take can lag longer until the engine's next step check realigns it.
    let stepped = switched;
    for (let tries = 0; tries < 40 && Math.abs(stepped.elements[0].time - stepped.elements[1].time) > 0.1; tries += 1) {
      await wait(250);
      stepped = await players();
    }
    near(stepped.elements[0].time, stepped.elements[1].time, 0.1, "takes in step");
    assert.deepEqual(stepped.elements.map((e) => e.pauses), [0, 0], "no take was paused while they came into step");
    await run(() => window.QuorvaneAudio.pause());
    const paused = await players();
    assert.deepEqual(paused.elements.map((e) => e.paused), [true, true]);
    assert.equal(paused.state.playing, false);
  });

  test("the preview window stops playback at its 40 s end", async () => {
    const refused = await run(() => {
      const audio = window.QuorvaneAudio;
      const tries = [{ start: 0, end: 40.002 }, { start: -1, end: 10 }, { start: 5, end: 5 }].map((w) => {
        try { audio.setPreviewWindow(w); return "accepted"; } catch (e) { return e.message; }
      });
      audio.setPreviewWindow({ start: 0, end: 40.0005 });
      return tries;
    });
    assert.deepEqual(refused, Array(3).fill("The preview must contain at most 40 seconds."));
    await run(async () => {
      const audio = window.QuorvaneAudio;
      await audio.select("original");
      audio.setPreviewWindow({ start: 5, end: 45 });
      audio.seek(39.5);
      await audio.play();
    });
    const started = await players();
    assert.equal(started.state.duration, 40);
    assert.equal(started.state.playing, true);
    await wait(900);
    const stopped = await players();
    assert.equal(stopped.state.playing, false);
    assert.equal(stopped.state.currentTime, 40);
    assert.equal(stopped.state.sourceTime, 45);
    assert.deepEqual(stopped.elements.map((e) => e.paused), [true, true]);
  });

  test("seeking moves within the window; a drag moves only the shown position until release", async () => {
    const positions = await run(() => {
      const audio = window.QuorvaneAudio;
      const [original] = window.__players();
      audio.seek(10);
      const ten = [audio.getState().currentTime, original.currentTime];
      audio.seek(-3);
      const clamped = audio.getState().currentTime;
      audio.seek(Infinity);
      return { ten, clamped, notFinite: audio.getState().currentTime };
    });
    assert.deepEqual(positions, { ten: [10, 15], clamped: 0, notFinite: 0 });
    await run(async () => { window.QuorvaneAudio.seek(2); await window.QuorvaneAudio.play(); });
    const dragged = await run(() => {
      const audio = window.QuorvaneAudio;
      const [original] = window.__players();
      audio.seek(20, { drag: true });
      const during = { shown: audio.getState().currentTime, heard: original.currentTime - 5, playing: audio.getState().playing };
      audio.seek(20);
      return { during, after: original.currentTime - 5 };
    });
    assert.equal(dragged.during.shown, 20);
    assert.ok(dragged.during.heard < 5, `the sound stayed put: ${dragged.during.heard}`);
    assert.equal(dragged.during.playing, true);
    near(dragged.after, 20, 0.01, "released drag");
    await run(() => window.QuorvaneAudio.pause());
  });

  test("a new original stops playback and removes the window but keeps the master", async () => {
    const result = await run(async () => {
      const audio = window.QuorvaneAudio;
      await audio.select("master");
      await audio.play();
      await audio.load(window.__wav(30, 22050, [(t) => 0.1 * Math.sin(2 * Math.PI * 330 * t)], "second mix.wav"));
      const s = audio.getState();
      return { playing: s.playing, preview: s.preview, master: s.sources.master.loaded, original: s.sources.original.name, sounding: window.__players().filter((el) => !el.paused).length };
    });
    assert.deepEqual(result, { playing: false, preview: null, master: true, original: "second mix.wav", sounding: 0 });
    await run(() => window.QuorvaneAudio.select("original"));
  });

  test("switching to an empty master stops; switching back finds the original paused at the window start", async () => {
    const result = await run(async () => {
      const audio = window.QuorvaneAudio;
      audio.clear("master");
      audio.seek(12);
      await audio.play();
      const emptied = await audio.select("master");
      const back = await audio.select("original");
      return {
        emptied: [emptied.selected, emptied.loaded, emptied.playing],
        back: [back.selected, back.playing, back.currentTime],
        elements: window.__players().filter((el) => !el.paused).length
      };
    });
    assert.deepEqual(result, { emptied: ["master", false, false], back: ["original", false, 0], elements: 0 });
  });
});
