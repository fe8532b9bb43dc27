// The local analysis (QuorvaneAudio.analyzeChannels) on synthetic signals, its chunked worker path
// against the direct one, the worker's side of the protocol, and the preview suggestion.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { createWindow, loadScripts } = require("../support/load-modules");
const { tone, noise, join, scaled, db } = require("./support/signals");

const RATE = 48000;
const { QuorvaneAudio: audio } = loadScripts(["assets/engine/audio-reactivity.js"], { globals: { DOMException } });
const analyze = (channels, rate = RATE, options) => audio.analyzeChannels(channels, rate, options);
const near = (actual, expected, tolerance, label) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not within ${tolerance} of ${expected}`);
const every = (array, predicate) => Array.prototype.every.call(array, predicate);

describe("frame and peak sizes", () => {
  const cases = [
    [48000, 60, 250],
    [44100, 44100 / 735, 44100 / 177],
    [22050, 22050 / 368, 22050 / 89],
    [96000, 60, 96000 / 384]
  ];
  for (const [rate, frameRate, peakRate] of cases) {
    test(`${rate} Hz`, async () => {
      const result = await analyze([tone(440, 0.5, 1.01, rate)], rate);
      assert.equal(result.frameRate, frameRate);
      assert.equal(result.peakRate, peakRate);
      assert.equal(result.envelopes.level.length, Math.ceil(Math.round(1.01 * rate) / Math.round(rate / 60)));
      assert.equal(result.waveform.length, 256);
    });
  }
});

describe("whole-track numbers", () => {
  test("digital silence: zero envelopes and peaks, no levels", async () => {
    const silent = new Float32Array(RATE * 4);
    const result = await analyze([silent, silent]);
    for (const key of Object.keys(result.envelopes)) assert.ok(every(result.envelopes[key], (v) => v === 0), key);
    assert.ok(every(result.peaks, (v) => v === 0));
    assert.equal(result.metrics.rmsDbFS, null);
    assert.equal(result.metrics.profile.loudness, null);
    assert.equal(result.metrics.profile.peakDb, null);
    assert.equal(result.metrics.profile.crest, null);
    assert.equal(result.metrics.profile.frames, 0);
  });

  test("mono: no width, equal sides", async () => {
    const result = await analyze([noise(0.3, 4, RATE, 7)]);
    assert.equal(result.channelsAnalyzed, 1);
    assert.equal(result.metrics.width, 0);
    assert.equal(result.metrics.profile.widthSpread, 0);
    assert.equal(result.metrics.profile.channels, 1);
    assert.ok(every(result.envelopes.width, (v) => v === 0));
    assert.deepEqual(Array.from(result.envelopes.left), Array.from(result.envelopes.right));
    assert.equal(result.metrics.rmsLeft, result.metrics.rmsRight);
  });

  const left = noise(0.3, 4, RATE, 11);
  const widths = [
    ["identical sides", left, 0],
    ["opposite sides", scaled(left, -1), 1],
    ["independent noise", noise(0.3, 4, RATE, 12), Math.SQRT1_2]
  ];
  for (const [name, right, expected] of widths) {
    test(`width of ${name} is about ${expected.toFixed(2)}`, async () => {
      const result = await analyze([left, right]);
      near(result.metrics.width, expected, 0.02, "width");
      near(result.metrics.profile.width, expected, 0.02, "profile width");
      assert.equal(result.metrics.profile.channels, 2);
    });
  }

  test("a 60 Hz tone sits in the bass, an 8 kHz tone in the air", async () => {
    const low = (await analyze([tone(60, 0.5, 4, RATE)])).metrics.profile;
    assert.ok(low.bassShare > 0.85 && low.bassShare > 5 * low.midShare && low.airShare < 0.02, JSON.stringify(low));
    const high = (await analyze([tone(8000, 0.5, 4, RATE)])).metrics.profile;
    assert.ok(high.airShare > 0.8 && high.airShare > 4 * high.midShare && high.bassShare < 0.02, JSON.stringify(high));
  });

  test("gating: a part 40 dB down does not pull the loudness, one 10 dB down sets the range", async () => {
    const loud = tone(1000, 0.5, 10, RATE);
    const loudLevel = db(0.5 / Math.SQRT2);
    const far = (await analyze([join(loud, tone(1000, 0.005, 10, RATE))])).metrics;
    near(far.profile.loudness, loudLevel, 1, "loudness with a quiet half");
    near(far.rmsDbFS, loudLevel - 3, 0.1, "plain RMS with a quiet half");
    const close = (await analyze([join(loud, tone(1000, 0.5 / Math.sqrt(10), 10, RATE))])).metrics.profile;
    near(close.range, 10, 0.6, "range of two levels 10 dB apart");
    assert.ok(close.movement > 0);
  });

  test("a track shorter than 3 s takes its plain RMS as loudness", async () => {
    const metrics = (await analyze([tone(1000, 0.25, 2, RATE)])).metrics;
    assert.equal(metrics.profile.loudness, metrics.rmsDbFS);
    assert.equal(metrics.profile.range, 0);
  });

  test("samples beyond full scale are clamped, and non-finite ones count as silence", async () => {
    const hot = tone(100, 1.5, 1, RATE);
    hot[10] = NaN;
    hot[11] = Infinity;
    hot[12] = -Infinity;
    const result = await analyze([hot]);
    assert.equal(result.metrics.peak, 1);
    assert.equal(result.metrics.profile.peakDb, 0);
    assert.ok(every(result.peaks, (v) => v <= 1));
    assert.ok(result.waveform.every((p) => p.top <= 1 && p.bottom <= 1));
    const clamped = hot.map((v) => (Number.isFinite(v) ? Math.max(-1, Math.min(1, v)) : 0));
    assertSameResult(result, await analyze([clamped]));
  });

  test("a silent gap resets every envelope at its first frame", async () => {
    const gap = new Float32Array(RATE);
    const result = await analyze([join(noise(0.5, 2, RATE, 3), gap, noise(0.5, 1, RATE, 5)), join(noise(0.5, 2, RATE, 4), gap, noise(0.5, 1, RATE, 6))]);
    const first = 2 * 60;
    for (const key of ["level", "bass", "mid", "air", "accent", "left", "right", "width", "rim"]) {
      assert.ok(result.envelopes[key][first - 1] > 0, `${key} before the gap`);
      assert.equal(result.envelopes[key][first], 0, `${key} in the gap`);
    }
  });
});

describe("failures and cancellation", () => {
  const cases = [
    ["no channels", [], RATE, "The file contains no readable audio."],
    ["an empty channel", [new Float32Array(0)], RATE, "The file contains no readable audio."],
    ["no sample rate", [new Float32Array(10)], 0, "The file contains no readable audio."],
    ["more than 20 minutes", [{ length: 1201 * RATE }], RATE, "Choose a track no longer than 20 minutes."]
  ];
  for (const [name, channels, rate, message] of cases) {
    test(name, () => assert.rejects(analyze(channels, rate), { message }));
  }

  test("shouldCancel stops it with an AbortError", async () => {
    let calls = 0;
    await assert.rejects(analyze([noise(0.3, 2, RATE, 1)], RATE, { shouldCancel: () => ++calls > 0 }), { name: "AbortError" });
  });

  test("a chunk of the wrong shape is refused", async () => {
    const readChunk = async (start, end) => [new Float32Array(end - start - 1)];
    await assert.rejects(analyze([{ length: RATE }], RATE, { readChunk }), { message: "The file contains no readable audio." });
  });
});

// Every array and number of two results, compared exactly.
function assertSameResult(a, b) {
  assert.deepEqual(Object.keys(a).sort(), Object.keys(b).sort());
  assert.deepEqual(Array.from(a.peaks), Array.from(b.peaks));
  for (const key of Object.keys(a.envelopes)) assert.deepEqual(Array.from(a.envelopes[key]), Array.from(b.envelopes[key]), key);
  for (const key of Object.keys(a.meters)) assert.deepEqual(Array.from(a.meters[key]), Array.from(b.meters[key]), key);
  assert.deepEqual(JSON.parse(JSON.stringify(a.metrics)), JSON.parse(JSON.stringify(b.metrics)));
  assert.deepEqual(JSON.parse(JSON.stringify(a.waveform)), JSON.parse(JSON.stringify(b.waveform)));
  for (const key of ["frameRate", "peakRate", "duration", "channelsAnalyzed"]) assert.equal(a[key], b[key], key);
}

describe("chunked and worker paths", () => {
  const channels = [join(noise(0.4, 5, RATE, 21), tone(80, 0.6, 4, RATE)), join(noise(0.2, 5, RATE, 22), tone(5000, 0.3, 4, RATE))];

  test("pulling bounded chunks gives exactly the direct result", async () => {
    const asked = [];
    const readChunk = async (start, end) => {
      asked.push((end - start) * channels.length * 4);
      return channels.map((c) => c.slice(start, end));
    };
    const chunked = await analyze([{ length: channels[0].length }, { length: channels[1].length }], RATE, { readChunk });
    assert.ok(asked.length > 1 && asked.every((bytes) => bytes <= 524288));
    assertSameResult(chunked, await analyze(channels));
  });

  test("the script started as a worker answers the protocol with the page's result", async () => {
    const sent = [];
    let deliver;
    const done = new Promise((resolve) => { deliver = resolve; });
    const worker = createWindow({
      DOMException,
      importScripts() {},
      postMessage(message, transfer) {
        sent.push({ message, transfer });
        if (message.type === "chunk") {
          setTimeout(() => worker.onmessage({ data: { type: "chunk", channels: channels.map((c) => c.slice(message.start, message.end)) } }), 0);
        } else {
          deliver(message);
        }
      }
    });
    loadScripts(["assets/engine/audio-reactivity.js"], { window: worker });
    assert.equal(worker.QuorvaneAudio, undefined, "a worker publishes nothing");
    worker.onmessage({ data: { type: "analyze", sampleRate: RATE, length: channels[0].length, channelCount: 2 } });
    worker.onmessage({ data: { type: "analyze", sampleRate: RATE, length: 10, channelCount: 1 } });
    const answer = await done;
    assert.equal(answer.type, "result");
    assert.equal(sent.filter((s) => s.message.type === "result").length, 1, "a second analyze while one runs is ignored");
    assert.equal(sent.at(-1).transfer.length, 1 + 9 + 4, "peaks, nine envelopes and four meters are transferred");
    assertSameResult(answer.result, await analyze(channels));
  });

  test("each chunk's buffers go back to the page with a later request, transferred", async () => {
    const requests = [];
    const delivered = [];
    let deliver;
    const done = new Promise((resolve) => { deliver = resolve; });
    const worker = createWindow({
      DOMException,
      importScripts() {},
      postMessage(message, transfer) {
        if (message.type !== "chunk") return deliver(message);
        requests.push({ message, transfer });
        const chunk = channels.map((c) => c.slice(message.start, message.end));
        delivered.push(chunk.map((c) => c.buffer));
        setTimeout(() => worker.onmessage({ data: { type: "chunk", channels: chunk } }), 0);
      }
    });
    loadScripts(["assets/engine/audio-reactivity.js"], { window: worker });
    worker.onmessage({ data: { type: "analyze", sampleRate: RATE, length: channels[0].length, channelCount: 2 } });
    assert.equal((await done).type, "result");
    assert.ok(requests.length > 3, `${requests.length} requests`);
    // Requests 1 and 2 go out before any chunk is done; from then on request k returns chunk k - 2.
    assert.equal(requests[0].message.spent, undefined);
    assert.equal(requests[1].message.spent, undefined);
    for (let k = 2; k < requests.length; k++) {
      const { message, transfer } = requests[k];
      assert.equal(message.spent.length, 2, `request ${k}`);
      message.spent.forEach((b, c) => assert.equal(b, delivered[k - 2][c], `request ${k}, channel ${c}`));
      assert.deepEqual(transfer, message.spent, `request ${k} transfers them`);
    }
  });

  test("the worker reports a failure as an error message", async () => {
    const messages = [];
    const worker = createWindow({ DOMException, importScripts() {}, postMessage: (m) => messages.push(m) });
    loadScripts(["assets/engine/audio-reactivity.js"], { window: worker });
    worker.onmessage({ data: { type: "analyze", sampleRate: RATE, length: 0, channelCount: 2 } });
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(messages.map((m) => [m.type, m.message]), [["error", "The file contains no readable audio."]]);
  });
});

describe("preview suggestion", () => {
  const analysisOf = (seconds, levelAt) => {
    const frames = Math.ceil(seconds * 60);
    const level = new Float32Array(frames);
    for (let f = 0; f < frames; f++) level[f] = levelAt(f / 60);
    return { duration: seconds, frameRate: 60, meters: { level, bass: level } };
  };

  test("short tracks play whole", () => {
    assert.deepEqual({ ...audio.choosePreview(analysisOf(40, () => 0.5)) },
      { start: 0, end: 40, duration: 40, cueTime: 0, method: "short-track" });
  });

  test("a silent long track takes its first 40 s", () => {
    assert.deepEqual({ ...audio.choosePreview(analysisOf(200, () => 0)) },
      { start: 0, end: 40, duration: 40, cueTime: 0, method: "silence" });
  });

  test("a 41 s track gets a window that stays inside it", () => {
    const w = audio.choosePreview(analysisOf(41, (t) => 0.2 + 0.1 * Math.sin(t)));
    assert.ok(w.start >= 0 && w.start <= 1 && w.end <= 41 && w.duration === 40, JSON.stringify(w));
  });

  test("a loud entry after a quiet intro is found", () => {
    const w = audio.choosePreview(analysisOf(180, (t) => (t >= 62 ? 0.8 : 0.1)));
    assert.equal(w.method, "energy-entry");
    assert.ok(Math.abs(w.cueTime - 62) <= 1, JSON.stringify(w));
    assert.equal(w.start, w.cueTime - 5);
    assert.equal(w.end - w.start, 40);
  });

  test("without an original the suggestion has choosePreview's shape for an empty track", () => {
    const fresh = loadScripts(["assets/engine/audio-reactivity.js"], { globals: { DOMException } }).QuorvaneAudio;
    const empty = { start: 0, end: 0, duration: 0, cueTime: 0, method: "short-track" };
    assert.deepEqual({ ...fresh.suggestPreview() }, empty);
    assert.deepEqual({ ...fresh.choosePreview(null) }, empty);
    assert.deepEqual({ ...fresh.choosePreview(undefined) }, empty);
  });
});
