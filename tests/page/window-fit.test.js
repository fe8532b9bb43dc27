// Every journey step of both deliverables fits the window sizes they open at, as Chromium and as
// the WebKit view: Quorvane Master's upload, settings, processing, results, paid and saved steps
// at 1440x900 (its default window), 1240x760 (its smallest), 1240x716 (its window on a 1366x768
// screen) and 798x663 (its smallest on an 840x740 screen); Quorvane Analysis's capture panel,
// processing and report at 860x760 (its default), 780x700 and 1440x900. A step fits when the
// document does not scroll, every text box holds its text without breaking a word, no two
// controls overlap, and the primary actions (at the result also Play and the A/B) lie inside the
// window, uncovered. Narrower than 1240 pixels the result's comparison and summary follow below
// those actions, where the page may scroll.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser, PROFILES } = require("./support/browser");
const { startStandin } = require("./support/standin");
const { MASTER_SIZES, PLUGIN_SIZES, inspectWindow, pluginSteps, masterSteps } = require("./support/window-fit");

const size = (viewport) => `${viewport.width}x${viewport.height}`;

test("every step fits its window", async (t) => {
  const browser = await launchBrowser();
  const standin = await startStandin();
  t.after(async () => {
    await browser.close();
    await standin.close();
  });

  for (const profile of PROFILES) {
    for (const viewport of MASTER_SIZES) {
      for await (const step of masterSteps(browser, standin, { profile, viewport })) {
        // Narrower than 1240 pixels, the result's comparison and summary follow below its actions.
        const reportBelow = viewport.width < 1240 && step.report;
        const faults = (await inspectWindow(step.page, step.primary))
          .filter((fault) => !(reportBelow && /^the document scrolls \d+px down$/.test(fault)));
        await t.test(`${profile.name}: Master ${step.name} at ${size(viewport)}`, () => assert.deepEqual(faults, []));
      }
    }
    for (const viewport of PLUGIN_SIZES) {
      for await (const step of pluginSteps(browser, { profile, viewport })) {
        const faults = await inspectWindow(step.page, step.primary);
        await t.test(`${profile.name}: Analysis ${step.name} at ${size(viewport)}`, () => assert.deepEqual(faults, []));
      }
    }
  }
});

// Quorvane Master lays its page out once: the A/B buttons are where they first paint when the
// results show (the fit runs before that paint, whatever holds the page after it), and a resized
// window paints them at once where they stay. Each place is read as the frame paints it: in the
// observer that sees the step change and in the resize event, both of which run before the frame.
test("Quorvane Master lays out once: as the results show and after a resize", async (t) => {
  const browser = await launchBrowser();
  const standin = await startStandin();
  t.after(async () => {
    await browser.close();
    await standin.close();
  });
  const profile = PROFILES.find((p) => p.name === "webkit");
  const place = () => {
    const box = document.getElementById("compare-original").getBoundingClientRect();
    return { x: Math.round(box.left), y: Math.round(box.top), height: document.documentElement.scrollHeight };
  };
  for await (const step of masterSteps(browser, standin, { profile, viewport: { width: 820, height: 708 } })) {
    const { page } = step;
    if (step.name === "processing") {
      await page.evaluate((read) => {
        const where = new Function("return (" + read + ")();");
        new MutationObserver(() => {
          if (document.body.getAttribute("data-step") === "results" && !window.__firstPlace) window.__firstPlace = where();
        }).observe(document.body, { attributes: true, attributeFilter: ["data-step"] });
      }, place.toString());
    }
    if (step.name !== "results") continue;
    // Where they are once every fit the layer has timed has run: a page timer set now for longer
    // than the longest of them (1.6 s after a step change) runs after them all.
    const settled = () => page.evaluate((read) => new Promise((resolve) => {
      setTimeout(() => resolve(new Function("return (" + read + ")();")()), 1700);
    }), place.toString());
    const later = await settled();
    assert.deepEqual(await page.evaluate(() => window.__firstPlace), later);

    await page.evaluate((read) => {
      const where = new Function("return (" + read + ")();");
      window.__resized = null;
      window.addEventListener("resize", () => { window.__resized = where(); });
    }, place.toString());
    await page.setViewportSize({ width: 1240, height: 760 });
    await page.waitForFunction(() => window.__resized !== null);
    assert.deepEqual(await page.evaluate(() => window.__resized), await settled());
    break;
  }
});
