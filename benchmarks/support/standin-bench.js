// What the benchmarks that run the stand-in share: their options, a fresh stand-in per
// measurement and its peak memory.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

// `--name value` from a script's arguments, else the fallback.
function option(name, fallback) {
  const args = process.argv.slice(2);
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
}

// A process's peak resident memory (VmHWM) in MiB.
function peakMib(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024;
}

// Starts the stand-in on a free port with its files in `dir`: the child and the port it listens on.
async function startStandin(program, dir) {
  const child = spawn(program, ["--port", "0", "--dir", dir], { stdio: ["ignore", "pipe", "ignore"] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once("data", (line) => resolve(Number(String(line).trim().split(":").pop())));
    child.once("exit", () => reject(new Error("the stand-in ended")));
  });
  return { child, port };
}

// Runs work(port) against a fresh stand-in in a folder of its own: what it answered, the seconds it
// took and the stand-in's peak memory in MiB; the stand-in and its folder go afterwards.
async function withFreshStandin(program, work) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "standin-bench-"));
  let child = null;
  try {
    const started = await startStandin(program, dir);
    child = started.child;
    const start = process.hrtime.bigint();
    const answer = await work(started.port);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    return { answer, seconds, peak: peakMib(child.pid) };
  } finally {
    if (child) child.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { option, peakMib, startStandin, withFreshStandin };
