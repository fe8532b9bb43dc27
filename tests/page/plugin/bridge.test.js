// The plug-in page's bridge script (web/plugin/plugin-bridge.js) in headless Chromium, with a fake
// JUCE backend standing in for native code (./plugin-page.js): the upload reroute, chunked imports,
// the pending capture, restoring a saved analysis without its audio, links and the panel's states.
// Restoring with the audio, the fit and "Master Now" are in ./layer.test.js.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser, WEBKIT_USER_AGENT, GPU_RENDERER } = require("../support/browser");

const { API, IMPORT_ID, openPlugin, calls, logs } = require("./plugin-page");

test("plug-in bridge script", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test("the service's upload goes to the native upload; nothing else reaches the service", async () => {
    const opened = await openPlugin(browser);
    const { page } = opened;
    try {
      assert.equal(await page.evaluate(() => typeof window.QuorvanePlugin.pickFile), "function");
      const answer = await page.evaluate(async (api) => {
        const form = new FormData();
        form.append("file", new File([new Uint8Array(9 * 1024 * 1024 + 5)], "big.wav", { type: "audio/wav" }));
        form.append("mode", "mix");
        const response = await fetch(api + "/upload", { method: "POST", body: form });
        return { status: response.status, type: response.headers.get("Content-Type"), body: await response.json() };
      }, API);
      assert.deepEqual(answer, { status: 200, type: "application/json", body: { lufs: -14, mixQuality: 80 } });

      const sequence = (await calls(page)).filter((c) => c.name !== "quorvane_log").map((c) => c.name);
      assert.deepEqual(sequence, ["quorvane_importBegin", "quorvane_importChunk", "quorvane_importChunk", "quorvane_importChunk",
        "quorvane_importEnd", "quorvane_upload"]);
      const chunks = (await calls(page, "quorvane_importChunk")).map((c) => Buffer.from(c.params[1], "base64").length);
      assert.deepEqual(chunks, [4194304, 4194304, 1048581]);
      assert.deepEqual((await calls(page, "quorvane_upload"))[0].params, [IMPORT_ID]);

      const refused = await page.evaluate(async (api) => {
        const out = [];
        for (const attempt of [
          () => fetch(api + "/master", { method: "POST", body: new FormData() }),
          () => fetch(api + "/upload", { method: "POST", body: "text" })
        ]) {
          try { await attempt(); out.push("answered"); } catch (error) { out.push(error.message); }
        }
        window.__answers.quorvane_upload = { status: 0, error: "" };
        const form = new FormData();
        form.append("file", new File([new Uint8Array(10)], "a.wav"));
        try { await fetch(api + "/upload", { method: "POST", body: form }); } catch (error) { out.push(error.message); }
        return out;
      }, API);
      assert.deepEqual(refused, ["Not supported in plugin", "Not supported in plugin", "Network error"]);
      assert.ok((await logs(page)).includes("unexpected Railway fetch blocked: /master"));
    } finally {
      await opened.close();
    }
  });

  await t.test("a pending capture is handed over instead of the saved analysis", async () => {
    const saved = { id: "r1", kind: "analyze", name: "Old mix.wav", analysis: { readiness: 50, metrics: [] } };
    const opened = await openPlugin(browser, {
      quorvaneLastResult: JSON.stringify(saved),
      quorvaneLastImport: { available: true, id: IMPORT_ID, name: "Old mix.wav", mime: "audio/wav", size: 10 },
      quorvanePendingCapture: { ok: true, error: "", id: IMPORT_ID, name: "Ardour capture.wav", mime: "audio/wav", size: 88244,
        seconds: 0.5, samples: 22050, sampleRate: 44100, channels: 2, dropped: 0, limitReached: false }
    });
    const { page } = opened;
    try {
      await page.waitForFunction(() => window.QuorvanePlugin.getLastFile() && window.QuorvanePlugin.getLastFile().source === "capture");
      assert.equal(await page.evaluate(() => window.QuorvanePlugin.hasSavedResult()), false);
      assert.equal(await page.evaluate(() => window.QuorvanePlugin.hasPendingCapture()), true);
      const lines = await logs(page);
      assert.ok(lines.includes("pending capture found, skipping restore of previous result"), lines.join("\n"));
      assert.ok(lines.some((l) => l.startsWith("capture done: Ardour capture.wav 0.5s 44100Hz 2ch 88244 bytes (id " + IMPORT_ID + ")")));
      assert.ok(opened.server.requests.some((p) => p.includes("import/" + IMPORT_ID)));
    } finally {
      await opened.close();
    }
  });

  await t.test("a saved analysis without its audio shows as soon as the site makes its session", async () => {
    const saved = { id: "r2", kind: "analyze", demo: false, name: "Kept mix.wav", createdAt: new Date().toISOString(), settings: {},
      analysis: { readiness: 64, summary: "s", metrics: [], insights: [], tips: [], highlights: [] } };
    const opened = await openPlugin(browser, { quorvaneLastResult: JSON.stringify(saved) });
    const { page } = opened;
    try {
      const stored = await page.evaluate(() => {
        const s = window.QuorvaneSession;
        return s && s.results.analyze && { name: s.results.analyze.name, same: s.results.analyze.sourceRevision === s.revision };
      });
      assert.deepEqual(stored, { name: "Kept mix.wav", same: true });
      assert.ok((await logs(page)).includes("restored saved analysis: Kept mix.wav"));
    } finally {
      await opened.close();
    }
  });

  await t.test("links: web links to the default browser, other pages of the site blocked", async () => {
    const opened = await openPlugin(browser);
    const { page } = opened;
    try {
      await page.evaluate(() => {
        for (const href of ["/pricing", "https://quorvane.com/analyze", "#top"]) {
          const a = document.createElement("a");
          a.href = href;
          a.textContent = href;
          document.body.appendChild(a);
          a.click();
        }
      });
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "quorvane_openExternal"));
      assert.deepEqual((await calls(page, "quorvane_openExternal")).map((c) => c.params[0]), ["https://quorvane.com/analyze"]);
      assert.ok((await logs(page)).includes("internal link blocked: /pricing"));
      assert.ok(page.url().endsWith("#top"));
    } finally {
      await opened.close();
    }
  });

  await t.test("the capture panel follows the capture status", async () => {
    const opened = await openPlugin(browser);
    const { page } = opened;
    try {
      const shown = () => page.evaluate(() => ({
        state: document.getElementById("qx-panel").getAttribute("data-qx"),
        pill: document.getElementById("qx-pill").textContent,
        tone: document.getElementById("qx-pill").getAttribute("data-tone"),
        clock: document.getElementById("qx-clock").textContent,
        warnArmed: document.getElementById("qx-warn-armed").hidden ? null : document.getElementById("qx-warn-armed").textContent,
        warn: document.getElementById("qx-warn").hidden ? null : document.getElementById("qx-warn").textContent
      }));
      assert.deepEqual(await shown(), { state: "ready", pill: "Standby", tone: "", clock: "00:00", warnArmed: null, warn: null });

      await page.evaluate(() => window.__emit("quorvaneCaptureStatus", { state: "armed", warning: "No audio is reaching Quorvane." }));
      assert.deepEqual(await shown(), { state: "armed", pill: "Waiting for Play", tone: "work", clock: "00:00",
        warnArmed: "No audio is reaching Quorvane.", warn: null });

      await page.evaluate(() => window.__emit("quorvaneCaptureStatus", { state: "capturing", seconds: 75.9, looping: true, dropped: 3, warning: "Cycle warning." }));
      assert.deepEqual(await shown(), { state: "listening", pill: "Listening", tone: "live", clock: "01:15", warnArmed: null,
        warn: "Cycle warning. Cycle is on: the capture is one long pass. Audio dropped (3). This capture will be discarded." });

      await page.evaluate(() => window.__emit("quorvaneCaptureDone", { ok: false, error: "Capture cancelled." }));
      const after = await shown();
      assert.equal(after.state, "ready");
      assert.equal(await page.evaluate(() => document.getElementById("studio-error").textContent), "Capture cancelled.");
    } finally {
      await opened.close();
    }
  });

  await t.test("the features line reports the canvas toolkit's WebGL and makes no context without a GPU", async () => {
    // WebGL present and named as a GPU; the host's start-up value decides.
    const profile = { name: "webkit-gl", userAgent: WEBKIT_USER_AGENT, initScript: GPU_RENDERER };
    const counting = `(() => {
      window.__webglAsked = 0;
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
        if (/webgl/i.test(String(type))) window.__webglAsked += 1;
        return get.call(this, type, ...rest);
      };
    })();`;
    const CASES = [
      { name: "no GPU render node", gpuAvailable: false, line: "webgl=false", none: true },
      { name: "a GPU", gpuAvailable: true, line: "webgl=true", none: false }
    ];
    for (const c of CASES) {
      const opened = await openPlugin(browser, { gpuAvailable: c.gpuAvailable }, { profile, init: counting });
      const { page } = opened;
      try {
        await page.waitForFunction(() => window.__calls.some((call) => call.name === "quorvane_log" && /^features: /.test(call.params[0])));
        const line = (await logs(page)).find((l) => l.startsWith("features: "));
        assert.ok(line.includes(c.line), `${c.name}: ${line}`);
        const asked = await page.evaluate(() => window.__webglAsked);
        if (c.none) assert.equal(asked, 0, `${c.name}: WebGL contexts asked for`);
      } finally {
        await opened.close();
      }
    }
  });
});
