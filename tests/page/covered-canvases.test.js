// What a modal dialog covers draws nothing new while it is open: the page's visibility tracker
// tells the controller that neither the disc nor the waveform canvas is worth painting while a
// modal dialog (the checkout, a guide) is open, and that both are again once it closes. A dialog
// shown without being modal covers nothing.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { launchBrowser } = require("./support/browser");

const VISIBILITY = path.join(__dirname, "..", "..", "web", "site", "app", "visibility.js");

test("a modal dialog stops the canvases it covers until it closes", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.setContent(`<!doctype html><body style="margin:0;background:#07070e">
    <canvas id="engine" width="200" height="200"></canvas><canvas id="track" width="400" height="100"></canvas>
    <dialog id="checkout"><input id="code"></dialog><dialog id="note">A note</dialog></body>`);
  await page.addScriptTag({ path: VISIBILITY });
  await page.evaluate(() => {
    window.__painting = null;
    window.QuorvaneVisibility.create({
      lp: document.getElementById("engine"),
      wave: document.getElementById("track"),
      onChange: (state) => { window.__painting = [state.lpPaint, state.wavePaint, state.documentVisible]; }
    });
  });
  const painting = (expected) => page.waitForFunction((want) => JSON.stringify(window.__painting) === JSON.stringify(want), expected);

  await painting([true, true, true]);
  const steps = [
    ["the checkout dialog opens", () => document.getElementById("checkout").showModal(), [false, false, true]],
    ["a key typed into its field", () => { document.getElementById("code").value = "F"; }, [false, false, true]],
    ["it closes", () => document.getElementById("checkout").close(), [true, true, true]],
    ["a dialog that is not modal opens", () => document.getElementById("note").show(), [true, true, true]],
    ["a modal dialog opens over it", () => document.getElementById("checkout").showModal(), [false, false, true]],
    ["the modal one closes", () => document.getElementById("checkout").close(), [true, true, true]]
  ];
  for (const [name, act, expected] of steps) {
    await page.evaluate(act);
    await t.test(name, () => painting(expected));
  }
});

test("a modal dialog holds every animation it covers still until it closes, and its own go on", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  // As on the results: the dialog lives inside the panel beside the export card it covers.
  await page.setContent(`<!doctype html><style>@keyframes glow { to { opacity: .2; } }
      .moving, .card::after { animation: glow 1s linear infinite alternate; } .card::after { content: "·"; }</style>
    <body><header class="moving" id="top">Top</header>
    <main id="panel"><section class="card" id="card"><button class="moving" id="export">Export</button></section>
      <dialog id="checkout"><span class="moving" id="inside">Code</span></dialog><dialog id="note">A note</dialog></main></body>`);
  await page.addStyleTag({ path: path.join(__dirname, "..", "..", "web", "site", "styles", "07-visibility-work.css") });
  await page.addScriptTag({ path: VISIBILITY });
  await page.evaluate(() => window.QuorvaneVisibility.create({}));
  // The play state of each moving thing: the top bar, the card's pseudo-element, the export button,
  // the dialog's own (none while the dialog is closed).
  const states = () => page.evaluate(() => {
    const of = (id, pseudo) => document.getAnimations().filter((a) => a.effect.target === document.getElementById(id) &&
      (a.effect.pseudoElement || null) === pseudo).map((a) => a.playState).join();
    return [of("top", null), of("card", "::after"), of("export", null), of("inside", null)];
  });
  const moving = ["running", "running", "running", ""];
  const held = ["paused", "paused", "paused", "running"];
  const steps = [
    ["before any dialog", () => {}, moving],
    ["the checkout dialog opens", () => document.getElementById("checkout").showModal(), held],
    ["an element added beside it while it is open", () => {
      const late = document.createElement("p");
      late.className = "moving";
      late.id = "late";
      document.getElementById("panel").appendChild(late);
    }, held],
    ["it closes", () => document.getElementById("checkout").close(), moving],
    ["a dialog that is not modal opens", () => document.getElementById("note").show(), moving]
  ];
  for (const [name, act, expected] of steps) {
    await page.evaluate(act);
    await t.test(name, async () => {
      await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
      assert.deepEqual(await states(), expected);
    });
  }
  await t.test("what was added while it was open moves again once it closed", async () => {
    assert.equal(await page.evaluate(() => document.getElementById("late").getAnimations().map((a) => a.playState).join()), "running");
  });
});
