// The main command's options, checked before anything is installed or built: --help answers at
// once with the styles and targets of the page's vocabulary, a refusal exits 2 with its reason.
// Programs that setup and build would run are stand-ins here that only note their call, so a
// check that came too late shows as a noted call and never installs or builds anything.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { describe, test } = require("node:test");
const { settle } = require("../../tools/master-app/choices");

const ROOT = path.join(__dirname, "..", "..");
const INSTALL_AND_BUILD = ["apt-get", "dpkg-query", "npm", "cmake", "ninja", "sox"];

// The scratch folder, the run's working folder, holds a folder named "Mixes" (not a mix).
function runScript(args) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "run-options-"));
  fs.mkdirSync(path.join(scratch, "Mixes"));
  const bin = path.join(scratch, "bin");
  const calls = path.join(scratch, "calls");
  fs.mkdirSync(bin);
  for (const name of INSTALL_AND_BUILD) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\necho ${name} >>"${calls}"\nexit 1\n`, { mode: 0o755 });
  }
  const build = path.join(scratch, "build");
  const env = Object.assign({}, process.env, { PATH: `${bin}:${process.env.PATH}`, QUORVANE_BUILD_DIR: build });
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(path.join(ROOT, "scripts", "run"), args, { cwd: scratch, env, encoding: "utf8", timeout: 60000 });
  const outcome = {
    status: run.status,
    stdout: run.stdout,
    stderr: run.stderr,
    calls: fs.existsSync(calls) ? fs.readFileSync(calls, "utf8").trim().split("\n") : [],
    built: fs.existsSync(build)
  };
  fs.rmSync(scratch, { recursive: true, force: true });
  return outcome;
}

describe("scripts/run checks its options first", () => {
  test("--help prints the usage with the styles and targets, and nothing else runs", () => {
    const run = runScript(["--help"]);
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /^usage: scripts\/run \[MIX\] \[--style STYLE\] \[--target LUFS\] \[--code CODE\]\n/);
    assert.match(run.stdout, /\nstyles: Balanced, Warm, Punchy, Club, Open \(any letter case\)\n/);
    assert.match(run.stdout, /\ntargets \(LUFS\): -14, -13, -11, -9\n/);
    assert.equal(run.stderr, "");
    assert.deepEqual(run.calls, []);
    assert.equal(run.built, false);
  });

  const refusals = [
    [["--style"], "--style needs a value"],
    [["--style", "--target", "-11"], "--style needs a value"],
    [["--target", ""], "--target needs a value"],
    [["--code"], "--code needs a value"],
    [["--verbose"], "unknown option --verbose"],
    [["--style", "warmer"], 'unknown style "warmer" (styles: Balanced, Warm, Punchy, Club, Open)'],
    [["--target", "-8"], 'unknown target "-8" (targets in LUFS: -14, -13, -11, -9)'],
    [["--style", "Warm", "--target", "loud"], 'unknown target "loud" (targets in LUFS: -14, -13, -11, -9)'],
    [["one.wav", "two.wav"], "one mix at a time (given: one.wav and two.wav)"],
    [["No Such Mix.wav"], /^no such mix: \/.*\/No Such Mix\.wav$/],
    [["No Such Mix.wav", "--style", "Warm"], /^no such mix: \/.*\/No Such Mix\.wav$/],
    [["Mixes"], /^cannot read the mix \/.*\/Mixes$/]
  ];
  for (const [args, reason] of refusals) {
    test(`${JSON.stringify(args)} is refused: ${reason}`, () => {
      const run = runScript(args);
      assert.equal(run.status, 2, run.stderr);
      const [first] = run.stderr.split("\n");
      if (reason instanceof RegExp) assert.match(first.replace(/^scripts\/run: /, ""), reason, first);
      else assert.equal(first, `scripts/run: ${reason}`);
      assert.match(run.stderr, /\nusage: scripts\/run /);
      assert.equal(run.stdout, "");
      assert.deepEqual(run.calls, []);
      assert.equal(run.built, false);
    });
  }
});

describe("a style in any letter case and a target as a number of LUFS", () => {
  const cases = [
    [{ style: "warm", target: "-11" }, { style: "Warm", target: "-11" }],
    [{ style: "CLUB", target: "-9.0" }, { style: "Club", target: "-9" }],
    [{ style: "oPeN", target: "\u221213" }, { style: "Open", target: "-13" }],
    [{ style: "", target: "" }, { style: "", target: "" }],
    [{ style: "Balanced", target: "" }, { style: "Balanced", target: "" }]
  ];
  for (const [given, settled] of cases) {
    test(`${JSON.stringify(given)} is ${JSON.stringify(settled)}`, () => assert.deepEqual(settle(given), settled));
  }
  for (const target of ["0x-9", "-9 LUFS", "9", " "]) {
    test(`target ${JSON.stringify(target)} is refused`, () => assert.throws(() => settle({ style: "", target }), /unknown target/));
  }
});
