// The disc's pure maths under node, as tables: phase, transition easing, reveal envelopes, ignition,
// shadow levels, the random generator and score slots, the groove relief, and the live note bursts
// (driven with a stub player and musical signal).
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("../support/load-modules");

const TAU = Math.PI * 2;
const near = (actual, expected, label, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not ${expected}`);

function engineModules(globals = {}) {
  return loadScripts(["site/base/vinyl.js", "site/base/notes.js", "site/base/reveals.js", "site/base/disc-engine.js"], { globals });
}

describe("engine maths", () => {
  const { QuorvaneEngine: Engine } = engineModules();

  test("phase of a cycle time", () => {
    const cases = [[0, 0], [3, Math.PI / 2], [6, Math.PI], [12, 0], [-3, 1.5 * Math.PI], [27, Math.PI / 2], [NaN, 0]];
    for (const [t, phase] of cases) near(Engine.phaseAt(t), phase, `phaseAt(${t})`);
    assert.equal(Engine.LOOP_SECONDS, 12);
  });

  test("transition easing: slow start, fast rise, gentle settle, exact ends", () => {
    const cases = [
      ["master", 0, 0], ["master", 0.1, 0.035], ["master", 0.38, 0.94], ["master", 1, 1],
      ["active", 0, 0], ["active", 0.09, 0.035], ["active", 0.34, 0.91], ["active", 1, 1],
      ["original", 0.5, 0.5], ["idle", 0.25, 0.15625], ["idle", 2, 1]
    ];
    for (const [to, p, expected] of cases) near(Engine.easeTransition(to, p), expected, `${to} at ${p}`);
    for (const to of ["master", "active", "idle"]) {
      let last = 0;
      for (let p = 0; p <= 1.0001; p += 0.01) {
        const v = Engine.easeTransition(to, p);
        assert.ok(v >= last - 1e-12, `${to} never falls at ${p}`);
        last = v;
      }
    }
  });

  test("reveal envelopes", () => {
    const frame = (elapsed, variant = "energy", extra = {}) => plain(Engine.transitionRevealFrame(Object.assign({ elapsed, releasing: false }, extra), variant));
    assert.deepEqual(plain(Engine.transitionRevealFrame(null, "energy")), { strength: 0, kick: 0, charge: 0, wave: 0, radius: 112, impact: 0 });
    const start = frame(0);
    assert.deepEqual([start.strength, start.kick, start.wave, start.radius], [0, 0, 0, 112]);
    near(frame(0.18).kick, -0.02, "energy kick dips first");
    near(frame(0.34).kick, 0.04, "then rises");
    near(frame(1.9).radius, 224.5, "front reaches the rim");
    near(frame(0.26).wave, 1, "plasma fully up");
    near(frame(1.9).strength, 0, "over at 1.9 s", 1e-9);
    const peak = frame(0.16);
    near(peak.strength, Math.max(0.24 * peak.charge, peak.wave, peak.impact), "energy strength is the largest part");
    near(frame(0.15, "portal").strength, 1, "portal strength at 0.15 s");
    near(frame(0, "portal").kick, 0, "portal kick starts at 0");
    // Releasing: the starting frame fades to nothing over 0.7 s, radius kept.
    const from = { strength: 0.8, kick: 0.03, charge: 0.1, wave: 0.5, radius: 150, impact: 0.4 };
    near(frame(0.35, "portal", { releasing: true, fromFrame: from }).strength, 0.4, "half way");
    const gone = frame(0.7, "portal", { releasing: true, fromFrame: from });
    assert.deepEqual([gone.strength, gone.impact, gone.radius], [0, 0, 150]);
    near(frame(0, "energy", { releasing: true, from: 0.6 }).impact, 0.6, "without a frame: strength and impact");
  });

  test("ignition strength", () => {
    const cases = [[0, 0], [0.1, 0.14], [0.22, 1], [0.52, 0.5], [0.82, 0], [5, 0]];
    for (const [t, v] of cases) near(Engine.ignitionAt(t), v, `at ${t}`);
  });

  test("logo shadow levels: exact levels are steady, others blend their neighbours", () => {
    const cases = [[0, [0, 0, 0]], [0.62, [3, 3, 0]], [0.7, [3, 4, 8 / 13]], [0.1, [0, 1, 0.4]], [1, [5, 5, 0]], [2, [5, 5, 0]]];
    for (const [e, [low, high, blend]] of cases) {
      const levels = Engine.shadowLevels(e);
      assert.deepEqual([levels.low, levels.high], [low, high], `energy ${e}`);
      near(levels.blend, blend, `blend at ${e}`, 1e-12);
    }
  });

  test("the filament highlight's seven stops keep the four given ones", () => {
    const stops = plain(Engine.FILAMENT_HIGHLIGHT);
    assert.equal(stops.length, 7);
    const given = [[0, "rgba(172,112,249,.04)"], [0.29, "rgba(216,191,255,.78)"], [0.77, "rgba(171,209,255,.65)"], [1, "rgba(111,159,245,.05)"]];
    for (const stop of given) assert.ok(stops.some((s) => s[0] === stop[0] && s[1] === stop[1]), JSON.stringify(stop));
    assert.ok(stops.every((s, i) => i === 0 || s[0] > stops[i - 1][0]), "offsets rise");
  });
});

describe("random generator, score and relief", () => {
  const { QuorvaneVinyl: vinyl, QuorvaneNotes: notes } = engineModules();

  // Reference in exact integers: x' = (1664525 x + 1013904223) mod 2^32.
  const step = (x) => Number((1664525n * BigInt(x) + 1013904223n) % 4294967296n);
  const hash = (v) => {
    let x = BigInt(v) & 0xffffffffn;
    x ^= x >> 16n; x = (x * 2146121005n) & 0xffffffffn;
    x ^= x >> 15n; x = (x * 2221713035n) & 0xffffffffn;
    x ^= x >> 16n;
    return Number(x);
  };

  test("the first value is one step after the seed, in 32-bit unsigned arithmetic", () => {
    for (const seed of [0, 1, 20931, 1297437513, 0x7fffffff, 0xffffffff]) {
      const random = vinyl.createRandom(seed);
      let x = seed;
      for (let i = 0; i < 5; i++) {
        x = step(x);
        assert.equal(random(), x / 2 ** 32, `seed ${seed}, value ${i + 1}`);
      }
    }
  });

  test("score slot sizes and the 69 lit slots", () => {
    let x = 1297437513;
    const sizes = [];
    for (let i = 0; i < 144; i++) {
      x = step(x);
      const u = x / 2 ** 32;
      sizes.push(u < 0.58 ? 0.78 : u < 0.9 ? 1.03 : 1.34);
    }
    assert.deepEqual(plain(notes.slotSizes()), sizes);
    const lit = Array.from({ length: 144 }, (_, slot) => ({ slot, h: hash(slot + 1313821765) }))
      .sort((a, b) => a.h - b.h).slice(0, 69).map((e) => e.slot).sort((a, b) => a - b);
    assert.deepEqual(plain(notes.litSlots()), lit);
    assert.equal(notes.getStatus().originalEvents, 69);
  });

  test("groove spacing by pixel scale", () => {
    for (const [scale, spacing] of [[4, 1.25], [1, 3.3], [2, 1.65], [10, 1.25]]) near(vinyl.spacingFor(scale), spacing, `scale ${scale}`);
  });

  test("the relief is transparent at and beyond the groove band's edges, never NaN", () => {
    for (const scale of [0.2, 1, 1.96, 4]) {
      for (const d of [0, 115.9, 116, 116.01, 150, 216.99, 217, 217.01, 300]) {
        const s = plain(vinyl.reliefSample(d, scale));
        const values = [s.all, s.group0, s.group1, s.group2, s.fine, s.discovery, ...s.base];
        assert.ok(values.every(Number.isFinite), `finite at d ${d}, scale ${scale}: ${JSON.stringify(s)}`);
        assert.ok(values.every((v) => v >= 0), `non-negative at d ${d}`);
        if (d <= 116 || d >= 217) assert.equal(s.base[3], 0, `base transparent at ${d}`);
      }
      const mid = plain(vinyl.reliefSample(160, scale));
      assert.ok(mid.all > 0 && mid.base[3] > 0 && mid.base[3] <= 1, `lit inside the band at scale ${scale}`);
      near(mid.group0 + mid.group1 + mid.group2, mid.all, "three families make the whole", 1e-12);
      assert.equal(plain(vinyl.reliefSample(120, scale)).discovery, 0, "discovery only in its own ring");
    }
  });

  // The relief's bake in pieces, on stub canvases: the relief is sampled once per distance step
  // (1/64 unit), and no piece takes more than a third of those steps' samples (the first band of
  // rows used to take most of them).
  test("the relief's samples spread over several pieces of the bake", () => {
    const calls = { cos: 0 };
    const counting = Object.create(Math);
    counting.cos = (x) => { calls.cos += 1; return Math.cos(x); };
    const context = new Proxy({}, {
      get: (target, name) => (name in target ? target[name] : () => ({ addColorStop() {} })),
      set: (target, name, value) => { target[name] = value; return true; }
    });
    const canvas = () => ({ width: 0, height: 0, getContext: () => context });
    const stubbed = loadScripts(["site/base/vinyl.js"], { globals: {
      Math: counting,
      document: { createElement: canvas },
      Path2D: class { moveTo() {} arc() {} rect() {} },
      ImageData: class { constructor(data, width, height) { Object.assign(this, { data, width, height }); } }
    } }).QuorvaneVinyl;
    const cosPerSample = (() => { const before = calls.cos; stubbed.reliefSample(160, 0.6); return calls.cos - before; })();
    stubbed.setPixelScale(0.6);
    const samples = stubbed.prepareSteps().map((step) => {
      const before = calls.cos;
      step();
      return Math.round((calls.cos - before) / cosPerSample);
    });
    const distances = Math.round(217 * 64) - Math.round(116 * 64) + 1;
    assert.ok(Math.max(...samples) <= distances / 3, `pieces' samples: ${samples.join(", ")}`);
    assert.ok(stubbed.reliefInfo(), "the relief is in place after the last piece");
  });

  test("setPixelScale: non-numbers give 2, small values 0.2, same value keeps the grooves", () => {
    vinyl.setPixelScale(3);
    const grooves = vinyl.getGrooves();
    vinyl.setPixelScale(3);
    assert.equal(vinyl.getGrooves(), grooves);
    for (const [input, expected] of [["x", 2], [NaN, 2], [0.01, 0.2], [4, 4]]) {
      vinyl.setPixelScale(input);
      assert.equal(vinyl.pixelScale(), expected, String(input));
    }
    assert.equal(plain(vinyl.getGrooves().radii)[0], 117.5);
    assert.ok(plain(vinyl.getGrooves().radii).every((r) => r < 215.6));
  });
});

describe("live note bursts", () => {
  // A player and a musical signal we move by hand; phase advances with the audio.
  function rig({ selected = "master" } = {}) {
    const player = { loaded: true, playing: true, selected, name: "mix.wav", duration: 180, currentTime: 10 };
    const signal = { level: 0.5, bass: 0.1, mid: 0.2, air: 0.2, rim: 0, accent: 0.1, realAudio: true, processing: false };
    const win = loadScripts(["site/base/notes.js"], {
      globals: { QuorvaneAudio: { getState: () => Object.assign({}, player) }, QuorvaneScore: { sample: () => Object.assign({}, signal) } }
    });
    const ctx = {};
    let cycle = 3;
    const weights = selected === "original" ? [1, 0] : [0, 1];
    const frame = (dt = 1 / 60, audioStep = dt) => {
      cycle = (cycle + dt) % 12;
      player.currentTime += audioStep;
      win.QuorvaneNotes.draw(ctx, TAU * cycle / 12, 1, weights[0], weights[1]);
      return win.QuorvaneNotes.getStatus(ctx);
    };
    const run = (seconds) => { let s; for (let t = 0; t < seconds - 1e-9; t += 1 / 60) s = frame(); return s; };
    return { win, ctx, player, signal, frame, run, setCycle: (t) => { cycle = t; } };
  }

  test("a bass step fires a burst; another 0.2 s later does not; it re-arms once the excess falls", () => {
    const r = rig();
    r.run(0.5);
    r.signal.bass = 0.5;
    let status = r.frame();
    assert.equal(status.burstCount, 1);
    assert.equal(status.liveBurstNotes, 3, "a strong master burst fires three notes");
    r.run(0.2);
    r.signal.bass = 0.1;
    r.frame();
    r.signal.bass = 0.6;
    status = r.frame();
    assert.equal(status.burstCount, 1, "0.38 s have not passed");
    r.run(0.5);
    assert.equal(r.frame().burstCount, 1, "no burst while the bass stays high");
    r.signal.bass = 0.1;
    r.run(1.5);
    r.signal.bass = 0.6;
    status = r.frame();
    assert.equal(status.burstCount, 2, "after the excess fell under 0.035 it fires again");
  });

  test("the original slot fires single notes; never more than six are alive", () => {
    const original = rig({ selected: "original" });
    original.run(0.5);
    original.signal.bass = 0.6;
    assert.equal(original.frame().liveBurstNotes, 1);
    const master = rig();
    master.run(0.5);
    let status;
    for (let i = 0; i < 3; i++) {
      master.signal.bass = 0.1;
      for (let k = 0; k < 24; k++) master.frame(); // 0.4 s: the floor settles and the gap passes
      master.signal.bass = 0.7;
      status = master.frame();
    }
    assert.ok(status.emittedNotes >= 6);
    assert.ok(status.liveBurstNotes <= 6);
  });

  test("a seek clears the live notes; the 12-second wrap does not", () => {
    const r = rig();
    r.setCycle(11.7);
    r.run(0.1);
    r.signal.bass = 0.6;
    assert.equal(r.frame().liveBurstNotes, 3);
    r.run(0.3); // crosses 12 s → 0 s
    const afterWrap = r.win.QuorvaneNotes.getStatus(r.ctx);
    assert.equal(afterWrap.liveBurstNotes, 3, "the wrap keeps the notes");
    assert.equal(afterWrap.burstCount, 1);
    const seek = r.frame(1 / 60, 5);
    assert.equal(seek.liveBurstNotes, 0, "a jump of the audio time clears them");
    assert.equal(seek.burstCount, 0);
  });

  test("nothing fires without real audio, while processing, when paused or at the end", () => {
    const cases = [
      (r) => { r.signal.realAudio = false; },
      (r) => { r.signal.processing = true; },
      (r) => { r.player.playing = false; },
      (r) => { r.player.currentTime = 180; r.player.duration = 180; }
    ];
    for (const change of cases) {
      const r = rig();
      change(r);
      r.run(0.5);
      r.signal.bass = 0.6;
      assert.equal(r.frame().burstCount, 0, change.toString());
    }
  });
});
