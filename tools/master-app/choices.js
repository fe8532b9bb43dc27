#!/usr/bin/env node
// The mastering styles and loudness targets that the walk can choose, read from the page's own
// vocabulary (web/site/base/copy.js, which builds the settings step's choices), and the check of
// a style and a target given on a command line: a style in any letter case, a target as a number
// of LUFS ("-11", "-11.0" or with a true minus "−11"), each answered by its canonical form.
//
//   node tools/master-app/choices.js --list                      the choices, one kind a line
//   node tools/master-app/choices.js [--style S] [--target T]    canonical style and target, one a
//                                                                line; a refusal exits 2 with its reason
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const VOCABULARY = path.join(__dirname, "..", "..", "web", "site", "base", "copy.js");

function readChoices() {
  const sandbox = { window: {} };
  vm.runInNewContext(fs.readFileSync(VOCABULARY, "utf8"), sandbox, { filename: VOCABULARY });
  const copy = sandbox.window.QuorvaneCopy;
  return {
    styles: copy.STYLES.map((style) => style.id),
    targets: copy.TARGETS.map((target) => target.value)
  };
}

// Number() reads "", " " and "0x10" too: a target is written as a plain decimal number.
function targetValue(text) {
  const plain = String(text).trim().replace(/^\u2212/, "-");
  return /^[-+]?\d+(\.\d+)?$/.test(plain) ? Number(plain) : NaN;
}

// {style, target} as given ("" for none) → their canonical forms ("" stays ""); throws with the reason.
function settle(given, choices = readChoices()) {
  const settled = { style: "", target: "" };
  if (given.style) {
    const style = choices.styles.find((id) => id.toLowerCase() === String(given.style).toLowerCase());
    if (!style) throw new Error(`unknown style "${given.style}" (styles: ${choices.styles.join(", ")})`);
    settled.style = style;
  }
  if (given.target) {
    const value = targetValue(given.target);
    if (!choices.targets.includes(value)) {
      throw new Error(`unknown target "${given.target}" (targets in LUFS: ${choices.targets.join(", ")})`);
    }
    settled.target = String(value);
  }
  return settled;
}

function describe(choices = readChoices()) {
  return `styles: ${choices.styles.join(", ")} (any letter case)\n` +
    `targets (LUFS): ${choices.targets.join(", ")}`;
}

if (require.main === module) {
  const args = process.argv.slice(2);
  if (args[0] === "--list") {
    console.log(describe());
  } else {
    const given = { style: "", target: "" };
    for (let i = 0; i < args.length; i += 2) given[args[i].replace(/^--/, "")] = args[i + 1] || "";
    try {
      const settled = settle(given);
      console.log(`${settled.style}\n${settled.target}`);
    } catch (error) {
      console.error(error.message);
      process.exit(2);
    }
  }
}

module.exports = { readChoices, settle, describe };
