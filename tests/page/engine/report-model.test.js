// The mix report model as tables of cases: verdicts, insights and readiness, comparison rows,
// settings, preview windows, the service's analysis answer, texts, ids; and its two carried copies.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("../support/load-modules");
const { ROOT, REPORT_CARRIERS, REPORT_MODEL, reportModelRegion } = require("../../../tools/page/assemble.js");

const MODEL = "site/report/report-model.js";
const model = loadScripts(["site/base/config.js", "site/base/copy.js", MODEL]);
const bare = loadScripts([MODEL]);

const verdicts = (analysis) => plain(analysis.metrics.map((m) => m.value));
const issueIds = (analysis) => plain(analysis.insights.map((i) => i.title));
// Every number finite, no text showing NaN or undefined, no undefined value (JSON would hide both).
function assertWellFormed(value, where) {
  if (typeof value === "number") assert.ok(Number.isFinite(value), `${where} is ${value}`);
  else if (typeof value === "string") assert.doesNotMatch(value, /NaN|undefined/, where);
  else if (value === undefined) assert.fail(`${where} is undefined`);
  else if (value && typeof value === "object") {
    for (const [key, inner] of Object.entries(value)) assertWellFormed(inner, `${where}.${key}`);
  }
}
const titleOf = (id) => model.QuorvaneCopy.ISSUES.find((row) => row.id === id).title;

describe("carried copies", () => {
  const source = fs.readFileSync(path.join(ROOT, REPORT_MODEL), "utf8");
  for (const carrier of REPORT_CARRIERS) {
    test(`${carrier} carries the model byte for byte`, () => {
      const text = fs.readFileSync(path.join(ROOT, carrier), "utf8");
      const region = reportModelRegion(text, carrier);
      assert.equal(text.slice(region.start, region.end), source);
    });
  }
});

describe("analysis of a profile", () => {
  test("no profile: the defaults, one issue, readiness 87", () => {
    const a = model.buildAnalysis(null);
    assert.equal(a.measured, false);
    assert.deepEqual(verdicts(a).slice(0, 5), ["Controlled", "Open", "Balanced", "Balanced", "Even"]);
    assert.deepEqual(issueIds(a), ["Kick lacks punch"]);
    assert.equal(a.readiness, 87);
    assert.equal(a.summary, model.QuorvaneCopy.READINESS[0].headline);
    assert.equal(a.tips, null);
  });

  test("only the first issue of a metric counts, even against a larger later gain", () => {
    const a = model.buildAnalysis({ crest: 6, range: 15, accent: 0.5 });
    assert.deepEqual(issueIds(a), [titleOf("overcompressed")]);
    assert.equal(a.readiness, 92 - 9);
  });

  const five = { loudness: -21, range: 15, width: 0.1, channels: 2, bassShare: 0.8, airShare: 0.01, midShare: 0.3, accent: 0.5 };
  test("of five metrics with issues the four largest gains count, most valuable first", () => {
    const a = model.buildAnalysis(five);
    assert.deepEqual(issueIds(a), ["lowLevel", "tooDynamic", "stereoNarrow", "lowEndMuddy"].map(titleOf));
    assert.deepEqual(plain(a.insights.map((i) => i.severity)), ["main", "medium", "low", "low"]);
    assert.equal(a.readiness, 92 - 12 - 10 - 8 - 7);
    assert.equal(a.tips.title, model.QuorvaneCopy.TIPS.level.title);
    assert.equal(a.insights[0].text, model.QuorvaneCopy.ISSUES[0].advice);
  });

  const readiness = [
    ["a service score of 0", 0, 0],
    ["a service score of 71.6", 71.6, 72],
    ["a service score above 100", 130, 100],
    ["a negative service score", -5, 55],
    ["a service score as text", "85", 55],
    ["no service score", undefined, 55]
  ];
  for (const [name, score, expected] of readiness) {
    test(`readiness with ${name} is ${expected}`, () => assert.equal(model.buildAnalysis(five, score).readiness, expected));
  }

  test("4 more points come off only below -22 LUFS", () => {
    const at = (loudness) => model.buildAnalysis({ ...five, loudness }).readiness;
    assert.equal(at(-22) - at(-22.5), 4);
  });

  test("highlights stop at three; a mix without strengths gets the plain loudness sentence", () => {
    const strong = model.buildAnalysis({ loudness: -12, crest: 10, range: 6, width: 0.6, channels: 2, bassShare: 0.5, airShare: 0.1, midShare: 0.3, accent: 0.5 });
    assert.equal(strong.highlights.length, 3);
    assert.match(strong.highlights[0], /^Integrated loudness sits around −12\.0 LUFS, a solid/);
    const weak = model.buildAnalysis({ loudness: -30, crest: 5, range: 2, channels: 1, bassShare: 0.9, airShare: 0.3, midShare: 0.6 });
    assert.deepEqual(plain(weak.highlights), ["Integrated loudness sits around −30.0 LUFS."]);
  });

  test("a missing or malformed field never fires a rule nor reaches a card as NaN", () => {
    const profiles = [
      { loudness: null, crest: undefined, width: "0.1", channels: 2, bassShare: "x" },
      { loudness: NaN, range: Infinity, widthSpread: null, channels: 0 },
      // What the local analysis measures for digital silence.
      { loudness: null, peakDb: null, crest: null, range: 0, movement: 0, accent: 0, width: 0, widthSpread: 0, bassShare: 0, midShare: 0, airShare: 0, bassSpread: 0, channels: 2, frames: 0 }
    ];
    for (const profile of profiles) {
      const a = model.buildAnalysis(profile);
      assertWellFormed(a, "analysis");
      assert.ok(Number.isInteger(a.readiness));
      for (const card of model.describeProfile(profile)) assert.doesNotMatch(`${card.value} ${card.detail}`, /NaN|undefined/);
    }
    assert.ok(!issueIds(model.buildAnalysis(profiles[0])).includes(titleOf("stereoNarrow")));
  });

  test("without a vocabulary: no issues, the fallback energy and tier", () => {
    const a = bare.buildAnalysis({ loudness: -30 });
    assert.deepEqual(plain(a.insights), []);
    assert.equal(a.readiness, 88);
    assert.equal(a.summary, "A strong foundation, with room for a final polish.");
    assert.equal(a.metrics[5].value, "Steady");
    assert.deepEqual(plain(bare.phasesForKind("analyze")), ["Working"]);
  });
});

describe("metric cards", () => {
  const cases = [
    [{ loudness: -8 }, "Loudness", "Hot", "≈ −8.0 LUFS"],
    [{ loudness: -14 }, "Loudness", "Controlled", "≈ −14.0 LUFS"],
    [{ loudness: -20.5 }, "Loudness", "Quiet", "≈ −20.5 LUFS"],
    [{ crest: 6.9, range: 20 }, "Dynamics", "Dense", "20.0 dB range"],
    [{ range: 3.99 }, "Dynamics", "Consistent", "4.0 dB range"],
    [{ range: 14 }, "Dynamics", "Very open", "14.0 dB range"],
    [{ channels: 1, width: 0.9 }, "Stereo", "Mono", "Mono"],
    [{ width: 0.179 }, "Stereo", "Narrow", "18% width"],
    [{ width: 0.5 }, "Stereo", "Wide", "50% width"],
    [{ bassShare: 0.72 }, "Low end", "Heavy", "72%"],
    [{ airShare: 0.19 }, "Tone", "Bright", "Bright"],
    [{ airShare: 0.1, bassShare: 0.61 }, "Tone", "Warm", "Warm"],
    [{ accent: 0.3, movement: 0.1 }, "Energy", "Aggressive", "High energy"],
    [{ movement: 0.1 }, "Energy", "Atmospheric", "Medium energy"],
    [{ midShare: 0.5 }, "Presence", "Forward", "Forward"],
    [{ airShare: 0.05 }, "Highs", "Soft", "Soft"]
  ];
  for (const [profile, label, value, detail] of cases) {
    test(`${label} of ${JSON.stringify(profile)} reads ${value}`, () => {
      const card = model.describeProfile(model.normaliseProfile(profile)).find((c) => c.label === label);
      assert.equal(card.value, value);
      assert.equal(card.detail, detail);
    });
  }
});

describe("texts and phases", () => {
  const texts = [
    ["fmt", -0.04, "−0.0"], ["fmt", 3.25, "3.3"], ["fmt", NaN, "—"], ["fmt", "3", "—"],
    ["lufsText", -14, "≈ −14.0 LUFS"], ["lufsText", null, "—"],
    ["pctOf", 0.456, "46%"], ["pctOf", 1.7, "100%"], ["pctOf", -1, "0%"]
  ];
  for (const [name, value, expected] of texts) {
    test(`${name}(${String(value)}) is ${expected}`, () => assert.equal(model[name](value), expected));
  }

  const phases = [[0, "analyze", 0], [0.5, "analyze", 3], [1, "analyze", 5], [0.99, "master", 4], [-3, "master", 0], [NaN, "x", 0]];
  for (const [progress, kind, index] of phases) {
    test(`phaseAt(${progress}, ${kind})`, () => {
      const table = model.QuorvaneCopy.PHASES[kind === "analyze" ? "analyze" : "master"];
      assert.equal(model.phaseAt(progress, kind), table[index][0]);
    });
  }
});

describe("normalizeSettings", () => {
  const cases = [
    [{ width: 0 }, { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 }],
    [{ style: "Club", target: "-9", width: -5, low: 100.4, clarity: "70" }, { style: "Club", target: -9, width: 0, low: 100, clarity: 70 }],
    [{ style: "club", target: -12, width: "abc", low: null }, { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 }],
    [null, { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 }]
  ];
  for (const [settings, expected] of cases) {
    test(JSON.stringify(settings), () => assert.deepEqual(plain(model.normalizeSettings(settings)), expected));
  }
});

describe("resolvePreviewMetadata", () => {
  const cases = [
    [{ start: 10, end: 50, duration: 40, cueTime: 15, method: "energy-entry", sourceDuration: 200 },
      { sourceStart: 60, duration: 30, sourceDuration: 200, cueTime: 15, method: "energy-entry" }],
    [{ start: 0, sourceDuration: 30 }, { sourceStart: 0, duration: 30, sourceDuration: 30, cueTime: 0, method: "short-track" }],
    [{ start: 20, end: 60, sourceDuration: 80, method: "sustained-section" },
      { sourceStart: 20, duration: 40, sourceDuration: 80, cueTime: 20, method: "sustained-section" }],
    [{ start: 70, duration: 40, sourceDuration: 80 }, { sourceStart: 70, duration: 10, sourceDuration: 80, cueTime: 70, method: "energy" }],
    [{ start: -5, duration: 90, sourceDuration: 60 }, { sourceStart: 0, duration: 40, sourceDuration: 60, cueTime: 0, method: "energy" }],
    [null, { sourceStart: 0, duration: 0, sourceDuration: 0, cueTime: 0, method: "short-track" }]
  ];
  for (const [win, expected] of cases) {
    test(JSON.stringify(win), () => assert.deepEqual(plain(model.resolvePreviewMetadata(win)), expected));
  }
});

describe("profileFromRailway", () => {
  const cases = [
    ["top-level fields", { lufs: -10, dynamicRange: 5, stereoWidth: 0.3, bassWeight: 0.5, brightness: 0.1, energy: "high" },
      { loudness: -10, crest: 5, range: 5, width: 0.3, bassShare: 0.5, midShare: 0.25, airShare: 0.1, accent: 0.28, movement: 0.35, channels: 2 }],
    ["nested analysis and an unknown energy word", { analysis: { lufs: -16, dynamicRange: 9, stereoWidth: 0.01, energy: "wild" } },
      { loudness: -16, crest: 9, range: 9, width: 0.01, bassShare: 0.45, midShare: 0.25, airShare: 0.15, accent: 0.16, movement: 0.15, channels: 1 }],
    ["a numeric energy", { energy: 0.8, bassWeight: 0.8, brightness: 0.2 },
      { loudness: -18, crest: 8, range: 8, width: 0.4, bassShare: 0.8, midShare: 0.15, airShare: 0.2, accent: 0.8 * 0.35, movement: 0.8 * 0.35 * 1.1, channels: 2 }],
    ["nothing at all", undefined,
      { loudness: -18, crest: 8, range: 8, width: 0.4, bassShare: 0.45, midShare: 0.25, airShare: 0.15, accent: 0.175, movement: 0.175 * 1.1, channels: 2 }]
  ];
  for (const [name, data, expected] of cases) {
    test(name, () => {
      const p = plain(model.profileFromRailway(data));
      for (const [key, value] of Object.entries(expected)) assert.ok(Math.abs(p[key] - value) < 1e-9, `${key}: ${p[key]} vs ${value}`);
      assert.equal(p.measured, true);
    });
  }

  // A service that sends null or "" for a measurement did not measure it: the card reads "—", no
  // rule compares it, and nothing reads "Hot", "Dense" or "Mono" for a track nobody measured.
  const missing = [
    ["null everywhere", { lufs: null, dynamicRange: null, stereoWidth: null, bassWeight: null, brightness: null, energy: null }],
    ["empty texts everywhere", { lufs: "", dynamicRange: "", stereoWidth: " ", bassWeight: "", brightness: "", energy: "" }],
    ["null at the top, nothing nested", { lufs: null, analysis: { lufs: null, dynamicRange: null, stereoWidth: null, energy: null },
      dynamicRange: null, stereoWidth: null, bassWeight: null, brightness: null }]
  ];
  for (const [name, answer] of missing) {
    test(`an answer with ${name} shows every measurement missing and fires no rule`, () => {
      const a = model.buildAnalysis(model.profileFromRailway(answer));
      assertWellFormed(a, "analysis");
      assert.deepEqual(plain(a.metrics.map((m) => [m.label, m.value, m.detail])), [
        ["Loudness", "—", "—"], ["Dynamics", "—", "—"], ["Stereo", "—", "—"], ["Low end", "—", "—"],
        ["Tone", "—", "—"], ["Energy", "—", "—"], ["Presence", "—", "—"], ["Highs", "—", "—"]]);
      assert.deepEqual(plain(a.insights), []);
      assert.equal(a.readiness, 92);
      assert.deepEqual(plain(a.highlights), []);
      assert.deepEqual(plain(a.profile), { loudness: null, range: null, width: null, channels: 2, bassShare: null,
        midShare: null, airShare: null, accent: null });
    });
  }

  test("one missing measurement leaves the others measured", () => {
    const a = model.buildAnalysis(model.profileFromRailway({ lufs: null, dynamicRange: 9, stereoWidth: 0.3, bassWeight: 0.5,
      brightness: 0.1, energy: 0.6 }));
    assert.deepEqual(plain(a.metrics.slice(0, 3).map((m) => m.value)), ["—", "Open", "Balanced"]);
    assert.ok(!issueIds(a).includes(titleOf("lowLevel")));
    const nested = model.profileFromRailway({ lufs: null, analysis: { lufs: -12 } });
    assert.equal(nested.loudness, -12);
  });

  test("a missing measurement in a master's analyses gives an empty bar, not a position of 0", () => {
    const before = model.profileFromMasterAnalysis({ lufs: null, dynamicRange: "", stereoWidth: 0.3, bassWeight: 0.5, brightness: 0.1, energy: 0.4 });
    const rows = plain(model.buildMasterComparison({ style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 }, before, before, { lufs: null }));
    assert.equal(rows[0].before, "—");
    assert.equal(rows[0].pos.before, null);
    assert.equal(rows[0].afterDetail, "≈ −14.0 LUFS");
    assert.deepEqual([rows[1].before, rows[1].beforeDetail, rows[1].afterDetail, rows[1].pos.before], ["—", "—", "—", null]);
    assert.ok(Number.isFinite(rows[2].pos.before));
  });

  test("a one-channel answer reads Mono in the Stereo card", () => {
    assert.equal(model.buildAnalysis(model.profileFromRailway({ stereoWidth: 0.01 })).metrics[2].value, "Mono");
  });

  test("profileFromMasterAnalysis takes only an object", () => {
    assert.equal(model.profileFromMasterAnalysis(null), null);
    assert.equal(model.profileFromMasterAnalysis("x"), null);
    assert.equal(model.profileFromMasterAnalysis({ lufs: -9 }).loudness, -9);
  });
});

describe("buildMasterComparison", () => {
  const before = { loudness: -16, crest: 10, range: 9, width: 0.35, channels: 2, bassShare: 0.5, midShare: 0.35, airShare: 0.1 };
  const after = { loudness: -9, crest: 7, range: 3, width: 0.5, channels: 2, bassShare: 0.55, midShare: 0.3, airShare: 0.15 };
  const cases = [
    ["Club, wide, tight, bright", { style: "Club", target: -9, width: 70, low: 30, clarity: 70 }, after, { lufs: -9.3 }, [
      ["Loudness", "level", "≈ −16.0 LUFS", undefined, "Club Optimized", "≈ −9.3 LUFS", 0.5, 0.835],
      ["Dynamics", "level", "Open", "9.0 dB range", "Preserved", "Minimal touch", 0.45, 0.15],
      ["Stereo image", "space", "Balanced", "35% width", "Open & spacious", undefined, 0.35, 0.68],
      ["Low end", "space", "Balanced", undefined, "Tight low-end", undefined, 0.5, 0.55 * 0.85],
      ["Presence", "drive", "Clear", undefined, "Clear", undefined, 0.35 / 0.7, 0.38 / 0.7]
    ]],
    ["Club at defaults without an after profile", { style: "Club", target: -11, width: 50, low: 50, clarity: 50 }, null, {}, [
      ["Loudness", "level", "≈ −16.0 LUFS", undefined, "Spotify Loud Optimized", "≈ −11.0 LUFS", 0.5, 0.75],
      ["Dynamics", "level", "Open", "9.0 dB range", "Punch preserved", "≈ 9.0 dB", 0.45, 0.45],
      ["Stereo image", "space", "Balanced", "35% width", "Focused", undefined, 0.35, 0.35],
      ["Low end", "space", "Balanced", undefined, "Full lows", undefined, 0.5, 0.6],
      ["Presence", "drive", "Clear", undefined, "Natural detail", undefined, 0.5, 0.38 / 0.7]
    ]]
  ];
  for (const [name, settings, afterProfile, raw, rows] of cases) {
    test(name, () => {
      const got = plain(model.buildMasterComparison(settings, before, afterProfile, raw));
      assert.equal(got.length, 5);
      rows.forEach(([label, family, b, bd, a, ad, pb, pa], i) => {
        const row = got[i];
        assert.deepEqual([row.label, row.family, row.before, row.beforeDetail, row.after, row.afterDetail], [label, family, b, bd, a, ad]);
        assert.ok(Math.abs(row.pos.before - pb) < 1e-9 && Math.abs(row.pos.after - pa) < 1e-9, `${label} ${JSON.stringify(row.pos)}`);
      });
    });
  }

  test("a mono master and missing settings still give finite positions", () => {
    const rows = plain(model.buildMasterComparison(undefined, { channels: 1 }, { channels: 1 }, undefined));
    assert.equal(rows[2].after, "Mono");
    for (const row of rows) assert.ok(Number.isFinite(row.pos.before) && Number.isFinite(row.pos.after), row.label);
  });
});

describe("uuid", () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
  const webcrypto = require("node:crypto").webcrypto;
  const sources = [
    ["the platform's randomUUID", webcrypto],
    ["random bytes where randomUUID is missing (not a secure context)", { getRandomValues: (a) => webcrypto.getRandomValues(a) }],
    ["the ordinary generator without any cryptographic source", undefined],
    ["the ordinary generator when the cryptographic source throws", { randomUUID() { throw new Error("no"); }, getRandomValues() { throw new Error("no"); } }]
  ];
  for (const [name, crypto] of sources) {
    test(name, () => {
      const { uuid } = loadScripts([MODEL], { globals: { crypto } });
      const ids = new Set(Array.from({ length: 50 }, () => uuid()));
      assert.equal(ids.size, 50);
      for (const id of ids) assert.match(id, V4);
    });
  }
});
