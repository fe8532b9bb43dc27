#!/usr/bin/env node
// What each mix taken through Quorvane Master's page leaves behind in headless Chromium: the real
// application page (its layer over the fake native side of tests/page/support/fake-juce.js, the
// journey's service through the local stand-in) taken through rounds of read → settings → master →
// results (both takes played) → "new-result", at 1440x900. After each round, with garbage
// collected: the live JavaScript heap, the live canvases and their pixels, and the open image
// bitmaps and their pixels. The first round is the reference: what one session's page holds.
//
//   node benchmarks/page/session-memory-benchmark.js [--rounds 5] [--profile chromium|webkit] [--processing-seconds 0.3]
//
// The fake native side keeps every call it answers, and with it each import's base64 slices
// (about 0.5 MB a round for the 2-s mixes): that growth of the heap is the harness's, not the page's.
"use strict";

const path = require("node:path");
const ROOT = path.resolve(__dirname, "..", "..");
const { launchBrowser } = require(path.join(ROOT, "tests/page/support/browser"));
const { startStandin } = require(path.join(ROOT, "tests/page/support/standin"));
const { openJourneyPage } = require(path.join(ROOT, "tests/page/support/journey-page"));
const { fakeJuce } = require(path.join(ROOT, "tests/page/support/fake-juce"));

function options() {
  const out = { rounds: 5, profile: "chromium", processingSeconds: 0.3 };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, "");
    if (name === "rounds") out.rounds = Math.max(1, Number(argv[i + 1]) || 5);
    else if (name === "profile") out.profile = argv[i + 1];
    else if (name === "processing-seconds") out.processingSeconds = Number(argv[i + 1]) || 0.3;
    else throw new Error(`unknown option ${argv[i]}`);
  }
  return out;
}

// Live objects of a prototype, summarised in the page; the query's handles are let go at once so
// the measurement keeps nothing alive.
async function liveOf(cdp, prototype) {
  const { result } = await cdp.send("Runtime.evaluate", { objectGroup: "memory", expression: `${prototype}.prototype` });
  const { objects } = await cdp.send("Runtime.queryObjects", { objectGroup: "memory", prototypeObjectId: result.objectId });
  const { result: summary } = await cdp.send("Runtime.callFunctionOn", {
    objectId: objects.objectId, returnByValue: true,
    functionDeclaration: "function () { let pixels = 0; for (const o of this) pixels += (o.width || 0) * (o.height || 0); return { count: this.length, pixels }; }"
  });
  await cdp.send("Runtime.releaseObjectGroup", { objectGroup: "memory" });
  return summary.value;
}

async function measure(cdp) {
  for (let i = 0; i < 3; i += 1) await cdp.send("HeapProfiler.collectGarbage");
  const heap = await cdp.send("Runtime.getHeapUsage");
  return { heap: heap.usedSize / 1e6, canvases: await liveOf(cdp, "HTMLCanvasElement"), bitmaps: await liveOf(cdp, "ImageBitmap") };
}

async function round(page, n) {
  await page.evaluate((i) => window.__test.load(window.__test.wav(2, `mix ${i}.wav`)), n);
  await page.waitForFunction(() => { const b = document.getElementById("continue-flow"); return b && !b.hidden && b.getClientRects().length > 0; });
  await page.click("#continue-flow");
  await page.waitForFunction(() => document.body.getAttribute("data-step") === "settings");
  await page.click("#start-mastering");
  await page.waitForFunction(() => document.body.getAttribute("data-step") === "results", null, { timeout: 300000 });
  for (const slot of ["original", "master"]) {
    await page.click(`#compare-${slot}`);
    await page.waitForTimeout(700);
  }
  await page.evaluate(() => window.QuorvaneAudio.pause());
  await page.click("#new-result");
  await page.waitForFunction(() => document.body.getAttribute("data-step") === "upload");
  await page.waitForTimeout(1500);
}

async function main() {
  const o = options();
  const standin = await startStandin();
  const browser = await launchBrowser();
  try {
    const view = await openJourneyPage(browser, standin, {
      deliverable: "app", profile: o.profile, minimumSeconds: o.processingSeconds, viewport: { width: 1440, height: 900 },
      setup: async (server, context) => { await context.addInitScript(fakeJuce); }
    });
    try {
      await view.page.waitForFunction(() => window.QuorvaneMasterApp && window.MasterNative);
      const cdp = await view.page.context().newCDPSession(view.page);
      await cdp.send("HeapProfiler.enable");
      const show = (label, m, first) => {
        const line = `${label}: heap ${m.heap.toFixed(1)} MB, canvases ${m.canvases.count} (${(m.canvases.pixels / 1e6).toFixed(2)} Mpx), ` +
          `image bitmaps ${m.bitmaps.count} (${(m.bitmaps.pixels / 1e6).toFixed(2)} Mpx)`;
        const growth = first ? `; since round 1: heap ${(m.heap - first.heap >= 0 ? "+" : "")}${(m.heap - first.heap).toFixed(1)} MB, ` +
          `canvas pixels ${((m.canvases.pixels - first.canvases.pixels) / 1e6).toFixed(2)} Mpx, bitmap pixels ${((m.bitmaps.pixels - first.bitmaps.pixels) / 1e6).toFixed(2)} Mpx` : "";
        console.log(line + growth);
      };
      show("start", await measure(cdp), null);
      let first = null;
      for (let n = 1; n <= o.rounds; n += 1) {
        await round(view.page, n);
        const m = await measure(cdp);
        show(`round ${n}`, m, first);
        if (!first) first = m;
      }
      if (view.problems.length) console.log(`page problems: ${JSON.stringify(view.problems).slice(0, 400)}`);
    } finally {
      await view.close();
    }
  } finally {
    await browser.close();
    await standin.close();
  }
  console.log(`profile ${o.profile}, processing view ${o.processingSeconds} s at least; load ${require("node:os").loadavg().map((l) => l.toFixed(1)).join(" ")}`);
}

main().catch((error) => {
  console.error(`session-memory-benchmark: ${error.message}`);
  process.exit(1);
});
