// Band light (QuorvanePlaybackBands): sizes across sample rates, light values of silence and of a
// steady tone, lookups, cancellation, and the worker path against the main thread.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { createWindow, loadScripts, plain } = require("../support/load-modules");
const { tone, noise, join } = require("./support/signals");

const SCRIPT = "assets/engine/playback-bands.js";
const { QuorvanePlaybackBands: bands } = loadScripts([SCRIPT], { globals: { DOMException, MessageChannel } });

describe("sizes by sample rate", () => {
  const cases = [
    [22050, 1024, 551],
    [44100, 2048, 1103],
    [48000, 2048, 1200],
    [88200, 4096, 2205],
    [96000, 4096, 2400]
  ];
  for (const [rate, size, hop] of cases) {
    test(`${rate} Hz`, () => {
      const s = plain(bands.sizes(rate));
      assert.deepEqual(s, { size, hop, frameRate: rate / hop });
      const bins = plain(bands.bandBins(size, rate));
      assert.equal(bins[2].to, size / 2, "brilliance runs to the Nyquist bin");
      for (const b of bins) assert.ok(b.from >= 1 && b.from <= b.to);
    });
  }

  test("at 44.1 kHz the bands span bins 24-46, 70-185 and 233-1024", () => {
    assert.deepEqual(plain(bands.bandBins(2048, 44100)), [{ from: 24, to: 46 }, { from: 70, to: 185 }, { from: 233, to: 1024 }]);
    assert.ok(Math.abs(bands.sizes(44100).frameRate - 39.98) < 0.01);
  });
});

describe("light values", () => {
  test("digital silence stays dark", async () => {
    const silent = new Float32Array(44100 * 2);
    const result = await bands.analyze([silent, silent], 44100);
    assert.equal(result.values[0].length, Math.ceil(silent.length / 1103));
    for (const band of result.values) assert.ok(band.every((v) => v === 0));
  });

  test("a full-scale presence tone rises with its attack, falls with its release and then goes dark", async () => {
    const rate = 48000;
    const signal = join(tone(2500, 1, 2, rate), new Float32Array(rate * 2));
    const result = await bands.analyze([signal], rate);
    const presence = result.values[1];
    const frameRate = result.frameRate;
    const at = (seconds) => presence[Math.round(seconds * frameRate)];
    assert.ok(at(1) > 0.999, `steady tone: ${at(1)}`);
    assert.ok(at(0.025) > 0.5 && at(0.025) < at(0.1), "rising over a few frames");
    assert.ok(result.values[0][Math.round(frameRate)] < 0.6, "low mids stay darker");
    const fall = presence.slice(Math.round(2.1 * frameRate), Math.round(2.3 * frameRate));
    assert.ok(fall.every((v, i) => i === 0 || v <= fall[i - 1]), "falling after the tone");
    assert.equal(at(3.5), 0, "dark once below 0.0001");
  });
});

describe("sample", () => {
  const values = [Float32Array.from([0, 1]), Float32Array.from([0.5, 0.5]), Float32Array.from([1, 0])];
  const track = { values, frameRate: 40, duration: 2 / 40 };
  const cases = [
    ["between two frames", 1 / 80, { lowMid: 0.5, presence: 0.5, brilliance: 0.5 }],
    ["the last frame holds", 0.049, { lowMid: 1, presence: 0.5, brilliance: 0 }],
    ["exactly the duration", 2 / 40, { lowMid: 0, presence: 0, brilliance: 0 }],
    ["a negative time", -1, { lowMid: 0, presence: 0, brilliance: 0 }],
    ["not a number", NaN, { lowMid: 0, presence: 0, brilliance: 0 }]
  ];
  for (const [name, seconds, expected] of cases) {
    test(name, () => {
      const got = plain(bands.sample(track, seconds));
      for (const key of Object.keys(expected)) assert.ok(Math.abs(got[key] - expected[key]) < 1e-6, `${key}: ${got[key]}`);
    });
  }

  test("no bands give the frozen zero", () => assert.equal(bands.sample(undefined, 1), bands.zero));
});

describe("cancellation", () => {
  const signal = noise(0.3, 3, 44100, 9);
  test("an aborted signal rejects with an AbortError", async () => {
    const controller = new AbortController();
    controller.abort();
    await assert.rejects(bands.analyze([signal], 44100, { signal: controller.signal }), { name: "AbortError", message: "Light analysis cancelled" });
  });
  test("shouldCancel turning true stops it between chunks", async () => {
    let calls = 0;
    await assert.rejects(bands.analyze([signal], 44100, { shouldCancel: () => ++calls > 3 }), { name: "AbortError" });
  });
});

// A Worker stand-in that runs the real script in a worker-like context; `breakAt` makes the n-th
// request fail the way a crashed worker does.
function workerClass({ breakAt = Infinity, created }) {
  return class FakeWorker {
    constructor(url) {
      created.push(url);
      this.requests = 0;
      this.terminated = false;
      const scope = createWindow({
        DOMException,
        importScripts() {},
        postMessage: (data) => setTimeout(() => this.onmessage && this.onmessage({ data }), 0)
      });
      delete scope.window;
      loadScripts([SCRIPT], { window: scope });
      this.scope = scope;
      created.scopes = (created.scopes || []).concat(scope);
      created.workers = (created.workers || []).concat(this);
    }
    postMessage(data) {
      this.requests += 1;
      if (this.requests >= breakAt) {
        setTimeout(() => this.onerror && this.onerror({ preventDefault() {} }), 0);
        return;
      }
      this.scope.onmessage({ data });
    }
    terminate() {
      this.terminated = true;
    }
  };
}

describe("worker path", () => {
  const rate = 44100;
  const channels = [join(noise(0.3, 2, rate, 1), tone(700, 0.5, 2, rate)), join(tone(3000, 0.4, 2, rate), noise(0.2, 2, rate, 2))];

  test("the script started as a worker publishes nothing", () => {
    const created = [];
    new (workerClass({ created }))("x");
    assert.equal(created.scopes[0].QuorvanePlaybackBands, undefined);
  });

  test("the worker hands the sample buffers back with its answer", () => {
    const answers = [];
    const scope = createWindow({ DOMException, importScripts() {}, postMessage: (message, transfer) => answers.push({ message, transfer }) });
    delete scope.window;
    loadScripts([SCRIPT], { window: scope });
    const s = bands.sizes(rate);
    const samples = channels.map((c) => c.slice(0, 3 * s.hop + s.size));
    scope.onmessage({ data: { channels: samples, sampleRate: rate, size: s.size, hop: s.hop, start: 0, count: 3, offset: 0 } });
    const [{ message, transfer }] = answers;
    assert.equal(message.values.length, 3);
    const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
    assert.ok(same(Array.from(message.spent), samples.map((c) => c.buffer)), "the request's own buffers");
    assert.ok(same(Array.from(transfer), message.values.map((v) => v.buffer).concat(Array.from(message.spent))), "all transferred");
  });

  test("pages with read and recycle: every buffer the worker returns is offered back", async () => {
    const created = [];
    const page = loadScripts([SCRIPT], { globals: { DOMException, MessageChannel, Worker: workerClass({ created }) } });
    const handed = [];
    const returned = [];
    const read = (from, to) => {
      const chunk = channels.map((c) => c.slice(from, to));
      handed.push(...chunk.map((c) => c.buffer));
      return chunk;
    };
    const viaRead = await page.QuorvanePlaybackBands.analyze(channels.map((c) => ({ length: c.length })), rate, {
      read, recycle: (buffers) => returned.push(...buffers)
    });
    const direct = await bands.analyze(channels, rate);
    for (let b = 0; b < 3; b++) assert.deepEqual(Array.from(viaRead.values[b]), Array.from(direct.values[b]));
    assert.ok(handed.length > 2);
    assert.ok(returned.length === handed.length && returned.every((b, i) => b === handed[i]), "every buffer came back");
  });

  for (const [name, breakAt] of [["a working worker", Infinity], ["a worker that fails midway", 3]]) {
    test(`${name} gives the main thread's values`, async () => {
      const created = [];
      const page = loadScripts([SCRIPT], { globals: { DOMException, MessageChannel, Worker: workerClass({ breakAt, created }) } });
      const viaWorker = await page.QuorvanePlaybackBands.analyze(channels, rate);
      const onPage = await bands.analyze(channels, rate);
      assert.deepEqual(created.slice(0, 1), ["/assets/engine/playback-bands.js?v=20260917-light1"]);
      for (let b = 0; b < 3; b++) assert.deepEqual(Array.from(viaWorker.values[b]), Array.from(onPage.values[b]));
      assert.equal(viaWorker.frameRate, onPage.frameRate);
      assert.ok(created.workers.every((w) => w.terminated && w.requests > 0), "every worker was used and ended");
    });
  }
});
