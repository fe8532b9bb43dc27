// Every journey step of both deliverables fits the window sizes they open at, as Chromium and as
// the WebKit view: Quorvane Master's upload, settings, processing, results, paid and saved steps
// at 1440x900 (its default window), 1240x760 (its smallest) and 1240x716 (its window on a
// 1366x768 screen); Quorvane Analysis's capture panel, processing and report at 860x760 (its
// default), 780x700 and 1440x900. A step fits when the document does not scroll, every text box
// holds its text without breaking a word, no two controls overlap, and the primary action lies
// inside the window, uncovered.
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
        const faults = await inspectWindow(step.page, step.primary);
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
