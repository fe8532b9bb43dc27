#!/usr/bin/env node
// Disc benchmark at the sizes a person sees. The disc canvas is measured as the application's page
// lays it out in windows of 1440x900, 860x760 and 1920x1080 (full screen); at each size:
//   frames  the first picture and each piece of the bake after it (per art, the median and the
//           longest piece, each timed as the page runs it); per-mode frame time (median, p95) of the
//           disc engine on its 2-D path at device scale 1 and 2, each frame forced to raster by a
//           1-pixel read, as a ratio of a reference that costs about a frame (the filaments' 88
//           thin strokes) measured the same way in the same run; where a mode misses 16.7 ms at
//           p95, its five costliest layers. Headless Chromium in both profiles (Chromium as it is, and the
//           WebKit view's: WebKit user agent, alpha-baked gradients, pre-blurred logo shadows, no
//           canvas filter, OffscreenCanvas or WebGL), and with --webview our WebKitGTK view.
//   tasks   the page's main thread in headless Chromium (both profiles), the application's page in
//           a 1440x900 window: the longest task from the start until the disc's art is baked and
//           the longest input delay of keys pressed every 25 ms while it is baked; then the window
//           resized to 860x760 and the same while the disc bakes its art again (aim: every task
//           under 50 ms, every input answered within 100 ms).
//   idle    the CPU of the whole page's process tree over 10 s with the idle disc visible in a
//           1440x900 window: the application's page in headless Chromium, and with --app the
//           application itself (our WebKitGTK view) under a private display with a window
//           manager, visible, then minimised and then covered by another window.
// The load average is printed before and after: figures taken on a loaded machine are high.
//
//   node benchmarks/page/disc-benchmark.js [--frames 120] [--idle-seconds 10] [--only frames|tasks|idle]
//       [--webview build/benchmarks/page/disc_webview_benchmark] [--app build/app/quorvane-master]
// or: cmake --build build --target page_disc_benchmark
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");
const { launchBrowser, openPage, PROFILES } = require("../../tests/page/support/browser");
const { openVisualPage } = require("../../tests/page/visual/support/visual-page");
const { treeCores, findDescendant, wakeups, load } = require("./process-cpu");

const ROOT = path.resolve(__dirname, "..", "..");
const SCRIPT = fs.readFileSync(path.join(__dirname, "disc-frames.js"), "utf8");
const WINDOWS = [
  { width: 1440, height: 900, name: "1440x900 window" },
  { width: 860, height: 760, name: "860x760 window" },
  { width: 1920, height: 1080, name: "1920x1080 (full screen)" }
];
const AIM_MS = 16.7;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const FRAMES = Number(option("--frames")) || 120;
const IDLE_SECONDS = Number(option("--idle-seconds")) || 10;
const ONLY = option("--only", null);
const WEBVIEW = option("--webview", null);
const APP = option("--app", null);

// The disc canvas's CSS size in the application's page at a window size.
async function discCanvasSize(browser, win) {
  const view = await openPage(browser, { deliverable: "app", viewport: { width: win.width, height: win.height } });
  try {
    await view.page.waitForFunction(() => document.body.dataset.ready === "true");
    const box = await view.page.evaluate(() => {
      const r = document.getElementById("engine").getBoundingClientRect();
      return { width: r.width, height: r.height };
    });
    return { width: Math.round(box.width), height: Math.round(box.height) };
  } finally {
    await view.close();
  }
}

function printFrames(label, result) {
  console.log(`${label}: canvas ${result.width}x${result.height} device pixels at drawing ratio ${result.ratio}, scanner path ${result.scanner}`);
  const notMet = [];
  const ms = (v) => v.toFixed(2).padStart(7);
  for (const row of result.rows) {
    if (row.what.startsWith("layer")) continue;
    const disc = row.what.startsWith("disc ");
    if (disc && !(row.p95 < AIM_MS)) notMet.push(row.what.slice(5));
    if (row.longest !== undefined) {
      console.log(`  ${row.what.padEnd(36)} median ${ms(row.median)} ms  longest ${ms(row.longest)} ms`);
    } else if (disc) {
      console.log(`  ${row.what.padEnd(36)} median ${ms(row.median)} ms  p95 ${ms(row.p95)} ms  ${row.ratio.toFixed(2).padStart(5)}x the reference` +
        `  p95 < ${AIM_MS} ms: ${row.p95 < AIM_MS ? "met" : "NOT met"}`);
    } else {
      console.log(`  ${row.what.padEnd(36)} median ${ms(row.median)} ms  p95 ${ms(row.p95)} ms`);
    }
  }
  for (const mode of notMet) {
    const layers = result.rows.filter((row) => row.what.startsWith(`layer ${mode}: `)).slice(0, 5);
    console.log(`  costliest layers, ${mode} (mean per frame): ${layers.map((row) => `${row.what.slice(`layer ${mode}: `.length)} ${row.median.toFixed(2)} ms`).join(", ")}`);
  }
}

async function chromiumFrames(browser, win, canvas) {
  for (const profile of PROFILES) {
    for (const scale of [1, 2]) {
      const view = await openVisualPage(browser, {
        profile, viewport: { width: win.width, height: win.height }, canvas, deviceScaleFactor: scale
      });
      try {
        await view.page.addScriptTag({ content: SCRIPT });
        const result = await view.page.evaluate((frames) => window.runDiscBenchmark({ frames, breakdown: true }), FRAMES);
        printFrames(`headless Chromium, ${profile.name} profile, ${win.name}, device scale ${scale}`, result);
      } finally {
        await view.close();
      }
    }
  }
}

// Runs a program under a private display and passes its output through.
function withDisplay(args, env) {
  return new Promise((resolve) => {
    const child = spawn(path.join(ROOT, "scripts", "with-display"), args, { env: Object.assign({}, process.env, env), stdio: ["ignore", "pipe", "ignore"] });
    child.stdout.on("data", (chunk) => process.stdout.write(chunk));
    child.on("close", resolve);
  });
}

async function webviewFrames(win, canvas) {
  for (const scale of [1, 2]) {
    console.log(`our WebKitGTK view, ${win.name}, device scale ${scale}${scale === 2 ? " (GDK_SCALE=2)" : ""}:`);
    await withDisplay([WEBVIEW, "--frames", String(FRAMES), "--window", `${win.width}x${win.height}`, "--canvas", `${canvas.width}x${canvas.height}`],
      scale === 2 ? { GDK_SCALE: "2" } : {});
  }
}

// Before the page's scripts: long tasks (50 ms or more) and the input delay of events (reported
// from 16 ms of duration on), each noted with the phase the benchmark is in; the disc engine the
// page bakes with, as window.__disc.
const TASKS_PROBE = `(() => {
  const probe = window.__tasks = { phase: "start", long: [], delays: [] };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) probe.long.push({ phase: probe.phase, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) probe.delays.push({ phase: probe.phase, delay: e.processingStart - e.startTime });
  }).observe({ type: "event", buffered: true, durationThreshold: 16 });
  let engine = null;
  Object.defineProperty(window, "QuorvaneEngine", {
    configurable: true,
    get: () => engine,
    set: (value) => {
      engine = value;
      const piece = value.prototype.bakePiece;
      value.prototype.bakePiece = function (...args) { window.__disc = this; return piece.apply(this, args); };
    }
  });
})();`;

// Presses Shift every 25 ms until the condition holds in the page (at most two minutes).
async function pressUntil(page, condition) {
  const until = Date.now() + 120000;
  while (Date.now() < until && !(await page.evaluate(condition))) {
    await page.keyboard.press("Shift");
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

async function chromiumTasks(browser) {
  for (const profile of PROFILES) {
    const view = await openPage(browser, { deliverable: "app", profile, viewport: { width: 1440, height: 900 },
      setup: async (server, context) => { await context.addInitScript(TASKS_PROBE); } });
    try {
      const baked = () => !!window.__disc && window.__disc.prepared && !window.__disc.baking;
      await pressUntil(view.page, baked);
      await view.page.evaluate(() => { window.__tasks.phase = "resize"; });
      await view.page.setViewportSize({ width: 860, height: 760 });
      await pressUntil(view.page, () => !!window.__disc && window.__disc.width < 500 && window.__disc.prepared && !window.__disc.baking);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const probe = await view.page.evaluate(() => window.__tasks);
      const figures = (phase) => {
        const long = probe.long.filter((t) => t.phase === phase).map((t) => t.duration);
        const delays = probe.delays.filter((d) => d.phase === phase).map((d) => d.delay);
        const task = long.length ? `longest task ${Math.max(...long).toFixed(0)} ms (${long.length} of 50 ms or more)` : "no task of 50 ms or more";
        const delay = delays.length ? `longest input delay ${Math.max(...delays).toFixed(0)} ms` : "every input answered within 16 ms";
        return `${task}, ${delay}`;
      };
      console.log(`tasks, headless Chromium, ${profile.name} profile, application page at 1440x900 until its disc is baked: ${figures("start")}`);
      console.log(`tasks, headless Chromium, ${profile.name} profile, resized to 860x760 until the disc is baked again: ${figures("resize")}`);
    } finally {
      await view.close();
    }
  }
}

function cores(result, digits = 2) {
  const parts = Object.entries(result.byName).filter(([, v]) => v >= 0.005).sort((a, b) => b[1] - a[1])
    .map(([name, v]) => `${name} ${v.toFixed(digits)}`).join(", ");
  return `${result.cores.toFixed(digits)} cores (${parts})`;
}

async function chromiumIdle(browser) {
  const view = await openPage(browser, { deliverable: "app", viewport: { width: 1440, height: 900 } });
  try {
    await view.page.waitForFunction(() => document.body.dataset.ready === "true");
    // Counts the disc's frames (the engine draws each through renderAt).
    await view.page.evaluate(() => {
      const proto = window.QuorvaneEngine.prototype;
      const renderAt = proto.renderAt;
      window.__discFrames = 0;
      proto.renderAt = function () { window.__discFrames += 1; return renderAt.apply(this, arguments); };
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = await view.page.evaluate(() => ({ frames: window.__discFrames, mode: document.body.dataset.mode, shown: document.visibilityState }));
    const result = await treeCores(process.pid, IDLE_SECONDS);
    const frames = (await view.page.evaluate(() => window.__discFrames)) - before.frames;
    console.log(`idle, headless Chromium, application page at 1440x900 (mode ${before.mode}, ${before.shown}): ${cores(result)}, disc ${(frames / IDLE_SECONDS).toFixed(1)} frames/s`);
  } finally {
    await view.close();
  }
}

// The probe's last line in the application's log: the disc's frame count and drawing time so far,
// the page's clock and its visibility.
function probeTotals(log) {
  const lines = fs.existsSync(log) ? fs.readFileSync(log, "utf8").split("\n").filter((line) => line.includes("idle-frames: ")) : [];
  if (lines.length === 0) return null;
  const [frames, ms, at, shown] = lines[lines.length - 1].trim().split("idle-frames: ")[1].split(" ");
  return { frames: Number(frames), ms: Number(ms), at: Number(at), shown };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs an X client on the private display; resolves with its exit code (null when it could not run).
function xClient(display, command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { env: Object.assign({}, process.env, { DISPLAY: display }), stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    child.stdout.on("data", (chunk) => { out += chunk; });
    child.on("error", () => resolve({ code: null, out }));
    child.on("close", (code) => resolve({ code, out }));
  });
}

// Waits (at most `seconds`) until the probe reports the page in the given visibility.
async function probeSays(log, shown, seconds = 30) {
  for (let i = 0; i < seconds * 10; i += 1) {
    const last = probeTotals(log);
    if (last !== null && last.shown === shown) return true;
    await sleep(100);
  }
  return false;
}

// The application's process tree over IDLE_SECONDS with the disc's frames a second in that time.
async function measureApp(app, log) {
  const first = probeTotals(log);
  const wokenBefore = wakeups(app);
  const began = Date.now();
  const result = await treeCores(app, IDLE_SECONDS, { withRoot: true });
  const wokenAfter = wakeups(app);
  const wokenPerSecond = wokenBefore !== null && wokenAfter !== null ? (wokenAfter - wokenBefore) / ((Date.now() - began) / 1000) : NaN;
  await sleep(1100);
  const last = probeTotals(log);
  const count = first !== null && last !== null ? last.frames - first.frames : 0;
  const perSecond = count > 0 ? count / ((last.at - first.at) / 1000) : 0;
  const drawing = count > 0 ? (last.ms - first.ms) / count : 0;
  return { result, perSecond, drawing, wokenPerSecond };
}

// The application itself in our WebKitGTK view: its window is 1440x900 on the private display
// (1600x1000) under a window manager (openbox); the page is left 8 s to settle after it has loaded
// before the first measurement. A page script counts the disc's frames, so the cost of a frame shows even
// where the page cannot reach 60. Then the same window minimised, and covered by another window:
// unseen, the page draws nothing and the process tree is all but idle.
async function appIdle() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-idle-"));
  // A runtime folder of its own: an application the person has open would otherwise take the
  // launch over (single instance) and this one would end at once.
  fs.mkdirSync(path.join(home, "runtime"), { mode: 0o700 });
  const env = Object.assign({}, process.env, {
    HOME: home, XDG_CACHE_HOME: path.join(home, ".cache"), XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"), XDG_STATE_HOME: path.join(home, ".local", "state"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    QUORVANE_API_BASE: "http://127.0.0.1:9", QUORVANE_SITE_BASE: "http://127.0.0.1:9",
    QUORVANE_MASTER_LOG: path.join(home, "master.log")
  });
  const log = env.QUORVANE_MASTER_LOG;
  const probe = path.join(__dirname, "idle-frames-probe.js");
  // On a real display (QUORVANE_TEST_REAL_DISPLAY=1) scripts/with-display becomes the application:
  // the person's own windows are neither managed nor covered here, so only the visible figure is taken.
  const realDisplay = process.env.QUORVANE_TEST_REAL_DISPLAY === "1" && Boolean(process.env.DISPLAY);
  const displayFile = path.join(home, "display");
  const args = realDisplay ? [APP, "--page-script", probe]
    : ["sh", "-c", 'echo "$DISPLAY" > "$0"; openbox --sm-disable >/dev/null 2>&1 & exec "$@"', displayFile, APP, "--page-script", probe];
  const display = spawn(path.join(ROOT, "scripts", "with-display"), args, { env, stdio: "ignore" });
  let cover = null;
  try {
    let app = null;
    for (let i = 0; i < 300 && app === null; i += 1) {
      await sleep(100);
      app = findDescendant(display.pid, path.basename(APP).slice(0, 15), { withRoot: true });
    }
    if (app === null) {
      console.log("idle, our WebKitGTK view: the application did not start");
      return;
    }
    if (!(await probeSays(log, "visible", 120))) {
      console.log("idle, our WebKitGTK view: the page did not load");
      return;
    }
    await sleep(8000);
    const visible = await measureApp(app, log);
    const frames = visible.perSecond > 0
      ? `, disc ${visible.perSecond.toFixed(1)} frames/s, ${(visible.result.cores * 1000 / visible.perSecond).toFixed(1)} ms CPU a frame` +
        ` (the disc's drawing calls ${visible.drawing.toFixed(1)} ms)`
      : "";
    console.log(`idle, our WebKitGTK view, the application at 1440x900: ${cores(visible.result)}${frames}, ` +
      `its own process woken ${visible.wokenPerSecond.toFixed(0)} times a second`);
    if (realDisplay) {
      console.log("unseen (minimised, covered): measured on a private display only");
    } else {
      const x = fs.readFileSync(displayFile, "utf8").trim();
      const found = await xClient(x, "xdotool", ["search", "--name", "^Quorvane Master$"]);
      const windowId = found.out.split("\n").filter(Boolean)[0];
      const unseen = async (what, hide, show) => {
        const hidden = windowId !== undefined && (await hide()) && (await probeSays(log, "hidden"));
        if (!hidden) {
          console.log(`${what}: the page was not hidden (no figure)`);
        } else {
          await sleep(2000); // what hiding the page set off settles first
          const m = await measureApp(app, log);
          console.log(`${what}: ${cores(m.result, 3)}, disc ${m.perSecond.toFixed(1)} frames/s, ` +
            `the application's own process woken ${m.wokenPerSecond.toFixed(0)} times a second`);
        }
        await show();
        await probeSays(log, "visible");
      };
      await unseen("unseen, the application minimised",
        async () => (await xClient(x, "xdotool", ["windowminimize", "--sync", windowId])).code === 0,
        async () => (await xClient(x, "xdotool", ["windowactivate", "--sync", windowId])).code === 0);
      await unseen("unseen, the application covered by another window",
        async () => {
          cover = spawn("xmessage", ["-geometry", "1600x1000+0+0", "covering the application"],
            { env: Object.assign({}, process.env, { DISPLAY: x }), stdio: "ignore" });
          return true;
        },
        async () => {
          if (cover !== null && cover.exitCode === null) cover.kill("SIGTERM");
          cover = null;
          return true;
        });
    }
    process.kill(app, "SIGTERM");
    await new Promise((resolve) => display.on("close", resolve));
  } finally {
    if (cover !== null && cover.exitCode === null) cover.kill("SIGTERM");
    if (display.exitCode === null) display.kill("SIGTERM");
    fs.rmSync(home, { recursive: true, force: true });
  }
}

(async () => {
  console.log(`load average ${load()} (1, 5, 15 min), ${os.cpus().length} cores`);
  const browser = await launchBrowser();
  try {
    if (ONLY === null || ONLY === "tasks") {
      await chromiumTasks(browser);
    }
    if (ONLY === null || ONLY === "frames") {
      for (const win of WINDOWS) {
        const canvas = await discCanvasSize(browser, win);
        console.log(`\n${win.name}: the page lays the disc canvas out at ${canvas.width}x${canvas.height} CSS pixels`);
        await chromiumFrames(browser, win, canvas);
        if (WEBVIEW) await webviewFrames(win, canvas);
      }
    }
    if (ONLY === null || ONLY === "idle") {
      console.log("");
      await chromiumIdle(browser);
      if (APP) await appIdle();
    }
  } finally {
    await browser.close();
  }
  console.log(`load average ${load()} (1, 5, 15 min)`);
})();
