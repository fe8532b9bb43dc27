// A deliverable's real page for journey tests: the service object speaks the stand-in's wire
// contract (analysis upload, mastering, preview, discount codes, checkout session and verify)
// through the page's own origin; the page controller runs as in the product and a probe records
// what it shows (modes, reported errors, notes, route events) and reads its state.
//
//   const view = await openJourneyPage(browser, standin, { deliverable: "app", page: "master" });
//   await view.page.evaluate(() => window.__test.load(window.__test.wav(12)));
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { openPage } = require("./browser");
const { proxyStandin } = require("./standin");

const ROOT = path.resolve(__dirname, "..", "..", "..");
const REPORT_MODEL = fs.readFileSync(path.join(ROOT, "web", "site", "report", "report-model.js"), "utf8");

// The service object, defined before the page's scripts so the site application script finds it.
// Runs in the page; `model` holds the mix report model's functions.
function defineService(model) {
  const BASE = location.origin + "/standin";
  const STYLE_PRESETS = { Balanced: "STREAM", Warm: "WARM", Punchy: "LOUD", Club: "CLUB", Open: "FESTIVAL" };
  const keys = new Map();
  const calls = { process: 0, answered: 0, quote: 0, checkout: 0 };
  const text = (name, fallback) => (window.QuorvaneCopy && window.QuorvaneCopy.STRINGS[name]) || fallback;
  const aborted = () => new DOMException("Operation cancelled", "AbortError");

  async function call(method, address, { body, form, signal, client = "master/0.1" } = {}) {
    const headers = { "X-Quorvane-Client": client };
    let payload;
    if (form) payload = form;
    else if (body) {
      headers["Content-Type"] = "application/json";
      payload = JSON.stringify(body);
    }
    let answer;
    try {
      answer = await fetch(BASE + address, { method, headers, body: payload, signal });
    } catch (error) {
      if (signal && signal.aborted) throw aborted();
      throw new Error(text("masterFailedNetwork", "Check your connection."));
    }
    let json = null;
    try {
      json = await answer.json();
    } catch (error) {
      if (signal && signal.aborted) throw aborted();
    }
    return { status: answer.status, ok: answer.ok, json: json || {} };
  }

  function sleep(ms, signal) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(resolve, ms);
      if (signal) signal.addEventListener("abort", () => { clearTimeout(timer); reject(aborted()); }, { once: true });
    });
  }

  async function process(o) {
    calls.process += 1;
    const kind = o.kind === "master" ? "master" : "analyze";
    if (!o.file || !o.file.size) throw new Error(text("rejectUpload", "Choose a file."));
    const report = (p) => { if (typeof o.onProgress === "function") o.onProgress({ progress: p, phase: model.phaseAt(p, kind) }); };
    report(0);
    const settings = model.normalizeSettings(o.settings);
    const form = new FormData();
    if (kind === "analyze") {
      form.append("mode", "mix");
      form.append("file", o.file, o.file.name);
      const answer = await call("POST", "/upload", { form, signal: o.signal, client: "plugin-spike/0.1" });
      if (!answer.ok) throw new Error(answer.json.error || text("analysisFailed", "Analysis failed."));
      report(0.15);
      const profile = model.profileFromRailway(answer.json);
      const score = answer.json.score != null ? answer.json.score : answer.json.mixQuality;
      report(1);
      calls.answered += 1;
      return { id: model.uuid(), kind, demo: false, createdAt: new Date().toISOString(), name: o.file.name, settings,
        analysis: model.buildAnalysis(profile, typeof score === "number" ? score : undefined) };
    }
    const w = o.previewWindow;
    if (!w || !(w.duration > 0) || w.duration > 40 || !Number.isFinite(w.start)) throw new Error(text("masterFailed", "Mastering failed."));
    form.append("stylePreset", STYLE_PRESETS[settings.style] || "STREAM");
    form.append("targetLufs", String(settings.target));
    form.append("stereoEnhance", String(settings.width));
    form.append("lowEndControl", String(settings.low));
    form.append("clarityPresence", String(settings.clarity));
    form.append("trackTitle", o.file.name);
    form.append("file", o.file, o.file.name);
    const answer = await call("POST", "/master", { form, signal: o.signal });
    if (!answer.ok) throw new Error(answer.json.error || text("masterFailed", "Mastering failed."));
    report(0.6);
    const data = answer.json;
    const resolved = model.resolvePreviewMetadata(w);
    const previewPath = new URL(String(data.previewAfterMp3Url), BASE).pathname;
    let audio;
    try {
      const clip = await fetch(BASE + previewPath, { signal: o.signal });
      if (!clip.ok) throw new Error(text("masterFailed", "Mastering failed."));
      audio = await clip.blob();
    } catch (error) {
      if (o.signal && o.signal.aborted) throw aborted();
      throw error;
    }
    const before = model.profileFromMasterAnalysis(data.analysisBefore);
    const after = model.profileFromMasterAnalysis(data.analysisAfter);
    const id = model.uuid();
    keys.set(id, { objectKey: data.objectKey, title: o.file.name });
    report(1);
    calls.answered += 1;
    return {
      id, kind, demo: false, createdAt: new Date().toISOString(), name: o.file.name, settings,
      preview: { audio, sourceStart: data.previewStartSeconds, duration: data.previewDurationSeconds,
        sourceDuration: resolved.sourceDuration, cueTime: resolved.cueTime, method: resolved.method },
      masterName: window.QuorvaneCopy.masterName(settings),
      tags: window.QuorvaneCopy.masterTags(settings, before),
      loudnessNotes: window.QuorvaneCopy.loudnessNotes(settings, before),
      comparison: model.buildMasterComparison(settings, before, after, data.analysisAfter)
    };
  }

  async function validate(code, signal) {
    const answer = await call("POST", "/api/discount/validate", { body: { code }, signal });
    if (!answer.ok || !answer.json.valid) throw new Error(answer.json.error || text("invalidCode", "Invalid discount code."));
    return answer.json;
  }

  async function quote(o) {
    calls.quote += 1;
    if (o.signal && o.signal.aborted) throw aborted();
    const code = String(o.discountCode || "").trim().toUpperCase();
    if (!code) return { amount: 9, currency: "USD", free: false, code: "", label: "" };
    const v = await validate(code, o.signal);
    return { amount: v.finalCents / 100, currency: "USD", free: !!v.isFree, code: v.code, label: "" };
  }

  async function checkout(o) {
    calls.checkout += 1;
    const master = keys.get(o.resultId);
    if (!master) throw new Error(text("checkoutFailed", "Could not start checkout."));
    const code = String(o.discountCode || "").trim().toUpperCase();
    if (code) {
      const v = await validate(code, o.signal);
      if (v.isFree) {
        const redeemed = await call("POST", "/api/discount/redeem", { body: { code, objectKey: master.objectKey }, signal: o.signal });
        if (!redeemed.ok) throw new Error(redeemed.json.error || text("freeCodeFailed", "Could not apply free discount code."));
        return { id: redeemed.json.freeOrderId, resultId: o.resultId, test: false, amount: 0, currency: "USD", charged: 0, free: true, code };
      }
    }
    const body = { objectKey: master.objectKey, trackTitle: master.title, returnPath: "/master" };
    if (code) body.promoCode = code;
    const session = await call("POST", "/api/checkout/session", { body, signal: o.signal });
    if (!session.ok) throw new Error(session.json.error || text("checkoutFailed", "Could not start checkout."));
    window.__test.checkoutOpened.push(session.json.sessionId);
    for (;;) {
      await sleep(150, o.signal);
      const query = "?session_id=" + encodeURIComponent(session.json.sessionId) + "&object_key=" + encodeURIComponent(master.objectKey);
      const verified = await call("GET", "/api/checkout/verify" + query, { signal: o.signal });
      if (verified.json.paid) {
        const amount = session.json.amountCents / 100;
        return { id: session.json.sessionId, resultId: o.resultId, test: false, amount, currency: "USD", charged: amount, free: false,
          code, email: verified.json.email };
      }
      if (verified.json.status === "canceled") throw new Error(text("checkoutCancelled", "Checkout cancelled."));
    }
  }

  const refuse = async () => { throw new Error("Not available in this test."); };
  // The page's own service adapter assigns QuorvaneBackend when it loads; this one stays in place.
  const service = { mode: "live", process, quote, checkout, verify: refuse, email: refuse, download: refuse };
  Object.defineProperty(window, "QuorvaneBackend", { configurable: true, get: () => service, set: () => {} });
  window.__test = { calls, checkoutOpened: [] };
}

// Watches the page controller from inside the page, before the page's scripts run: a tool registry
// stands in for `document.modelContext` so the controller's assistant tools report its state, and
// observers record the modes, the errors it reports, its toasts and its route events. Fixtures
// put files in through the upload's own file input or a drop on its drop zone.
function defineProbe() {
  const t = window.__test;
  t.reports = [];
  t.modes = [];
  t.notes = [];
  t.routes = [];
  t.tools = {};
  Object.defineProperty(document, "modelContext", {
    configurable: true,
    value: { registerTool(tool, options) { t.tools[tool.name] = { tool, options }; } }
  });
  t.state = () => t.tools.get_quorvane_state.tool.execute({});
  // The journey the controller creates for each studio route.
  let factory = null;
  Object.defineProperty(window, "createQuorvaneJourney", {
    configurable: true,
    get: () => factory && ((host) => (t.journey = factory(host))),
    set: (value) => { factory = value; }
  });
  document.addEventListener("quorvane:route", (event) => t.routes.push(event.detail));

  // 16-bit PCM WAV of a few bars of pulsing stereo tones.
  t.wav = (seconds, name = "mix.wav", rate = 44100, type = "audio/wav") => {
    const frames = Math.round(seconds * rate);
    const buffer = new ArrayBuffer(44 + frames * 4);
    const view = new DataView(buffer);
    const put = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
    put(0, "RIFF"); view.setUint32(4, 36 + frames * 4, true); put(8, "WAVE"); put(12, "fmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
    view.setUint32(24, rate, true); view.setUint32(28, rate * 4, true); view.setUint16(32, 4, true);
    view.setUint16(34, 16, true); put(36, "data"); view.setUint32(40, frames * 4, true);
    const pcm = new Int16Array(buffer, 44);
    for (let i = 0; i < frames; i++) {
      const s = i / rate;
      const beat = Math.exp(-((s * 2) % 1) * 6);
      const l = 0.35 * beat * Math.sin(2 * Math.PI * 55 * s) + 0.12 * Math.sin(2 * Math.PI * 440 * s) + 0.05 * Math.sin(2 * Math.PI * 5200 * s);
      const r = 0.35 * beat * Math.sin(2 * Math.PI * 55 * s) + 0.12 * Math.sin(2 * Math.PI * 660 * s) + 0.05 * Math.sin(2 * Math.PI * 6100 * s);
      pcm[2 * i] = Math.round(Math.max(-1, Math.min(1, l)) * 32767);
      pcm[2 * i + 1] = Math.round(Math.max(-1, Math.min(1, r)) * 32767);
    }
    return new File([buffer], name, { type });
  };

  const settled = async () => {
    while (document.getElementById("original-file").disabled) await new Promise((r) => setTimeout(r, 20));
  };
  const transfer = (files) => {
    const data = new DataTransfer();
    for (const file of files) data.items.add(file);
    return data;
  };
  // Picks a file with the upload's input; resolves whether it became the original.
  t.load = async (file) => {
    const input = document.getElementById("original-file");
    input.files = transfer([file]).files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    await settled();
    return window.QuorvaneSession.file === file;
  };
  // Drops files on the upload's drop zone without waiting.
  t.drop = (...files) => {
    const zone = document.querySelector('[data-drop="original"]');
    const dataTransfer = transfer(files);
    zone.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer }));
    zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer }));
  };
  t.settled = settled;

  // Every step the journey shows, in order; every stage caption with its mode label.
  t.steps = [];
  t.captions = [];
  document.addEventListener("DOMContentLoaded", () => {
    new MutationObserver(() => {
      const shown = document.body.getAttribute("data-step");
      if (shown && shown !== t.steps[t.steps.length - 1]) t.steps.push(shown);
    }).observe(document.body, { attributes: true, attributeFilter: ["data-step"] });
    const caption = () => ["brain-state", "brain-caption", "wave-mode"].map((id) => document.getElementById(id).textContent);
    new MutationObserver(() => t.captions.push(caption()))
      .observe(document.getElementById("brain-state"), { childList: true, characterData: true, subtree: true });
    new MutationObserver(() => t.modes.push(document.body.getAttribute("data-mode")))
      .observe(document.body, { attributes: true, attributeFilter: ["data-mode"] });
    // An error report writes the error line, then the toast; a note writes only the toast.
    new MutationObserver(() => {
      const text = document.getElementById("toast").textContent;
      if (!text) return;
      const line = document.getElementById("studio-error");
      (line && line.textContent === text ? t.reports : t.notes).push(text);
    }).observe(document.getElementById("toast"), { childList: true, characterData: true, subtree: true });
  });

  t.create = async () => {
    while (document.body.getAttribute("data-ready") !== "true") await new Promise((r) => setTimeout(r, 20));
    return t.journey.getState();
  };
}

// The deliverables' own layers: bridge, service client, interface script and stylesheet.
const LAYER_FILES = /\/(app\/(master-bridge|master-backend|app-ui)\.js|plugin\/(plugin-bridge|plugin-ui)\.js|backend\.js|app\/app\.css|plugin\/plugin\.css)(\?|$)/;

// options: deliverable ("app" or "plugin"), page ("master" or "analyze"), viewport, profile,
// minimumSeconds (the processing view's least showing time per kind; short by default),
// layers (false: the shared page alone, each deliverable's layer files answered empty).
async function openJourneyPage(browser, standin, options = {}) {
  const { deliverable = "app", page = deliverable === "app" ? "master" : "analyze", minimumSeconds = 0.3, layers = true,
    setup: moreSetup, ...rest } = options;
  const init = `(() => {
    window.QuorvaneConfig = { minimumSeconds: { analyze: ${minimumSeconds}, master: ${minimumSeconds} } };
    const model = (function () { ${REPORT_MODEL}
      return { phaseAt, normalizeSettings, resolvePreviewMetadata, profileFromRailway, profileFromMasterAnalysis,
        buildAnalysis, buildMasterComparison, uuid };
    })();
    (${defineService.toString()})(model);
    window.__test.page = ${JSON.stringify(page)};
    (${defineProbe.toString()})();
  })();`;
  const view = await openPage(browser, {
    deliverable,
    path: page,
    ...rest,
    setup: async (server, context) => {
      proxyStandin(server, standin);
      if (!layers) {
        await context.route(LAYER_FILES, (route) => route.fulfill({
          status: 200,
          contentType: route.request().url().includes(".css") ? "text/css" : "text/javascript",
          body: ""
        }));
      }
      await context.addInitScript(init);
      if (moreSetup) await moreSetup(server, context);
    }
  });
  await view.page.evaluate(() => window.__test.create());
  return view;
}

module.exports = { openJourneyPage };
