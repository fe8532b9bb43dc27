// A paid master that is not saved yet stays reachable on Quorvane Master's real page in headless
// Chromium: the page opens on a native session that holds a track and its master (as after the web
// process ended and the page loaded again), rebuilds the result with "Download master", and every
// action after payment either keeps the master or asks before it is discarded.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser, openPage } = require("./support/browser");
const { fakeJuce } = require("./support/fake-juce");
const { pcm16Wav } = require("./support/wav");

const TRACK_ID = "0123456789abcdef0123456789abcdef";
// Short: nothing here is about the track's length, and the page reads and analyses it at every opening.
const SECONDS = 1;

// 16-bit stereo PCM WAV of pulsing tones.
function wav(seconds, rate = 44100) {
  return pcm16Wav({
    frames: Math.round(seconds * rate), rate,
    sampleAt: (i, channel) => {
      const s = i / rate;
      const beat = Math.exp(-((s * 2) % 1) * 6);
      const value = 0.35 * beat * Math.sin(2 * Math.PI * 55 * s) + 0.12 * Math.sin(2 * Math.PI * (channel === 0 ? 440 : 660) * s);
      return Math.round(value * 32767);
    }
  });
}

// The native session as the fake answers it: a track, its master and the given state.
function nativeSession(state) {
  const paid = state === "paid" || state === "delivering" || state === "delivered";
  return {
    state,
    error: "",
    notice: "",
    progress: 0,
    track: { name: "Night Drive.wav", format: "WAV", duration: SECONDS, sampleRate: 44100, channels: 2, bitDepth: 16, bytes: 44 + SECONDS * 44100 * 4 },
    settings: { style: "Warm", target: -13, width: 60, low: 50, clarity: 40 },
    master: {
      settings: { style: "Warm", target: -13, width: 60, low: 50, clarity: 40 },
      lufsBefore: -19.5,
      lufsAfter: -13.1,
      previewStart: 0,
      previewDuration: SECONDS,
      objectKey: "masters/night-drive.wav",
      analysisBefore: { lufs: -19.5, truePeak: -3.2 },
      analysisAfter: { lufs: -13.1, truePeak: -1.0 }
    },
    payment: { priceCents: 900, currency: "USD", code: "", free: false, checkoutUrl: "", paid, email: "listener@example.com" },
    delivery: state === "delivered"
      ? { savedPath: "/home/listener/Downloads/Night Drive (Quorvane Master).wav", savedName: "Night Drive (Quorvane Master).wav" }
      : { savedPath: "", savedName: "", suggestedName: "Night Drive (Quorvane Master).wav" }
  };
}

// Installed after fakeJuce: native answers as a session in `window.__nativeState` would.
function nativeSide({ sessionText, trackId }) {
  const f = window.__fake;
  const base = JSON.parse(sessionText);
  const snapshot = (state, extra) => Object.assign({}, base, { state }, extra || {});
  f.answer.master_getState = () => {
    // A checkout that runs on in its own window ends paid a little later.
    if (base.state === "checkout") setTimeout(() => f.emit("masterState", snapshot("paid", { payment: Object.assign({}, base.payment, { paid: true }) })), 1500);
    return { session: snapshot(base.state), track: { id: trackId, name: "Night Drive.wav", mime: "audio/wav" } };
  };
  f.answer.master_reset = () => {
    f.emit("masterState", snapshot("empty", { track: null, master: null, payment: {}, delivery: {} }));
    return null;
  };
  f.answer.master_download = () => {
    f.emit("masterState", snapshot("delivering", { progress: 0.5 }));
    // With `window.__saveEnds` the save ends a moment later: "saved", or "failed" back in paid.
    const ends = window.__saveEnds;
    if (ends === "saved") {
      setTimeout(() => f.emit("masterState", snapshot("delivered", { progress: 1, delivery: {
        savedPath: "/home/listener/Downloads/Night Drive (Quorvane Master).wav", savedName: "Night Drive (Quorvane Master).wav" } })), 100);
    } else if (ends === "failed") {
      setTimeout(() => f.emit("masterState", snapshot("paid", { error: "Could not write /home/listener/Downloads/Night Drive (Quorvane Master).wav" })), 100);
    }
    return { ok: true };
  };
  f.answer.master_useImport = () => ({ ok: true, reloaded: false });
}

// The most an opening waits for the page to rebuild its result: far above the usual 10–40 s of a
// loaded machine. A page that never gets there fails the case at once with what it reached.
const REBUILD_LIMIT_MS = 180000;
// The most a case waits for the question to open, or for an answer to take effect: far above the
// usual fraction of a second.
const ANSWER_LIMIT_MS = 60000;

// One page per native state, opened once and loaded again for every case: a reload runs the init
// scripts again, so each case starts from a fresh page and a fresh fake native side, and the page
// rebuilds the result from the track and the preview. The disc stands still (reduced motion): its
// frames would share the page's main thread with that work and make every opening several times
// slower, and nothing here is about the disc.
const views = new Map();

async function openOn(state) {
  let view = views.get(state);
  if (view) {
    await view.page.reload({ waitUntil: "load" });
  } else {
    view = await openPage(browser, {
      deliverable: "app",
      reducedMotion: "reduce",
      setup: async (server, context) => {
        await context.addInitScript(fakeJuce);
        await context.addInitScript(nativeSide, { sessionText: JSON.stringify(nativeSession(state)), trackId: TRACK_ID });
        const audio = wav(SECONDS);
        for (const prefix of ["import/", "master-preview/"]) {
          server.route(prefix, (rest, req, res) => {
            res.writeHead(200, { "Content-Type": "audio/wav" });
            res.end(audio);
            return true;
          });
        }
      }
    });
    views.set(state, view);
  }
  try {
    await view.page.waitForFunction(() => document.body.getAttribute("data-step") === "results" ||
      (document.body.getAttribute("data-step") === "upload" && window.__fake.calls.some((c) => c.name === "master_log" &&
        /restored the|restore failed/.test(String(c.params[0])))), null, { timeout: REBUILD_LIMIT_MS });
  } catch (error) {
    const reached = await view.page.evaluate(() => ({
      step: document.body.getAttribute("data-step"),
      log: window.__fake.calls.filter((c) => c.name === "master_log").map((c) => String(c.params[0]))
    })).catch(() => null);
    throw new Error(`the page opened on a ${state} session did not rebuild its result within ${REBUILD_LIMIT_MS / 1000} s: ` +
      (reached ? `step ${reached.step}, log ${JSON.stringify(reached.log)}` : error.message));
  }
  return view;
}

// What the person sees and what native was asked.
function seen() {
  const visible = (id) => {
    const element = document.getElementById(id);
    return Boolean(element && !element.hidden && element.getClientRects().length > 0);
  };
  const dialog = document.getElementById("qm-keep");
  const calls = window.__fake.calls.map((c) => c.name);
  return {
    step: document.body.getAttribute("data-step"),
    download: visible("qm-download"),
    asked: Boolean(dialog && dialog.open),
    resets: calls.filter((n) => n === "master_reset").length,
    downloads: calls.filter((n) => n === "master_download").length
  };
}

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => {
  for (const view of views.values()) await view.close();
  await browser.close();
});

test("a page that loads while native holds a master rebuilds its result", async () => {
  for (const [state, expected] of [
    ["paid", { step: "results", download: true, copy: "Payment complete. Download your full-quality WAV to this computer." }],
    ["delivered", { step: "results", download: true, copy: "Saved on this computer. You can download it again while this master is open." }],
    ["ready", { step: "results", download: false, copy: "Secure checkout. Then download your full-quality WAV straight to this computer." }],
    ["checkout", { step: "results", download: true, copy: "Payment complete. Download your full-quality WAV to this computer." }]
  ]) {
    const view = await openOn(state);
    const out = await view.page.evaluate(() => {
      const copy = document.getElementById("export-copy");
      const s = window.QuorvaneSession;
      return {
        step: document.body.getAttribute("data-step"),
        download: Boolean(document.getElementById("qm-download") && document.getElementById("qm-download").getClientRects().length),
        copy: copy ? copy.textContent : null,
        name: s.file ? s.file.name : null,
        style: s.settings.style,
        target: s.settings.target,
        masterLoaded: window.QuorvaneAudio.getState().sources.master.loaded
      };
    });
    assert.deepEqual(out, Object.assign({ name: "Night Drive.wav", style: "Warm", target: -13, masterLoaded: true }, expected), state);
  }
});

// A paid master native brought back from an earlier run: no track, no preview, the track's name
// and the measurements in the master. Native holds it when the page loads, or only a moment later.
function restoredSide({ sessionText, later }) {
  const f = window.__fake;
  const paid = JSON.parse(sessionText);
  const empty = Object.assign({}, paid, { state: "empty", master: null, payment: {}, delivery: {} });
  f.answer.master_getState = () => {
    if (later) setTimeout(() => f.emit("masterState", paid), 1500);
    return { session: later ? empty : paid };
  };
}

test("a paid master brought back from an earlier run shows with Download master and no A/B", async () => {
  const restored = Object.assign(nativeSession("paid"), { track: null });
  restored.master = Object.assign({}, restored.master, { trackName: "Night Drive.wav", previewStart: 0, previewDuration: 0 });
  for (const later of [false, true]) {
    const view = await openPage(browser, {
      deliverable: "app",
      reducedMotion: "reduce",
      setup: async (server, context) => {
        await context.addInitScript(fakeJuce);
        await context.addInitScript(restoredSide, { sessionText: JSON.stringify(restored), later });
      }
    });
    try {
      await view.page.waitForFunction(() => document.body.getAttribute("data-step") === "results" &&
        document.getElementById("qm-download") && document.getElementById("qm-download").getClientRects().length > 0, null, { timeout: REBUILD_LIMIT_MS });
      const out = await view.page.evaluate(() => ({
        copy: document.getElementById("export-copy").textContent,
        name: window.QuorvaneSession.results.master.name,
        style: window.QuorvaneSession.settings.style,
        compare: document.getElementById("compare-controls").getClientRects().length > 0,
        pill: document.getElementById("qm-pill-text").textContent
      }));
      assert.deepEqual(out, { copy: "Payment complete. Download your full-quality WAV to this computer.", name: "Night Drive.wav",
        style: "Warm", compare: false, pill: "Paid" }, later ? "native has it a moment after the page loaded" : "native has it as the page loads");
    } finally {
      await view.close();
    }
  }
});

test("a paid master brought back from an earlier run, once saved, leads to a new master like any other", async () => {
  const saved = Object.assign(nativeSession("delivered"), { track: null });
  saved.master = Object.assign({}, saved.master, { trackName: "Night Drive.wav", previewStart: 0, previewDuration: 0 });
  const view = await openPage(browser, {
    deliverable: "app",
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript(restoredSide, { sessionText: JSON.stringify(saved), later: false });
    }
  });
  const visible = (id) => view.page.evaluate((which) => {
    const element = document.getElementById(which);
    return Boolean(element && !element.hidden && element.getClientRects().length > 0);
  }, id);
  try {
    await view.page.waitForFunction(() => document.body.getAttribute("data-step") === "results" &&
      document.getElementById("qm-download") && document.getElementById("qm-download").getClientRects().length > 0, null, { timeout: REBUILD_LIMIT_MS });
    // Without its mix there are no settings to adjust: not offered.
    assert.equal(await visible("adjust-result"), false, "Adjust settings without the mix");
    assert.equal(await visible("new-result"), true);
    // Clicked where a person clicks: whatever lies over the page gets the click instead.
    const box = await view.page.evaluate(() => {
      const r = document.getElementById("new-result").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await view.page.mouse.click(box.x, box.y);
    await view.page.waitForFunction(() => document.body.getAttribute("data-step") === "upload");
    assert.equal(await visible("upload-stage"), true);
    assert.equal(await view.page.evaluate(() => document.body.classList.contains("qm-no-preview")), false);
  } finally {
    await view.close();
  }
});

test("actions after payment keep the master or ask before discarding it", async () => {
  const press = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;
  const drop = `(async () => {
    const data = new DataTransfer();
    const audio = await (await fetch("/import/${"b".repeat(32)}")).arrayBuffer();
    data.items.add(new File([audio], "Other Mix.wav", { type: "audio/wav" }));
    document.body.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));
  })()`;
  const opened = `window.__fake.emit("masterOpenFile", { id: "${"a".repeat(32)}", name: "Other Mix.wav", mime: "audio/wav" })`;
  const kept = { step: "results", download: true, asked: false, resets: 0, downloads: 0 };
  // [state, what the person does, then what they answer (or nothing), what follows]
  const rows = [
    ["paid", press("#new-result"), null, { ...kept, asked: true }],
    ["paid", press("#new-result"), "#qm-keep-cancel", kept],
    ["paid", press("#new-result"), "#qm-keep-save", { ...kept, downloads: 1 }],
    ["paid", press("#new-result"), "#qm-keep-discard", { step: "upload", download: false, asked: false, resets: 1, downloads: 0 }],
    // Cancelled, then asked again at once: the dialog's late close event must not drop the action.
    ["paid", `${press("#new-result")}; ${press("#qm-keep-cancel")}; ${press("#new-result")}`, "#qm-keep-discard",
      { step: "upload", download: false, asked: false, resets: 1, downloads: 0 }],
    ["paid", press("#adjust-result"), null, { ...kept, asked: true }],
    ["paid", press("#adjust-result"), "#qm-keep-cancel", kept],
    ["paid", press("#adjust-result"), "#qm-keep-discard", { step: "settings", download: false, asked: false, resets: 1, downloads: 0 }],
    ["paid", press("#qm-download"), null, { ...kept, downloads: 1 }],
    ["paid", drop, null, { ...kept, asked: true }],
    ["paid", drop, "#qm-keep-discard", { step: "upload", download: false, asked: false, resets: 1, downloads: 0 }],
    ["paid", opened, null, { ...kept, asked: true }],
    ["delivering", press("#new-result"), null, { step: "results", download: true, asked: true, resets: 0, downloads: 0 }],
    ["delivered", press("#new-result"), null, { step: "upload", download: false, asked: false, resets: 0, downloads: 0 }]
  ];
  for (const [state, action, answer, expected] of rows) {
    const view = await openOn(state);
    const label = `${state}: ${action.slice(0, 60)} → ${answer || "(no answer)"}`;
    assert.equal(await view.page.evaluate(() => document.body.getAttribute("data-step")), "results", label);
    await view.page.evaluate(action);
    await view.page.waitForTimeout(300);
    if (answer) {
      await view.page.waitForFunction(() => document.getElementById("qm-keep") && document.getElementById("qm-keep").open, null, { timeout: ANSWER_LIMIT_MS })
        .catch((error) => { throw new Error(`${label}: the question never opened: ${error.message}`); });
      await view.page.evaluate(press(answer));
      await view.page.waitForFunction((resets) => window.__fake.calls.filter((c) => c.name === "master_reset").length === resets &&
        !(document.getElementById("qm-keep") || {}).open, expected.resets, { timeout: ANSWER_LIMIT_MS })
        .catch(async (error) => { throw new Error(`${label}: the answer never took effect: ${JSON.stringify(await view.page.evaluate(seen))}: ${error.message}`); });
      await view.page.waitForTimeout(300);
    }
    assert.deepEqual(await view.page.evaluate(seen), expected, label);
    if (answer === "#qm-keep-discard" && action === drop) {
      await view.page.waitForFunction(() => window.QuorvaneSession.file && window.QuorvaneSession.file.name === "Other Mix.wav", null, { timeout: REBUILD_LIMIT_MS });
    }
  }
});

test("the question before discarding reads as our own text", async () => {
  const view = await openOn("paid");
  await view.page.evaluate(() => document.getElementById("new-result").click());
  const texts = await view.page.evaluate(() => ["qm-keep-title", "qm-keep-text", "qm-keep-save", "qm-keep-discard", "qm-keep-cancel"]
    .map((id) => document.getElementById(id).textContent));
  assert.deepEqual(texts, ["Save your paid master?", "You paid for this master but haven’t saved the WAV yet. If you go on, it is gone.",
    "Download master", "Discard master", "Cancel"]);
});

test("a mix handed over while a paid master is shown opens once “Download master” has saved it", async () => {
  const opened = () => window.__fake.emit("masterOpenFile", { id: "a".repeat(32), name: "Other Mix.wav", mime: "audio/wav" });
  // [how the save ends, what follows]
  const rows = [
    ["saved", { opens: true, askedAgain: false }],
    ["failed", { opens: false, askedAgain: true }]
  ];
  for (const [ends, expected] of rows) {
    const view = await openOn("paid");
    await view.page.evaluate((how) => { window.__saveEnds = how; }, ends);
    await view.page.evaluate(opened);
    await view.page.waitForFunction(() => document.getElementById("qm-keep") && document.getElementById("qm-keep").open, null, { timeout: ANSWER_LIMIT_MS });
    await view.page.evaluate(() => document.getElementById("qm-keep-save").click());
    if (expected.opens) {
      await view.page.waitForFunction(() => window.QuorvaneSession.file && window.QuorvaneSession.file.name === "Other Mix.wav", null, { timeout: REBUILD_LIMIT_MS })
        .catch(async (error) => { throw new Error(`${ends}: the mix never opened: ${JSON.stringify(await view.page.evaluate(seen))}: ${error.message}`); });
    } else {
      await view.page.waitForFunction(() => window.__fake.calls.some((c) => c.name === "master_log" && /asked before discarding/.test(String(c.params[0]))) &&
        document.getElementById("qm-keep").open && window.__fake.calls.filter((c) => c.name === "master_download").length === 1, null, { timeout: ANSWER_LIMIT_MS });
    }
    const after = await view.page.evaluate(() => ({
      askedAgain: Boolean((document.getElementById("qm-keep") || {}).open),
      resets: window.__fake.calls.filter((c) => c.name === "master_reset").length,
      opens: Boolean(window.QuorvaneSession.file && window.QuorvaneSession.file.name === "Other Mix.wav")
    }));
    assert.equal(after.askedAgain, expected.askedAgain, ends);
    assert.equal(after.resets, 0, ends);
    assert.equal(after.opens, expected.opens, ends);
  }
});

test("a payment that arrives after the checkout window closed is taken by the checkout dialog still open", async () => {
  const view = await openOn("ready");
  await view.page.evaluate(() => document.getElementById("checkout-open").click());
  await view.page.waitForFunction(() => document.getElementById("checkout-dialog").open, null, { timeout: ANSWER_LIMIT_MS });
  const before = await view.page.evaluate(() => window.__fake.calls.filter((c) => c.name === "master_checkout").length);
  // The slow card goes through: native is paid without a call of this page.
  await view.page.evaluate(() => {
    const f = window.__fake;
    const paid = Object.assign({}, f.answer.master_getState().session, { state: "paid" });
    paid.payment = Object.assign({}, paid.payment, { paid: true });
    f.answer.master_checkout = () => paid;
    f.emit("masterState", paid);
  });
  await view.page.waitForFunction(() => !document.getElementById("checkout-dialog").open, null, { timeout: ANSWER_LIMIT_MS })
    .catch(async (error) => { throw new Error(`the dialog stayed open: ${JSON.stringify(await view.page.evaluate(seen))}: ${error.message}`); });
  const after = await view.page.evaluate(() => ({
    checkouts: window.__fake.calls.filter((c) => c.name === "master_checkout").length,
    paidInThePage: Boolean(window.QuorvaneSession.receipt),
    download: Boolean(document.getElementById("qm-download") && !document.getElementById("qm-download").hidden)
  }));
  assert.deepEqual(after, { checkouts: before + 1, paidInThePage: true, download: true });
});

test("a checkout left open says it may still be paid, leads back to it, and its late payment shows", async () => {
  const view = await openOn("ready");
  await view.page.evaluate(() => document.getElementById("checkout-open").click());
  await view.page.waitForFunction(() => document.getElementById("checkout-dialog").open, null, { timeout: ANSWER_LIMIT_MS });
  // Complete checkout: the checkout window opens; then it is closed while the site still calls it open.
  await view.page.evaluate(() => {
    const f = window.__fake;
    const ready = f.answer.master_getState().session;
    const inCheckout = Object.assign({}, ready, { state: "checkout", payment: Object.assign({}, ready.payment, { checkoutUrl: "https://pay.example/cs_1" }) });
    f.answer.master_checkout = () => {
      // As native does: the new state is told before the call is answered.
      f.emit("masterState", inCheckout);
      setTimeout(() => f.emit("masterState", Object.assign({}, ready, { payment: Object.assign({}, ready.payment, { openCheckout: true }) })), 300);
      return inCheckout;
    };
    document.getElementById("confirm-checkout").click();
  });
  await view.page.waitForFunction(() => window.MasterNative.state().payment.openCheckout === true &&
    !document.getElementById("confirm-checkout").disabled, null, { timeout: ANSWER_LIMIT_MS });
  const leftOpen = await view.page.evaluate(() => {
    const shown = (id) => { const e = document.getElementById(id); return Boolean(e && !e.hidden && e.getClientRects().length > 0); };
    return {
      dialog: document.getElementById("checkout-dialog").open,
      error: document.getElementById("checkout-error").textContent,
      box: shown("qm-checkout-wait") ? document.getElementById("qm-checkout-wait-text").textContent : null,
      inBrowser: shown("qm-in-browser"),
      confirm: shown("confirm-checkout")
    };
  });
  assert.deepEqual(leftOpen, { dialog: true, error: "",
    box: "Your checkout is still open: a payment made there is picked up here automatically. Complete checkout to go back to it.",
    inBrowser: true, confirm: true });

  // The dialog closed, the card goes through: the results show the paid master.
  await view.page.evaluate(() => document.getElementById("close-checkout").click());
  await view.page.evaluate(() => {
    const f = window.__fake;
    const paid = Object.assign({}, f.answer.master_getState().session, { state: "paid" });
    paid.payment = Object.assign({}, paid.payment, { paid: true });
    f.emit("masterState", paid);
  });
  await view.page.waitForFunction(() => Boolean(window.QuorvaneSession.receipt) && document.getElementById("qm-download") &&
    document.getElementById("qm-download").getClientRects().length > 0, null, { timeout: ANSWER_LIMIT_MS })
    .catch(async (error) => { throw new Error(`the payment never showed: ${JSON.stringify(await view.page.evaluate(seen))}: ${error.message}`); });
  const after = await view.page.evaluate(() => ({
    step: document.body.getAttribute("data-step"),
    export: Boolean(document.getElementById("checkout-open")),
    copy: document.getElementById("export-copy").textContent
  }));
  assert.deepEqual(after, { step: "results", export: false, copy: "Payment complete. Download your full-quality WAV to this computer." });
});

// Paid through the checkout dialog (native tells the new state before it answers the call, as it
// does), frame by frame: the export button and "Download master" never show together, so neither
// the A/B nor the button under the copy moves (both at once made the fit shrink the page for a
// frame: 19 px at 1440x900, 56 px at 1240x716).
test("nothing on the results moves in the frame a master becomes paid", async () => {
  const view = await openOn("ready");
  try {
    for (const viewport of [{ width: 1440, height: 900 }, { width: 1240, height: 716 }, { width: 800, height: 688 }]) {
      await view.page.setViewportSize(viewport);
      await view.page.reload({ waitUntil: "load" });
      await view.page.waitForFunction(({ width, height }) => document.body.getAttribute("data-step") === "results" &&
        window.QuorvaneAudio.getState().sources.master.loaded &&
        window.__fake.calls.some((c) => c.name === "master_log" && String(c.params[0]).startsWith(`fit: results ${width}x${height} `)),
      viewport, { timeout: REBUILD_LIMIT_MS });
      await view.page.evaluate(() => document.getElementById("checkout-open").click());
      await view.page.waitForFunction(() => document.getElementById("checkout-dialog").open, null, { timeout: ANSWER_LIMIT_MS });
      const frames = await view.page.evaluate(() => new Promise((resolve) => {
        const f = window.__fake;
        const paid = Object.assign({}, f.answer.master_getState().session, { state: "paid" });
        paid.payment = Object.assign({}, paid.payment, { paid: true });
        f.answer.master_checkout = () => { f.emit("masterState", paid); return paid; };
        const place = (selector) => {
          const element = document.querySelector(selector);
          if (!element || element.getClientRects().length === 0) return null;
          const r = element.getBoundingClientRect();
          return [r.x, r.y, r.width].map(Math.round).join(",");
        };
        const seen = [];
        let settled = 0;
        (function frame() {
          const download = place("#qm-download");
          seen.push({ ab: place("#compare-controls [data-slot]"), action: [place("#checkout-open"), download].filter(Boolean) });
          if (seen.length === 1) document.getElementById("confirm-checkout").click();
          settled = download && window.QuorvaneSession.receipt ? settled + 1 : 0;
          if (settled >= 10 || seen.length >= 1200) resolve(seen);
          else requestAnimationFrame(frame);
        })();
      }));
      const label = `${viewport.width}x${viewport.height}`;
      assert.ok(frames[frames.length - 1].action.length === 1, `${label}: "Download master" never settled: ${JSON.stringify(frames.slice(-3))}`);
      const first = frames[0];
      const moved = frames.filter((frame) => frame.ab !== first.ab || frame.action.length !== 1 || frame.action[0] !== first.action[0]);
      assert.deepEqual(moved, [], `${label}: frames that differ from ${JSON.stringify(first)}`);
    }
  } finally {
    await view.page.setViewportSize({ width: 1440, height: 900 });
  }
});

// The play button's tip says what a press does now: shown over Play, it says Pause once playback
// runs (a native tooltip keeps the text it opened with until the pointer moves).
test("the play button's tip follows the button while it shows", async () => {
  const view = await openOn("ready");
  const tip = () => {
    const button = document.getElementById("audio-play");
    const style = getComputedStyle(button, "::after");
    return { shown: style.content !== "none" && style.visibility === "visible" && style.opacity === "1", text: style.content, title: button.getAttribute("title") };
  };
  await view.page.waitForFunction(() => !document.getElementById("audio-play").disabled, null, { timeout: ANSWER_LIMIT_MS });
  await view.page.hover("#audio-play");
  await view.page.waitForFunction((t) => eval(`(${t})`)().shown, tip.toString(), { timeout: ANSWER_LIMIT_MS })
    .catch(async () => { throw new Error(`no tip over the play button: ${JSON.stringify(await view.page.evaluate(tip))}`); });
  assert.deepEqual(await view.page.evaluate(tip), { shown: true, text: "\"Play\"", title: null });

  await view.page.click("#audio-play");
  await view.page.waitForFunction(() => document.body.getAttribute("data-playing") === "true", null, { timeout: ANSWER_LIMIT_MS });
  assert.deepEqual(await view.page.evaluate(tip), { shown: true, text: "\"Pause\"", title: null });
  await view.page.click("#audio-play");
});
