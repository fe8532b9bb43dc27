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
