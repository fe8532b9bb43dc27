#!/usr/bin/env node
// Walks the whole mastering journey in the real Quorvane Master on the current display (a private
// Xvfb under scripts/run and the tests): starts the program with the mix and the start-up option
// --page-script (drive-page.js), follows the "drive: ..." lines of the application's log, pays on
// the service's checkout page when the page reaches it, saves through the save panel under a free
// name in ~/Downloads (never over a file: "<mix> (Quorvane Master).wav", else "... 2.wav", ...),
// keeps a screenshot of each stage, and ends by printing "saved <path>" of the WAV, the path as
// it is (a newline in it too); --result writes it to a file, followed by one newline.
//
//   node tools/master-app/walk.js --program build/app/quorvane-master --mix "Mix.wav" --work build/run
//        [--style Warm] [--target -11] [--code FREEMASTER] [--result file]
//
// The style may be given in any letter case; style and target are checked against the page's
// vocabulary (choices.js) before anything starts.
//
// The program runs as an instance of its own, even while the person has Quorvane Master open:
// its single-instance lock, caches and state live under <work>/instance, so it neither hands the
// mix to the open window nor touches that window's previews, imports or downloads. Its log is
// QUORVANE_MASTER_LOG when set, else <work>/instance/state/Quorvane/master.log. A mix that the
// application or its page refuses ends the walk at once with their message and exit status 1.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFile } = require("node:child_process");
const { settle } = require("./choices");

const LIMIT_MS = 15 * 60 * 1000;

function parse(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, "");
    options[key] = argv[++i];
  }
  for (const required of ["program", "mix", "work"]) {
    if (!options[required]) throw new Error(`--${required} is required`);
  }
  Object.assign(options, settle({ style: options.style || "", target: options.target || "" }));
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

async function windowNamed(title) {
  const found = await run("xdotool", ["search", "--name", title]);
  return found.stdout.trim().split("\n").filter(Boolean).pop() || "";
}

// The first of "<stem>.wav", "<stem> 2.wav", "<stem> 3.wav", ... that nothing in the folder is
// called (a dangling link counts).
function freeName(folder, stem) {
  for (let n = 1; ; n++) {
    const name = n === 1 ? `${stem}.wav` : `${stem} ${n}.wav`;
    try {
      fs.lstatSync(path.join(folder, name));
    } catch (error) {
      if (error.code === "ENOENT") return name;
      throw error;
    }
  }
}

// The save panel is JUCE's own dialog, a window of the application titled "Save your master",
// proposing "<stem>.wav" in ~/Downloads. The stem may hold any character (a newline too), so it is
// never retyped: only the ending is, ".wav" or " N.wav" for the first free name. Should that name
// be taken after all, JUCE asks "File already exists"; the walk always answers Cancel and chooses
// again, so a file is never replaced.
const SAVE_PANEL = "Save your master";
const OVERWRITE_QUESTION = "File already exists";
const ANSWERS = 5;

class SavePanel {
  constructor(proposed) {
    if (!proposed.endsWith(".wav")) throw new Error(`the save panel proposes ${JSON.stringify(proposed)}, not a WAV name`);
    this.folder = path.join(os.homedir(), "Downloads");
    this.stem = proposed.slice(0, -".wav".length);
    this.ending = ".wav"; // what the panel's file name field ends with
    this.chosen = ""; // the path asked for by the last Return
    this.answers = 0;
    this.answered = false; // Return pressed, and no question asked since
  }

  // JUCE's layout of the dialog: the file name field, 22 px high, has its middle 61 px above the
  // dialog's bottom edge, over the whole width but the label at its left.
  async typeEnding(id, ending) {
    const size = await run("xdotool", ["getwindowgeometry", "--shell", id]);
    const width = Number((/WIDTH=(\d+)/.exec(size.stdout) || [])[1]);
    const height = Number((/HEIGHT=(\d+)/.exec(size.stdout) || [])[1]);
    if (!width || !height) return false;
    const clicked = await run("xdotool", ["windowfocus", "--sync", id, "mousemove", "--window", id,
      String(Math.round(width / 2)), String(height - 61), "click", "1"]);
    if (!clicked.ok) return false;
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+End", ...Array(this.ending.length).fill("BackSpace")]);
    await run("xdotool", ["type", "--clearmodifiers", ending]);
    this.ending = ending;
    return true;
  }
}

async function walk(options) {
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
  let panel = null;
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

  // Return is pressed once, on a name that is free at that moment; the panel is answered again only
  // after its "File already exists" question (the name was taken meanwhile) was answered Cancel.
  async function answerSavePanel() {
    const question = await windowNamed(OVERWRITE_QUESTION);
    if (panel.answered) {
      if (!question) return;
      await screenshot("overwrite-question");
      await run("xdotool", ["windowfocus", "--sync", question, "key", "--clearmodifiers", "Escape"]);
      console.log(`walk: ${JSON.stringify(panel.chosen)} exists by now: not replaced, choosing another name`);
      panel.answered = false;
      return;
    }
    if (question) return; // still going after its Cancel
    const id = await windowNamed(SAVE_PANEL);
    if (!id) return;
    if (panel.answers >= ANSWERS) {
      failure = `the save panel did not take a free name in ${ANSWERS} answers`;
      return;
    }
    const name = freeName(panel.folder, panel.stem);
    const ending = name.slice(panel.stem.length);
    if (ending !== panel.ending && !(await panel.typeEnding(id, ending))) return;
    if (panel.answers === 0) await screenshot("save-panel");
    panel.answers++;
    panel.answered = true;
    panel.chosen = path.join(panel.folder, name);
    // Chained: no Return unless the panel took the focus.
    await run("xdotool", ["windowfocus", "--sync", id, "key", "--clearmodifiers", "Return"]);
  }

  const started = Date.now();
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
    if (panel && !failure) await answerSavePanel();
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
      if (said.startsWith("save panel ")) {
        const proposed = decodeURIComponent(said.slice("save panel ".length));
        console.log(`walk: save panel, proposing ${JSON.stringify(proposed)}`);
        try {
          panel = new SavePanel(proposed);
        } catch (error) {
          failure = error.message;
        }
        continue;
      }
      if (said.startsWith("saved ")) {
        const savedPath = decodeURIComponent(said.slice("saved ".length));
        if (!panel || savedPath !== panel.chosen) failure = `the master was saved as ${JSON.stringify(savedPath)}, not as the free name ${JSON.stringify(panel ? panel.chosen : "")}`;
        else if (!fs.existsSync(savedPath)) failure = `the master is not at ${JSON.stringify(savedPath)}`;
        else saved = savedPath;
        continue;
      }
      console.log(`walk: ${said}`);
      if (said.startsWith("stage ")) await screenshot(said.split(" ")[1]);
      else if (said.startsWith("checkout ")) {
        await screenshot("checkout-window");
        await pay(said.slice("checkout ".length));
      } else if (said.startsWith("failed ")) failure = said.slice("failed ".length);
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
  if (failure) throw new Error(failure);
  if (options.result) fs.writeFileSync(options.result, saved + "\n");
  return saved;
}

if (require.main === module) {
  let options;
  try {
    options = parse(process.argv.slice(2));
  } catch (error) {
    console.error(`walk: ${error.message}`);
    process.exit(2);
  }
  walk(options).then((saved) => {
    console.log(`saved ${saved}`);
  }, (error) => {
    console.error(`walk: ${error.message}`);
    process.exit(1);
  });
}

module.exports = { walk };
