// The plug-in's real page in headless Chromium (WebKit profile) at the editor's size, with a fake
// JUCE backend standing in for native code, as the page tests of the plug-in share it.
//
//   const opened = await openPlugin(browser, { quorvaneLastResult: "..." }, { viewport });
//   await calls(opened.page, "quorvane_upload"); await logs(opened.page);
"use strict";

const { openPage, PROFILES } = require("../support/browser");
const { pcm16Wav } = require("../support/wav");

const API = "https://api.quorvane.test";
const WEBKIT = PROFILES.find((p) => p.name === "webkit");
const IMPORT_ID = "0123456789abcdef0123456789abcdef";

// A short WAV file (0.5 s of a quiet tone, 44.1 kHz 16-bit stereo).
function toneWav() {
  const rate = 44100;
  return pcm16Wav({ frames: rate / 2, rate, sampleAt: (i) => Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 6000) });
}

// The fake native side: records every call, answers from window.__answers (a value, or a function
// of the parameters; undefined holds the call until __answerHeld(name, result)), and lets the
// test send events with __emit.
function fakeJuce(initialisationData) {
  return `(() => {
    const listeners = new Map();
    window.__calls = [];
    window.__answers = {
      quorvane_importBegin: { id: "${IMPORT_ID}" },
      quorvane_importChunk: { ok: true },
      quorvane_importEnd: { ok: true },
      quorvane_upload: { status: 200, body: '{"lufs":-14,"mixQuality":80}', error: "", uploadSeconds: 0.1, totalSeconds: 0.2, bytes: 10 },
      quorvane_cancelUpload: { ok: true },
      quorvane_saveResult: { ok: true },
      quorvane_log: null,
      quorvane_openExternal: null,
      quorvane_revealImport: { ok: false, error: "File not found" }
    };
    window.__emit = (event, payload) => (listeners.get(event) || []).forEach((fn) => fn(payload));
    const held = [];
    // Answers the earliest call of that name that was left unanswered.
    window.__answerHeld = (name, result) => {
      const at = held.findIndex((h) => h.name === name);
      if (at < 0) return false;
      const [call] = held.splice(at, 1);
      window.__emit("__juce__complete", { promiseId: call.resultId, result });
      return true;
    };
    window.__JUCE__ = {
      initialisationData: ${JSON.stringify(initialisationData)},
      backend: {
        addEventListener(event, fn) { listeners.set(event, (listeners.get(event) || []).concat([fn])); return [event, fn]; },
        removeEventListener() {},
        emitEvent(event, payload) {
          if (event !== "__juce__invoke") return;
          window.__calls.push({ name: payload.name, params: payload.params });
          const answer = window.__answers[payload.name];
          if (answer === undefined) { held.push({ name: payload.name, resultId: payload.resultId }); return; }
          const result = typeof answer === "function" ? answer(payload.params) : answer;
          setTimeout(() => window.__emit("__juce__complete", { promiseId: payload.resultId, result }), 0);
        }
      }
    };
  })();`;
}

function initData(extra = {}) {
  const values = {
    quorvaneVersion: "0.1.0",
    quorvaneApiBase: API,
    quorvaneInstallId: "ffffffffffffffffffffffffffffffff",
    quorvaneLastResult: "",
    quorvaneLastTrackName: "",
    quorvaneLastImport: { available: false },
    quorvanePendingCapture: null,
    quorvaneCaptureState: { state: "standby" },
    ...extra
  };
  return Object.fromEntries(Object.entries(values).map(([k, v]) => [k, [v]]));
}

// extra: start-up values over the defaults; viewport: the editor's size (860 by 760 by default);
// profile: an entry of PROFILES (the WebKit view's by default); init: a script run before the page's;
// reducedMotion: "reduce" for the media query from before the page loads; wav: the bytes served for
// every import (the short tone by default).
async function openPlugin(browser, extra, { viewport = { width: 860, height: 760 }, profile = WEBKIT, init, reducedMotion, wav = toneWav() } = {}) {
  return openPage(browser, {
    deliverable: "plugin",
    profile,
    viewport,
    reducedMotion,
    ignore: [/api\/track/, /HTTP 404/],
    setup: async (server, context) => {
      server.route("import/", (rest, req, res) => {
        res.writeHead(200, { "Content-Type": "audio/wav", "Content-Length": wav.length });
        res.end(wav);
        return true;
      });
      await context.addInitScript(fakeJuce(initData(extra)));
      if (init) await context.addInitScript(init);
    }
  });
}

// Run before the page's scripts (ahead of a test's own init script): keeps every disc engine the
// page makes in window.__discEngines.
const KEEP_ENGINES = `(() => {
  const engines = [];
  window.__discEngines = engines;
  let Engine;
  Object.defineProperty(window, "QuorvaneEngine", {
    configurable: true,
    get() { return Engine; },
    set(value) {
      Engine = new Proxy(value, {
        construct(target, args, newTarget) {
          const engine = Reflect.construct(target, args, newTarget === Engine ? target : newTarget);
          engines.push(engine);
          return engine;
        }
      });
    }
  });
})();`;

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name);
const logs = async (page) => (await calls(page, "quorvane_log")).map((c) => c.params[0]);

// The service's answer (its wire contract) that the fake native upload returns.
const ANSWER = { lufs: -9.5, dynamicRange: 5.2, stereoWidth: 0.31, bassWeight: 0.55, brightness: 0.12, energy: "high",
  mixQuality: 72, score: 72 };

// Hands the page the mix served at `from` as "Kept mix.wav" (a capture when `details` say so), with
// the fake upload answering ANSWER, and waits until "Analyze my mix" can be pressed.
async function handOverMix(page, { from = "/import/fixture", details } = {}) {
  await page.evaluate((body) => {
    window.__answers.quorvane_upload = { status: 200, body, error: "", uploadSeconds: 0.1, totalSeconds: 0.2, bytes: 10 };
  }, JSON.stringify(ANSWER));
  await page.evaluate(async ({ from, details }) => {
    const bytes = await (await fetch(from)).arrayBuffer();
    window.QuorvanePlugin.handToSite(new File([bytes], "Kept mix.wav", { type: "audio/wav" }), details);
  }, { from, details });
  await page.waitForFunction(() => !document.getElementById("qx-analyze2").disabled
    && document.getElementById("qx-panel").getAttribute("data-qx") === "captured", null, { timeout: 120000 });
}

module.exports = { API, IMPORT_ID, WEBKIT, ANSWER, toneWav, fakeJuce, initData, openPlugin, handOverMix, calls, logs, KEEP_ENGINES };
