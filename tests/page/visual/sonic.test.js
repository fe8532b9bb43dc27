// The scanner, the analysis overlays and the waveform view as tables of cases: scan geometry, tick
// signal, meter drive, reading formats and label groups, the example waveform, string windows,
// the view's errors and its three-entry material cache. Pure logic in node; pixels are in
// sonic-browser.test.js.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("../support/load-modules");

const TAU = Math.PI * 2;
const MINUS = "\u2212";

function near(actual, expected, tolerance, label) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not within ${tolerance} of ${expected}`);
}

function base(globals = {}) {
  return loadScripts(["site/base/clock.js", "site/base/processing-clock.js", "site/base/musical-signal.js", "site/base/scanner.js",
    "site/base/radial-analysis.js", "site/base/sonic-analysis.js", "site/base/waveform-view.js"], { globals });
}

describe("scanner geometry", () => {
  const { QuorvaneCoreField } = base();
  const g = QuorvaneCoreField.geometry;
  const S = (x) => { const t = Math.min(1, Math.max(0, x)); return t * t * (3 - 2 * t); };

  test("active and idle sweeps", () => {
    const cases = [
      // phase, idle, head, envelope
      [0, false, -182.2, 1],
      [0.87 * TAU / 3, false, -255, 0],              // q = 0: the sweep starts dark
      [(0.5 - 0.13) * TAU / 3, false, 25, 1],         // q = 0.5
      [(0.94 - 0.13) * TAU / 3, false, -255 + 560 * 0.94, 1 - S(0.06 / 0.12)],
      [TAU * 1.0 / 12, true, -265, 0],                // 1.0 s: before the idle sweep
      [TAU * 6 / 12, true, 30, Math.sin(Math.PI * 249 / 438) ** 2],
      [TAU * 11 / 12, true, 325, 0]                   // 11 s: after it
    ];
    for (const [phase, idle, head, envelope] of cases) {
      const scan = idle ? g.idle(phase) : g.active(phase);
      near(scan.head, head, 1e-6, `head at ${phase} ${idle ? "idle" : "active"}`);
      near(scan.envelope, envelope, 1e-9, `envelope at ${phase} ${idle ? "idle" : "active"}`);
      assert.equal(scan.wake, idle ? 330 : 145);
    }
  });

  test("the idle sweep is invisible before 1.1 s and after 10.9 s of each cycle", () => {
    for (let s = 0; s < 12; s += 0.05) {
      const scan = g.idle(TAU * s / 12);
      if (s < 1.1 || s > 10.9) assert.equal(scan.envelope, 0, `at ${s} s`);
    }
    assert.ok(g.idle(TAU * 3 / 12).envelope > 0);
  });

  test("tick signal", () => {
    const signal = (c, r) => 0.5 + 0.22 * Math.sin(0.29 * c + 0.31 * r) + 0.15 * Math.sin(0.73 * c - 0.19 * r) + 0.11 * Math.cos(0.17 * c + 0.53 * r);
    near(g.tickSignal(0, 0), 0.61, 1e-12, "cell 0, 0");
    for (const [c, r] of [[1, 0], [0, 1], [17, 40], [103, 90]]) near(g.tickSignal(c, r), signal(c, r), 1e-12, `cell ${c}, ${r}`);
    for (let c = 0; c < 104; c += 7) for (let r = 0; r < 91; r += 5) {
      const v = g.tickSignal(c, r);
      assert.ok(v > 0 && v < 1, `signal ${v} stays inside 0..1 so every tick has a length`);
    }
  });

  test("meter drive: voices, read zone and limits", () => {
    const silent = { level: 0, bass: 0, mid: 0, air: 0 };
    const bassOnly = { level: 0, bass: 1, mid: 0, air: 0 };
    const loud = { level: 1, bass: 1, mid: 1, air: 1 };
    assert.equal(g.meterDrive(2, 20, silent), 0);
    assert.ok(g.meterDrive(2, 20, bassOnly) > 0.3, "group 0 is the bass voice");
    assert.equal(g.meterDrive(8, 20, bassOnly), 0, "group 1 is the mid voice");
    assert.equal(g.meterDrive(14, 20, bassOnly), 0, "group 2 is the air voice");
    assert.ok(g.meterDrive(20, 20, bassOnly) > 0, "group 3 is bass again");
    assert.equal(g.meterDrive(2, -2, loud), 0, "nothing ahead of the read zone");
    near(g.meterDrive(2, 112, loud), 0, 1e-12, "faded out 112 units behind");
    for (let c = 0; c < 104; c += 2) for (let behind = -2; behind <= 112; behind += 5) {
      const d = g.meterDrive(c, behind, loud);
      assert.ok(d >= 0 && d <= 1, `drive ${d} at column ${c}`);
    }
    near(g.meterHeight(0, 0.5, 0, 0, 0), 1.4, 1e-12, "an undriven meter keeps its foot");
    near(g.meterHeight(1, 0, 0, 0, 0), 5.85, 1e-12, "full drive");
  });

  test("comb reads quantised excerpt values; all zeros give no bars", () => {
    const zeros = new Uint8Array(64);
    for (let t = 0; t < 80; t++) assert.equal(g.combValue(zeros, t), 0);
    const ramp = Uint8Array.from({ length: 64 }, (_, i) => i * 4);
    near(g.combValue(ramp, 0), (63 * 0.5 / 80) * 4 / 255, 1e-12, "bar 0 reads between points 0 and 1");
    near(g.combValue(ramp, 79), (63 * 79.5 / 80) * 4 / 255, 1e-12, "the last bar reads just before point 63");
  });

  test("WebGL resolution follows the drawing scale in steps of 64 within 512..1536", () => {
    const ctx = (w, h, scale) => ({ canvas: { width: w, height: h }, getTransform: () => ({ a: scale, b: 0, c: 0, d: scale }) });
    const cases = [[900, 900, 1, 576], [100, 100, 0.1, 512], [3000, 3000, 1, 1536], [900, 900, 2, 1024], [1440, 900, 1, 576]];
    for (const [w, h, scale, expected] of cases) assert.equal(g.resolution(ctx(w, h, scale)), expected, `${w}x${h} at ${scale}`);
  });

  test("colour ramp stops", () => {
    assert.deepEqual(plain(g.ramp(0)), [126, 48, 211]);
    assert.deepEqual(plain(g.ramp(0.344)), [252, 246, 255]);
    assert.deepEqual(plain(g.ramp(1)), [126, 48, 211]);
  });

  test("status starts uninitialized and drawing below amount 0.001 does nothing", () => {
    const win = base();
    const status = plain(win.QuorvaneCoreField.getStatus());
    assert.deepEqual(status, { backend: "uninitialized", resolution: 0, reason: null, waveformSource: "demo", waveformPeak: 0 });
    win.QuorvaneCoreField.draw(null, 0, 0.0009);
    assert.equal(win.QuorvaneCoreField.getStatus().backend, "uninitialized");
  });
});

describe("read-out labels", () => {
  const { labels } = base().QuorvaneSonicAnalysis;

  test("label groups by processing phase", () => {
    const cases = [
      ["analyze", 0, ["PEAK", "RMS", "CREST"]],
      ["analyze", 0.5, ["LEVEL", "RMS"]],
      ["analyze", 0.99, ["TIME", "CH", "RMS"]],
      ["analyze", 1, ["TIME", "CH", "RMS"]],
      ["master", 0, ["RMS", "PEAK"]],
      ["master", 0.5, ["CREST", "PEAK"]],
      ["master", 1, ["TARGET", "CHARACTER"]]
    ];
    for (const [kind, progress, group] of cases) assert.deepEqual(plain(labels.group(kind, progress)), group, `${kind} at ${progress}`);
    assert.equal(labels.group(undefined, 0.5), null);
  });

  test("reading formats", () => {
    const cases = [
      ["PEAK", { peak: 0 }, `PEAK ${MINUS}\u221e dBFS`],
      ["PEAK", { peak: 0.5 }, `PEAK ${MINUS}6.0 dBFS`],
      ["PEAK", { peak: 1e-7 }, `PEAK ${MINUS}\u221e dBFS`],
      ["BASS", { bass: 0.1 }, `BASS ${MINUS}20.0 dBFS`],
      ["LEVEL", { level: 1 }, "LEVEL 0.0 dBFS"],
      ["RMS", { rmsDbFS: -12.34 }, `RMS ${MINUS}12.3 dBFS`],
      ["RMS", { rmsDbFS: null }, `RMS ${MINUS}\u221e dBFS`],
      ["CREST", { peak: 1, level: 0.5 }, "CREST 6.0 dB"],
      ["CREST", { peak: 1, level: 0 }, `CREST ${MINUS}\u221e dB`],
      ["WIDTH", { width: 0.423 }, "WIDTH 42 %"],
      ["TRANSIENT", { accent: 0.916 }, "TRANSIENT 92 %"],
      ["TARGET", { goal: -14 }, `TARGET ${MINUS}14 LUFS`],
      ["BAL", { left: 0.3, right: 0.1 }, "BAL 75 / 25"],
      ["TIME", { time: 65.9, duration: 200 }, "1:05 / 3:20"],
      ["CH", { channels: 2 }, "2 CH"],
      ["CHARACTER", { character: "Warm" }, "WARM"],
      ["PEAK", { peak: 0.5, readings: { PEAK: -3 } }, `PEAK ${MINUS}3.0 dBFS`],
      ["TARGET", { goal: -14, readings: { TARGET: -9 } }, `TARGET ${MINUS}9 LUFS`]
    ];
    for (const [label, values, text] of cases) assert.equal(labels.reading(label, values).text, text, label + " " + JSON.stringify(values));
    assert.equal(labels.reading("BAL", { left: 0, right: 0 }), null, "no balance without level");
    assert.equal(labels.reading("LEVEL", { level: 0.5 }).span, 6);
    assert.equal(labels.reading("WIDTH", { width: 0.5 }).span, 20);
    assert.equal(labels.reading("TARGET", { goal: -14 }).span, 4);
  });

  test("text types on, then the number settles to its final width", () => {
    const reading = labels.reading("PEAK", { peak: 0.5 });
    const final = `PEAK ${MINUS}6.0 dBFS`;
    assert.equal(labels.textAt(reading, 0, 1), "0");
    assert.equal(labels.textAt(reading, 0.15, 1), final.slice(0, Math.floor(final.length / 2)) + ["0", "1", "\u258c"][Math.floor(0.15 * 23) % 3]);
    for (const age of [0.31, 0.4, 0.6]) {
      const text = labels.textAt(reading, age, 1);
      assert.ok(text.length >= final.length, `padded at ${age}: "${text}"`);
      assert.notEqual(text, final, `still settling at ${age}`);
    }
    assert.equal(labels.textAt(reading, 0.76, 1), final);
    assert.equal(labels.textAt(reading, 1.5, 1), final);
    const missing = labels.reading("RMS", { rmsDbFS: null });
    assert.equal(labels.textAt(missing, 0.5, 1), `RMS ${MINUS}\u221e dBFS`, "a missing value never counts");
  });

  test("slots and opacity over an event", () => {
    assert.deepEqual(plain(labels.slotEvent(0, 0)), { event: 0, age: 0 });
    const late = labels.slotEvent(4, 1);
    assert.equal(late.event, 0);
    near(late.age, 2.88, 1e-12, "slot 1 starts 1.12 s later");
    assert.equal(labels.slotEvent(3.7, 0).event, 1);
    assert.equal(labels.opacity(1, 1, 1, 0), 0);
    assert.ok(labels.opacity(1, 1, 1, 0.6) > 0.8);
    near(labels.opacity(1, 1, 1, 1.7), 0, 1e-12, "gone at 1.7 s");
    assert.equal(labels.opacity(1, 0, 1, 0.6), 0, "no weight, no label");
    near(labels.opacity(1, 1, 1 / 64, 0.6) / labels.opacity(1, 1, 1, 0.6), 0.5, 1e-12, "a quiet excerpt dims the labels");
  });
});

describe("radial overlay", () => {
  const win = base();

  test("the synthetic trace wave", () => {
    const wave = win.QuorvaneRadialAnalysis.syntheticWave();
    assert.equal(wave.length, 256);
    for (const k of [0, 1, 100, 255]) {
      const a = 0.5 + 0.5 * Math.sin(0.31 * k);
      const b = 0.5 + 0.5 * Math.sin(1.73 * k);
      const top = 0.12 + 0.55 * a * a + 0.27 * b ** 4;
      near(wave[k].top, top, 1e-12, `top ${k}`);
      near(wave[k].bottom, top * (0.68 + 0.25 * Math.sin(0.7 * k) ** 2), 1e-12, `bottom ${k}`);
    }
  });

  test("a trace outside a non-cyclic source draws nothing there; a cyclic one wraps", () => {
    const wave = Array.from({ length: 256 }, () => ({ top: 1, bottom: 1 }));
    const start = win.QuorvaneRadialAnalysis.tracePoints({ wave, position: 0, lap: 1, cyclic: false }, 0);
    assert.equal(start.length, 1);
    assert.equal(start[0].length, 1, "only the point at the sweep lies inside the track");
    const cyclic = win.QuorvaneRadialAnalysis.tracePoints({ wave, position: 0, lap: 1, cyclic: true }, 0);
    assert.equal(cyclic[0].length, 129);
    near(cyclic[0][128].outer, 266 * (1.07 + 0.039), 1e-9, "outer edge at full magnitude");
    near(cyclic[0][0].outer, 266 * 1.07, 1e-9, "the tail starts closed");
  });

  test("deploy segments: delays, ease and nothing drawn under reduced motion", () => {
    const seg = win.QuorvaneRadialDeploy.segment;
    assert.equal(seg(0, 0, 0.015).l, 0);
    near(seg(0, 0, 0.015 + 0.465).l, 1, 1e-12, "ring 0, sector 0 is done after 0.465");
    near(seg(2, 11, 0.015 + 0.07 + 0.0045 * 7 + 0.465).arc, 0.442, 1e-6, "full arc");
    const calls = [];
    const ctx = new Proxy({}, {
      get: (target, name) => (name in target ? target[name] : (...args) => { calls.push(name); return { addColorStop() {} }; }),
      set: (t, n, v) => { t[n] = v; return true; }
    });
    for (const options of [{ r: 266, progress: 0.5, reducedMotion: true }, { r: 0, progress: 0.5 }, { r: 266, progress: 0 }, { r: 266, progress: 1 }]) {
      win.QuorvaneRadialDeploy.paint(ctx, options);
    }
    assert.deepEqual(calls, []);
    win.QuorvaneRadialDeploy.paint(ctx, { r: 266, progress: 0.5, front: true });
    assert.ok(calls.includes("arc") && calls.includes("stroke"));
  });
});

// A canvas stand-in for the view's logic in node: a context that records nothing.
function fakeCanvas(width = 900, height = 150) {
  const gradient = { addColorStop() {} };
  const ctx = new Proxy({}, {
    get: (target, name) => (name in target ? target[name] : name === "createLinearGradient" ? () => gradient : () => {}),
    set: (t, n, v) => { t[n] = v; return true; }
  });
  return { width: 0, height: 0, getContext: () => ctx, getBoundingClientRect: () => ({ width, height }) };
}

describe("waveform view", () => {
  test("example waveform from its generator", () => {
    const { QuorvaneTrack } = base();
    const wave = QuorvaneTrack.exampleWaveform();
    assert.equal(wave.length, 256);
    let x = 1364545362;
    const draw = () => { x = (1664525 * x + 1013904223) % 4294967296; return x / 4294967296; };
    const n = draw() ** 2.3;
    const r2 = draw();
    const r3 = draw();
    const phase = draw() * TAU;
    const level = Math.min(1, Math.max(0.075, (0.46 + 0.19 * Math.sin(-0.5) + 0.14 * Math.sin(1.8) + 0.09 + 0.42 * n) * 0.22));
    near(wave[0].top, level * (0.76 + 0.24 * r2), 1e-12, "first top");
    near(wave[0].bottom, level * (0.67 + 0.31 * r3), 1e-12, "first bottom");
    near(wave[0].phase, phase, 1e-12, "first phase");
    assert.equal(wave[0].edge, 0);
    near(wave[128].edge, Math.sin(Math.PI * 128 / 255) ** 0.22, 1e-12, "edge");
    for (const s of wave) {
      assert.ok(s.top >= 0.075 * 0.76 - 1e-12 && s.top <= 1, `top ${s.top}`);
      assert.ok(s.bottom >= 0.075 * 0.67 - 1e-12 && s.bottom <= 1, `bottom ${s.bottom}`);
    }
  });

  test("string windows: three spans, normalised fast and rest weights", () => {
    const windows = base().QuorvaneTrack.stringWindows();
    assert.deepEqual(plain(windows.map((w) => w.span)), [2.4, 1.8, 1.2]);
    for (const w of windows) {
      assert.equal(w.fast.length, 33);
      near(w.fast.reduce((a, b) => a + b, 0), 1, 1e-12, "fast sum");
      near(w.rest.reduce((a, b) => a + b, 0), 1, 1e-12, "rest sum");
      assert.ok(w.fast[32] > w.rest[32], "the fast window leans on the newest point");
      assert.ok(w.fast.every((v, i) => i === 0 || v >= w.fast[i - 1]), "weights grow towards the newest point");
    }
    const first = windows[0];
    const raw = Array.from({ length: 33 }, (_, k) => Math.exp(-((1 - k / 32) * 2.4) / 0.1));
    near(first.fast[32], raw[32] / raw.reduce((a, b) => a + b, 0), 1e-12, "newest bass weight");
  });

  test("string displacement stays inside its room", () => {
    const limit = base().QuorvaneTrack.limitDisplacement;
    const cases = [
      // d, roomUp, roomDown, width, expected
      [-5, 20, 20, 2, -5],
      [5, 20, 20, 2, 5],
      [-40, 20, 20, 2, -(18 * (0.6 + 0.4 * ((40 / 18 - 0.6) / 0.4) / (1 + (40 / 18 - 0.6) / 0.4)))],
      [5, 20, 2, 2, 0],
      [-3, 1, 20, 4.2, 0]
    ];
    for (const [d, up, down, width, expected] of cases) near(limit(d, up, down, width), expected, 1e-12, `${d} in ${up}/${down}`);
    for (let d = -100; d <= 100; d += 3) assert.ok(Math.abs(limit(d, 30, 30, 2)) < 29, `${d} stays in the room`);
  });

  test("construction, presentation modes and waveform errors", () => {
    const { QuorvaneTrack } = base();
    assert.throws(() => new QuorvaneTrack({}), (e) => e.name === "TypeError" && e.message === "QuorvaneTrack requires a canvas element.");
    assert.throws(() => new QuorvaneTrack({ getContext: () => null }), (e) => e.message === "Canvas 2D is not supported.");
    const view = new QuorvaneTrack(fakeCanvas());
    assert.equal(QuorvaneTrack.LOOP_SECONDS, 12);
    assert.equal(view.presentationMode, "active");
    const modes = [["idle", true, "idle"], ["idle", false, "idle"], ["mastering", true, "active"], ["processing", false, "active"],
      ["original", true, "original"], ["master", true, "master"]];
    for (const [mode, changed, now] of modes) {
      assert.equal(view.setPresentationMode(mode), changed, mode);
      assert.equal(view.presentationMode, now);
    }
    for (const bad of ["playing", "", undefined, "toString"]) {
      assert.throws(() => view.setPresentationMode(bad), (e) => e.name === "TypeError" && e.message === "Unknown Sonic Flow presentation mode.", String(bad));
    }
    const wave = Array.from({ length: 256 }, () => ({ top: 0.5, bottom: 0.5 }));
    assert.throws(() => view.setWaveform(wave.slice(1)), (e) => e.name === "TypeError" && e.message === "setWaveform requires 256 { top, bottom } samples.");
    assert.throws(() => view.setWaveform("x".repeat(256)), (e) => e.message === "setWaveform requires 256 { top, bottom } samples.");
    const holed = wave.slice();
    holed[10] = null;
    assert.throws(() => view.setWaveform(holed), (e) => e.name === "TypeError" && e.message === "Each waveform sample must contain top and bottom magnitudes.");
    const loud = wave.map((s, i) => (i === 3 ? { top: 7, bottom: Infinity } : i === 4 ? { top: NaN, bottom: -1 } : s));
    assert.equal(view.setWaveform(loud, false), true);
    const g = view.prepareGeometry();
    near(g.bars[3].top, g.middle - g.scale, 1e-12, "a magnitude above 1 draws as 1");
    assert.equal(g.bars[3].bottom, g.middle, "a non-finite magnitude counts as 0");
    assert.equal(g.bars[4].silent, true);
    view.destroy();
    assert.equal(view.setPresentationMode("idle"), false);
    assert.equal(view.setWaveform(wave, false), false);
  });

  test("geometry of a 900 by 150 view", () => {
    const view = new (base().QuorvaneTrack)(fakeCanvas(900, 150));
    const g = view.prepareGeometry();
    near(g.pad, 14.4, 1e-12, "pad");
    near(g.usable, 871.2, 1e-9, "usable");
    near(g.middle, 67.5, 1e-12, "middle");
    near(g.scale, 49.5, 1e-12, "scale");
    near(g.strokeWidth, Math.min(1.7, Math.max(0.55, 0.49 * 871.2 / 255)), 1e-12, "stroke width");
    assert.equal(g.bars.length, 256);
    assert.equal(g.ribbonPoints.length, 113);
    assert.ok(g.ribbonPoints.every((p) => p.roomUp > 0 && p.roomDown > 0 && p.signal > 0));
  });

  test("material cache: three waveforms, reused by array, emptied by a resize", async () => {
    const canvas = fakeCanvas(900, 150);
    const view = new (base().QuorvaneTrack)(canvas);
    const waves = [0.2, 0.4, 0.6, 0.8].map((v) => Array.from({ length: 256 }, () => ({ top: v, bottom: v })));
    const prepared = [];
    for (const wave of waves.slice(0, 3)) prepared.push(await view.prepareWaveform(wave));
    assert.equal(view.waveMaterials.size, 3);
    assert.equal(view.hasWaveform, false, "preparing does not show the waveform");
    const revision = view.geometryRevision;
    view.setWaveform(waves[1], false);
    assert.equal(view.prepareGeometry(), prepared[1], "a prepared array finds its geometry");
    assert.equal(view.geometryRevision, revision);
    await view.prepareWaveform(waves[3]);
    assert.equal(view.waveMaterials.size, 3);
    assert.equal(view.waveMaterials.has(waves[0]), false, "the fourth evicts the first");
    assert.equal(view.waveMaterials.has(waves[1]), true);
    canvas.getBoundingClientRect = () => ({ width: 700, height: 150 });
    view.resize(false);
    assert.equal(view.waveMaterials.size, 0, "a resize drops all material");
    assert.notEqual(view.prepareGeometry(), prepared[1]);
  });
});
