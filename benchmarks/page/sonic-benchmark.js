#!/usr/bin/env node
// Visual frame benchmark: frames of the waveform view and of the scanner at a 1440x900 viewport,
// on the 2-D path, in headless Chromium, next to a plain full-canvas fill of the same canvas in the
// same run (the page side is sonic-frames.js, shared with the WebKitGTK runner
// SonicFrameBenchmark.cpp). Each frame ends with a one-pixel read-back, so the canvas is rasterised
// inside the measured time (for the subject and the reference alike).
//
//   node benchmarks/page/sonic-benchmark.js            options: --frames 300  --warmup 30
//
// Cases:
//   waveform active    processing frame: grid, contour material with head light, strings, read-out
//   waveform master    playback frame: contour material, head light, body pulse, strings
//   scanner active     the scanner's 2-D picture (WebGL removed), disc canvas 900x900
//   scanner webgl      the same with WebGL, for comparison: Chromium's software GL here, its renderer
//                      named as a graphics processor's so that the page takes it
"use strict";

const fs = require("fs");
const path = require("path");
const { launchBrowser, openPage, PROFILES, GPU_RENDERER } = require("../../tests/page/support/browser");

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] !== undefined ? Number(process.argv[at + 1]) : fallback;
}

const FRAMES = option("frames", 300);
const WARMUP = option("warmup", 30);
const FRAMES_SCRIPT = fs.readFileSync(path.join(__dirname, "sonic-frames.js"), "utf8");
const PAGE = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>sonic frames</title>
<style>html,body{margin:0;background:#050508}</style></head>
<body><script src="/quorvane-base.js"></script><script src="/sonic-frames.js"></script></body></html>`;

// A page of the application's files plus the benchmark page and its script.
function openBenchPage(browser, profile) {
  return openPage(browser, {
    profile,
    viewport: { width: 1440, height: 900 },
    path: "sonic-bench",
    setup: async (server) => {
      server.route("sonic-bench", (rest, req, res) => {
        if (rest !== "") return false;
        res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
        res.end(PAGE);
        return true;
      });
      server.route("sonic-frames.js", (rest, req, res) => {
        res.writeHead(200, { "Content-Type": "text/javascript", "Cache-Control": "no-store" });
        res.end(FRAMES_SCRIPT);
        return true;
      });
    }
  });
}

function row(name, r) {
  const f = (v) => v.toFixed(2).padStart(7);
  return `${name.padEnd(16)} ${String(r.canvas.join("x")).padEnd(10)} ${f(r.subject.median)} ${f(r.subject.p95)}   ${f(r.fill.median)} ${f(r.fill.p95)}   ${(r.subject.median / r.fill.median).toFixed(1).padStart(6)}x`;
}

async function main() {
  const browser = await launchBrowser();
  const results = [];
  try {
    const cases = [
      ["waveform active", PROFILES[1]],
      ["waveform master", PROFILES[1]],
      ["scanner active", PROFILES[1]],
      ["scanner webgl", Object.assign({}, PROFILES[0], { initScript: GPU_RENDERER })]
    ];
    for (const [name, profile] of cases) {
      const view = await openBenchPage(browser, profile);
      try {
        results.push([name, await view.page.evaluate(({ name, frames, warmup }) => window.__sonicBench(name, frames, warmup),
          { name, frames: FRAMES, warmup: WARMUP })]);
        if (view.problems.length) console.error(name, view.problems);
      } finally {
        await view.close();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`Chromium ${FRAMES} frames after ${WARMUP} warm-up, viewport 1440x900, pixel ratio 1; ms per frame`);
  console.log(`${"case".padEnd(16)} ${"canvas".padEnd(10)}  median     p95      fill med fill p95   ratio`);
  for (const [name, r] of results) console.log(row(name, r) + (name.startsWith("scanner") ? `  (${r.scanner})` : ""));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
