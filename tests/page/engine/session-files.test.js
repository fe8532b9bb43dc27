// The page session's revision rule, the service object read once at load, and the WAV clip
// writer's sample mapping, range, blocks and abort (with a stand-in decoder).
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("../support/load-modules");

test("start-up needs no document, audio context or worker", () => {
  const win = loadScripts(["site/quorvane-base.js", "site/app/service.js", "site/app/files.js"]);
  const published = ["QuorvaneAudio", "QuorvanePlaybackBands", "QuorvaneProcessing", "QuorvanePulse", "QuorvaneEffects",
    "QuorvaneScore", "QuorvaneProcessingMotion", "QuorvanePlaybackDepth", "QuorvaneSession", "QuorvaneFiles"];
  assert.deepEqual(published.filter((name) => !win[name]), []);
  assert.ok(Object.isFrozen(win.QuorvaneAudio) && Object.isFrozen(win.QuorvaneProcessing));
});

describe("session and service", () => {
  test("replace always raises the revision and drops results; reset keeps the settings object", () => {
    const { QuorvaneSession: session } = loadScripts(["site/app/service.js"]);
    const settings = session.settings;
    session.results.analyze = { id: "a" };
    session.receipt = { resultId: "a" };
    session.replace(null);
    session.replace(null);
    assert.equal(session.revision, 2);
    assert.deepEqual(plain(session.results), { analyze: null, master: null });
    assert.equal(session.receipt, null);
    Object.assign(settings, { style: "Club", target: -9, width: 90, low: 10, clarity: 70 });
    const { replace } = session;
    replace("file");
    assert.equal(session.file, "file");
    session.reset();
    assert.equal(session.file, null);
    assert.equal(session.revision, 4);
    assert.equal(session.settings, settings);
    assert.deepEqual(plain(settings), { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 });
  });

  test("the service is the layer's object, and a window setter receives the session", () => {
    const backend = { mode: "live" };
    let received = null;
    const globals = { QuorvaneBackend: backend };
    const win = loadScripts([], { globals });
    Object.defineProperty(win, "QuorvaneSession", { set: (value) => { received = value; }, get: () => received, configurable: true });
    loadScripts(["site/app/service.js"], { window: win });
    assert.equal(win.QuorvaneService, backend);
    assert.equal(typeof received.replace, "function");
  });
});

// A decoder stand-in: the "file" is the decoded channels themselves.
function fakeAudio({ rate = 8, contexts = [] } = {}) {
  class FakeContext {
    constructor() {
      this.closed = false;
      contexts.push(this);
    }
    decodeAudioData(bytes) {
      const channels = bytes.channels;
      return Promise.resolve({
        sampleRate: rate,
        length: channels[0].length,
        numberOfChannels: channels.length,
        getChannelData: (c) => channels[c]
      });
    }
    close() {
      this.closed = true;
      return Promise.resolve();
    }
  }
  return FakeContext;
}

const fileOf = (...channels) => ({ arrayBuffer: async () => ({ channels: channels.map((c) => Float32Array.from(c)) }) });

async function writeWav(file, options, setup = {}) {
  const contexts = [];
  const { QuorvaneFiles } = loadScripts(["site/app/files.js"], {
    globals: { AudioContext: fakeAudio({ rate: setup.rate, contexts }), Blob, DOMException }
  });
  try {
    const blob = await QuorvaneFiles.wav(file, options);
    return { bytes: new DataView(await blob.arrayBuffer()), type: blob.type, contexts };
  } catch (error) {
    error.contexts = contexts;
    throw error;
  }
}

function samples(view) {
  const out = [];
  for (let at = 44; at < view.byteLength; at += 2) out.push(view.getInt16(at, true));
  return out;
}

describe("QuorvaneFiles.wav", () => {
  test("writes the canonical header and maps samples to 16 bits", async () => {
    const left = [-1, 1, 0.5, -0.5, 2, -2, NaN, 0];
    const right = [0, -3 / 65536, -1 / 65536, 0.25, 0, 0, Infinity, -0.000001];
    const { bytes, type, contexts } = await writeWav(fileOf(left, right, [9, 9, 9, 9, 9, 9, 9, 9]));
    const text = (at) => String.fromCharCode(...[0, 1, 2, 3].map((i) => bytes.getUint8(at + i)));
    assert.equal(type, "audio/wav");
    assert.deepEqual([text(0), bytes.getUint32(4, true), text(8), text(12), bytes.getUint32(16, true)], ["RIFF", 36 + 32, "WAVE", "fmt ", 16]);
    const format = [bytes.getUint16(20, true), bytes.getUint16(22, true), bytes.getUint32(24, true), bytes.getUint32(28, true),
      bytes.getUint16(32, true), bytes.getUint16(34, true)];
    assert.deepEqual(format, [1, 2, 8, 32, 4, 16]);
    assert.deepEqual([text(36), bytes.getUint32(40, true)], ["data", 32]);
    assert.deepEqual(samples(bytes), [-32768, 0, 32767, -1, 16384, 0, -16384, 8192, 32767, 0, -32768, 0, 0, 0, 0, 0]);
    assert.ok(contexts.every((c) => c.closed));
  });

  const ranges = [
    ["a mono file", [[0.1, 0.2, 0.3]], {}, 1, 3],
    ["a range inside the file", [[0, 0, 0, 0, 0, 0, 0, 0, 0, 0]], { start: 0.25, duration: 0.5 }, 1, 4],
    ["a range past the end", [[0, 0, 0, 0, 0, 0, 0, 0, 0, 0]], { start: 1, duration: 40 }, 1, 2],
    ["a start rounding half up", [[0, 0, 0, 0, 0, 0, 0, 0, 0, 0]], { start: 0.0625 }, 1, 9]
  ];
  for (const [name, channels, options, count, frames] of ranges) {
    test(`${name} writes ${frames} frames of ${count} channel(s)`, async () => {
      const { bytes } = await writeWav(fileOf(...channels), options);
      assert.equal(bytes.getUint16(22, true), count);
      assert.equal(bytes.getUint32(40, true), frames * count * 2);
      assert.equal(bytes.byteLength, 44 + frames * count * 2);
    });
  }

  test("the start maps to the first frame in every block", async () => {
    const ramp = Array.from({ length: 100 }, (_, i) => i / 1000);
    const { bytes } = await writeWav(fileOf(ramp), { start: 1, duration: 10 }, { rate: 8 });
    assert.deepEqual(samples(bytes), ramp.slice(8, 88).map((v) => Math.floor(Math.fround(v) * 32767 + 0.5)));
  });

  test("a start beyond the end has no audio, and the context is closed", async () => {
    await assert.rejects(writeWav(fileOf([0, 0]), { start: 5 }), (error) => {
      assert.equal(error.message, "The selected preview contains no audio.");
      assert.ok(error.contexts.every((c) => c.closed));
      return true;
    });
  });

  test("an abort between blocks rejects with an AbortError and closes the context", async () => {
    const controller = new AbortController();
    const long = new Array(8 * 30).fill(0.1);
    const run = writeWav(fileOf(long), { signal: controller.signal }, { rate: 8 });
    setTimeout(() => controller.abort(), 0);
    await assert.rejects(run, (error) => {
      assert.equal(error.name, "AbortError");
      assert.ok(error.contexts.length === 1 && error.contexts[0].closed);
      return true;
    });
  });
});

// A 16-bit PCM WAV of `channels` channels at 8 kHz whose sample at frame f of channel c is
// (c + 1) * 100 + f % 97.
function pcmWav(channels, frames) {
  const bytes = Buffer.alloc(44 + frames * channels * 2);
  bytes.write("RIFF", 0);
  bytes.writeUInt32LE(36 + frames * channels * 2, 4);
  bytes.write("WAVEfmt ", 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(channels, 22);
  bytes.writeUInt32LE(8000, 24);
  bytes.writeUInt32LE(8000 * channels * 2, 28);
  bytes.writeUInt16LE(channels * 2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write("data", 36);
  bytes.writeUInt32LE(frames * channels * 2, 40);
  for (let f = 0; f < frames; f++) {
    for (let c = 0; c < channels; c++) bytes.writeInt16LE((c + 1) * 100 + (f % 97), 44 + (f * channels + c) * 2);
  }
  return new Blob([bytes]);
}

// The same samples as an AIFF at 8 kHz: "NONE" (AIFF, big-endian 16-bit), or an AIFF-C of "sowt"
// (little-endian 16-bit) or "fl32" (big-endian 32-bit float, each sample / 32767).
function pcmAiff(channels, frames, compression) {
  const width = compression === "fl32" ? 4 : 2;
  const aifc = compression !== "NONE";
  const comm = aifc ? 24 : 18;
  const data = frames * channels * width;
  const bytes = Buffer.alloc(12 + 8 + comm + 16 + data);
  bytes.write("FORM", 0);
  bytes.writeUInt32BE(bytes.length - 8, 4);
  bytes.write(aifc ? "AIFC" : "AIFF", 8);
  bytes.write("COMM", 12);
  bytes.writeUInt32BE(comm, 16);
  bytes.writeUInt16BE(channels, 20);
  bytes.writeUInt32BE(frames, 22);
  bytes.writeUInt16BE(width * 8, 26);
  Buffer.from([0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0]).copy(bytes, 28); // 8000 as an 80-bit extended number
  if (aifc) bytes.write(compression, 38);
  const ssnd = 20 + comm;
  bytes.write("SSND", ssnd);
  bytes.writeUInt32BE(8 + data, ssnd + 4);
  for (let f = 0; f < frames; f++) {
    for (let c = 0; c < channels; c++) {
      const value = (c + 1) * 100 + (f % 97);
      const at = ssnd + 16 + (f * channels + c) * width;
      if (compression === "fl32") bytes.writeFloatBE(value / 32767, at);
      else if (compression === "sowt") bytes.writeInt16LE(value, at);
      else bytes.writeInt16BE(value, at);
    }
  }
  return new Blob([bytes]);
}

describe("QuorvaneFiles.wav of a PCM WAV or AIFF", () => {
  // WebKit's decoder answers a WAV or AIFF of 8 channels with a rejection carrying nothing, and
  // ends its web process over 12 or more: the clip of a PCM file is read from its own bytes.
  const files = [
    ...[1, 2, 8, 32].map((channels) => ["WAV", channels, () => pcmWav(channels, 16000)]),
    ...["NONE", "sowt", "fl32"].flatMap((compression) => [2, 8].map((channels) =>
      [`AIFF ${compression}`, channels, () => pcmAiff(channels, 16000, compression)]))
  ];
  for (const [kind, channels, make] of files) {
    test(`${kind} of ${channels} channel(s): the range of its first two channels, without the browser's decoder`, async () => {
      const asked = [];
      class RefusingContext {
        decodeAudioData() {
          asked.push("decode");
          return Promise.reject(null);
        }
        close() { return Promise.resolve(); }
      }
      const { QuorvaneFiles } = loadScripts(["assets/engine/audio-reactivity.js", "site/app/files.js"],
        { globals: { AudioContext: RefusingContext, Blob, DOMException } });
      const blob = await QuorvaneFiles.wav(make(), { start: 0.5, duration: 1 });
      const bytes = new DataView(await blob.arrayBuffer());
      const kept = Math.min(2, channels);
      assert.deepEqual([bytes.getUint16(22, true), bytes.getUint32(24, true), bytes.getUint32(40, true)], [kept, 8000, 8000 * kept * 2]);
      const expected = [];
      for (let f = 4000; f < 12000; f++) for (let c = 0; c < kept; c++) expected.push((c + 1) * 100 + (f % 97));
      assert.deepEqual(samples(bytes), expected);
      assert.deepEqual(asked, []);
    });
  }

  test("a file the browser's decoder refuses with nothing fails with a reason, not with null", async () => {
    class RefusingContext {
      decodeAudioData() { return Promise.reject(null); }
      close() { return Promise.resolve(); }
    }
    const { QuorvaneFiles } = loadScripts(["assets/engine/audio-reactivity.js", "site/app/files.js"],
      { globals: { AudioContext: RefusingContext, Blob, DOMException } });
    await assert.rejects(QuorvaneFiles.wav(new Blob([Buffer.from("fLaC and then some bytes")]), { start: 0, duration: 1 }),
      { message: "The file contains no readable audio." });
  });
});
