#!/usr/bin/env node
// How long the page of Quorvane Master keeps a person waiting while a handed-over track is read:
// the real application on the current display (scripts/with-display), its page timed by
// read-delay-probe.js (its --page-script), a press on the top bar every half second (xdotool), as a
// person clicking on: first with nothing to read (the reference, same run), then from the moment a
// second launch hands the mix over until the page has read it. Prints, per phase, the presses' input delay (median,
// longest) and the gaps of the page's 1-s timer, and the load average.
//
//   scripts/with-display node benchmarks/app/read-input-delay.js --program build/app/quorvane-master --mix mix.wav
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFile, execFileSync } = require("node:child_process");

function options() {
  const out = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, "")] = argv[i + 1];
  if (!out.program || !out.mix) throw new Error("usage: read-input-delay.js --program <quorvane-master> --mix <file>");
  return out;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function xdotool(args) {
  return new Promise((resolve) => execFile("xdotool", args, { timeout: 20000 }, (error, stdout) => resolve(error ? "" : String(stdout))));
}

async function main() {
  const o = options();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-read-delay-"));
  const env = Object.assign({}, process.env, { GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" });
  for (const [variable, name] of [["XDG_RUNTIME_DIR", "runtime"], ["XDG_CACHE_HOME", "cache"], ["XDG_STATE_HOME", "state"], ["XDG_DATA_HOME", "data"]]) {
    env[variable] = path.join(work, name);
    fs.mkdirSync(env[variable], { mode: 0o700 });
  }
  const log = env.QUORVANE_MASTER_LOG = path.join(work, "master.log");
  const program = path.resolve(o.program);
  const app = spawn(program, ["--page-script", path.join(__dirname, "read-delay-probe.js")], { env, stdio: "ignore" });
  const said = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "");
  const until = async (text, seconds) => {
    for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(200)) if (said().includes(text)) return true;
    return false;
  };
  try {
    if (!(await until("bench: page ready", 180))) throw new Error("the page did not load");
    const window = (await xdotool(["search", "--name", "^Quorvane Master$"])).trim().split("\n").pop();
    if (!window) throw new Error("no window");
    await xdotool(["mousemove", "--window", window, "90", "22"]);
    let pressing = true;
    const presses = (async () => {
      while (pressing) await xdotool(["click", "--repeat", "4", "--delay", "500", "1"]);
    })();
    await sleep(6000);
    execFileSync(program, [path.resolve(o.mix)], { env, stdio: "ignore", timeout: 60000 });
    const read = await until("bench: phase after", 600);
    pressing = false;
    await presses;
    const lines = said().split(/\r?\n/).filter((line) => /bench: (idle|reading) presses/.test(line));
    if (!read || lines.length === 0) throw new Error("the track was not read:\n" + said().split(/\r?\n/).slice(-20).join("\n"));
    console.log(`mix ${path.basename(o.mix)} (${(fs.statSync(o.mix).size / 1048576).toFixed(1)} MiB), load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
    for (const line of lines) console.log(line.slice(line.indexOf("bench: ") + 7));
  } finally {
    app.kill("SIGTERM");
    await new Promise((resolve) => { if (app.exitCode !== null) resolve(); else app.on("exit", resolve); setTimeout(resolve, 20000); });
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`read-input-delay: ${error.message}`);
  process.exit(1);
});
