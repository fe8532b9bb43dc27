#!/usr/bin/env node
// How soon a key typed into Quorvane Master's page reaches it, next to a press of the mouse (the
// reference, same run): the real application on the current display (scripts/with-display; a
// window manager is started there when none runs), its page given a text field and a button by
// key-delay-probe.js (its --page-script). One at a time, a key (xdotool key, capitals with Shift) and
// a press on the button, each timed from the moment it was sent until the page's handler ran, and
// the press also until the frame that paints the change it made (the button's width); then
// a word typed at 60 ms a key, timed from its last key to its whole arrival, with a press 0.3 s
// after it (the page must see every letter before the press). Prints median and longest delay of
// each, their ratio, the medians against the aims (100 ms), and the load average. Run it beside
// busy loops to see a busy machine.
//
//   scripts/with-display node benchmarks/app/key-delay.js --program build/app/quorvane-master [--rounds 20]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFile, execFileSync } = require("node:child_process");

function options() {
  const out = { rounds: "20" };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, "")] = argv[i + 1];
  if (!out.program) throw new Error("usage: key-delay.js --program <quorvane-master> [--rounds N]");
  return out;
}

// Each letter in its field, and each press painted, within this of the key or press.
const KEY_AIM_MS = 100;
const PAINT_AIM_MS = 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function xdotool(args) {
  return new Promise((resolve) => execFile("xdotool", args, { timeout: 20000 }, (error, stdout) => resolve(error ? "" : String(stdout))));
}

function windowManagerRuns() {
  try {
    execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { stdio: "pipe" });
    return /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
  } catch (error) {
    return false;
  }
}

function summary(values) {
  if (!values.length) return { text: "none", median: NaN };
  const sorted = values.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { text: `n=${sorted.length} median ${median.toFixed(0)} ms, longest ${sorted[sorted.length - 1].toFixed(0)} ms`, median };
}

async function main() {
  const o = options();
  const rounds = Number(o.rounds);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-key-delay-"));
  const env = Object.assign({}, process.env, { GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" });
  for (const [variable, name] of [["XDG_RUNTIME_DIR", "runtime"], ["XDG_CACHE_HOME", "cache"], ["XDG_STATE_HOME", "state"], ["XDG_DATA_HOME", "data"], ["XDG_CONFIG_HOME", "config"]]) {
    env[variable] = path.join(work, name);
    fs.mkdirSync(env[variable], { mode: 0o700 });
  }
  const log = env.QUORVANE_MASTER_LOG = path.join(work, "master.log");
  const wm = windowManagerRuns() ? null : spawn("openbox", [], { env, stdio: "ignore" });
  const app = spawn(path.resolve(o.program), ["--page-script", path.join(__dirname, "key-delay-probe.js")], { env, stdio: "ignore" });
  const said = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "");
  const benchLines = () => said().split(/\r?\n/).filter((line) => line.includes("bench: ")).map((line) => line.slice(line.indexOf("bench: ") + 7));
  const arrivals = (kind) => benchLines().filter((line) => line.startsWith(kind + " ")).map((line) => {
    const parts = line.split(" ");
    return { what: parts.slice(1, -1).join(" "), at: Number(parts[parts.length - 1]) };
  });
  const waitFor = async (test, seconds) => {
    for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(10)) {
      const found = test();
      if (found) return found;
    }
    return null;
  };
  try {
    const ready = await waitFor(() => benchLines().find((line) => line.startsWith("page ready")), 180);
    if (!ready) throw new Error("the page did not load");
    const [, fx, fy, bx, by] = ready.match(/field (\d+),(\d+) button (\d+),(\d+)/).map(Number);
    const window = (await xdotool(["search", "--name", "^Quorvane Master$"])).trim().split("\n").pop();
    if (!window) throw new Error("no window");
    await xdotool(["windowactivate", "--sync", window]);
    await xdotool(["mousemove", "--window", window, String(fx), String(fy), "click", "1"]);
    await sleep(1000);
    await xdotool(["mousemove", "--window", window, String(bx), String(by)]);
    await sleep(500);

    const keyDelays = [], pressDelays = [], paintDelays = [];
    let lost = 0;
    const letters = "QuorvaneMASTERkeys";
    for (let i = 0; i < rounds; ++i) {
      const letter = letters[i % letters.length];
      const keysBefore = arrivals("key").length;
      const sentKey = Date.now();
      await xdotool(["key", letter === letter.toUpperCase() ? "shift+" + letter.toLowerCase() : letter]);
      const key = await waitFor(() => arrivals("key").slice(keysBefore).find((a) => a.what === letter), 20);
      if (key) keyDelays.push(key.at - sentKey); else ++lost;

      const pressesBefore = arrivals("press").length;
      const sentPress = Date.now();
      await xdotool(["click", "1"]);
      const press = await waitFor(() => arrivals("press")[pressesBefore], 20);
      if (press) pressDelays.push(press.at - sentPress); else ++lost;
      const painted = await waitFor(() => arrivals("painted")[pressesBefore], 20);
      if (painted) paintDelays.push(painted.at - sentPress); else ++lost;
      await sleep(200);
    }

    // A word at 60 ms a key, then a press 0.3 s after its last key.
    const word = "FREEMASTER";
    const keysBefore = arrivals("key").length;
    const pressesBefore = arrivals("press").length;
    await xdotool(["type", "--delay", "60", word]);
    const typed = Date.now();
    await sleep(300);
    await xdotool(["click", "1"]);
    await waitFor(() => arrivals("key").slice(keysBefore).filter((a) => a.what.length === 1).length >= word.length && arrivals("press").length > pressesBefore, 30);
    const wordKeys = arrivals("key").slice(keysBefore).filter((a) => !["Shift", "Control", "Alt", "Meta"].includes(a.what));
    const pressAt = (arrivals("press")[pressesBefore] || { at: Infinity }).at;
    const inOrder = wordKeys.map((a) => a.what).join("") === word;
    const beforePress = wordKeys.filter((a) => a.at <= pressAt).map((a) => a.what).join("");
    const whole = wordKeys.length ? wordKeys[wordKeys.length - 1].at - typed : NaN;

    const keys = summary(keyDelays), presses = summary(pressDelays), paints = summary(paintDelays);
    console.log(`load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} on ${os.cpus().length} cores`);
    console.log(`key (sent to handler): ${keys.text}`);
    console.log(`press (reference): ${presses.text}`);
    console.log(`key / press median: ${(keys.median / presses.median).toFixed(2)}`);
    console.log(`press painted (sent to the frame painting it): ${paints.text}; median / aim of ${PAINT_AIM_MS} ms: ${(paints.median / PAINT_AIM_MS).toFixed(2)}`);
    console.log(`key median / aim of ${KEY_AIM_MS} ms: ${(keys.median / KEY_AIM_MS).toFixed(2)}`);
    if (lost) console.log(`not arrived within 20 s: ${lost}`);
    console.log(`"${word}" at 60 ms a key: whole ${whole.toFixed(0)} ms after its last key, letters in order: ${inOrder}, before the press 0.3 s later: "${beforePress}"`);
  } finally {
    app.kill("SIGTERM");
    await new Promise((resolve) => { if (app.exitCode !== null) resolve(); else app.on("exit", resolve); setTimeout(resolve, 20000); });
    if (wm) wm.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`key-delay: ${error.message}`);
  process.exit(1);
});
