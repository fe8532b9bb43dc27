// The processing clock with a fake clock and storage, and the musical signal modules.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const vm = require("node:vm");
const { loadScripts, plain } = require("../support/load-modules");

const KEY = "quorvane-processing-times";

function memoryStorage(initial) {
  const items = new Map(initial ? [[KEY, initial]] : []);
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    records: () => JSON.parse(items.get(KEY) || "[]")
  };
}

// A page with the base modules, a clock we move by hand and, optionally, a loaded original.
function page({ storage = memoryStorage(), audioSeconds = null, audio } = {}) {
  const time = { ms: 1000 };
  const stubAudio = audio || (audioSeconds === null ? undefined : {
    getState: () => ({ loaded: true, playing: false, sources: { original: { loaded: true, duration: audioSeconds } } })
  });
  const win = loadScripts(["site/base/processing-clock.js", "site/base/musical-signal.js", "site/base/config.js"], {
    globals: { performance: { now: () => time.ms }, localStorage: storage, QuorvaneAudio: stubAudio }
  });
  const clock = win.QuorvaneProcessing;
  // Moves wall time and the clock together, in frame-sized steps.
  const run = (seconds, step = 1 / 60) => {
    for (let t = 0; t < seconds - 1e-9; t += step) {
      time.ms += step * 1000;
      clock.advance(step);
    }
  };
  return { win, clock, time, run, storage };
}

describe("processing clock", () => {
  test("progress only rises and completes only after finish", () => {
    const { clock, run } = page();
    clock.enter({ demo: false, loop: false, duration: 36, kind: "master" });
    const seen = [];
    const reports = [[0.5, 0.05], [1, 0.15], [3, 0.1], [9, 0.4], [9.5, 0.3], [20, 0.99]];
    let elapsed = 0;
    for (const [at, p] of reports) {
      while (elapsed < at) {
        run(0.25, 0.05);
        elapsed += 0.25;
        seen.push(clock.getState().progress);
      }
      clock.setProgress(p);
    }
    run(30, 0.3);
    seen.push(clock.getState().progress);
    assert.ok(seen.every((v, i) => i === 0 || v >= seen[i - 1]), "never falls");
    assert.ok(seen.at(-1) < 1 && !clock.getState().complete);
    clock.engineDone();
    clock.finish();
    run(0.45);
    assert.equal(clock.getState().progress, 1);
    assert.equal(clock.getState().complete, true);
  });

  test("a service silent after its upload share creeps toward 0.95, never to 1", () => {
    const { clock, run } = page();
    clock.enter({ demo: false, loop: false, kind: "analyze" });
    run(1);
    clock.setProgress(0.15);
    run(3.9);
    const beforeQuiet = clock.getState().progress;
    assert.ok(beforeQuiet <= 0.15 + 1e-9, `held at the report: ${beforeQuiet}`);
    run(8);
    const creeping = clock.getState().progress;
    assert.ok(creeping > 0.3, `creeps after 4 s of silence: ${creeping}`);
    run(300, 0.3);
    const late = clock.getState().progress;
    assert.ok(late <= 0.95 + 1e-9 && late > 0.9, `approaches 0.95: ${late}`);
  });

  test("an early 0.99 leaves room for the time after the result until engineDone", () => {
    const { clock, run } = page();
    clock.enter({ demo: false, loop: false, kind: "master" });
    run(2);
    clock.setProgress(0.99);
    run(60, 0.1);
    const held = clock.getState().progress;
    assert.ok(held < 0.99 && held >= 0.99 * 0.75 - 1e-9, `capped below 0.99: ${held}`);
    clock.engineDone();
    run(10, 0.1);
    assert.ok(clock.getState().progress > held && clock.getState().progress <= 0.99 + 1e-9);
  });

  test("paces against the configured seconds first, then the median of recorded runs", () => {
    const storage = memoryStorage();
    const first = page({ storage, audioSeconds: 120 });
    first.clock.enter({ demo: false, loop: false, kind: "analyze" });
    first.run(7.5);
    assert.ok(Math.abs(first.clock.getState().progress - 0.5) < 0.03, `7.5 of 15 s: ${first.clock.getState().progress}`);
    first.run(22.5);
    first.clock.setProgress(1);
    first.clock.engineDone();
    first.clock.finish();
    assert.deepEqual(storage.records().map((r) => [r.kind, r.seconds, r.audio]), [["analyze", 30, 120]]);

    const second = page({ storage, audioSeconds: 240 });
    second.clock.enter({ demo: false, loop: false, kind: "analyze" });
    second.run(15);
    assert.ok(Math.abs(second.clock.getState().progress - 0.25) < 0.03, `15 of 60 s (scaled by length): ${second.clock.getState().progress}`);
  });

  test("keeps the last 20 records; a self-paced run records no seconds", () => {
    const storage = memoryStorage();
    const { clock, run } = page({ storage });
    for (let i = 0; i < 24; i++) {
      clock.enter({ demo: false, loop: false, kind: "analyze" });
      run(1);
      clock.finish();
    }
    clock.enter({ loop: false, kind: "master" });
    run(1);
    clock.engineDone();
    run(0.5);
    clock.finish();
    const records = storage.records();
    assert.equal(records.length, 20);
    assert.deepEqual(records.at(-1), { kind: "master", audio: null, after: 0.5 });
    assert.equal(records[0].seconds, 1);
  });

  test("holdSeconds keeps the view up for the configured minimum", () => {
    const { clock, run } = page();
    clock.enter({ demo: false, loop: false, kind: "analyze" });
    run(9);
    assert.ok(Math.abs(clock.holdSeconds() - 6) < 1e-6);
    run(11);
    assert.equal(clock.holdSeconds(), 0);
  });

  test("refuses a non-finite report and ignores reports outside a run", () => {
    const { clock } = page();
    assert.throws(() => clock.setProgress(NaN), { name: "TypeError", message: "Progress must be finite." });
    clock.setProgress(0.5);
    assert.equal(clock.getState().active, false);
  });

  for (const [name, storage] of [
    ["unreadable records", memoryStorage("{not json")],
    ["storage that refuses access", { getItem() { throw new Error("denied"); }, setItem() { throw new Error("denied"); } }]
  ]) {
    test(`falls back to defaults with ${name}`, () => {
      const { clock, run } = page({ storage });
      clock.enter({ demo: false, loop: false, kind: "master" });
      run(5);
      clock.finish();
      run(1);
      assert.equal(clock.getState().progress, 1);
    });
  }

  test("getState reports speed and source position of a self-paced loop", () => {
    const { clock, run } = page({ audioSeconds: 90 });
    clock.enter({ duration: 36 });
    run(18);
    const s = plain(clock.getState());
    assert.equal(s.demo, true);
    assert.equal(s.hasSource, true);
    assert.equal(s.speed, 90 / 36);
    assert.ok(Math.abs(s.progress - 0.5) < 0.01 && Math.abs(s.sourceTime - 45) < 1);
  });
});

describe("musical signal", () => {
  const { win } = page();
  const phaseOf = (seconds) => seconds / 12 * 2 * Math.PI;

  test("the pulse loops every 12 s and an event adds nothing at its exact start", () => {
    assert.deepEqual(plain(win.QuorvanePulse.sample(2 * Math.PI)), plain(win.QuorvanePulse.sample(0)));
    assert.deepEqual(Object.values(plain(win.QuorvanePulse.sample(phaseOf(0.38)))), [0, 0, 0, 0, 0, 0]);
    assert.ok(win.QuorvanePulse.sample(phaseOf(0.5)).level > 0);
    assert.ok(Object.values(plain(win.QuorvanePulse.sample(phaseOf(5.6)))).every((v) => v >= 0 && v <= 1));
  });

  test("without audio the score follows the pulse, delayed per layer", () => {
    const s = win.QuorvaneScore.sample(phaseOf(2.2), "wall");
    const pulse = win.QuorvanePulse.sample(phaseOf(2.2 - 0.43));
    assert.equal(s.realAudio, false);
    assert.equal(s.processing, false);
    assert.equal(s.level, pulse.level);
    assert.equal(s.left, s.level);
    assert.ok(Math.abs(s.width - s.level * (0.25 + 0.35 * s.air + 0.15 * s.mid)) < 1e-12);
  });

  test("while processing it reads the original at the clock's source time, smoothed", () => {
    const asked = [];
    const audio = {
      getState: () => ({ loaded: true, playing: false, sources: { original: { loaded: true, duration: 100 } } }),
      sampleAt: (t, id) => {
        asked.push([t, id]);
        return { level: 0.5, bass: 0.4, mid: 0.3, air: 0.2, rim: 0.1, accent: 0.6, left: 0.5, right: 0.4, width: 0.3 };
      }
    };
    const p = page({ audio });
    p.clock.enter({ demo: false, loop: false, kind: "analyze" });
    p.clock.setProgress(0.5);
    p.run(5);
    const s = p.win.QuorvaneScore.sample(0, "source");
    assert.equal(s.realAudio, true);
    assert.equal(s.smoothed, true);
    assert.equal(asked.at(-1)[1], "original");
    assert.ok(Math.abs(asked.at(-1)[0] - p.clock.getState().sourceTime) < 1e-9);
    assert.ok(Math.abs(s.discovery - (0.8 * s.accent + 0.3 * s.mid)) < 1e-12);
  });

  test("processing motion: the same instant returns the same values, a gap jumps", () => {
    const motion = win.QuorvaneProcessingMotion;
    const at = (elapsed) => ({ active: true, elapsed, generation: 1 });
    const low = { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0, left: 0, right: 0, width: 0 };
    const high = { ...low, level: 1 };
    motion.sample("test", low, at(1));
    const once = motion.sample("test", high, at(1.1)).level;
    assert.ok(once > 0 && once < 1, `follows gradually: ${once}`);
    assert.equal(motion.sample("test", low, at(1.1)).level, once);
    assert.equal(motion.sample("test", high, at(1.5)).level, 1);
    assert.equal(motion.sample("other", high, { active: false }), high);
  });

  test("processing motion: layer names that are also object members are ordinary layers", () => {
    const p = page();
    const motion = p.win.QuorvaneProcessingMotion;
    const at = (elapsed) => ({ active: true, elapsed, generation: 1 });
    const low = { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0, left: 0, right: 0, width: 0 };
    const high = { ...low, level: 1 };
    const names = ["__proto__", "constructor", "toString", "hasOwnProperty", "valueOf", "prototype"];
    for (const name of names) {
      const first = motion.sample(name, low, at(1));
      assert.equal(first.level, 0, name);
      const stepped = motion.sample(name, high, at(1.1));
      assert.equal(stepped, first, `${name}: one object per layer`);
      assert.ok(stepped.level > 0 && stepped.level < 1, `${name}: follows gradually: ${stepped.level}`);
      const wave = motion.waveform(name, new Float32Array(64), at(1));
      assert.equal(wave.length, 64, name);
      assert.equal(motion.waveform(name, new Float32Array(64).fill(1), at(1.1)), wave, `${name}: one array per layer`);
    }
    // Each name kept its own entry: a fresh layer at the same instant starts from its own values.
    assert.equal(motion.sample("surface", high, at(1.1)).level, 1);
    assert.ok(motion.sample("constructor", high, at(1.1)).level < 1);
    // Nothing was written onto the realm's shared objects.
    const leaks = vm.runInContext(`[Object.time, Object.generation, Object.fresh, Object.values.level,
      Object.prototype.level, Object.prototype.time, typeof ({}).toString, typeof ({}).hasOwnProperty]`, p.win);
    assert.deepEqual(Array.from(leaks), [undefined, undefined, undefined, undefined, undefined, undefined, "function", "function"]);
    motion.reset();
    assert.equal(motion.sample("__proto__", high, at(2)).level, 1, "reset forgets every entry");
  });

  test("depth projection and the bass depth pulse", () => {
    assert.deepEqual(plain(win.QuorvanePlaybackDepth.project(1, 1, 1)), { depth: 75, scale: 700 / 625 });
    assert.equal(win.QuorvanePlaybackDepth.sample(0, { processing: true }).available, false);
    const d = win.QuorvanePlaybackDepth.sample(0, { bass: 1, realAudio: false });
    assert.equal(d.amount, 1);
    assert.equal(d.available, false);
  });

  test("effect switches", () => {
    const fx = win.QuorvaneEffects;
    fx.set("chain", false);
    fx.set("unknown", false);
    assert.equal(fx.enabled("chain"), false);
    assert.equal(fx.enabled("unknown"), true);
    assert.equal(Object.keys(plain(fx.snapshot())).length, 7);
    fx.set("chain", true);
  });
});
