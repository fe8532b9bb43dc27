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
  window.Worker = function (url, options) {
    window.__workers.push(String(url));
    return new NativeWorker(url, options);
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
