// The site stylesheet's states in headless Chromium: a fixture page that loads only
// "/quorvane.css" gets the body and element attributes the scripts write, and the computed
// styles are read back (no pixel goldens). Each case starts from a fresh copy of the fixture.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, openPage } = require("./support/browser");

const FIXTURE_BODY = `
<main id="main"><section id="experience" class="experience">
  <div id="brain" class="brain"><div class="canvas-stage"><canvas id="engine"></canvas></div></div>
  <div id="compare-controls" class="compare-controls"><div class="compare-switch">
    <button id="compare-original" type="button" data-slot="original" aria-pressed="true">Original</button>
    <button id="compare-master" type="button" data-slot="master" aria-pressed="false">Master</button>
  </div></div>
  <section id="track-stage" class="sonic"><div class="wave-interaction">
    <canvas id="track"></canvas><input id="seek" type="range" min="0" max="1000">
    <div id="transport" class="transport">
      <button id="audio-play" class="button small" type="button"><svg class="icon-play" viewBox="0 0 24 24"></svg><svg class="icon-pause" viewBox="0 0 24 24"></svg></button>
      <output id="time">0:00 / 0:00</output>
      <button id="expand-wave" class="icon-button" type="button">E</button>
      <label class="level-match"><input id="level-match" type="checkbox"> Match level</label>
    </div>
  </div></section>
  <div id="studio-panel" class="studio-panel">
    <section id="upload-stage">
      <label class="upload-button file-label"><span class="upload-title">Reading<span class="reading-dots"><i></i><i></i><i></i></span></span><span class="upload-plus">+</span></label>
      <div id="loaded-track" class="loaded-track"><span class="loaded-check"></span></div>
      <div class="flow-actions"><button id="continue-flow" class="button primary cta-compositor" type="button" data-light-visible="false"><span class="cta-compositor-rim"></span><span class="cta-compositor-sweep"></span>Go</button></div>
      <label class="style-option"><input type="radio" name="master-style"><span class="choice-selection-pulse"></span></label>
    </section>
    <section id="processing-stage" class="flow-surface pv pv-meters" data-done="false">
      <p class="pv-kicker">THE QUORVANE TOUCH</p>
      <ol class="pm-list"><li class="pm-row" data-state="waiting" data-family="space" style="--fill:.4"><span class="pm-icon"></span><span class="pm-pct">40%</span><span class="pm-bar"><span class="pm-fill"></span><span class="pm-glow"></span><span class="pm-tip"></span></span><p class="pm-sub">sub</p></li></ol>
    </section>
    <section id="result-stage">
      <div class="rv">
        <article class="metric-card rv-tile" data-family="tone"><button class="rv-toggle" type="button" aria-expanded="false"><span class="rv-icon"></span></button>
          <div class="rv-reveal"><div class="rv-reveal-inner"><figure class="sound-sketch"><svg viewBox="0 0 300 150"><path class="sketch-level" d="M0 0h10"/></svg></figure></div></div></article>
        <article class="sound-insight rv-issue rv-stub" data-severity="low" data-family="level"><button class="rv-toggle" type="button"><span class="rv-tab"><span class="rv-gain">+5%</span></span></button></article>
        <svg viewBox="0 0 140 110"><circle class="rv-road-ahead" cx="70" cy="66" r="54"/></svg>
        <button id="master-same-track" class="button primary" type="button">Master my track</button>
      </div>
      <section class="sound-comparison cmp"><table class="cmp-table"><tbody><tr class="cmp-row" data-family="drive"><td class="cmp-q"><span class="cmp-icon" data-tone="neutral"></span>Loudness</td></tr></tbody></table></section>
    </section>
    <h2 id="result-heading">Result</h2>
  </div>
</section><div id="page-content">home</div></main>
<div id="toast" role="status"></div>
<dialog class="guide-dialog"><span class="preset-name">Warm</span></dialog>`;

const FIXTURE = `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<link rel="stylesheet" href="/quorvane.css"></head><body>${FIXTURE_BODY}</body></html>`;

const has = (text) => ({ has: text });
const lacks = (text) => ({ lacks: text });
const near = (value, tolerance = 0.15) => ({ near: value, tolerance });
const MINT = "rgb(85, 224, 174)";

// Each case: body attributes, then [selector, attribute, value] (null removes), classes to add
// and texts to set; then [selector, pseudo-element or null, property, expected].
const STATES = [
  { name: "tokens of the final theme win over the base sources", body: { page: "master" },
    expect: [["html", null, "--bg", "#030305"], ["html", null, "--line", "#ffffff17"], ["html", null, "--muted", "#8f8fa3"],
      ["html", null, "background-color", "rgb(3, 3, 5)"], ["body", null, "background-color", "rgb(3, 3, 5)"],
      ["body", null, "color", "rgb(247, 247, 251)"], ["body", null, "font-size", "16px"], ["body", null, "line-height", "25.6px"],
      [".experience", null, "--lp-scale", ".595"], [".rv", null, "--fam-level-a", "#6366ff"],
      ["#processing-stage", null, "--fam-drive-b", "#a6f5d4"], ["#continue-flow", null, "background-image", has("rgb(122, 59, 234)")]] },
  { name: "data-playing swaps the play symbol for the pause symbol", body: { page: "master", playing: "true" },
    expect: [["#audio-play .icon-play", null, "display", "none"], ["#audio-play .icon-pause", null, "display", "block"]] },
  { name: "without data-playing the play symbol shows", body: { page: "master" },
    expect: [["#audio-play .icon-play", null, "display", "block"], ["#audio-play .icon-pause", null, "display", "none"]] },
  { name: "on results the play button's rim shows and turns while playing", body: { page: "master", step: "results", playing: "true" },
    expect: [["#audio-play", "::before", "opacity", "1"], ["#audio-play", "::before", "animation-play-state", "running"],
      ["#audio-play", "::before", "animation-name", "playback-rim-drift"]] },
  { name: "on results the rim is hidden and paused when not playing", body: { page: "master", step: "results" },
    expect: [["#audio-play", "::before", "opacity", "0"], ["#audio-play", "::before", "animation-play-state", "paused"]] },
  { name: "results: A/B first, waveform over the transport, level match hidden", body: { page: "master", step: "results" },
    expect: [["#compare-controls", null, "order", "1"], ["#track-stage", null, "order", "2"], ["#studio-panel", null, "order", "4"],
      ["#studio-panel", null, "max-width", "1000px"], ["#track", null, "height", "160px"], [".level-match", null, "display", "none"],
      ["#expand-wave", null, "display", "none"], ["#page-content", null, "display", "none"], [".transport", null, "position", "absolute"],
      [".transport", null, "pointer-events", "none"], ["#audio-play", null, "left", "0px"], ["#time", null, "left", "56px"],
      ["#time", null, "font-size", "10.5px"], ["#seek", null, "opacity", "0"], [".experience", null, "padding-top", "98px"]] },
  { name: "upload step: panel 480px, waveform after it", body: { page: "master", step: "upload" },
    expect: [["#studio-panel", null, "max-width", "480px"], ["#track-stage", null, "order", "3"], ["#track", null, "height", "208px"],
      ["#page-content", null, "display", "none"]] },
  { name: "settings step: panel 760px", body: { page: "master", step: "settings" },
    expect: [["#studio-panel", null, "max-width", "760px"]] },
  { name: "processing step: waveform above a 640px panel", body: { page: "master", step: "processing" },
    expect: [["#studio-panel", null, "max-width", "640px"], ["#track-stage", null, "order", "2"]] },
  { name: "no step: the page content shows", body: { page: "home" },
    expect: [["#page-content", null, "display", "block"]] },
  { name: "a done meter row is mint whatever its family", body: { page: "master" }, attrs: [[".pm-row", "data-state", "done"]],
    expect: [[".pm-pct", null, "color", MINT], [".pm-icon", null, "color", MINT], [".pm-fill", null, "background-image", has("rgb(127, 221, 185)")],
      [".pm-tip", null, "opacity", "0"]] },
  { name: "the active meter row lights its family, glow and tip", body: { page: "master" }, attrs: [[".pm-row", "data-state", "active"]],
    expect: [[".pm-icon", null, "color", "rgb(176, 108, 255)"], [".pm-tip", null, "opacity", "1"], [".pm-sub", null, "display", "block"],
      [".pm-fill", null, "background-image", has("rgb(176, 108, 255)")]] },
  { name: "a waiting meter row keeps its sub-line hidden", body: { page: "master" },
    expect: [[".pm-sub", null, "display", "none"], [".pm-tip", null, "opacity", "0"]] },
  { name: "the processing kicker dot breathes until done", body: { page: "master" },
    expect: [[".pv-kicker", "::before", "animation-name", "pv-breathe"]] },
  { name: "a done processing card turns the kicker dot mint and still", body: { page: "master" }, attrs: [["#processing-stage", "data-done", "true"]],
    expect: [[".pv-kicker", "::before", "animation-name", "none"], [".pv-kicker", "::before", "background-color", MINT]] },
  { name: "an expanded toggle opens its detail and runs its sketch", body: { page: "analyze", step: "results" },
    attrs: [[".rv-tile .rv-toggle", "aria-expanded", "true"]],
    expect: [[".rv-tile .rv-reveal", null, "opacity", "1"], [".sketch-level", null, "animation-play-state", "running"],
      [".sketch-level", null, "animation-name", "sketch-level"], [".rv-tile .rv-icon", null, "border-color", "rgb(255, 107, 142)"]] },
  { name: "a collapsed detail stays shut and its sketch holds still", body: { page: "analyze", step: "results" },
    expect: [[".rv-tile .rv-reveal", null, "opacity", "0"], [".rv-tile .rv-reveal", null, "grid-template-rows", "0px"],
      [".sketch-level", null, "animation-play-state", "paused"]] },
  { name: "the main issue shows a coral gain", body: { page: "analyze" }, attrs: [[".rv-issue", "data-severity", "main"]],
    expect: [[".rv-gain", null, "background-image", has("rgb(255, 139, 158)")]] },
  { name: "a medium issue shows an amber gain", body: { page: "analyze" }, attrs: [[".rv-issue", "data-severity", "medium"]],
    expect: [[".rv-gain", null, "color", "rgb(233, 184, 114)"], [".rv-gain", null, "background-image", "none"]] },
  { name: "a low issue keeps the family gradient", body: { page: "analyze" },
    expect: [[".rv-gain", null, "background-image", has("rgb(99, 102, 255)")]] },
  { name: "data-tone amber colours a result icon", body: { page: "master" }, attrs: [[".cmp-icon", "data-tone", "amber"]],
    expect: [[".cmp-icon", null, "color", "rgb(255, 171, 110)"]] },
  { name: "data-tone blue colours a result icon", body: { page: "master" }, attrs: [[".cmp-icon", "data-tone", "blue"]],
    expect: [[".cmp-icon", null, "color", "rgb(121, 201, 255)"]] },
  { name: "the pressed master button lights its rim", body: { page: "master", step: "results" }, attrs: [["#compare-master", "aria-pressed", "true"]],
    expect: [["#compare-master", "::after", "animation-name", "master-light-on, master-light-breathe"],
      ["#compare-master", "::after", "animation-delay", "0s, 0.55s"]] },
  { name: "an unpressed master button has no rim light", body: { page: "master", step: "results" },
    expect: [["#compare-master", "::after", "animation-name", "none"], ["#compare-master", "::after", "opacity", "0"]] },
  { name: "call-to-action lights run only while visible", body: { page: "master", step: "upload" },
    expect: [["#continue-flow .cta-compositor-rim", "::before", "animation-play-state", "paused"],
      ["#continue-flow .cta-compositor-sweep", null, "animation-name", "cta-soft-sweep-opacity"]] },
  { name: "call-to-action lights turn when on screen", body: { page: "master", step: "upload" }, attrs: [["#continue-flow", "data-light-visible", "true"]],
    expect: [["#continue-flow .cta-compositor-rim", "::before", "animation-play-state", "running"],
      ["#continue-flow .cta-compositor-rim", "::before", "animation-name", "cta-compositor-orbit"]] },
  { name: "data-visibility-paused stops the whole subtree, pseudo-elements too", body: { page: "master", step: "upload" },
    attrs: [["#continue-flow", "data-light-visible", "true"], ["#experience", "data-visibility-paused", "true"]],
    expect: [["#continue-flow .cta-compositor-rim", "::before", "animation-play-state", "paused"], [".pv-kicker", "::before", "animation-play-state", "paused"],
      ["#continue-flow", "::before", "animation-play-state", "paused"], ["#continue-flow .cta-compositor-rim", "::before", "will-change", "auto"]] },
  { name: "the upload label while reading: no plus, animated dots", body: { page: "master", step: "upload" }, classes: [[".upload-button", "reading"]],
    expect: [[".upload-plus", null, "display", "none"], [".reading-dots i:nth-child(2)", null, "animation-name", "reading-dot"],
      [".reading-dots i:nth-child(2)", null, "animation-delay", "0.13s"], [".reading-dots i:nth-child(3)", null, "animation-delay", "0.26s"]] },
  { name: "the upload label at rest: plus shown, dots still", body: { page: "master", step: "upload" },
    expect: [[".upload-plus", null, "display", "grid"], [".reading-dots i", null, "animation-name", "none"]] },
  { name: "scrubbing shows the grabbing cursor", body: { page: "master", step: "results" }, attrs: [[".wave-interaction", "data-scrubbing", "true"]],
    expect: [[".wave-interaction", null, "cursor", "grabbing"]] },
  { name: "the waveform offers scrubbing on results", body: { page: "master", step: "results" },
    expect: [[".wave-interaction", null, "cursor", "ew-resize"]] },
  { name: "an open guide dialog drifts its preset name", body: { page: "master" }, attrs: [[".guide-dialog", "open", ""]],
    expect: [[".preset-name", null, "animation-name", "guide-colour-drift"], [".preset-name", null, "animation-direction", "alternate"]] },
  { name: "the analyze page gives the master button the call-to-action look", body: { page: "analyze", step: "results" },
    expect: [["#master-same-track", null, "background-image", has("rgb(122, 59, 234)")], ["#master-same-track", null, "box-shadow", has("0px 0px 0px 3px")]] },
  { name: "the master page keeps the master button a plain primary", body: { page: "master", step: "results" },
    expect: [["#master-same-track", null, "background-image", lacks("rgb(122, 59, 234)")]] },
  { name: "an empty message line takes no space", body: { page: "master" },
    expect: [["#toast", null, "display", "none"]] },
  { name: "a message line with text appears", body: { page: "master" }, texts: [["#toast", "Saved."]],
    expect: [["#toast", null, "display", "block"], ["#toast", null, "position", "fixed"], ["#toast", null, "bottom", "24px"], ["#toast", null, "z-index", "20"]] },
  { name: "hidden wins over a button's display", body: { page: "master", step: "upload" }, attrs: [["#continue-flow", "hidden", ""]],
    expect: [["#continue-flow", null, "display", "none"]] }
];

// [viewport, selector, property, expected]: the disc stage's geometry on the studio page.
const GEOMETRY = [
  [{ width: 1280, height: 800 }, "#engine", "width", near(536.93)],
  [{ width: 1280, height: 800 }, "#engine", "height", near(536.93)],
  [{ width: 1280, height: 800 }, ".canvas-stage", "height", near(401.63)],
  [{ width: 1280, height: 800 }, ".canvas-stage", "overflow", "hidden"],
  [{ width: 700, height: 600 }, "#engine", "width", near(676 * 1.316 * 0.595)],
  [{ width: 700, height: 600 }, ".canvas-stage", "height", near(676 * 1.02 * 0.595)],
  [{ width: 700, height: 600 }, ".experience", "padding-left", "12px"],
  [{ width: 700, height: 600 }, "#track", "height", "180px"]
];

const REDUCED_MOTION = [
  [".reading-dots i:nth-child(2)", null, "animation-name", "none"],
  [".reading-dots i:nth-child(2)", null, "opacity", "0.55"],
  ["#loaded-track", null, "animation-name", "none"],
  ["#loaded-track", null, "opacity", "1"],
  ["#loaded-track", null, "transform", "none"],
  ["#continue-flow", null, "opacity", "1"],
  ["#continue-flow", null, "transition-duration", "0s"],
  [".choice-selection-pulse", null, "display", "none"],
  [".rv-road-ahead", null, "display", "none"],
  ["#continue-flow", null, "translate", "none"]
];

const PRINT = [
  ["body", null, "background-color", "rgb(255, 255, 255)"],
  ["body", null, "color", "rgb(23, 20, 33)"],
  ["body", null, "--muted", "#40344f"],
  [".brain", null, "display", "none"],
  ["#track-stage", null, "display", "none"],
  ["#page-content", null, "display", "none"],
  ["#upload-stage", null, "display", "none"],
  ["#result-stage", null, "display", "none"],
  ["#result-heading", null, "display", "block"]
];

// Runs in the page: fresh fixture, the case's attributes, transitions finished, styles read.
function applyAndRead({ body, attrs = [], classes = [], texts = [], reads }) {
  document.body.innerHTML = window.__fixture;
  for (const name of Object.keys(document.body.dataset)) delete document.body.dataset[name];
  Object.assign(document.body.dataset, body || {});
  const one = (selector) => {
    const el = document.querySelector(selector);
    if (!el) throw new Error(`fixture has no ${selector}`);
    return el;
  };
  for (const [selector, name, value] of attrs) {
    if (value === null) one(selector).removeAttribute(name);
    else one(selector).setAttribute(name, value);
  }
  for (const [selector, name] of classes) one(selector).classList.add(name);
  for (const [selector, text] of texts) one(selector).textContent = text;
  document.body.getBoundingClientRect();
  for (const animation of document.getAnimations()) {
    if (animation instanceof CSSTransition) animation.finish();
  }
  return reads.map(([selector, pseudo, property]) => getComputedStyle(one(selector), pseudo).getPropertyValue(property).trim());
}

function check(label, actual, expected) {
  if (typeof expected === "string") {
    assert.equal(actual, expected, label);
  } else if ("has" in expected) {
    assert.ok(actual.includes(expected.has), `${label}: "${actual}" should contain "${expected.has}"`);
  } else if ("lacks" in expected) {
    assert.ok(!actual.includes(expected.lacks), `${label}: "${actual}" should not contain "${expected.lacks}"`);
  } else {
    const value = Number.parseFloat(actual);
    assert.ok(Math.abs(value - expected.near) <= expected.tolerance, `${label}: ${actual}, expected ${expected.near.toFixed(2)}px`);
  }
}

describe("site stylesheet states", () => {
  let browser;
  const views = [];

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    for (const view of views) await view.close();
    if (browser) await browser.close();
  });

  async function open(viewport = { width: 1440, height: 900 }) {
    const view = await openPage(browser, {
      deliverable: "app",
      viewport,
      path: "stylesheet-fixture",
      setup: async (server) => {
        server.route("stylesheet-fixture", (rest, req, res) => {
          res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
          res.end(FIXTURE);
          return true;
        });
      }
    });
    views.push(view);
    await view.page.evaluate((body) => { window.__fixture = body; }, FIXTURE_BODY);
    return view;
  }

  async function run(view, entry) {
    const reads = entry.expect.map(([selector, pseudo, property]) => [selector, pseudo, property]);
    const actual = await view.page.evaluate(applyAndRead, { ...entry, reads });
    entry.expect.forEach(([selector, pseudo, property, expected], i) => {
      check(`${entry.name}: ${selector}${pseudo || ""} ${property}`, actual[i], expected);
    });
  }

  test("the fixture loads the stylesheet without problems", async () => {
    const view = await open();
    const rules = await view.page.evaluate(() => document.styleSheets[0].cssRules.length);
    assert.ok(rules > 100, `stylesheet has ${rules} rules`);
    assert.deepEqual(view.problems.filter((p) => !/favicon/.test(p)), []);
  });

  test("states: body and element attributes", async () => {
    const view = await open();
    for (const entry of STATES) await run(view, entry);
  });

  test("the disc stage is sized from the viewport", async () => {
    const byViewport = new Map();
    for (const [viewport, ...row] of GEOMETRY) {
      const key = `${viewport.width}x${viewport.height}`;
      if (!byViewport.has(key)) byViewport.set(key, { viewport, rows: [] });
      byViewport.get(key).rows.push(row);
    }
    for (const { viewport, rows } of byViewport.values()) {
      const view = await open(viewport);
      await run(view, {
        name: `${viewport.width}x${viewport.height}`,
        body: { page: "master", step: "upload" },
        expect: rows.map(([selector, property, expected]) => [selector, null, property, expected])
      });
    }
  });

  test("data-mode, data-source and data-ready change nothing visible", async () => {
    const view = await open();
    const snapshot = (extra) => view.page.evaluate(({ extra }) => {
      document.body.innerHTML = window.__fixture;
      for (const name of Object.keys(document.body.dataset)) delete document.body.dataset[name];
      Object.assign(document.body.dataset, { page: "master", step: "results", playing: "true" }, extra);
      const props = ["display", "color", "background-image", "order", "width", "height", "opacity", "animation-name", "cursor", "visibility"];
      const out = [];
      for (const el of document.querySelectorAll("body *")) {
        for (const pseudo of [null, "::before", "::after"]) {
          const style = getComputedStyle(el, pseudo);
          out.push(props.map((p) => style.getPropertyValue(p)).join("|"));
        }
      }
      return out;
    }, { extra });
    const plain = await snapshot({});
    const marked = await snapshot({ mode: "master", source: "master", ready: "true" });
    assert.deepEqual(marked, plain);
  });

  test("reduced motion: nothing moves, revealed parts rest in place", async () => {
    const view = await open();
    await view.page.emulateMedia({ reducedMotion: "reduce" });
    await run(view, {
      name: "reduced motion",
      body: { page: "analyze", step: "upload" },
      classes: [[".upload-button", "reading"], ["#continue-flow", "is-pressing"]],
      expect: REDUCED_MOTION
    });
  });

  test("print: white page, only the result heading of the studio panel", async () => {
    const view = await open();
    await view.page.emulateMedia({ media: "print" });
    await run(view, { name: "print", body: { page: "master", step: "results" }, expect: PRINT });
  });
});
