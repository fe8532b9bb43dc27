// The plug-in's page with its layer in headless Chromium (WebKit profile) and a fake JUCE
// backend: an analysis saved by the page and restored with its audio when the window reopens,
// a report detail that lets the view scroll, and "Master Now" through the native open service.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser } = require("../support/browser");
const { IMPORT_ID, openPlugin, handOverMix, calls, logs, toneWav } = require("./plugin-page");
const { pcm16Wav } = require("../support/wav");

const LAST_IMPORT = { available: true, id: IMPORT_ID, name: "Kept mix.wav", mime: "audio/wav", size: 88244 };

const waitLog = (page, prefix, timeout = 120000) => page.waitForFunction(
  (p) => window.__calls.some((c) => c.name === "quorvane_log" && String(c.params[0]).startsWith(p)), prefix, { timeout });

// Runs one analysis on a fresh page as a person does (a file handed over, "Analyze my mix") and
// returns what the page saved through quorvane_saveResult: [result JSON, track name, import id].
async function analyseOnce(browser) {
  const opened = await openPlugin(browser);
  const { page } = opened;
  try {
    await handOverMix(page);
    await page.click("#qx-analyze2");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_saveResult"), null, { timeout: 120000 });
    return (await calls(page, "quorvane_saveResult"))[0].params;
  } finally {
    await opened.close();
  }
}

// The window's visibility as the test sets it (hidden from the start or not); the renewal answered
// as native does when it grants it (or refuses it).
function hideable({ hidden = false, renewed = true } = {}) {
  return `(() => {
    window.__hidden = ${hidden};
    Object.defineProperty(Document.prototype, "visibilityState", { configurable: true, get: () => (window.__hidden ? "hidden" : "visible") });
    window.__setHidden = (hidden) => { window.__hidden = hidden; document.dispatchEvent(new Event("visibilitychange")); };
    window.__answers.quorvane_renewPage = () => {
      window.__askedWith = { visibility: document.visibilityState, capture: window.QuorvanePlugin.getCaptureStatus().state,
        marked: !!sessionStorage.getItem("quorvane:renewed") };
      return { renewed: ${renewed} };
    };
  })();`;
}

// Opens the page as the reopened window does, with the saved analysis and (when given) its audio,
// and waits until the result view shows it.
async function reopen(browser, saved, { lastImport = LAST_IMPORT, viewport, wav } = {}) {
  const opened = await openPlugin(browser, { quorvaneLastResult: saved, quorvaneLastTrackName: "Kept mix.wav",
    quorvaneLastImport: lastImport || { available: false } }, { viewport, wav });
  await opened.page.waitForFunction(() => document.body.getAttribute("data-step") === "results"
    && !document.body.classList.contains("qx-restoring"), null, { timeout: 120000 });
  return opened;
}

test("plug-in page layer", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const [savedJson, savedName, savedId] = await analyseOnce(browser);
  const saved = JSON.parse(savedJson);

  await t.test("an analysis is saved with its name and import id", () => {
    assert.equal(saved.kind, "analyze");
    assert.equal(savedName, "Kept mix.wav");
    assert.equal(savedId, IMPORT_ID);
    assert.equal(saved.analysis.metrics.length, 8);
    assert.equal(saved.analysis.readiness, 72);
  });

  await t.test("the reopened window puts the saved analysis back with its audio", async () => {
    const opened = await reopen(browser, savedJson);
    const { page } = opened;
    try {
      await waitLog(page, "saved result restored (attempt");
      const lines = await logs(page);
      assert.ok(lines.includes("saved result found: Kept mix.wav (readiness 72)"), lines.join("\n"));
      assert.ok(lines.includes("audio reload started: Kept mix.wav"));
      assert.ok(lines.some((l) => l.startsWith("audio loaded: OK after ")), lines.join("\n"));
      assert.ok(lines.some((l) => /^saved result restored \(attempt \d, audio on, step=results, revision \d+\)/.test(l)), lines.join("\n"));
      assert.ok(opened.server.requests.some((p) => p.includes("import/" + IMPORT_ID)));

      const shown = await page.evaluate(() => {
        const s = window.QuorvaneSession;
        const file = window.QuorvanePlugin.getLastFile();
        return {
          sameResult: s.results.analyze.id,
          current: s.results.analyze.sourceRevision === s.revision,
          loaded: !!window.QuorvaneAudio.getState().sources.original.loaded,
          file: file && { name: file.name, source: file.source },
        };
      });
      assert.deepEqual(shown, { sameResult: saved.id, current: true, loaded: true, file: { name: "Kept mix.wav", source: "restore" } },
        (await logs(page)).join("\n"));

      // The report stays once the site is done with the audio (its end of reading the file
      // resets the journey: a result put back before that would be dropped).
      await page.waitForFunction(() => !document.querySelector("#upload-stage .upload-button.reading"));
      await page.waitForTimeout(1000);
      const after = await page.evaluate(() => ({
        step: document.body.getAttribute("data-step"),
        layer: window.QuorvanePluginUI.state(),
        panel: getComputedStyle(document.getElementById("qx-panel")).display,
        pill: document.getElementById("qx-pill").textContent
      }));
      assert.deepEqual(after, { step: "results", layer: "results", panel: "none", pill: "Analysis complete" }, (await logs(page)).join("\n"));
    } finally {
      await opened.close();
    }
  });

  // A reopened window shows what the plug-in holds from its first frame: "READY TO ANALYZE" with a
  // live "Analyze my mix" is never drawn while a saved report is on its way back (at an opening,
  // with or without its audio, and in a page loaded again in a new web process).
  await t.test("a reopened window never offers to analyse before its saved report is back", async () => {
    const everyFrame = `(() => {
      window.__readyFrames = 0;
      const look = () => {
        const block = document.querySelector('.qx-state[data-for="ready"]');
        if (block && getComputedStyle(block).display !== "none") window.__readyFrames += 1;
        if (!window.__stopLooking) requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    })();`;
    const renewal = `(() => {
      sessionStorage.setItem("quorvane:renewed", JSON.stringify({ askedAt: Date.now() }));
      window.__answers.quorvane_renewedPage = { renewed: true, lastResult: ${JSON.stringify(savedJson)},
        lastTrackName: "Kept mix.wav", lastImport: ${JSON.stringify(LAST_IMPORT)}, captureState: { state: "standby" } };
    })();`;
    const cases = [
      { name: "with its audio", extra: { quorvaneLastResult: savedJson, quorvaneLastTrackName: "Kept mix.wav", quorvaneLastImport: LAST_IMPORT } },
      { name: "without its audio", extra: { quorvaneLastResult: savedJson, quorvaneLastTrackName: "Kept mix.wav", quorvaneLastImport: { available: false } } },
      { name: "loaded again in a new web process", extra: {}, init: renewal }
    ];
    for (const c of cases) {
      const opened = await openPlugin(browser, c.extra, { init: c.init ? everyFrame + c.init : everyFrame });
      const { page } = opened;
      try {
        await page.waitForFunction(() => document.body.getAttribute("data-step") === "results"
          && !document.body.classList.contains("qx-restoring"), null, { timeout: 120000 });
        const seen = await page.evaluate(() => { window.__stopLooking = true; return window.__readyFrames; });
        const states = (await logs(page)).map((l) => /^ui: state \S+ -> (\S+)$/.exec(l)).filter(Boolean).map((m) => m[1]);
        assert.equal(states.includes("ready"), false, c.name + ": " + states.join(", "));
        assert.equal(seen, 0, c.name + ": frames with the ready block drawn");
        assert.equal(await page.evaluate(() => window.QuorvaneSession.results.analyze.id), saved.id, c.name);
      } finally {
        await opened.close();
      }
    }
  });

  // Native reports the engine's standby, then the capture; the page reads the capture back before
  // the site can read it. From Stop on, the panel only moves forward.
  await t.test("a capture shows as taken from the moment it ends, and the panel never goes back", async () => {
    const CAPTURE_ID = "c0ffee00c0ffee00c0ffee00c0ffee00";
    const capture = (ok) => ({ ok, error: ok ? "" : "Too short: play at least 5 seconds.", id: ok ? CAPTURE_ID : "",
      name: ok ? "Held capture.wav" : "", mime: "audio/wav", size: ok ? 88244 : 0, seconds: 0.5, samples: 22050,
      sampleRate: 44100, channels: 2, dropped: 0, limitReached: false });
    const cases = [
      { name: "a first capture", ok: true, loadedBefore: false, after: ["finishing", "loading", "captured"] },
      { name: "a capture in place of a loaded mix", ok: true, loadedBefore: true, after: ["finishing", "loading", "captured"] },
      { name: "a refused capture", ok: false, loadedBefore: false, after: ["finishing", "ready"] }
    ];
    const states = async (page, from) => (await logs(page)).slice(from)
      .map((l) => /^ui: state \S+ -> (\S+)$/.exec(l)).filter(Boolean).map((m) => m[1]);
    const shown = (page) => page.evaluate(() => ({ layer: window.QuorvanePluginUI.state(),
      panel: document.getElementById("qx-panel").getAttribute("data-qx") }));

    for (const c of cases) {
      const opened = await openPlugin(browser);
      const { page } = opened;
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route(new RegExp("/import/" + CAPTURE_ID), async (route) => {
        await held;
        const wav = toneWav();
        await route.fulfill({ status: 200, contentType: "audio/wav", body: wav });
      });
      try {
        if (c.loadedBefore) await handOverMix(page);
        await page.evaluate(() => window.__emit("quorvaneCaptureStatus", { state: "capturing", seconds: 6, playing: true }));
        await page.waitForFunction(() => window.QuorvanePluginUI.state() === "listening");
        const from = (await logs(page)).length;

        await page.evaluate(() => window.__emit("quorvaneCaptureStatus", { state: "standby", seconds: 0 }));
        assert.deepEqual(await shown(page), { layer: "finishing", panel: "finishing" }, c.name + ": between the status and the capture");
        const asked = c.ok ? page.waitForRequest(new RegExp("/import/" + CAPTURE_ID)) : null;
        await page.evaluate((result) => window.__emit("quorvaneCaptureDone", result), capture(c.ok));
        if (c.ok) {
          await asked; // the capture is on its way to the page, held there
          assert.deepEqual(await shown(page), { layer: "loading", panel: "loading" }, c.name + ": while the capture is read back");
          release();
          await waitLog(page, "capture handed to site: loaded=true");
          await page.waitForFunction(() => window.QuorvanePluginUI.state() === "captured");
          assert.equal(await page.evaluate(() => document.getElementById("qx-file").textContent), "Held capture.wav", c.name);
        } else {
          await page.waitForFunction(() => window.QuorvanePluginUI.state() === "ready");
          assert.equal(await page.evaluate(() => document.getElementById("studio-error").textContent), "Too short: play at least 5 seconds.");
        }
        assert.deepEqual(await states(page, from), c.after, c.name + "\n" + (await logs(page)).slice(from).join("\n"));
      } finally {
        release();
        await opened.close();
      }
    }

    // A capture that finished while the window was closed is shown as taken from the page's start.
    const opened = await openPlugin(browser, { quorvanePendingCapture: capture(true) });
    try {
      await waitLog(opened.page, "capture handed to site: loaded=true");
      await opened.page.waitForFunction(() => window.QuorvanePluginUI.state() === "captured");
      assert.deepEqual(await states(opened.page, 0), ["loading", "captured"], (await logs(opened.page)).join("\n"));
    } finally {
      await opened.close();
    }
  });

  await t.test("a capture's length reads the same on the panel, in the player and in the report, also after a restore", async () => {
    // 15.87 s: 126,960 frames of a quiet tone, 8 kHz mono.
    const wav = pcm16Wav({ frames: 126960, rate: 8000, channels: 1, sampleAt: (i) => Math.round(Math.sin(i / 3) * 4000) });
    const lengths = () => ({
      panel: document.getElementById("qx-meta").textContent,
      player: document.getElementById("time").textContent,
      report: (document.querySelector("#result-stage .rv-track") || { textContent: "" }).textContent
    });
    let savedCapture;
    const opened = await openPlugin(browser, {}, { wav });
    try {
      const { page } = opened;
      await handOverMix(page, { from: "/import/capture", details: { source: "capture", seconds: 15.87, sampleRate: 8000, channels: 1 } });
      const loaded = await page.evaluate(lengths);
      assert.deepEqual({ panel: loaded.panel, player: loaded.player }, { panel: "0:15 • Mono • 8 kHz", player: "0:00 / 0:15" });

      await page.click("#qx-analyze2");
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_saveResult"), null, { timeout: 120000 });
      await page.waitForFunction(() => document.querySelector("#result-stage .rv-track"));
      assert.equal((await page.evaluate(lengths)).report, "Kept mix.wav · 0:15");
      savedCapture = (await calls(page, "quorvane_saveResult"))[0].params[0];
    } finally {
      await opened.close();
    }

    const again = await reopen(browser, savedCapture, { wav });
    try {
      await waitLog(again.page, "saved result restored (attempt");
      const restored = await again.page.evaluate(lengths);
      assert.deepEqual({ player: restored.player, report: restored.report }, { player: "0:00 / 0:15", report: "Kept mix.wav · 0:15" });
    } finally {
      await again.close();
    }
  });

  await t.test("a fresh report asks for a new web process once saved and hidden with nothing under way; the new page shows it", async () => {
    const opened = await openPlugin(browser, {}, { init: hideable() });
    const { page } = opened;
    let fresh;
    try {
      await handOverMix(page);
      await page.evaluate(() => window.__setHidden(true)); // hidden before the report: nothing to renew yet
      await page.evaluate(() => window.__setHidden(false));
      await page.click("#qx-analyze2");
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_saveResult")
        && document.body.getAttribute("data-step") === "results", null, { timeout: 120000 });
      fresh = (await calls(page, "quorvane_saveResult"))[0].params;

      // Shown, or hidden with a capture armed: not asked.
      await page.evaluate(() => {
        window.__emit("quorvaneCaptureStatus", { state: "armed" });
        window.__setHidden(true);
      });
      await page.waitForTimeout(3000);
      assert.deepEqual(await calls(page, "quorvane_renewPage"), []);
      assert.equal(await page.evaluate(() => sessionStorage.getItem("quorvane:renewed")), null);

      // The capture set aside: asked once, hidden and marked for the page that loads.
      await page.evaluate(() => window.__emit("quorvaneCaptureStatus", { state: "standby" }));
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_renewPage"), null, { timeout: 60000 });
      assert.deepEqual(await page.evaluate(() => window.__askedWith), { visibility: "hidden", capture: "standby", marked: true });
      assert.equal((await calls(page, "quorvane_renewPage")).length, 1);
    } finally {
      await opened.close();
    }

    // The page loaded again: this opening's start-up values still offer the capture read before
    // and no saved result; native's answer holds the report saved since.
    const cases = [
      { name: "renewed", answer: { renewed: true, lastResult: fresh[0], lastTrackName: fresh[1], lastImport: LAST_IMPORT, captureState: { state: "standby" } },
        shows: JSON.parse(fresh[0]).id, captureHanded: false },
      { name: "a mark native knows nothing of", answer: { renewed: false }, shows: null, captureHanded: true }
    ];
    for (const c of cases) {
      const marked = `(() => {
        sessionStorage.setItem("quorvane:renewed", JSON.stringify({ askedAt: Date.now() }));
        window.__answers.quorvane_renewedPage = ${JSON.stringify(c.answer)};
      })();`;
      const again = await openPlugin(browser, {
        quorvaneCaptureState: { state: "standby" },
        quorvanePendingCapture: { ok: true, error: "", id: IMPORT_ID, name: "Ardour capture.wav", mime: "audio/wav", size: 88244,
          seconds: 0.5, samples: 22050, sampleRate: 44100, channels: 2, dropped: 0, limitReached: false }
      }, { init: marked });
      try {
        if (c.shows) {
          await waitLog(again.page, "saved result restored (attempt");
          const shown = await again.page.evaluate(() => ({
            id: window.QuorvaneSession.results.analyze.id,
            step: document.body.getAttribute("data-step"),
            loaded: !!window.QuorvaneAudio.getState().sources.original.loaded,
            file: window.QuorvanePlugin.getLastFile().source
          }));
          assert.deepEqual(shown, { id: c.shows, step: "results", loaded: true, file: "restore" }, c.name);
        } else {
          await waitLog(again.page, "capture handed to site: loaded=true");
        }
        const lines = await logs(again.page);
        assert.equal(lines.some((l) => l.startsWith("capture done: Ardour capture.wav")), c.captureHanded, c.name + "\n" + lines.join("\n"));
        assert.equal(lines.includes("page loaded again in a new web process"), c.answer.renewed, c.name);
        assert.equal(await again.page.evaluate(() => sessionStorage.getItem("quorvane:renewed")), null, c.name);
        assert.equal((await calls(again.page, "quorvane_renewedPage")).length, 1, c.name);
      } finally {
        await again.close();
      }
    }
  });

  // A restored report draws its disc like any other: hidden after it was on screen, it asks too;
  // a page that put it back unseen (as a page loaded again does) waits until it has been seen.
  await t.test("a restored report asks for a new web process once hidden after it was on screen", async () => {
    for (const loadedHidden of [false, true]) {
      const opened = await openPlugin(browser, { quorvaneLastResult: savedJson, quorvaneLastTrackName: "Kept mix.wav",
        quorvaneLastImport: { available: false } }, { init: hideable({ hidden: loadedHidden, renewed: false }) });
      const { page } = opened;
      try {
        await page.waitForFunction(() => document.body.getAttribute("data-step") === "results"
          && !document.body.classList.contains("qx-restoring"), null, { timeout: 120000 });
        if (loadedHidden) {
          await page.waitForTimeout(3000);
          assert.deepEqual(await calls(page, "quorvane_renewPage"), [], "put back unseen");
          await page.evaluate(() => window.__setHidden(false));
        }
        await page.evaluate(() => window.__setHidden(true));
        await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_renewPage"), null, { timeout: 60000 });
        assert.deepEqual(await page.evaluate(() => window.__askedWith), { visibility: "hidden", capture: "standby", marked: true },
          `loaded hidden: ${loadedHidden}`);
      } finally {
        await opened.close();
      }
    }
  });

  await t.test("a report detail lets the view scroll; leaving the result view clears the fit", async () => {
    const opened = await reopen(browser, savedJson, { lastImport: null, viewport: { width: 780, height: 700 } });
    const { page } = opened;
    try {
      await page.evaluate(() => document.querySelector("#result-stage .rv-toggle").click());
      await page.waitForFunction(() => document.body.getAttribute("data-qx-expanded") === "1");
      await page.evaluate(() => document.querySelector('#result-stage .rv-toggle[aria-expanded="true"]').click());
      await page.waitForFunction(() => !document.body.hasAttribute("data-qx-expanded"));

      await page.click("#qx-again");
      await page.waitForFunction(() => document.body.getAttribute("data-step") !== "results");
      const cleared = await page.evaluate(() => ({
        stage: document.documentElement.style.getPropertyValue("--qx-stage"),
        k: document.documentElement.style.getPropertyValue("--qx-k"),
        density: document.body.getAttribute("data-qx-density")
      }));
      assert.deepEqual(cleared, { stage: "", k: "", density: null });
      assert.ok((await logs(page)).includes("ui: analyze another clicked"));
    } finally {
      await opened.close();
    }
  });

  await t.test("\"Master Now\" on the report opens the site's master page through the native open service, once at a time", async () => {
    const opened = await reopen(browser, savedJson, { lastImport: null });
    const { page } = opened;
    try {
      const button = await page.waitForFunction(() => {
        const b = document.querySelector('#master-same-track[data-qx="master-now"]');
        return b && { text: b.textContent, tip: b.getAttribute("data-qx-tip"), card: b.closest(".rv-next").getAttribute("data-qx"),
          shown: getComputedStyle(b).display !== "none" && b.getBoundingClientRect().height > 0 };
      });
      assert.deepEqual(await button.jsonValue(), { text: "Master Now ↗",
        tip: "Opens quorvane.com/master in your browser and shows the analyzed file in its folder", card: "cta", shown: true });

      // The native open is held: a second click while the first runs does nothing.
      await page.evaluate(() => { window.__answers.quorvane_openExternal = undefined; });
      await page.click("#master-same-track");
      await page.waitForFunction(() => window.__calls.some((call) => call.name === "quorvane_openExternal"));
      assert.equal(await page.evaluate(() => document.getElementById("master-same-track").disabled), true);
      await page.evaluate(() => document.getElementById("master-same-track").click());
      assert.deepEqual((await calls(page, "quorvane_openExternal")).map((call) => call.params), [["https://quorvane.com/master?from=plugin"]]);
      assert.deepEqual(await calls(page, "quorvane_revealImport"), [], "no file to show");

      // The native side answers: the button is back, the outcome logged, the page stays.
      await page.evaluate(() => window.__answerHeld("quorvane_openExternal", null));
      await page.waitForFunction(() => !document.getElementById("master-same-track").disabled);
      const lines = await logs(page);
      assert.ok(lines.includes("ui: master now clicked"), lines.join("\n"));
      assert.ok(lines.includes("master now: opened https://quorvane.com/master?from=plugin, file revealed=false"), lines.join("\n"));
      assert.equal(await page.evaluate(() => document.body.getAttribute("data-step")), "results");
    } finally {
      await opened.close();
    }
  });

  // The web view's own tooltip is cut at the window's edge, where the button sits.
  await t.test("\"Master Now\"'s tooltip shows whole inside the window at the window's sizes, on hover and on focus", async () => {
    const TIP = "Opens quorvane.com/master in your browser and shows the analyzed file in its folder";
    for (const viewport of [{ width: 780, height: 700 }, { width: 860, height: 760 }, { width: 1400, height: 900 }, { width: 2400, height: 1800 }]) {
      const size = viewport.width + "x" + viewport.height;
      const opened = await reopen(browser, savedJson, { lastImport: null, viewport });
      const { page } = opened;
      try {
        await page.waitForSelector('#master-same-track[data-qx="master-now"]');
        assert.equal(await page.evaluate(() => document.getElementById("master-same-track").title), "", size + ": no web view tooltip");
        for (const how of ["hover", "focus"]) {
          if (how === "hover") await page.hover("#master-same-track");
          else await page.focus("#master-same-track");
          await page.waitForFunction(() => {
            const tip = document.getElementById("qx-tip");
            return tip && !tip.hidden && getComputedStyle(tip).opacity === "1";
          });
          const seen = await page.evaluate(() => {
            const tip = document.getElementById("qx-tip");
            const box = tip.getBoundingClientRect();
            const button = document.getElementById("master-same-track").getBoundingClientRect();
            const W = document.documentElement.clientWidth, H = document.documentElement.clientHeight;
            return { text: tip.textContent, inside: box.left >= 0 && box.top >= 0 && box.right <= W && box.bottom <= H,
              whole: tip.scrollWidth <= tip.clientWidth && tip.scrollHeight <= tip.clientHeight,
              clearOfButton: box.top >= button.bottom || box.bottom <= button.top, box: [box.left, box.top, box.right, box.bottom], W, H };
          });
          assert.deepEqual({ text: seen.text, inside: seen.inside, whole: seen.whole, clearOfButton: seen.clearOfButton },
            { text: TIP, inside: true, whole: true, clearOfButton: true }, `${size} ${how}: ${JSON.stringify(seen)}`);
          // Gone when the pointer leaves or focus moves on.
          if (how === "hover") await page.mouse.move(2, 2);
          else await page.evaluate(() => document.activeElement.blur());
          await page.waitForFunction(() => document.getElementById("qx-tip").hidden);
        }
      } finally {
        await opened.close();
      }
    }
  });

  await t.test("\"Master Now\" shows the analysed file in the file manager when native can", async () => {
    const cases = [
      { name: "file found", reveal: { ok: true, path: "/x/Kept mix.wav" }, revealed: true },
      { name: "file gone", reveal: { ok: false, error: "File not found" }, revealed: false }
    ];
    const opened = await reopen(browser, savedJson);
    const { page } = opened;
    try {
      await waitLog(page, "saved result restored (attempt");
      for (const c of cases) {
        const answer = await page.evaluate((reveal) => {
          window.__answers.quorvane_revealImport = reveal;
          return window.QuorvanePlugin.openMastering();
        }, c.reveal);
        assert.deepEqual(answer, { url: "https://quorvane.com/master?from=plugin", revealed: c.revealed }, c.name);
        assert.ok((await logs(page)).includes("master now: opened https://quorvane.com/master?from=plugin, file revealed=" + c.revealed
          + " (Kept mix.wav)"), c.name);
      }
      assert.deepEqual((await calls(page, "quorvane_revealImport")).map((call) => call.params), [[IMPORT_ID], [IMPORT_ID]]);
      assert.equal((await calls(page, "quorvane_openExternal")).length, 2);
    } finally {
      await opened.close();
    }
  });
});
