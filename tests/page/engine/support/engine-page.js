// Browser helpers for the audio engine tests: a bare page that loads only the engine scripts (so
// nothing else drives the player), WAV fixtures made inside the page, and spies on the audio
// elements and workers the engine creates.
"use strict";

const { openPage } = require("../../support/browser");

const ENGINE_PAGE = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>engine</title></head><body>
<script src="/assets/engine/audio-reactivity.js"></script>
<script src="/assets/engine/playback-bands.js"></script>
</body></html>`;

// Runs before any page script: records every audio element and worker, and offers wav().
const SPIES = `(() => {
  const NativeAudio = window.Audio;
  window.__elements = [];
  window.Audio = function (...args) {
    const el = new NativeAudio(...args);
    window.__elements.push(el);
    return el;
  };
  window.Audio.prototype = NativeAudio.prototype;
  const NativeWorker = window.Worker;
  window.__workers = [];
  // Every request posted to a worker and every answer, in order: [worker, "post" | "result" | "answer"].
  window.__workerLog = [];
  window.Worker = function (url, options) {
    window.__workers.push(String(url));
    const worker = new NativeWorker(url, options);
    const name = /playback-bands/.test(String(url)) ? "bands" : "analysis";
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message, transfer) => {
      window.__workerLog.push([name, "post"]);
      return post(message, transfer);
    };
    worker.addEventListener("message", (event) => {
      window.__workerLog.push([name, event.data && event.data.type === "result" ? "result" : "answer"]);
    });
    return worker;
  };
  // 16-bit PCM WAV from channel functions f(t) in -1..1.
  window.__wav = (seconds, rate, channels, name = "fixture.wav") => {
    const frames = Math.round(seconds * rate);
    const count = channels.length;
    const buffer = new ArrayBuffer(44 + frames * count * 2);
    const view = new DataView(buffer);
    const text = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
    text(0, "RIFF"); view.setUint32(4, 36 + frames * count * 2, true); text(8, "WAVE"); text(12, "fmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, count, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * count * 2, true); view.setUint16(32, count * 2, true);
    view.setUint16(34, 16, true); text(36, "data"); view.setUint32(40, frames * count * 2, true);
    const pcm = new Int16Array(buffer, 44);
    for (let i = 0; i < frames; i++) {
      for (let c = 0; c < count; c++) pcm[i * count + c] = Math.round(Math.max(-1, Math.min(1, channels[c](i / rate))) * 32767);
    }
    return new File([buffer], name, { type: "audio/wav" });
  };
  // The same as 8-bit mu-law WAV (G.711), which only the browser's decoder reads.
  window.__mulaw = (seconds, rate, channels, name = "fixture-mulaw.wav") => {
    const frames = Math.round(seconds * rate);
    const count = channels.length;
    const buffer = new ArrayBuffer(44 + frames * count);
    const view = new DataView(buffer);
    const text = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
    text(0, "RIFF"); view.setUint32(4, 36 + frames * count, true); text(8, "WAVE"); text(12, "fmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 7, true); view.setUint16(22, count, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * count, true); view.setUint16(32, count, true);
    view.setUint16(34, 8, true); text(36, "data"); view.setUint32(40, frames * count, true);
    const encode = (x) => {
      let s = Math.round(Math.max(-1, Math.min(1, x)) * 32767);
      const sign = s < 0 ? 0x80 : 0;
      s = Math.min(32635, Math.abs(s)) + 0x84;
      let exponent = 7;
      for (let mask = 0x4000; (s & mask) === 0 && exponent > 0; exponent--, mask >>= 1);
      return ~(sign | (exponent << 4) | ((s >> (exponent + 3)) & 0x0f)) & 0xff;
    };
    for (let i = 0; i < frames; i++) {
      for (let c = 0; c < count; c++) view.setUint8(44 + i * count + c, encode(channels[c](i / rate)));
    }
    return new File([buffer], name, { type: "audio/wav" });
  };
  // Audio elements the player holds: they have a blob source.
  window.__players = () => window.__elements.filter((el) => String(el.src).startsWith("blob:"));
})();`;

// The bare engine page; options.init adds script text that runs before the engine's.
function openEnginePage(browser, options = {}) {
  return openPage(browser, {
    path: "engine-test",
    setup: async (server, context) => {
      server.route("engine-test", (rest, req, res) => {
        if (rest !== "") return false;
        res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
        res.end(ENGINE_PAGE);
        return true;
      });
      await context.addInitScript(SPIES);
      if (options.init) await context.addInitScript(options.init);
    },
    ...options.page
  });
}

// A deliverable's real page (the engine arrives inside the site base script), with the same spies.
function openProductPage(browser, deliverable, options = {}) {
  return openPage(browser, {
    deliverable,
    setup: async (server, context) => {
      await context.addInitScript(SPIES);
      if (options.init) await context.addInitScript(options.init);
    }
  });
}

module.exports = { openEnginePage, openProductPage };
