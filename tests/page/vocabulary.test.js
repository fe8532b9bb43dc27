// The product vocabulary and configuration: the pure functions of QuorvaneCopy as tables of cases,
// the issue and energy rules over sound profiles, and the configuration merge.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("./support/load-modules");

const VOCABULARY = ["site/base/config.js", "site/base/copy.js"];
const { QuorvaneCopy: copy } = loadScripts(VOCABULARY);

const hint = (key, index) => copy.SLIDERS[key].hints[index];

describe("sliderHint", () => {
  const cases = [
    ["width", 33, hint("width", 0)],
    ["width", 34, hint("width", 1)],
    ["width", 66, hint("width", 1)],
    ["width", 67, hint("width", 2)],
    ["width", "abc", hint("width", 0)],
    ["width", undefined, hint("width", 0)],
    ["width", "50", hint("width", 1)],
    ["low", 0, hint("low", 0)],
    ["low", 100, hint("low", 2)],
    ["clarity", 50, hint("clarity", 1)],
    ["depth", 50, ""],
    ["toString", 50, ""],
    [undefined, 50, ""]
  ];
  for (const [key, value, expected] of cases) {
    test(`${String(key)} at ${JSON.stringify(value)}`, () => assert.equal(copy.sliderHint(key, value), expected));
  }
});

describe("style and target lookups", () => {
  const styles = [["Club", "Club"], ["club", "Balanced"], [undefined, "Balanced"], ["toString", "Balanced"], ["Open", "Open"]];
  for (const [id, expected] of styles) {
    test(`style ${String(id)} gives ${expected}`, () => assert.equal(copy.style(id).id, expected));
  }
  const targets = [["-13", "youtube"], [-12, "streaming"], [-9, "cdClub"], [-11, "spotifyLoud"], ["", "streaming"], [null, "streaming"], ["loud", "streaming"]];
  for (const [value, expected] of targets) {
    test(`target ${JSON.stringify(value)} gives ${expected}`, () => assert.equal(copy.target(value).id, expected));
  }
});

describe("masterName", () => {
  const cases = [
    [{ style: "Club", target: -9, low: 20 }, "Adaptive Club Master"],
    [{ style: "Club", target: "-9", low: 50 }, "Adaptive Club Master"],
    [{ style: "Club", target: -11, low: 50 }, "Club Master"],
    [{ style: "Club", target: -11, low: 30 }, "Tight Low-End Master"],
    [{ style: "Balanced", target: -14, low: 50 }, "Streaming Master"],
    [{ style: "Balanced", target: -13, low: 50 }, "Smart Master"],
    [{ style: "Warm", target: -9, low: 50 }, "Warm Master"],
    [{ target: -13, low: 50 }, "Smart Master"],
    [{ target: -14, low: 50 }, "Streaming Master"],
    [{ style: "Mystery", target: -14, low: 50 }, "Smart Master"],
    // Missing numbers pass no comparison (null must not read as 0).
    [{ style: "Club", target: null, low: null }, "Club Master"],
    [{ style: "Punchy" }, "Punchy Master"],
    [null, "Streaming Master"]
  ];
  for (const [settings, expected] of cases) {
    test(`${JSON.stringify(settings)} is ${expected}`, () => assert.equal(copy.masterName(settings), expected));
  }
});

describe("masterTags", () => {
  const cases = [
    [{ style: "Club", low: 40, width: 60 }, { crest: 6 }, ["Minimal touch", "Mix trusted", "Tight low-end", "Focused"]],
    [{ style: "Open", width: 59 }, undefined, ["Movement preserved", "Spacious", "Open dynamics", "Tight"]],
    [{ style: "Balanced", width: 60 }, { crest: 8 }, ["Movement preserved", "Transparent", "Earned processing", "Wide"]],
    [{ style: "Warm", width: 80 }, { crest: 7.4 }, ["Minimal touch", "Mix trusted", "Smooth", "Open dynamics"]],
    [{ style: "Club", width: 10 }, { crest: 9 }, ["Movement preserved", "Full lows", "Focused", "Tight"]],
    [{ style: "Punchy", width: 60 }, { crest: null }, ["Movement preserved", "Dynamic", "Focused", "Wide"]],
    [{ style: "Mystery", width: 70 }, null, ["Movement preserved", "Wide"]]
  ];
  for (const [settings, profile, expected] of cases) {
    test(`${JSON.stringify(settings)} with ${JSON.stringify(profile)}`, () => {
      assert.deepEqual(plain(copy.masterTags(settings, profile)), expected);
    });
  }
});

describe("loudnessNotes", () => {
  const minimal = "Minimal processing on an already-limited mix";
  const adaptive = "Adaptive loudness protection applied";
  const transparent = "Transparent loudness, transients and dynamics preserved";
  const cases = [
    [{ target: -14 }, { loudness: -15 }, minimal],
    [{ target: -14 }, { loudness: -15.5 }, minimal],
    [{ target: -14 }, { loudness: -16 }, transparent],
    [{ target: -9 }, { loudness: -16 }, adaptive],
    [{ target: "-9" }, { loudness: -16 }, adaptive],
    [{ target: -11 }, undefined, transparent],
    [{ target: -14 }, { loudness: null }, transparent],
    [{}, { loudness: -10 }, transparent]
  ];
  for (const [settings, profile, first] of cases) {
    test(`${JSON.stringify(settings)} with ${JSON.stringify(profile)}`, () => {
      assert.deepEqual(plain(copy.loudnessNotes(settings, profile)), [first, "Preserved punch and dynamics", "Smart loudness shaping for your mix"]);
    });
  }
});

describe("issue and energy rules", () => {
  const holding = (profile) => plain(copy.ISSUES.filter((issue) => issue.when(profile)).map((issue) => issue.id));
  const firstPerMetric = (profile) => {
    const seen = new Map();
    for (const issue of copy.ISSUES) if (!seen.has(issue.metric) && issue.when(profile)) seen.set(issue.metric, issue.id);
    return [...seen.values()];
  };
  const energy = (profile) => copy.ENERGY.levels.find((level) => level.when(profile)).id;

  const NEUTRAL = { loudness: -12, crest: 10, range: 6, channels: 2, width: 0.4, widthSpread: 0.1, bassShare: 0.5, bassSpread: 0.1, accent: 0.2, movement: 0.2, airShare: 0.1, midShare: 0.3 };
  const cases = [
    ["a balanced stereo mix", NEUTRAL, []],
    ["the worked example", { loudness: -21, crest: 6.5, range: 1.5, channels: 1, bassShare: 0.8, bassSpread: 0.2, accent: 0.1, movement: 0.1, airShare: 0.03, midShare: 0.15 },
      ["lowLevel", "overcompressed", "lowEndMuddy", "kickPunch", "brightnessSoft", "vocalsBuried"]],
    ["no fields at all", {}, []],
    ["every field null", Object.fromEntries(Object.keys(NEUTRAL).map((key) => [key, null])), []],
    ["numbers as text", Object.fromEntries(Object.keys(NEUTRAL).map((key) => [key, "0"])), []],
    ["no profile", undefined, []],
    ["narrow stereo", { ...NEUTRAL, width: 0.1 }, ["stereoNarrow"]],
    ["mono with no width", { ...NEUTRAL, channels: 1, width: 0.1, widthSpread: 0.5 }, []],
    ["stereo edge 0.18", { ...NEUTRAL, width: 0.18 }, ["stereoTune"]],
    ["stereo spread", { ...NEUTRAL, widthSpread: 0.29 }, ["stereoInconsistent"]],
    ["range 14", { ...NEUTRAL, range: 14 }, ["tooMuchRange"]],
    ["range beyond 14", { ...NEUTRAL, range: 14.5 }, ["tooDynamic"]],
    ["squashed by range", { ...NEUTRAL, crest: 8, range: 1.9 }, ["overcompressed"]],
    ["unsteady lows", { ...NEUTRAL, bassShare: 0.73, bassSpread: 0.31, midShare: 0.3 }, ["lowEndControl", "lowEndMuddy"]],
    ["thin lows, soft transients", { ...NEUTRAL, bassShare: 0.2, accent: 0.11 }, ["lowEndWeak", "transients"]],
    ["dull top", { ...NEUTRAL, airShare: 0.02 }, ["brightness"]],
    ["edgy top", { ...NEUTRAL, airShare: 0.21 }, ["highEndSmoother"]],
    ["infinite loudness", { ...NEUTRAL, loudness: -Infinity }, []]
  ];
  for (const [name, profile, expected] of cases) {
    test(name, () => assert.deepEqual(holding(profile), expected));
  }

  test("the first row per metric wins", () => {
    const profile = cases[1][1];
    assert.deepEqual(firstPerMetric(profile), ["lowLevel", "overcompressed", "lowEndMuddy", "brightnessSoft", "vocalsBuried"]);
    assert.equal(energy(profile), "Steady");
  });

  const energies = [
    [{ accent: 0.3, movement: 0.1 }, "Aggressive"],
    [{ accent: 0.3, movement: 0.2 }, "Punchy"],
    [{ accent: 0.2, movement: 0.32 }, "Driven"],
    [{ accent: 0.1, movement: 0.1 }, "Steady"],
    [{ accent: 0.05 }, "Atmospheric"],
    [{ accent: null, movement: null }, "Atmospheric"],
    [undefined, "Atmospheric"]
  ];
  for (const [profile, expected] of energies) {
    test(`energy of ${JSON.stringify(profile)} is ${expected}`, () => assert.equal(energy(profile), expected));
  }

  test("every issue's tips name a tip or nothing", () => {
    for (const issue of copy.ISSUES) {
      assert.ok(issue.tips === null || Object.keys(copy.TIPS).includes(issue.tips), issue.id);
      assert.equal(copy.TIPS[issue.tips]?.items.length ?? 4, 4);
    }
  });
});

describe("tables", () => {
  test("members in their order", () => {
    assert.deepEqual(Object.keys(copy), ["STYLES", "TARGETS", "TARGET_INTRO", "SLIDERS", "ADVANCED_INTRO", "sliderHint", "ISSUES", "TIPS",
      "ENERGY", "READINESS", "PHASES", "MASTER_NAMES", "masterName", "masterTags", "loudnessNotes", "STRINGS", "style", "target"]);
  });

  test("styles, targets and master names share their keys", () => {
    assert.deepEqual(plain(copy.STYLES.map((s) => s.id)), ["Balanced", "Warm", "Punchy", "Club", "Open"]);
    assert.deepEqual(Object.keys(copy.MASTER_NAMES), plain(copy.STYLES.map((s) => s.id)));
    assert.deepEqual(plain(copy.TARGETS.map((t) => t.value)), [-14, -13, -11, -9]);
    for (const s of copy.STYLES) assert.deepEqual([s.worksWellFor.length, s.tags.length, s.details.length], [4, 3, 4], s.id);
  });

  test("readiness bands from the top", () => {
    const band = (score) => copy.READINESS.findIndex((b) => score >= b.min);
    assert.deepEqual(plain([85, 84, 60, 59, 0].map(band)), [0, 1, 1, 2, 2]);
  });

  test("issue rules in their evaluation order", () => {
    assert.deepEqual(plain(copy.ISSUES.map((i) => i.id)), ["lowLevel", "overcompressed", "tooDynamic", "tooMuchRange", "stereoNarrow", "stereoTune",
      "stereoInconsistent", "lowEndControl", "lowEndMuddy", "lowEndWeak", "kickPunch", "transients", "brightness", "brightnessSoft",
      "highEndSmoother", "vocalsBuried"]);
    assert.deepEqual(plain(copy.ISSUES.map((i) => i.gain)), [12, 9, 10, 7, 8, 5, 6, 7, 7, 6, 5, 5, 6, 4, 5, 5]);
  });

  test("interface strings in their order, with the system's own characters", () => {
    const keys = Object.keys(copy.STRINGS);
    assert.equal(keys.length, 40);
    assert.deepEqual([keys[0], keys[12], keys[39]], ["rejectUpload", "readingAudio", "processingHint"]);
    assert.equal(copy.STRINGS.processingHint, "Typically 30\u201360 seconds \u00b7 Do not close this window");
    assert.equal(copy.STRINGS.readingAudio, "Reading audio\u2026");
    assert.equal(copy.PHASES.master.length, 5);
    assert.equal(copy.PHASES.analyze.length, 6);
  });
});

describe("QuorvaneConfig", () => {
  test("defaults", () => {
    const { QuorvaneConfig: config } = loadScripts(VOCABULARY);
    assert.deepEqual(plain(config.processingSeconds), { analyze: 15, master: 60 });
    assert.deepEqual(plain(config.minimumSeconds), { analyze: 15, master: 27 });
    assert.equal(config.checkoutReturnParam, "session_id");
    assert.equal(config.supportTimeout, 6000);
    assert.equal(config.pacedWhenQuiet, true);
  });

  test("a pre-set object wins key by key, one level deep", () => {
    const { QuorvaneConfig: config } = loadScripts(VOCABULARY, { globals: { QuorvaneConfig: { siteUrl: "https://example.test", processingSeconds: { analyze: 5 } } } });
    assert.equal(config.siteUrl, "https://example.test");
    assert.deepEqual(plain(config.processingSeconds), { analyze: 5 });
    assert.deepEqual(plain(config.minimumSeconds), { analyze: 15, master: 27 });
  });
});
