// Quorvane Master's bridge object and service adapter in headless Chromium, on the application's
// real page, against a fake web-view backend that keeps the native protocol: "__juce__invoke"
// with a result id, "__juce__complete" with the same id as promiseId, events as JSON payloads.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser, openPage } = require("./support/browser");
const { fakeJuce } = require("./support/fake-juce");

const MASTER = {
  objectKey: "masters/abc.wav",
  analysisBefore: { lufs: -18.2, truePeak: -2.1 },
  analysisAfter: { lufs: -14.1, truePeak: -1.0 },
  settings: { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 }
};
const PREVIEW_WINDOW = { start: 0, end: 20, duration: 20, sourceDuration: 20, cueTime: 0, method: "short-track" };

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { await browser.close(); });

async function openApp() {
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      server.route("master-preview/", (rest, req, res) => {
        res.writeHead(200, { "Content-Type": "audio/mpeg" });
        res.end(Buffer.from("ID3preview"));
        return true;
      });
    }
  });
  await view.page.waitForFunction(() => window.MasterNative && window.QuorvaneBackend);
  await view.page.evaluate(() => window.MasterNative.ready);
  return view;
}

test("calls count result ids from 1, match completions by id and ignore unknown ones", async () => {
  const view = await openApp();
  try {
    const outcome = await view.page.evaluate(async () => {
      const f = window.__fake;
      const first = f.calls[0];
      f.answer.master_reveal = () => undefined;
      f.answer.master_setSettings = (settings) => settings;
      const slow = window.MasterNative.call("master_reveal");
      const fast = window.MasterNative.call("master_setSettings", { style: "Warm" });
      f.complete(9999, { stray: true });
      const revealId = f.calls.find((c) => c.name === "master_reveal").resultId;
      f.complete(revealId, { ok: true });
      const answers = await Promise.all([slow, fast]);
      return { first, ids: f.calls.map((c) => c.resultId), names: f.calls.map((c) => c.name), answers, last: f.calls.at(-1) };
    });
    assert.deepEqual(outcome.first, { name: "master_getState", params: [], resultId: 1 });
    assert.deepEqual(outcome.ids, outcome.ids.map((_, i) => i + 1));
    assert.deepEqual(outcome.answers[0], { ok: true });
    assert.deepEqual(outcome.answers[1], { style: "Warm" });
  } finally {
    await view.close();
  }
});

test("events update the snapshot, listeners run in order and a throwing one is logged", async () => {
  const view = await openApp();
  try {
    const outcome = await view.page.evaluate(async () => {
      const seen = [];
      window.MasterNative.on("masterState", () => { throw new Error("boom"); });
      window.MasterNative.on("masterState", (s) => seen.push(s.state));
      window.__fake.emit("masterState", { state: "loaded", track: { name: "a.wav" } });
      await new Promise((r) => setTimeout(r, 20));
      const logs = window.__fake.calls.filter((c) => c.name === "master_log").map((c) => c.params[0]);
      return { seen, state: window.MasterNative.state().state, logs };
    });
    assert.deepEqual(outcome.seen, ["loaded"]);
    assert.equal(outcome.state, "loaded");
    assert.ok(outcome.logs.includes("listener error: boom"), outcome.logs.join("\n"));
  } finally {
    await view.close();
  }
});

test("waitFor: current snapshot, later snapshot, aborted signal, throwing predicate", async () => {
  const view = await openApp();
  try {
    const outcome = await view.page.evaluate(async () => {
      const N = window.MasterNative;
      const now = await N.waitFor((s) => (s.state === "empty" ? "at once" : undefined));
      const later = N.waitFor((s) => (s.state === "ready" ? s.progress : undefined));
      window.__fake.emit("masterState", { state: "mastering", progress: 0.5 });
      window.__fake.emit("masterState", { state: "ready", progress: 1 });
      const controller = new AbortController();
      controller.abort();
      const abortedName = await N.waitFor(() => 1, controller.signal).then(() => "resolved", (e) => e.name + ": " + e.message);
      const thrown = await N.waitFor(() => { throw new Error("no good"); }).then(() => "resolved", (e) => e.message);
      const pending = new AbortController();
      const cut = N.waitFor(() => undefined, pending.signal).then(() => "resolved", (e) => e.name);
      pending.abort();
      return { now, later: await later, abortedName, thrown, cut: await cut };
    });
    assert.deepEqual(outcome, { now: "at once", later: 1, abortedName: "AbortError: Operation cancelled", thrown: "no good", cut: "AbortError" });
  } finally {
    await view.close();
  }
});

test("chunked import: 4 MiB slices, one import per file, retried after a failure", async () => {
  const view = await openApp();
  const MiB = 1024 * 1024;
  try {
    for (const [size, slices] of [[0, null], [4 * MiB, [4 * MiB]], [4 * MiB + 1, [4 * MiB, 1]], [9 * MiB, [4 * MiB, 4 * MiB, MiB]]]) {
      const outcome = await view.page.evaluate(async (size) => {
        const f = window.__fake;
        const before = f.calls.length;
        const file = new File([new Uint8Array(size)], "mix.wav", { type: "" });
        const id = await window.MasterNative.ensureImported(file).catch((e) => ({ error: e.message }));
        const again = await window.MasterNative.ensureImported(file).catch((e) => ({ error: e.message }));
        const calls = f.calls.slice(before).filter((c) => c.name.startsWith("master_import"));
        const entry = typeof id === "string" ? f.imports.get(id) : null;
        return { id, again, begins: calls.filter((c) => c.name === "master_importBegin").map((c) => c.params), slices: entry && entry.slices, ended: entry && entry.ended };
      }, size);
      if (slices === null) {
        assert.deepEqual(outcome.id, { error: "Choose an audio file up to 100 MiB." });
        assert.equal(outcome.begins.length, 2, "a failed import is forgotten, so the second call tries again");
        continue;
      }
      assert.equal(typeof outcome.id, "string", `size ${size}`);
      assert.equal(outcome.again, outcome.id);
      assert.deepEqual(outcome.begins, [["mix.wav", size, "application/octet-stream"]], `size ${size}`);
      assert.deepEqual(outcome.slices, slices, `size ${size}`);
      assert.equal(outcome.ended, true);
    }

    const failed = await view.page.evaluate(async () => {
      const f = window.__fake;
      const file = new File([new Uint8Array(10)], "mix.wav", { type: "audio/wav" });
      const chunk = f.answer.master_importChunk;
      f.answer.master_importChunk = () => ({ ok: false });
      const first = await window.MasterNative.ensureImported(file).catch((e) => e.message);
      f.answer.master_importChunk = chunk;
      f.answer.master_importEnd = () => ({ ok: false, error: "The import could not be finished." });
      const second = await window.MasterNative.ensureImported(file).catch((e) => e.message);
      f.answer.master_importEnd = () => ({ ok: true });
      const third = await window.MasterNative.ensureImported(file);
      return { first, second, third: typeof third };
    });
    assert.deepEqual(failed, { first: "Import failed while copying", second: "The import could not be finished.", third: "string" });
  } finally {
    await view.close();
  }
});

// The page reads a handed-over import back without its bytes passing through the page's thread
// (in the web view that held input for seconds): the worker's Blob becomes the File; without a
// worker the page fetches it itself. Either way an import the cache does not answer is refused.
test("fileFromImport: the import's bytes are fetched off the page's thread, with a fallback", async () => {
  const bytes = Buffer.from("RIFF\u0000\u0000\u0000\u0000WAVEhanded over");
  const view = await openPage(browser, {
    deliverable: "app",
    ignore: [/HTTP 404: .*\/import\/missing/],
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      server.route("import/", (rest, req, res) => {
        if (rest !== "abc") {
          res.writeHead(404, { "Content-Type": "text/plain" });
          res.end("no such import");
          return true;
        }
        res.writeHead(200, { "Content-Type": "audio/wav" });
        res.end(bytes);
        return true;
      });
    }
  });
  try {
    await view.page.waitForFunction(() => window.MasterNative);
    for (const { worker, id, mime, expected } of [
      { worker: true, id: "abc", mime: "", expected: { type: "audio/wav", text: bytes.toString("latin1") } },
      { worker: true, id: "abc", mime: "audio/x-wav", expected: { type: "audio/x-wav", text: bytes.toString("latin1") } },
      { worker: true, id: "missing", mime: "", expected: { error: "Could not read the file." } },
      { worker: false, id: "abc", mime: "", expected: { type: "audio/wav", text: bytes.toString("latin1") } },
      { worker: false, id: "missing", mime: "", expected: { error: "Could not read the file." } }
    ]) {
      const outcome = await view.page.evaluate(async ({ worker, id, mime }) => {
        const read = [];
        const saved = { Worker: window.Worker, arrayBuffer: Response.prototype.arrayBuffer, blob: Response.prototype.blob };
        Response.prototype.arrayBuffer = function () { read.push("arrayBuffer"); return saved.arrayBuffer.call(this); };
        Response.prototype.blob = function () { read.push("blob"); return saved.blob.call(this); };
        if (!worker) window.Worker = function () { throw new Error("no workers here"); };
        try {
          const file = await window.MasterNative.fileFromImport(id, "handed.wav", mime);
          return { name: file.name, type: file.type, text: await file.text(), read, remembered: await window.MasterNative.ensureImported(file) };
        } catch (error) {
          return { error: error.message, read };
        } finally {
          window.Worker = saved.Worker;
          Response.prototype.arrayBuffer = saved.arrayBuffer;
          Response.prototype.blob = saved.blob;
        }
      }, { worker, id, mime });
      const label = `worker ${worker}, import ${id}`;
      if (expected.error) {
        assert.equal(outcome.error, expected.error, label);
      } else {
        assert.deepEqual({ name: outcome.name, type: outcome.type, text: outcome.text, remembered: outcome.remembered },
          { name: "handed.wav", type: expected.type, text: expected.text, remembered: id }, label);
      }
      if (worker) assert.deepEqual(outcome.read, [], `${label}: the page's thread never reads the response`);
    }
  } finally {
    await view.close();
  }
});

// Drives the adapter's process with a scripted native session.
function scriptedSession() {
  const f = window.__fake;
  f.answer.master_useImport = () => ({ ok: true, reloaded: window.__reloaded !== false });
  f.answer.master_setSettings = (s) => s;
  // Native sends the state change before the call's completion, then the job's progress and end.
  f.answer.master_start = () => {
    f.emit("masterState", { state: "mastering", progress: 0, settings: {}, payment: {}, delivery: {} });
    if (window.__finish !== false) {
      setTimeout(() => {
        f.emit("masterState", { state: "mastering", progress: 0.6, settings: {}, payment: {}, delivery: {} });
        f.emit("masterState", { state: "ready", progress: 1, master: window.__master, settings: {}, payment: {}, delivery: {} });
      }, 10);
    }
    return { state: "mastering", progress: 0, settings: {}, payment: {}, delivery: {} };
  };
  const useImport = f.answer.master_useImport;
  f.answer.master_useImport = (id) => {
    const answer = useImport(id);
    if (answer.reloaded) f.emit("masterState", { state: "loaded", track: { name: "mix.wav" }, settings: {}, payment: {}, delivery: {} });
    return answer;
  };
}

test("process masters through the session and builds the run result; checkout, verify, quote", async () => {
  const view = await openApp();
  try {
    const outcome = await view.page.evaluate(async ({ master, previewWindow, scripted }) => {
      window.__master = master;
      (0, eval)("(" + scripted + ")")();
      const B = window.QuorvaneBackend;
      const f = window.__fake;
      const file = new File([new Uint8Array(1000)], "mix.wav", { type: "audio/wav" });
      const progress = [];
      const result = await B.process({ kind: "master", file, settings: { style: "Warm", target: -14 }, previewWindow, onProgress: (p) => progress.push(p.progress) });
      const names = f.calls.map((c) => c.name).filter((n) => n !== "master_log");

      // The same file again: no reload wait, a new object key.
      const secondFrom = f.calls.length;
      window.__reloaded = false;
      // This master names the range its clip covers: the preview is labelled with it.
      window.__master = Object.assign({}, master, { objectKey: "masters/second.wav", previewStart: 4, previewDuration: 12 });
      const second = await B.process({ kind: "master", file, settings: {}, previewWindow });

      // The first result's master was replaced: no native call.
      const before = f.calls.length;
      const stale = await B.checkout({ resultId: result.id, discountCode: "" }).catch((e) => e.message);
      const staleCalls = f.calls.length - before;

      f.answer.master_checkout = () => {
        f.emit("masterState", { state: "paid", master: window.__master, payment: { free: false, code: "", email: "a@b.c" }, settings: {}, delivery: {} });
        return { state: "checkout", master: window.__master, payment: {}, settings: {}, delivery: {} };
      };
      const receipt = await B.checkout({ resultId: second.id, discountCode: " " });
      const v1 = await B.verify({ resultId: second.id });
      const v2 = await B.verify({ resultId: second.id });
      const unknown = await B.verify({ resultId: "nope" }).catch((e) => e.message);

      f.answer.master_quote = (code) => (code ? { amount: 4.5, free: false, label: "Half" } : { amount: 9, free: false, code: "", label: "" });
      const quoted = await B.quote({ discountCode: " abc " });
      const plain = await B.quote({ discountCode: "" });
      // No code while a checkout made with one is still open: native quotes that checkout's code.
      f.answer.master_quote = (code) => (code ? null : { amount: 7.2, free: false, code: "SAVE20", label: "Code applied · 20% off" });
      const backToOpen = await B.quote({ discountCode: " " });
      f.answer.master_quote = () => ({ error: "That code has expired." });
      const refused = await B.quote({ discountCode: "old" }).catch((e) => e.message);
      const email = await B.email({}).catch((e) => e.message);
      const analyze = await B.process({ kind: "analyze", file, previewWindow }).catch((e) => e.message);
      const noWindow = await B.process({ kind: "master", file, previewWindow: { start: 0, duration: 41 } }).catch((e) => e.message);
      return {
        result: { kind: result.kind, demo: result.demo, name: result.name, audio: await result.preview.audio.text(), type: result.preview.audio.type,
          duration: result.preview.duration, rows: result.comparison.length, masterName: typeof result.masterName },
        progress, names, secondNames: f.calls.slice(secondFrom, secondFrom + 4).map((c) => c.name),
        secondPreview: [second.preview.sourceStart, second.preview.duration],
        stale, staleCalls, receipt, v1: v1.id, v2: v2.id, unknown, quoted, plain, backToOpen, refused, email, analyze, noWindow
      };
    }, { master: MASTER, previewWindow: PREVIEW_WINDOW, scripted: scriptedSession.toString() });

    assert.deepEqual(outcome.result, { kind: "master", demo: false, name: "mix.wav", audio: "ID3preview", type: "audio/mpeg", duration: 20, rows: outcome.result.rows, masterName: "string" });
    assert.ok(outcome.result.rows > 0);
    assert.deepEqual(outcome.progress, [0, 0, 0.15, 0.97, 1]);
    assert.deepEqual(outcome.names.slice(1), ["master_importBegin", "master_importChunk", "master_importEnd", "master_useImport", "master_setSettings", "master_start"]);
    assert.deepEqual(outcome.secondNames.filter((n) => n !== "master_log"), ["master_useImport", "master_setSettings", "master_start"]);
    assert.deepEqual(outcome.secondPreview, [4, 12]);
    assert.equal(outcome.stale, "Could not start checkout. Please try again.");
    assert.equal(outcome.staleCalls, 0);
    assert.equal(outcome.receipt.amount, 9);
    assert.equal(outcome.receipt.email, "a@b.c");
    assert.notEqual(outcome.v1, outcome.v2);
    assert.equal(outcome.unknown, "Could not verify payment.");
    assert.deepEqual(outcome.quoted, { amount: 4.5, currency: "USD", free: false, code: "ABC", label: "Half" });
    assert.deepEqual(outcome.plain, { amount: 9, currency: "USD", free: false, code: "", label: "" });
    assert.deepEqual(outcome.backToOpen, { amount: 7.2, currency: "USD", free: false, code: "SAVE20", label: "Code applied · 20% off" });
    assert.equal(outcome.refused, "That code has expired.");
    assert.equal(outcome.email, "Your master downloads straight to this computer. Use Download master.");
    assert.equal(outcome.analyze, "Analysis failed. Please try again.");
    assert.equal(outcome.noWindow, "Mastering failed. Please try again.");
  } finally {
    await view.close();
  }
});

test("a cancelled checkout and an aborted run", async () => {
  const view = await openApp();
  try {
    const outcome = await view.page.evaluate(async ({ master, previewWindow, scripted }) => {
      window.__master = master;
      (0, eval)("(" + scripted + ")")();
      const B = window.QuorvaneBackend;
      const f = window.__fake;
      const file = new File([new Uint8Array(10)], "mix.wav", { type: "audio/wav" });
      const result = await B.process({ kind: "master", file, settings: {}, previewWindow });
      f.answer.master_checkout = () => {
        f.emit("masterState", { state: "ready", master, notice: "", error: "", payment: {}, settings: {}, delivery: {} });
        return { state: "checkout", master, payment: {}, settings: {}, delivery: {} };
      };
      const cancelled = await B.checkout({ resultId: result.id }).catch((e) => e.message);

      // A run aborted while mastering asks native to cancel and rejects with an AbortError.
      window.__finish = false;
      f.answer.master_cancel = () => null;
      const controller = new AbortController();
      const run = B.process({ kind: "master", file, settings: {}, previewWindow, signal: controller.signal }).catch((e) => e.name);
      await window.MasterNative.waitFor((s) => (s.state === "mastering" ? true : undefined));
      controller.abort();
      return { cancelled, aborted: await run, cancels: f.calls.filter((c) => c.name === "master_cancel").length };
    }, { master: MASTER, previewWindow: PREVIEW_WINDOW, scripted: scriptedSession.toString() });
    assert.deepEqual(outcome, { cancelled: "Checkout cancelled. Your master is still here.", aborted: "AbortError", cancels: 1 });
  } finally {
    await view.close();
  }
});
