#!/usr/bin/env node
// What each mix taken through Quorvane Master's page leaves in WebKit's web process: the real
// application on the current display (scripts/with-display) against the local stand-in, its page
// driven by the intake journey's page script (tests/app/intake-drive.js: read, settings, master,
// the results with both takes played, back to the upload step), a 2-s mix handed over by a second
// launch each round. Prints, after each round (the page back at the upload step), the web process's
// settled resident memory and its mean over 20 s (WebKit gives memory back in waves as it polls
// its limit: a single reading lands anywhere in one), each one's growth over the round with the
// aim beside it (the rounds after the second add at most 10 MiB each on average), and the page's
// canvases and image bitmaps as its own probe counts them; then the load average. --freeze-processing holds
// the page's animation frames while the processing view shows (the reference: the same rounds
// without the frames that view draws). --idle S then watches the page left idle at the upload step
// for S seconds, a sample every 5 s: the web process's resident memory and the proportional memory
// (PSS) of all the web view's processes (helper, WebKit's web and network processes), their mean
// and highest sample against the aim of 500 MiB (WebKit's memory limit of the web view).
// --big makes the first two rounds' mixes a 19.5-minute MP3 and a 30-s 32-channel WAV, reads the
// freshly started page idle for a minute first (the reference), and after each round reads the web
// processes a minute after the page is back at the upload step (all of them: two while the page is
// loaded again out of sight), saying whether the page was renewed meanwhile, against the aim:
// within 100 MiB of the fresh page's figure. The driver's page is renewed at rest as a person's is
// (it keeps nothing across rounds); readings are of every web process of the application.
//
//   scripts/with-display node benchmarks/app/session-memory.js --program build/app/quorvane-master [--rounds 6]
//     [--standin build/tools/standin/quorvane-standin] [--freeze-processing] [--idle 600] [--big]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");

const ROOT = path.resolve(__dirname, "..", "..");
const { findDescendant, tree } = require(path.join(ROOT, "benchmarks", "page", "process-cpu"));
const { startStandin } = require(path.join(ROOT, "tests", "page", "support", "standin"));

function options() {
  const out = { rounds: "6" };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i].replace(/^--/, "");
    if (name === "freeze-processing") out.freeze = true;
    else if (name === "big") out.big = true;
    else out[name] = argv[++i];
  }
  if (!out.program) throw new Error("usage: session-memory.js --program <quorvane-master> [--rounds N] [--standin <quorvane-standin>] [--freeze-processing] [--idle S] [--big]");
  out.idle = Math.max(0, Number(out.idle) || 0);
  out.rounds = Math.max(out.idle > 0 ? 0 : 1, Number.isFinite(Number(out.rounds)) ? Number(out.rounds) : 6);
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Counts the page's canvases (made, and still alive by a weak reference) and its image bitmaps
// (made, closed); with `freeze`, holds animation frames while the processing view shows.
function probe(freeze) {
  return `(function () {
  "use strict";
  // The driver starts again in a page renewed after a mix (as any page script by default): it
  // keeps nothing across rounds.
  var made = 0, refs = [], bitmaps = 0, closed = 0;
  var create = Document.prototype.createElement;
  Document.prototype.createElement = function (name) {
    var element = create.apply(this, arguments);
    if (String(name).toLowerCase() === "canvas") { made += 1; refs.push(new WeakRef(element)); }
    return element;
  };
  var createBitmap = window.createImageBitmap;
  if (createBitmap) window.createImageBitmap = function () {
    bitmaps += 1;
    return createBitmap.apply(window, arguments).then(function (bitmap) {
      var close = bitmap.close;
      bitmap.close = function () { closed += 1; return close.apply(bitmap, arguments); };
      return bitmap;
    });
  };
  if (${freeze ? "true" : "false"}) {
    var frame = window.requestAnimationFrame.bind(window), held = [];
    var processing = function () { return document.body && document.body.getAttribute("data-step") === "processing"; };
    window.requestAnimationFrame = function (callback) { if (processing()) { held.push(callback); return 0; } return frame(callback); };
    setInterval(function () { if (!processing() && held.length) { var run = held; held = []; run.forEach(frame); } }, 100);
  }
  document.addEventListener("change", function (event) {
    if (!event.target || event.target.id !== "original-file") return;
    var live = 0, pixels = 0;
    refs = refs.filter(function (ref) { var c = ref.deref(); if (!c) return false; live += 1; pixels += c.width * c.height; return true; });
    window.MasterNative.log("memory: canvases made " + made + " alive " + live + " (" + (pixels / 1e6).toFixed(1) + " Mpx), bitmaps open " + (bitmaps - closed));
  }, true);
})();
`;
}

function residentOfMiB(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
  } catch (error) {
    return 0; // ended meanwhile
  }
}

// The application's web processes: one, or two while a renewed page loads out of sight.
let appPid = 0;
function webProcesses() {
  return [...tree(appPid, false).values()].filter((p) => p.comm === "WebKitWebProces").map((p) => p.pid);
}

// The resident memory of all the application's web processes (the pid only names the reading).
function residentMiB() {
  return webProcesses().reduce((sum, pid) => sum + residentOfMiB(pid), 0);
}

// The mean resident memory over 20 s, a reading every second.
async function meanMiB(pid) {
  let sum = 0;
  for (let i = 0; i < 20; i += 1) {
    sum += residentMiB(pid);
    await sleep(1000);
  }
  return sum / 20;
}

// The proportional memory of every process below root (not root itself), in MiB.
function proportionalBelowMiB(root) {
  let kib = 0;
  for (const pid of tree(root, false).keys()) {
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch (error) { /* ended meanwhile */ }
  }
  return kib / 1024;
}

const IDLE_AIM = 500;

// The idle page watched for `seconds`, a sample every 5 s.
async function watchIdle(app, webProcess, seconds) {
  const samples = [];
  for (let t = 5; t <= seconds; t += 5) {
    await sleep(5000);
    const web = webProcess();
    samples.push({ rss: web ? residentMiB(web) : NaN, pss: proportionalBelowMiB(app) });
  }
  const summary = (key) => {
    const values = samples.map((s) => s[key]).filter(Number.isFinite);
    const mean = values.reduce((a, b) => a + b, 0) / Math.max(1, values.length);
    const high = Math.max(...values);
    return `mean ${mean.toFixed(0)} MiB, ${Math.min(...values).toFixed(0)}–${high.toFixed(0)} (highest ${(high / IDLE_AIM).toFixed(2)} of the aim)`;
  };
  console.log(`idle at the upload step for ${seconds} s, a sample every 5 s (aim: under ${IDLE_AIM} MiB):`);
  console.log(`  web process resident: ${summary("rss")}`);
  console.log(`  web view's processes, PSS: ${summary("pss")}`);
}

// The resident memory once it has settled (a freshly loaded page bakes its disc's art piece by
// piece): read every second until two readings lie within 3 MiB, for at most 20 s.
async function settledMiB(pid) {
  let last = residentMiB(pid);
  for (let i = 0; i < 20; i += 1) {
    await sleep(1000);
    const now = residentMiB(pid);
    if (Math.abs(now - last) < 3) return now;
    last = now;
  }
  return last;
}

// The round's mix: with `big`, a 19.5-minute MP3 and a 30-s 32-channel WAV first, else 2 s of stereo.
function makeMix(work, round, big) {
  if (big && round === 1) {
    const mix = path.join(work, "long mix.mp3");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "anoisesrc=color=pink:duration=1170:amplitude=0.2", "-f", "lavfi", "-i", "sine=frequency=110:duration=1170",
      "-filter_complex", "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-ar", "44100", "-b:a", "192k", mix]);
    return mix;
  }
  if (big && round === 2) {
    const mix = path.join(work, "stems.wav");
    execFileSync("sox", ["-n", "-r", "44100", "-c", "32", "-b", "16", mix, "synth", "30", "sine", "330", "vol", "0.3"]);
    return mix;
  }
  const mix = path.join(work, `mix ${round}.wav`);
  execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", mix, "synth", "2", "sine", String(200 + 20 * round), "sine", String(300 + 10 * round), "vol", "0.4"]);
  return mix;
}

const BIG_AIM = 100;

// The resident memory a minute on, and its lowest reading on the way (a reading every 5 s).
async function aMinuteOn(pid) {
  let lowest = Infinity;
  let last = NaN;
  for (let i = 0; i < 12; i += 1) {
    await sleep(5000);
    last = residentMiB(pid);
    lowest = Math.min(lowest, last);
  }
  return { last, lowest };
}

async function main() {
  const o = options();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-session-memory-"));
  if (o.standin) process.env.QUORVANE_STANDIN = path.resolve(o.standin);
  const standin = await startStandin();
  const env = Object.assign({}, process.env, {
    GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX", QUORVANE_API_BASE: standin.base, QUORVANE_SITE_BASE: standin.base, HOME: work
  });
  for (const [variable, name] of [["XDG_RUNTIME_DIR", "runtime"], ["XDG_CACHE_HOME", "cache"], ["XDG_STATE_HOME", "state"], ["XDG_DATA_HOME", "data"], ["XDG_CONFIG_HOME", "config"]]) {
    env[variable] = path.join(work, name);
    fs.mkdirSync(env[variable], { mode: 0o700 });
  }
  const log = env.QUORVANE_MASTER_LOG = path.join(work, "master.log");
  const script = path.join(work, "drive.js");
  fs.writeFileSync(script, probe(o.freeze) + fs.readFileSync(path.join(ROOT, "tests", "app", "intake-drive.js"), "utf8"));
  const program = path.resolve(o.program);
  const app = spawn(program, ["--page-script", script], { env, stdio: "ignore" });
  appPid = app.pid;
  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8").split(/\r?\n/) : []);
  const until = async (check, seconds) => {
    for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(250)) if (check()) return true;
    return false;
  };
  const outcomes = () => lines().filter((line) => /intake: (done|failed) /.test(line));
  const renewals = () => lines().filter((line) => line.includes("shows in a new web process")).length;
  try {
    if (!(await until(() => lines().some((line) => line.includes("intake: ready")), 240))) throw new Error("the page did not load");
    // A process's name is cut to 15 characters: "WebKitWebProcess" reads "WebKitWebProces".
    const webProcess = () => findDescendant(app.pid, "WebKitWebProces");
    const web = webProcess();
    if (!web) throw new Error("no web process");
    const start = await settledMiB(web);
    const startMean = await meanMiB(web);
    const AIM = 10;
    const growth = [];
    const meanGrowth = [];
    console.log(`web process at start ${start.toFixed(0)} MiB, mean ${startMean.toFixed(0)} MiB${o.freeze ? " (frames held while processing)" : ""}`);
    const fresh = o.big ? (await aMinuteOn(web)).last : NaN;
    if (o.big) console.log(`fresh page idle a minute: ${fresh.toFixed(0)} MiB (the reference)`);
    let before = start;
    let beforeMean = startMean;
    let afterFirst = null;
    for (let round = 1; round <= o.rounds; round += 1) {
      const mix = makeMix(work, round, o.big);
      execFileSync(program, [mix], { env, stdio: "ignore", timeout: 60000 });
      if (!(await until(() => outcomes().length >= round, 900))) throw new Error(`round ${round} did not finish:\n${lines().slice(-20).join("\n")}`);
      // With --big: the minute from the page's return to the upload step, read first.
      const renewedBefore = renewals();
      const minute = o.big ? await aMinuteOn() : null;
      const renewedInTheMinute = renewals() > renewedBefore;
      await until(() => false, 3);
      const current = webProcess();
      const now = current ? await settledMiB(current) : NaN;
      const mean = current ? await meanMiB(current) : NaN;
      const outcome = outcomes()[round - 1];
      const added = now - before;
      const addedMean = mean - beforeMean;
      growth.push(added);
      meanGrowth.push(addedMean);
      const signed = (value) => `${value >= 0 ? "+" : ""}${value.toFixed(0)}`;
      const aim = round > 2 ? ` (aim: at most +${AIM} on average from round 3)` : "";
      const same = current === web ? "same web process" : "ANOTHER web process";
      console.log(`round ${round}: ${now.toFixed(0)} MiB (${signed(added)}), mean ${mean.toFixed(0)} MiB (${signed(addedMean)})${aim}; ${same}; ${outcome.slice(outcome.indexOf("intake: ") + 8)}`);
      if (minute) {
        const over = minute.last - fresh;
        console.log(`  a minute after the return: ${minute.last.toFixed(0)} MiB (lowest ${minute.lowest.toFixed(0)}), ${signed(over)} over the fresh page (${(minute.last / fresh).toFixed(2)}; aim: at most +${BIG_AIM}: ${over <= BIG_AIM ? "met" : "not met"}); ${renewedInTheMinute ? "the page was renewed in a new web process within it" : "the page was not renewed within it"}`);
      }
      before = now;
      beforeMean = mean;
      if (round === 1) afterFirst = now;
    }
    if (o.idle > 0) await watchIdle(app.pid, webProcess, o.idle);
    const counts = lines().filter((line) => line.includes("memory: canvases"));
    for (const line of counts) console.log(`  at a hand-over: ${line.slice(line.indexOf("memory: ") + 8)}`);
    const later = o.rounds > 1 ? `${((before - afterFirst) / (o.rounds - 1)).toFixed(0)} MiB a round after the first` : o.rounds === 1 ? "one round only" : "no rounds";
    const judged = (added, what) => {
      const fromThird = added.slice(2);
      const average = fromThird.reduce((a, b) => a + b, 0) / fromThird.length;
      return `; rounds 3–${o.rounds}, ${what}: ${average.toFixed(1)} MiB a round on average (aim at most ${AIM}: ${average <= AIM ? "met" : "not met"})`;
    };
    const verdict = growth.length > 2 ? judged(growth, "settled") + judged(meanGrowth, "20-s means") : "";
    console.log(`${later}${verdict}; load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  } finally {
    app.kill("SIGTERM");
    await new Promise((resolve) => { if (app.exitCode !== null) resolve(); else app.on("exit", resolve); setTimeout(resolve, 20000); });
    await standin.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`session-memory: ${error.message}`);
  process.exit(1);
});
