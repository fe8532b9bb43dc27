#!/usr/bin/env node
// Walks the whole mastering journey in the real Quorvane Master on the current display (a private
// Xvfb under scripts/run and the tests): starts the program with the mix and the start-up option
// --page-script (drive-page.js), follows the "drive: ..." lines of the application's log, pays on
// the service's checkout page when the page reaches it, answers the save panel with its proposal,
// keeps a screenshot of each stage, and ends by printing "saved <path>" of the WAV.
//
//   node tools/master-app/walk.js --program build/app/quorvane-master --mix "Mix.wav" --work build/run
//        [--style Warm] [--target -11] [--code FREEMASTER] [--result file]
//
// The program runs as an instance of its own, even while the person has Quorvane Master open:
// its single-instance lock, caches and state live under <work>/instance, so it neither hands the
// mix to the open window nor touches that window's previews, imports or downloads. Its log is
// QUORVANE_MASTER_LOG when set, else <work>/instance/state/Quorvane/master.log. A mix that the
// application or its page refuses ends the walk at once with their message and exit status 1.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawn, execFile } = require("node:child_process");

const LIMIT_MS = 15 * 60 * 1000;

function parse(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    options[key] = argv[++i];
  }
  for (const required of ["program", "mix", "work"]) {
    if (!options[required]) throw new Error(`walk: --${required} is required`);
  }
  return options;
}

// The folders of the walk's own instance; the home folder (and its Downloads) stays the person's.
function instanceEnvironment(work) {
  const root = path.join(work, "instance");
  const folders = { XDG_RUNTIME_DIR: "runtime", XDG_CACHE_HOME: "cache", XDG_STATE_HOME: "state", XDG_DATA_HOME: "data" };
  const env = {};
  for (const [variable, name] of Object.entries(folders)) {
    env[variable] = path.join(root, name);
    fs.mkdirSync(env[variable], { recursive: true, mode: 0o700 });
  }
  fs.chmodSync(env.XDG_RUNTIME_DIR, 0o700);
  env.QUORVANE_MASTER_LOG = process.env.QUORVANE_MASTER_LOG || path.join(env.XDG_STATE_HOME, "Quorvane", "master.log");
  return env;
}

function run(program, args) {
  return new Promise((resolve) => {
    execFile(program, args, { timeout: 20000 }, (error, stdout) => resolve({ ok: !error, stdout: String(stdout || "") }));
  });
}

class PageCrashed extends Error {}

// Should WebKit's web process end anyway, the page reloads without the walk's state and without
// the handed-over mix, so the whole launch is tried again (twice at most).
async function walk(options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await walkOnce(options, attempt);
    } catch (error) {
      if (!(error instanceof PageCrashed) || attempt >= 3) throw error;
      console.log(`walk: the web view's page crashed; starting again (${attempt + 1} of 3)`);
    }
  }
}

async function walkOnce(options, attempt) {
  const work = path.resolve(options.work);
  fs.mkdirSync(work, { recursive: true });
  const drive = path.join(work, "drive-page.js");
  const settings = { style: options.style || "", target: options.target || "", code: options.code || "" };
  fs.writeFileSync(drive, `window.QUORVANE_DRIVE = ${JSON.stringify(settings)};\n` +
    fs.readFileSync(path.join(__dirname, "drive-page.js"), "utf8"));

  const instance = instanceEnvironment(work);
  const log = instance.QUORVANE_MASTER_LOG;
  let offset = fs.existsSync(log) ? fs.statSync(log).size : 0;
  let pending = "";
  let shots = 0;
  let savePanelPressed = 0;
  let saved = null;
  let failure = null;
  let crashed = false;

  // A private display has no sound card: GStreamer's fake audio sink keeps playback going.
  const env = Object.assign({ GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" }, process.env, instance);
  const app = spawn(path.resolve(options.program), ["--page-script", drive, path.resolve(options.mix)],
    { stdio: ["ignore", "ignore", process.env.QUORVANE_WALK_STDERR ? fs.openSync(process.env.QUORVANE_WALK_STDERR, "a") : "ignore"], env });
  let exited = false;
  app.on("exit", () => { exited = true; });
  console.log(`walk: started ${options.program} (log ${log})`);

  async function screenshot(name) {
    const file = path.join(work, `${String(++shots).padStart(2, "0")}-${name}.png`);
    if (attempt > 1 && shots === 1) {
      for (const old of fs.readdirSync(work)) if (/^\d\d-.*\.png$/.test(old)) fs.rmSync(path.join(work, old));
    }
    const taken = await run("import", ["-window", "root", file]);
    if (taken.ok) console.log(`walk: screenshot ${file}`);
  }

  async function pay(url) {
    const answer = await fetch(url.replace(/\/+$/, "") + "/pay", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: "email=listener%40example.com",
      redirect: "manual"
    });
    console.log(`walk: paid on the checkout page (${answer.status})`);
  }

  // The save panel is the application's own window: Return takes its proposal.
  async function answerSavePanel() {
    const found = await run("xdotool", ["search", "--name", "Save your master"]);
    const id = found.stdout.trim().split("\n").filter(Boolean).pop();
    if (!id) return;
    await screenshot("save-panel");
    await run("xdotool", ["windowfocus", "--sync", id]);
    await run("xdotool", ["key", "--clearmodifiers", "Return"]);
    savePanelPressed = Date.now();
  }

  const started = Date.now();
  let waitingForPanel = false;
  while (!saved && !failure) {
    if (exited) {
      failure = "the application ended before the master was saved";
      break;
    }
    if (Date.now() - started > LIMIT_MS) {
      failure = "gave up after 15 minutes";
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
    if (waitingForPanel && Date.now() - savePanelPressed > 2000) await answerSavePanel();
    if (!fs.existsSync(log)) continue;
    const size = fs.statSync(log).size;
    if (size < offset) offset = 0;
    if (size === offset) continue;
    const fd = fs.openSync(log, "r");
    const chunk = Buffer.alloc(size - offset);
    fs.readSync(fd, chunk, 0, chunk.length, offset);
    fs.closeSync(fd);
    offset = size;
    pending += chunk.toString("utf8");
    const lines = pending.split(/\r?\n/);
    pending = lines.pop();
    for (const line of lines) {
      if (line.includes("webview: web process crashed")) {
        failure = "the web view's page crashed";
        crashed = true;
        break;
      }
      // The application refused the mix before the page saw it (a folder, missing, too large).
      const refused = line.indexOf("] not opened: ");
      if (refused >= 0) {
        failure = line.slice(refused + "] not opened: ".length);
        break;
      }
      const at = line.indexOf("[js] drive: ");
      if (at < 0) continue;
      const said = line.slice(at + "[js] drive: ".length);
      console.log(`walk: ${said}`);
      if (said.startsWith("stage ")) await screenshot(said.split(" ")[1]);
      else if (said.startsWith("checkout ")) {
        await screenshot("checkout-window");
        await pay(said.slice("checkout ".length));
      } else if (said === "save panel") waitingForPanel = true;
      else if (said.startsWith("saved ")) saved = said.slice("saved ".length);
      else if (said.startsWith("failed ")) failure = said.slice("failed ".length);
    }
  }

  if (failure) await screenshot(crashed ? "crashed" : "failed");
  if (!exited) {
    app.kill("SIGTERM");
    await new Promise((resolve) => {
      const timer = setTimeout(() => { app.kill("SIGKILL"); resolve(); }, 20000);
      app.on("exit", () => { clearTimeout(timer); resolve(); });
      if (exited) { clearTimeout(timer); resolve(); }
    });
  }
  if (failure) throw crashed ? new PageCrashed(failure) : new Error(failure);
  if (options.result) fs.writeFileSync(options.result, saved + "\n");
  return saved;
}

if (require.main === module) {
  walk(parse(process.argv.slice(2))).then((saved) => {
    console.log(`saved ${saved}`);
  }, (error) => {
    console.error(`walk: ${error.message}`);
    process.exit(1);
  });
}

module.exports = { walk };
