// Platform words: the table's columns under node, and both real pages on Linux in Chromium, where
// no text the user can reach (shown, hidden for a later state, in a tooltip or a label) names a
// Mac, Finder, Logic or its Stereo Out, and the plug-in names the host it runs in and its master bus.
"use strict";

const assert = require("node:assert/strict");
const { describe, test, before, after } = require("node:test");
const { loadScripts, plain } = require("./support/load-modules");
const { launchBrowser, openPage } = require("./support/browser");
const { fakeJuce } = require("./support/fake-juce");
const { IMPORT_ID, openPlugin } = require("./plugin/plugin-page");

const { QuorvanePlatformWords: platformWords } = loadScripts(["site/base/platform-words.js"]);
const MAC_WORDS = /\bMac\b|Finder|Logic|Stereo Out/;

describe("the platform words table", () => {
  const cases = [
    ["macos", "", { computer: "this Mac", savedOn: "Saved on this Mac", reveal: "Show in Finder",
      showFile: "shows the analyzed file in Finder", host: "Logic", Host: "Logic", bus: "Stereo Out", yourBus: "your Stereo Out" }],
    ["macos", "REAPER", { computer: "this Mac", savedOn: "Saved on this Mac", reveal: "Show in Finder",
      showFile: "shows the analyzed file in Finder", host: "Logic", Host: "Logic", bus: "Stereo Out", yourBus: "your Stereo Out" }],
    ["linux", "", { computer: "this computer", savedOn: "Saved on this computer", reveal: "Show in folder",
      showFile: "shows the analyzed file in its folder", host: "your DAW", Host: "Your DAW", bus: "the master bus", yourBus: "your master bus" }],
    ["linux", " Ardour ", { computer: "this computer", savedOn: "Saved on this computer", reveal: "Show in folder",
      showFile: "shows the analyzed file in its folder", host: "Ardour", Host: "Ardour", bus: "the master bus", yourBus: "your master bus" }],
    [undefined, "Bitwig Studio", { computer: "this computer", savedOn: "Saved on this computer", reveal: "Show in folder",
      showFile: "shows the analyzed file in its folder", host: "Bitwig Studio", Host: "Bitwig Studio", bus: "the master bus", yourBus: "your master bus" }]
  ];
  for (const [platform, host, expected] of cases) {
    test(`${platform} / "${host}"`, () => assert.deepEqual(plain(platformWords.words(platform, host)), expected));
  }

  test("only the macOS column names the Mac, Finder, Logic or Stereo Out", () => {
    assert.ok(!MAC_WORDS.test(JSON.stringify(plain(platformWords.TABLE.linux))));
    assert.ok(MAC_WORDS.test(JSON.stringify(plain(platformWords.TABLE.macos))));
  });
});

// Every text of the page a person can meet: text content (hidden blocks included), titles, labels.
const pageWords = (page) => page.evaluate(() => {
  const texts = [document.body.textContent];
  for (const el of document.querySelectorAll("[title], [aria-label], [alt], [placeholder], [data-qx-tip]")) {
    for (const name of ["title", "aria-label", "alt", "placeholder", "data-qx-tip"]) if (el.hasAttribute(name)) texts.push(el.getAttribute(name));
  }
  return texts.join("\n");
});

describe("pages on Linux", () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser.close(); });

  test("Quorvane Master: export texts, the Saved badge and its button", async () => {
    const view = await openPage(browser, { deliverable: "app", setup: (server, context) => context.addInitScript(fakeJuce) });
    try {
      const { page } = view;
      await page.waitForFunction(() => window.QuorvaneMasterApp && document.body.getAttribute("data-ready") === "true");
      const seen = await page.evaluate(async () => {
        await window.MasterNative.ready;
        const texts = [];
        for (const state of ["ready", "checkout", "paid", "delivered"]) {
          await new Promise((resolve) => {
            window.MasterNative.on("masterState", function seen() { setTimeout(resolve, 0); });
            window.__fake.emit("masterState", { state, error: "", notice: "", progress: 0, settings: {},
              payment: {}, delivery: { savedName: "mix (Quorvane Master).wav" } });
          });
          const badge = document.getElementById("qm-saved");
          texts.push(badge ? badge.textContent : "");
        }
        return texts;
      });
      assert.match(seen[3], /^Saved on this computermix \(Quorvane Master\)\.wavShow in folder$/);
      const answer = await page.evaluate(() => window.QuorvaneBackend.email({}).catch((error) => error.message));
      assert.equal(answer, "Your master downloads straight to this computer. Use Download master.");
      const words = await pageWords(page);
      assert.doesNotMatch(words, MAC_WORDS);
    } finally {
      await view.close();
    }
  });

  const hosts = [
    { host: "Ardour", heading: "Analyze your mix directly from Ardour", source: "Captured from Ardour" },
    { host: "", heading: "Analyze your mix directly from your DAW", source: "Captured from your DAW" }
  ];
  for (const c of hosts) {
    test(`Quorvane Analysis in ${c.host || "an unknown host"}: the panel's words and a capture's source line`, async () => {
      const capture = { ok: true, error: "", id: IMPORT_ID, name: "capture.wav", mime: "audio/wav", size: 88244,
        seconds: 0.5, sampleRate: 44100, channels: 2, limitReached: false };
      const opened = await openPlugin(browser, { quorvanePlatform: "linux", quorvaneHost: c.host, quorvanePendingCapture: capture });
      try {
        const { page } = opened;
        await page.waitForFunction((text) => document.getElementById("qx-source").textContent === text, c.source, { timeout: 120000 });
        const shown = await page.evaluate(() => [
          document.querySelector('[data-for="ready"] h2').textContent,
          document.querySelector('[data-for="ready"] .qx-note').textContent,
          document.querySelector('[data-for="armed"] h2').textContent,
          document.querySelector('[data-for="armed"] .qx-sub').textContent,
          document.querySelector('[data-for="listening"] .qx-sub').textContent,
          document.getElementById("qx-capture2").textContent
        ]);
        const host = c.host || "your DAW";
        assert.deepEqual(shown, [c.heading, "Quorvane should be last on the master bus. Press Play, Quorvane listens until you Stop.",
          `Press Play in ${host}`, "Quorvane captures your master bus from Play until you Stop.", "Capturing your master bus",
          `Capture from ${host} instead`]);
        assert.doesNotMatch(await pageWords(page), MAC_WORDS);
      } finally {
        await opened.close();
      }
    });
  }
});
