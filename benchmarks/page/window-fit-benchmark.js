#!/usr/bin/env node
// The window-fit test's walks, timed: Quorvane Master's journey and Quorvane Analysis's, each in
// Chromium at its default window, as the test walks them (the page's animation frames paced to
// four a second, the processing view's least showing time short) and, as the reference in the same
// run, at the page's own frame rate and least showing time, the two alternating. Per walk: the
// time to each step and to inspect it, the whole walk, and the CPU time of the processes below
// this one (browser, renderer, GPU process and the stand-in) over the walk. The load average is
// printed before and after: figures taken on a loaded machine are high.
//
//   node benchmarks/page/window-fit-benchmark.js [--rounds 2] [--only master|analysis]
// The stand-in must be built (scripts/build) or named by QUORVANE_STANDIN.
"use strict";

const { launchBrowser, PROFILES } = require("../../tests/page/support/browser");
const { startStandin } = require("../../tests/page/support/standin");
const { MASTER_SIZES, PLUGIN_SIZES, inspectWindow, masterSteps, pluginSteps } = require("../../tests/page/support/window-fit");
const { load, tree } = require("./process-cpu");

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function parse(argv) {
  const options = { rounds: 2, only: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
    else if (argv[i] === "--only") options.only = argv[++i];
    else throw new Error("usage: window-fit-benchmark.js [--rounds 2] [--only master|analysis]");
  }
  if (!(options.rounds >= 1)) throw new Error("--rounds takes a whole number from 1");
  if (options.only && !["master", "analysis"].includes(options.only)) throw new Error("--only takes master or analysis");
  return options;
}

// CPU ticks so far of every process below this one, by process id.
function treeTicks() {
  return new Map([...tree(process.pid, false)].map(([pid, p]) => [pid, p.ticks]));
}

// CPU seconds used since `start` (processes started meanwhile count from 0; ended ones are lost,
// so the walk is read at its last step, before its page closes).
function cpuSince(start) {
  let used = 0;
  for (const [pid, ticks] of treeTicks()) used += ticks - (start.get(pid) || 0);
  return used / TICKS_PER_SECOND;
}

async function timeWalk(walk) {
  const began = Date.now();
  const cpuStart = treeTicks();
  const steps = [];
  let cpu = 0;
  let mark = began;
  for await (const step of walk) {
    const reached = Date.now();
    const faults = await inspectWindow(step.page, step.primary);
    const inspected = Date.now();
    steps.push({ name: step.name, reach: reached - mark, inspect: inspected - reached, faults: faults.length });
    cpu = cpuSince(cpuStart);
    mark = Date.now();
  }
  return { seconds: (Date.now() - began) / 1000, cpu, steps };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function report(name, runs) {
  console.log(`\n${name}`);
  const stepNames = runs.tested[0].steps.map((s) => s.name);
  console.log(`  ${"step".padEnd(34)} ${"tested: reach + inspect (s)".padEnd(30)} reference: reach + inspect (s)`);
  for (const [i, step] of stepNames.entries()) {
    const cell = (list) => `${(median(list.map((r) => r.steps[i].reach)) / 1000).toFixed(1)} + ${(median(list.map((r) => r.steps[i].inspect)) / 1000).toFixed(1)}`;
    console.log(`  ${step.padEnd(34)} ${cell(runs.tested).padEnd(30)} ${cell(runs.reference)}`);
  }
  const walk = (list) => median(list.map((r) => r.seconds));
  const cpu = (list) => median(list.map((r) => r.cpu));
  console.log(`  whole walk: ${walk(runs.tested).toFixed(1)} s against ${walk(runs.reference).toFixed(1)} s (${(walk(runs.tested) / walk(runs.reference)).toFixed(2)}); `
    + `CPU ${cpu(runs.tested).toFixed(1)} s against ${cpu(runs.reference).toFixed(1)} s (${(cpu(runs.tested) / cpu(runs.reference)).toFixed(2)}); medians of ${runs.tested.length}`);
  const faults = [...runs.tested, ...runs.reference].reduce((n, r) => n + r.steps.reduce((m, s) => m + s.faults, 0), 0);
  if (faults) console.log(`  ${faults} fit faults seen: run the test`);
}

async function main() {
  const options = parse(process.argv.slice(2));
  console.log(`load before: ${load()}`);
  const browser = await launchBrowser();
  const standin = await startStandin();
  const profile = PROFILES[0];
  const walks = [
    { key: "master", name: `Master at ${MASTER_SIZES[0].width}x${MASTER_SIZES[0].height}`,
      tested: () => masterSteps(browser, standin, { profile, viewport: MASTER_SIZES[0] }),
      reference: () => masterSteps(browser, standin, { profile, viewport: MASTER_SIZES[0], framesPerSecond: 0 }) },
    { key: "analysis", name: `Analysis at ${PLUGIN_SIZES[0].width}x${PLUGIN_SIZES[0].height}`,
      tested: () => pluginSteps(browser, { profile, viewport: PLUGIN_SIZES[0] }),
      reference: () => pluginSteps(browser, { profile, viewport: PLUGIN_SIZES[0], framesPerSecond: 0, minimumSeconds: null }) }
  ].filter((w) => !options.only || w.key === options.only);
  try {
    for (const walk of walks) {
      const runs = { tested: [], reference: [] };
      for (let round = 0; round < options.rounds; round++) {
        const order = round % 2 ? ["reference", "tested"] : ["tested", "reference"];
        for (const kind of order) runs[kind].push(await timeWalk(walk[kind]()));
      }
      report(walk.name, runs);
    }
  } finally {
    await browser.close();
    await standin.close();
  }
  console.log(`\nload after: ${load()}`);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
