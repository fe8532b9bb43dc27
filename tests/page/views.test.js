// The views' pure parts as tables of cases: gauges, readiness after a fix, the processing progress
// model, the readiness dial, the ready card's model and the issue sketches.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("./support/load-modules");

const w = loadScripts(["site/base/clock.js", "site/base/copy.js", "site/app/views.js"]);
const { gauge, readinessAfter, dial, dialColour, issue } = w.QuorvaneReportViews.parts;
const meters = w.QuorvaneProcessViews.meters;
const near = (a, b) => Math.abs(a - b) < 1e-9;

describe("gauge", () => {
  const profile = { loudness: -16, range: 8, width: 0.5, channels: 2, bassShare: 0.45, midShare: 0.35, airShare: 0.15, accent: 0.25 };
  const cases = [
    ["Loudness", profile, { pos: 0.5, from: 0.5, to: 0.85, ends: ["−26 LUFS", "−6 LUFS"] }],
    ["Dynamics", profile, { pos: 0.4, from: 0.2, to: 0.6, ends: ["0 dB", "20 dB"] }],
    ["Stereo", profile, { pos: 0.5, from: 0.25, to: 0.6, ends: ["mono", "wide"] }],
    ["Stereo", { ...profile, channels: 1 }, { pos: 0, from: 0.25, to: 0.6, ends: ["mono", "wide"] }],
    ["Low end", profile, { pos: 0.45, from: 0.3, to: 0.65, ends: ["light", "heavy"] }],
    ["Tone", profile, { pos: 0.5, from: 0.1, to: 0.5, ends: ["dark", "bright"] }],
    ["Energy", profile, { pos: 0.5, from: 0.24, to: 0.8, ends: ["calm", "driven"] }],
    ["Presence", profile, { pos: 0.5, from: 0.25 / 0.7, to: 0.5 / 0.7, ends: ["soft", "forward"] }],
    ["Highs", profile, { pos: 0.5, from: 0.04 / 0.3, to: 0.6, ends: ["soft", "edgy"] }],
    ["Loudness", { loudness: -40 }, { pos: 0, from: 0.5, to: 0.85, ends: ["−26 LUFS", "−6 LUFS"] }],
    ["Loudness", { loudness: null }, null],
    ["Loudness", { loudness: "-12" }, null],
    ["Loudness", null, null],
    ["Groove", profile, null]
  ];
  for (const [label, p, expected] of cases) {
    test(`${label} of ${JSON.stringify(p)}`, () => {
      const got = plain(gauge(label, p));
      if (expected === null) return assert.equal(got, null);
      assert.deepEqual(got.ends, expected.ends);
      for (const key of ["pos", "from", "to"]) assert.ok(near(got[key], expected[key]), `${key}: ${got[key]} vs ${expected[key]}`);
      return undefined;
    });
  }
});

describe("readiness after a fix", () => {
  const cases = [[95, 12, 100], [70, 5, 75], [70.4, 5, 75], [70, "x", 70], [70, NaN, 70], [0, 0, 0]];
  for (const [score, gain, expected] of cases) {
    test(`${score} + ${gain} = ${expected}`, () => assert.equal(readinessAfter(score, gain), expected));
  }
  test("issue figures: the lift of a 95 with a gain of 12 is 95% → 100%; severities by index", () => {
    const f = issue({ title: "Low output level", metric: "Loudness", gain: 12 }, 0, 95, { title: "T", items: ["a"] });
    assert.deepEqual([f.severity, f.gain, f.now, f.after, f.family, f.sketch.kind, f.tips.title], ["main", 12, 95, 100, "level", "level", "T"]);
    assert.equal(issue({}, 1, 50, null).severity, "medium");
    assert.equal(issue({}, 3, 50, { items: [] }).tips, null);
    assert.equal(issue({ gain: "lots" }, 0, 50).gain, 0);
  });
});

describe("processing progress", () => {
  const model = { kind: "Mastering", steps: ["A", "B", "C", "D", "E"], details: ["a", "b", "c", "d", "e"] };
  const cases = [
    [0, { n: 5, count: 0, charge: 0, done: false, label: "A", detail: "a" }],
    [0.5, { n: 5, count: 2, charge: 0.5, done: false, label: "C", detail: "c" }],
    [0.99, { n: 5, count: 4, charge: 0.95, done: false, label: "E", detail: "e" }],
    [1, { n: 5, count: 5, charge: 0, done: true, label: "Every detail, connected.", detail: "" }],
    [1.7, { n: 5, count: 5, charge: 0, done: true, label: "Every detail, connected.", detail: "" }],
    [-1, { n: 5, count: 0, charge: 0, done: false, label: "A", detail: "a" }],
    [NaN, { n: 5, count: 0, charge: 0, done: false, label: "A", detail: "a" }]
  ];
  for (const [p, expected] of cases) {
    test(`at ${p}`, () => {
      const got = plain(meters.update(model, p));
      assert.ok(near(got.charge, expected.charge), `charge ${got.charge}`);
      assert.deepEqual({ ...got, charge: expected.charge }, expected);
    });
  }
  test("markup: one waiting row per step with icon families by kind, progress bar at 0", () => {
    const html = meters.markup({ kind: "Analysis", steps: ["1", "2", "3", "4", "5", "6", "7"], details: [], hint: "h" });
    const families = [...html.matchAll(/data-family="(\w+)"/g)].map((m) => m[1]);
    assert.deepEqual(families, ["level", "space", "tone", "level", "drive", "space", "level"]);
    assert.equal((html.match(/data-state="waiting"/g) || []).length, 7);
    assert.match(html, /aria-label="Analysis progress"[^>]*aria-valuenow="0"/);
    assert.match(html, /id="job-phase"[^>]*>Listening to your mix</);
    assert.doesNotMatch(html, /data-count/, "the first update sets the row states");
  });
});

describe("readiness dial", () => {
  const c = 2 * Math.PI * 54;
  test("100 draws no rest; 0 draws only the rest from the start", () => {
    const full = dial(100);
    assert.ok(near(full.filled, c * 240 / 360) && near(full.rest, 0));
    const none = dial(0);
    assert.ok(near(none.filled, 0) && near(none.rest, c * 240 / 360));
    const html0 = w.QuorvaneReportViews.orbit({ result: { analysis: { readiness: 0 } } });
    assert.doesNotMatch(html0, /class="gauge-arc" /);
    assert.match(html0, /rv-rest/);
    assert.doesNotMatch(w.QuorvaneReportViews.orbit({ result: { analysis: { readiness: 100 } } }), /rv-rest|rv-road-ahead/);
  });
  const colours = [[16, 120, "rgb(248, 135, 159)"], [124, 12, "rgb(111, 116, 255)"], [70, 66, "rgb(183, 132, 255)"], [0, 200, "rgb(248, 135, 159)"]];
  for (const [x, y, expected] of colours) {
    test(`colour at (${x}, ${y})`, () => assert.equal(dialColour(x, y), expected));
  }
  test("the rest starts at the colour where the filled arc ends", () => {
    const g = dial(50);
    assert.ok(near(g.end[0], 70 + 54 * Math.cos(Math.PI * 2 / 3)) && near(g.end[1], 66 + 54 * Math.sin(Math.PI * 2 / 3)));
    assert.equal(g.endColour, dialColour(g.end[0], g.end[1]));
  });
});

// One length, written one way wherever the page shows it: whole seconds completed, taken to the
// nearest 50 ms first.
describe("length of a track", () => {
  const cases = [
    [15.87, "0:15"],
    [13.78, "0:13"],
    [13.99996, "0:14"],
    [59.9999, "1:00"],
    [75.9, "1:15"],
    [74.977, "1:15"],
    [185.4, "3:05"],
    [3600, "60:00"],
    [0, "0:00"],
    [-3, "0:00"],
    [NaN, "0:00"],
    [undefined, "0:00"]
  ];
  for (const [seconds, expected] of cases) {
    test(`${seconds} s reads ${expected}`, () => assert.equal(w.QuorvaneClock.length(seconds), expected));
  }
  test("the report's track line uses it", () => {
    const html = w.QuorvaneReportViews.orbit({ result: { name: "mix.wav", analysis: { readiness: 50 } }, duration: 15.87 });
    assert.match(html, /class="rv-track">mix\.wav · 0:15</);
  });
});

describe("report composition", () => {
  const orbit = (insights) => w.QuorvaneReportViews.orbit({ result: { name: "", analysis: { readiness: 72.6, insights } }, duration: 185.4 });
  test("no insights: 0 signals and the empty text; the track line without a name", () => {
    const html = orbit([]);
    assert.match(html, />0 signals</);
    assert.match(html, /No issues stood out\. Keep the balance you have\./);
    assert.match(html, /class="rv-track">Your track · 3:05</);
    assert.match(html, /class="rv-number">73</);
  });
  test("one insight: 1 signal, no other issues; an unknown title and metric shows no figure", () => {
    const html = orbit([{ title: "Odd", metric: "Groove", text: "Try it", gain: 3 }]);
    assert.match(html, />1 signal</);
    assert.doesNotMatch(html, /rv-signals|sound-sketch/);
    assert.match(html, /MAIN ISSUE/);
  });
  test("Low end muddy shows the carve sketch, not the Low end metric's", () => {
    assert.equal(w.QuorvaneIssueSketches.find({ title: "Low end muddy", metric: "Low end" }).kind, "carve");
    assert.equal(w.QuorvaneIssueSketches.find({ title: "?", metric: "Low end" }).kind, "steady");
    assert.equal(w.QuorvaneIssueSketches.find({ title: "?", metric: "?" }), null);
    assert.match(orbit([{ title: "Low end muddy", metric: "Low end", gain: 7 }]), /data-kind="carve"/);
  });
});

describe("ready card", () => {
  const halo = (result) => w.QuorvaneReadyViews.halo(w.QuorvaneReadyViews.model(result));
  const marks = (html) => [...html.matchAll(/<li>([A-Z-]+)<\/li>/g)].map((m) => m[1]);
  test("a master with width 60 and no tags shows TRANSIENT-SAFE, the style mark and OPEN", () => {
    assert.deepEqual(marks(halo({ name: "a.wav", settings: { style: "Warm", target: -14, width: 60 } })), ["TRANSIENT-SAFE", "SMOOTH", "OPEN"]);
    assert.deepEqual(marks(halo({ settings: { style: "Club", width: 59 } })), ["TRANSIENT-SAFE", "WEIGHTED", "FOCUSED"]);
    assert.deepEqual(marks(halo({ settings: {}, tags: ["a", "b", "c", "d"] })), ["TRANSIENT-SAFE", "A", "B", "C"]);
  });
  const names = [
    ["take one.final.wav", "take one.final", "SOURCE · WAV"],
    ["  mix  .flac", "mix", "SOURCE · FLAC"],
    ["demo", "demo", "Balanced Smart Master"],
    ["", "Your track", "Balanced Smart Master"]
  ];
  for (const [name, title, source] of names) {
    test(`file ${JSON.stringify(name)}: title ${title}, ${source}`, () => {
      const model = w.QuorvaneReadyViews.model({ name, settings: {} });
      assert.equal(model.title, title);
      assert.match(halo({ name, settings: {} }), new RegExp(`<strong>${title}</strong><p>${source}</p>`));
    });
  }
  test("the target's position on -18..-6 and numbers with a true minus sign", () => {
    assert.match(halo({ settings: { target: -12 } }), /--pos:0\.500/);
    assert.match(halo({ settings: { target: -30 } }), /--pos:0\.000/);
    assert.match(halo({ settings: { target: -13 } }), /aria-label="Loudness target −13 LUFS"/);
    assert.match(halo({ settings: { target: "x" } }), /rd-target-value">—</);
    assert.equal(w.QuorvaneReadyViews.signed(-9.5), "−9.5");
  });
  test("a comparison bar is drawn only from finite positions", () => {
    const row = (pos) => w.QuorvaneReadyViews.comparison([{ label: "Loudness", before: "a", after: "b", pos }]);
    assert.match(row({ before: 0.2, after: 1.4 }), /--a:0\.200;--b:1\.000;--lo:0\.200;--hi:1\.000/);
    assert.match(row({ before: 0.2, after: 1.4 }), /Original at 20 percent of the scale, master at 100/);
    assert.match(row({ before: null, after: 0.5 }), /<div class="cmp-track"><\/div>/);
    assert.equal(w.QuorvaneReadyViews.comparison([]), "");
  });
});
