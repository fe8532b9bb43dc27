// The plug-in's page with a report shown draws every frame without making again a gradient it has
// made before: a paint whose arguments and stops stay the same from frame to frame is kept (a new
// one each frame is garbage that WebKit's web process holds until a full collection). Gradients
// are recorded through a test-only wrapper around their creation and their colour stops, in the
// WebKit view's profile (where the page also bakes a gradient's alpha into copies).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser } = require("../support/browser");
const { openPlugin, handOverMix, KEEP_ENGINES } = require("./plugin-page");

const FRAMES = 180;

// Records every gradient made while recording is on (its creator, arguments and stops, and where
// it was made), and tells when the page's disc engines (KEEP_ENGINES) have settled: none baking
// its art or still moving into its mode (a change of mode paints new gradients every frame).
const RECORDING = `(() => {
  const made = [];
  let recording = false;
  const stopsOf = new WeakMap();
  for (const creator of ["createLinearGradient", "createRadialGradient", "createConicGradient"]) {
    const create = CanvasRenderingContext2D.prototype[creator];
    if (typeof create !== "function") continue;
    CanvasRenderingContext2D.prototype[creator] = function (...args) {
      const gradient = create.apply(this, args);
      if (recording) {
        const stops = [];
        stopsOf.set(gradient, stops);
        const caller = (new Error().stack || "").split("\\n").slice(2, 4).map((line) => line.trim()).join(" < ");
        made.push({ creator, args, stops, caller });
      }
      return gradient;
    };
  }
  const addColorStop = CanvasGradient.prototype.addColorStop;
  CanvasGradient.prototype.addColorStop = function (offset, color) {
    const stops = stopsOf.get(this);
    if (stops) stops.push(offset + " " + color);
    return addColorStop.call(this, offset, color);
  };
  const engines = window.__discEngines;
  window.__gradients = {
    settled() {
      return engines.every((engine) => engine.destroyed || !(engine.baking || engine.transition || engine.ignition ||
        engine.masteringReveal || engine.playbackReveal));
    },
    // Records over the next n animation frames; resolves to the gradients made more than once
    // with the same creator, arguments and stops: [{ description, times, caller }].
    repeatsOver(n) {
      made.length = 0;
      recording = true;
      return new Promise((resolve) => {
        let left = n;
        const step = () => {
          left -= 1;
          if (left > 0) { requestAnimationFrame(step); return; }
          recording = false;
          const seen = new Map();
          for (const gradient of made) {
            const description = gradient.creator + "(" + gradient.args.join(",") + ") " + gradient.stops.join("; ");
            const entry = seen.get(description) || { description, times: 0, caller: gradient.caller };
            entry.times += 1;
            seen.set(description, entry);
          }
          resolve([...seen.values()].filter((entry) => entry.times > 1));
        };
        requestAnimationFrame(step);
      });
    }
  };
})();`;

test("a shown report keeps the gradients its frames paint", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const opened = await openPlugin(browser, {}, { init: KEEP_ENGINES + RECORDING });
  t.after(() => opened.close());
  const { page } = opened;
  await handOverMix(page);
  await page.click("#qx-analyze2");
  await page.waitForFunction(() => document.body.getAttribute("data-step") === "results", null, { timeout: 120000 });
  // The disc's art is baked after the first picture, and the disc moves from the analysis into the
  // report's mode over a second or more: both make gradients of their own.
  await page.waitForFunction(() => window.__gradients.settled(), null, { polling: "raf", timeout: 120000 });

  const repeats = await page.evaluate((n) => window.__gradients.repeatsOver(n), FRAMES);
  assert.deepEqual(repeats.map((r) => `${r.times}x ${r.description.slice(0, 120)} at ${r.caller}`), [],
    `gradients made again over ${FRAMES} frames of the shown report`);
});
