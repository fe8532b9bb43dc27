#!/usr/bin/env node
// Disc frame benchmark in headless Chromium: per-mode frame time (median, p95) of the disc engine
// on its 2-D path at 1440x900, device scale 1 and 2, each frame forced to raster by a 1-pixel read,
// next to one plain full-canvas fill measured the same way in the same run. Both profiles: Chromium
// as it is, and the WebKit view's (WebKit user agent: alpha-baked gradients, pre-blurred logo
// shadows; no canvas filter, OffscreenCanvas or WebGL).
//
//   node benchmarks/page/disc-benchmark.js [--frames 120]
// The same page in our WebKitGTK view: build/benchmarks/page/disc_webview_benchmark (see CMakeLists).
"use strict";

const fs = require("fs");
const path = require("path");
const { launchBrowser, PROFILES } = require("../../tests/page/support/browser");
const { openVisualPage } = require("../../tests/page/visual/support/visual-page");

const FRAMES = Number(process.argv[process.argv.indexOf("--frames") + 1]) || 120;
const SCRIPT = fs.readFileSync(path.join(__dirname, "disc-frames.js"), "utf8");

function print(label, result) {
  console.log(`${label}: canvas ${result.width}x${result.height} at drawing ratio ${result.ratio}, scanner path ${result.scanner}`);
  for (const row of result.rows) {
    if (row.what.startsWith("layer")) {
      console.log(`  ${row.what.padEnd(40)} mean ${row.median.toFixed(2).padStart(7)} ms per frame`);
      continue;
    }
    const goal = row.what.startsWith("disc") ? (row.p95 < 16.7 ? "  p95 < 16.7 ms: met" : "  p95 < 16.7 ms: NOT met") : "";
    console.log(`  ${row.what.padEnd(30)} median ${row.median.toFixed(2).padStart(7)} ms  p95 ${row.p95.toFixed(2).padStart(7)} ms${goal}`);
  }
  for (const line of result.draws || []) console.log(`  ${line}`);
}

(async () => {
  const browser = await launchBrowser();
  try {
    for (const profile of PROFILES) {
      for (const scale of [1, 2]) {
        const view = await openVisualPage(browser, { profile, viewport: { width: 1440, height: 900 }, canvas: { width: "100vw", height: "100vh" }, deviceScaleFactor: scale });
        await view.page.addScriptTag({ content: SCRIPT });
        const result = await view.page.evaluate(([frames, breakdown]) => window.runDiscBenchmark({ frames, breakdown }), [FRAMES, scale === 1]);
        print(`headless Chromium, ${profile.name} profile, device scale ${scale}`, result);
        await view.close();
      }
    }
  } finally {
    await browser.close();
  }
})();
