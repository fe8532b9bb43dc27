// The studio journey in Chromium against the local stand-in's wire contract: both journeys end to
// end, cancellation, a file replaced mid-run, discount codes, single-flight checkout, and markup in
// file names and service texts rendering as text.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, WAIT_LIMIT_MS } = require("./support/browser");
const { startStandin } = require("./support/standin");
const { openJourneyPage } = require("./support/journey-page");

let browser;
let standin;

before(async () => {
  standin = await startStandin();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (standin) await standin.close();
});

// The shared journey on each deliverable's page without that deliverable's own layer (its bridge,
// service client and interface have tests of their own).
const APP = { deliverable: "app", page: "master", layers: false };
const PLUGIN = { deliverable: "plugin", page: "analyze", layers: false };

// Opens a fresh page, runs the body with it and always closes it (a page left open keeps its
// server and the test process alive). The page prefers reduced motion: these cases check what it
// does and says, not how it moves, and the disc then leaves the processor to them.
async function withPage(options, body) {
  await standin.request("POST", "/__test/reset");
  const view = await openJourneyPage(browser, standin, { reducedMotion: "reduce", ...options });
  try {
    await body(view.page, view);
  } finally {
    await view.close();
  }
}

const step = (page) => page.evaluate(() => document.body.getAttribute("data-step"));
const waitStep = (page, name) => page.waitForFunction((s) => document.body.getAttribute("data-step") === s, name);
const load = (page, seconds = 5, name = "mix.wav") =>
  page.evaluate(([s, n]) => window.__test.load(window.__test.wav(s, n)), [seconds, name]);
const journal = async (path) => (await standin.request("GET", "/__test/journal")).json.entries.filter((e) => !path || e.path === path);
const fault = (rule) => standin.request("POST", "/__test/fault", rule);

async function waitHeld(path) {
  for (const limit = Date.now() + WAIT_LIMIT_MS; Date.now() < limit;) {
    if ((await journal(path)).some((e) => e.status === null && e.held)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no held request for ${path}`);
}

async function toMasterResults(page, { style, target } = {}) {
  await load(page);
  await page.click("#continue-flow");
  await waitStep(page, "settings");
  if (style) await page.check(`input[name=master-style][value=${style}]`);
  if (target !== undefined) await page.check(`input[name=loudness-target][value="${target}"]`);
  await page.click("#start-mastering");
  await waitStep(page, "results");
}

describe("journeys against the stand-in", () => {
  test("analysis: upload, processing paced by the clock, the mix report", async () => {
    await withPage(PLUGIN, async (page, view) => {
      await load(page);
      assert.equal(await page.isVisible("#continue-flow"), true);
      assert.equal(await page.textContent("#source-meta"), "0:05 · Stereo · Ready to analyze");
      await page.click("#continue-flow");
      await waitStep(page, "results");
      assert.deepEqual(await page.evaluate(() => window.__test.steps), ["upload", "processing", "results"]);
      const uploads = await journal("/upload");
      assert.equal(uploads.length, 1);
      assert.equal(uploads[0].headers["x-quorvane-client"], "plugin-spike/0.1");
      const report = await page.evaluate(() => ({
        heading: document.getElementById("flow-title").textContent,
        readiness: document.querySelector(".rv-number").firstChild.textContent,
        stored: window.QuorvaneSession.results.analyze.analysis.readiness,
        tiles: document.querySelectorAll(".rv-tile").length,
        count: document.querySelector(".rv-count").textContent,
        track: document.querySelector(".rv-track").textContent,
        compare: !document.getElementById("compare-controls").hidden,
        masterButton: document.getElementById("compare-master").hidden,
        state: window.__test.journey.getState(),
        modes: window.__test.modes.slice(-2),
        reports: window.__test.reports
      }));
      assert.equal(report.heading, "Your mix, understood.");
      assert.equal(report.readiness, String(report.stored));
      assert.equal(report.tiles, 8);
      assert.match(report.count, /^\d+ signals?$/);
      assert.equal(report.track, "mix.wav · 0:05");
      assert.equal(report.compare, true);
      assert.equal(report.masterButton, true);
      assert.equal(report.state.step, "results");
      assert.equal(report.state.sourceRevision, 1);
      assert.deepEqual(report.modes, ["active", "original"]);
      assert.deepEqual(report.reports, []);

      // A metric card opens its detail, a second one closes the first; a click outside closes all.
      await page.click(".rv-tile:nth-child(1) .rv-toggle");
      await page.click(".rv-tile:nth-child(2) .rv-toggle");
      const open1 = await page.evaluate(() => [...document.querySelectorAll(".rv-tile .rv-toggle")].map((t) => t.getAttribute("aria-expanded")));
      assert.deepEqual(open1.slice(0, 3), ["false", "true", "false"]);
      assert.equal(await page.evaluate(() => document.getElementById("metric-detail-1").inert), false);
      await page.mouse.click(5, 5);
      assert.equal(await page.evaluate(() => document.querySelectorAll(".rv-toggle[aria-expanded=true]").length), 0);
      assert.deepEqual(view.problems, []);
    });
  });

  test("mastering: settings, processing, the ready card with the A/B preview, checkout and the receipt", async () => {
    await withPage(APP, async (page, view) => {
      await toMasterResults(page, { style: "Warm", target: -11 });
      const [request] = await journal("/master");
      const fields = Object.fromEntries(request.fields.map((f) => [f.name, f.value]));
      assert.equal(fields.stylePreset, "WARM");
      assert.equal(fields.targetLufs, "-11");
      const card = await page.evaluate(() => ({
        kicker: document.querySelector(".rd-kicker").textContent,
        target: document.querySelector(".rd-target-value").textContent,
        rows: document.querySelectorAll(".cmp-row").length,
        note: document.getElementById("ab-note").textContent,
        master: window.QuorvaneAudio.getState().sources.master,
        preview: window.QuorvaneAudio.getState().preview,
        stored: window.QuorvaneSession.results.master.settings,
        exportCopy: document.getElementById("export-copy").textContent,
        modes: window.__test.modes.slice(-2)
      }));
      assert.equal(card.kicker, "Warm Master");
      assert.equal(card.target, "−11");
      assert.equal(card.rows, 5);
      // The service renders the client's window: from min(60, d − 1), at most 30 s — the last
      // second of a 5-second mix.
      assert.equal(card.note, "0:01 preview · 0:04–0:05 of your track");
      assert.equal(card.master.loaded, true);
      assert.ok(Math.abs(card.master.duration - 1) < 0.1, `master clip ${card.master.duration}`);
      assert.deepEqual([card.preview.start, card.preview.end], [4, 5]);
      assert.deepEqual(card.stored, { style: "Warm", target: -11, width: 50, low: 50, clarity: 50 });
      assert.equal(card.exportCopy, "Secure checkout. Your full-quality master arrives by email.");
      assert.deepEqual(card.modes, ["active", "master"]);

      await page.click("#checkout-open");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
      assert.equal(await page.textContent("#checkout-track"), "mix.wav");
      await page.click("#confirm-checkout");
      await page.waitForFunction(() => window.__test.checkoutOpened.length === 1);
      const sessionId = await page.evaluate(() => window.__test.checkoutOpened[0]);
      const paid = await standin.request("POST", `/checkout/${sessionId}/pay`, "email=listener%40example.com");
      assert.equal(paid.status, 303);
      await page.waitForFunction(() => window.__test.journey.getState().testPaid === true);
      const done = await page.evaluate(() => ({
        dialog: document.getElementById("checkout-dialog").open,
        copy: document.getElementById("export-copy").textContent,
        status: document.getElementById("export-status").textContent,
        button: !!document.getElementById("checkout-open"),
        receipt: window.QuorvaneSession.receipt
      }));
      const ready = "Payment complete. Enter your email to receive your download link.";
      assert.deepEqual([done.dialog, done.copy, done.status, done.button], [false, ready, ready, false]);
      assert.equal(done.receipt.id, sessionId);
      assert.equal(done.receipt.amount, 9);
      assert.deepEqual(view.problems, []);
    });
  });
});

describe("cancel and stale runs", () => {
  // Cancel while the service holds the request, and while the processing view holds its least
  // showing time after the answer: back one step, no error, no result.
  const cases = [
    ["analysis while the upload is held", PLUGIN, "/upload", 0.3, "upload"],
    ["master while mastering is held", APP, "/master", 0.3, "settings"],
    ["analysis during the processing view's hold", PLUGIN, null, 60, "upload"],
    ["master during the processing view's hold", APP, null, 60, "settings"]
  ];
  for (const [name, target, held, minimumSeconds, back] of cases) {
    test(`cancel: ${name} returns to ${back} without an error`, async () => {
      await withPage({ ...target, minimumSeconds }, async (page, view) => {
        if (held) await fault({ path: held, method: "POST", kind: "hold", ms: 600000 });
        await load(page);
        await page.click("#continue-flow");
        if (target === APP) {
          await waitStep(page, "settings");
          await page.click("#start-mastering");
        }
        await waitStep(page, "processing");
        if (held) await waitHeld(held);
        else await page.waitForFunction(() => window.QuorvaneProcessing.getState().active && window.QuorvaneProcessing.getState().progress > 0.05);
        if (!held) await page.waitForFunction(() => window.__test.calls.answered === 1);
        await page.click("#cancel-flow");
        assert.equal(await step(page), back);
        await standin.request("POST", "/__test/release");
        await new Promise((r) => setTimeout(r, 1200));
        const after = await page.evaluate(() => ({
          step: document.body.getAttribute("data-step"),
          error: document.getElementById("studio-error").textContent,
          reports: window.__test.reports,
          results: window.QuorvaneSession.results,
          mode: window.__test.modes[window.__test.modes.length - 1]
        }));
        assert.deepEqual(after, { step: back, error: "", reports: [], results: { analyze: null, master: null }, mode: "idle" });
      });
    });
  }

  test("a file replaced during a run drops the old result without a word", async () => {
    await withPage(PLUGIN, async (page, view) => {
      await fault({ path: "/upload", method: "POST", kind: "hold", ms: 600000 });
      await load(page, 5, "first.wav");
      await page.click("#continue-flow");
      await waitHeld("/upload");
      await load(page, 4, "second.wav");
      assert.equal(await step(page), "upload");
      await standin.request("POST", "/__test/release");
      await new Promise((r) => setTimeout(r, 1500));
      const after = await page.evaluate(() => ({
        step: document.body.getAttribute("data-step"),
        results: window.QuorvaneSession.results.analyze,
        rendered: document.getElementById("result-stage").innerHTML,
        reports: window.__test.reports,
        revision: window.QuorvaneSession.revision,
        name: window.QuorvaneSession.file.name
      }));
      assert.deepEqual(after, { step: "upload", results: null, rendered: "", reports: [], revision: 2, name: "second.wav" });
    });
  });

  test("starting with no file, while a run is in progress, does nothing more", async () => {
    await withPage(PLUGIN, async (page, view) => {
      assert.equal(await page.evaluate(() => window.__test.journey.start().then(() => document.body.getAttribute("data-step"))), "upload");
      await fault({ path: "/upload", method: "POST", kind: "hold", ms: 600000 });
      await load(page);
      await page.click("#continue-flow");
      await waitHeld("/upload");
      await page.evaluate(() => { window.__test.journey.start(); window.__test.journey.start(); });
      await standin.request("POST", "/__test/release");
      await waitStep(page, "results");
      assert.equal((await journal("/upload")).length, 1);
      assert.equal(await page.evaluate(() => window.__test.calls.process), 1);
    });
  });
});

describe("checkout", () => {
  test("two quick discount codes: only the second answer sets the price", async () => {
    await withPage(APP, async (page, view) => {
      await toMasterResults(page);
      await page.click("#checkout-open");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
      await page.click(".checkout-dialog summary");
      await fault({ path: "/api/discount/validate", method: "POST", kind: "hold", ms: 600000, times: 1 });
      await page.fill("#discount-code", "freemaster");
      await page.click("#apply-code");
      await waitHeld("/api/discount/validate");
      await page.fill("#discount-code", " save20 ");
      await page.click("#apply-code");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$7.20");
      await standin.request("POST", "/__test/release");
      await new Promise((r) => setTimeout(r, 800));
      const shown = await page.evaluate(() => ({
        price: document.getElementById("checkout-price").textContent,
        status: document.getElementById("discount-status").textContent,
        confirm: document.getElementById("confirm-checkout").textContent
      }));
      assert.deepEqual(shown, { price: "$7.20", status: "Code applied · $7.20", confirm: "Complete checkout ↗" });
      const codes = (await journal("/api/discount/validate")).map((e) => e.json.code);
      assert.deepEqual(codes, ["FREEMASTER", "SAVE20"]);
    });
  });

  test("an invalid code shows the service's sentence and returns to the full price", async () => {
    await withPage(APP, async (page, view) => {
      await toMasterResults(page);
      await page.click("#checkout-open");
      await page.click(".checkout-dialog summary");
      await page.fill("#discount-code", "nope");
      await page.click("#apply-code");
      await page.waitForFunction(() => document.getElementById("discount-status").textContent === "This discount code is not valid.");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
    });
  });

  test("a code applied, then cleared: the price without it, no code said, and checkout without it, also once the box opens again", async () => {
    await withPage(APP, async (page, view) => {
      const shown = () => page.evaluate(() => ({
        price: document.getElementById("checkout-price").textContent,
        status: document.getElementById("discount-status").textContent
      }));
      await toMasterResults(page);
      await page.click("#checkout-open");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
      await page.click(".checkout-dialog summary");
      await page.fill("#discount-code", "save20");
      await page.click("#apply-code");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$7.20");
      await page.fill("#discount-code", "");
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
      assert.deepEqual(await shown(), { price: "$9.00", status: "" });
      await page.click("#close-checkout");
      await page.click("#checkout-open");
      await page.waitForFunction(() => document.getElementById("checkout-dialog").open);
      await page.waitForFunction(() => document.getElementById("checkout-price").textContent === "$9.00");
      assert.deepEqual(await shown(), { price: "$9.00", status: "" });
      await page.click("#confirm-checkout");
      await page.waitForFunction(() => window.__test.checkoutOpened.length === 1);
      const made = await journal("/api/checkout/session");
      assert.equal(made.length, 1);
      assert.equal(made[0].json.promoCode || "", "");
    });
  });

  test("a double click on confirm makes one call; a free code completes the export", async () => {
    await withPage(APP, async (page, view) => {
      await toMasterResults(page);
      await page.click("#checkout-open");
      await page.click(".checkout-dialog summary");
      await page.fill("#discount-code", "FREEMASTER");
      await page.click("#apply-code");
      await page.waitForFunction(() => document.getElementById("confirm-checkout").textContent === "Continue, free");
      assert.equal(await page.textContent("#checkout-price"), "$0.00");
      assert.equal(await page.textContent("#discount-status"), "Free code applied · $0.00");
      await page.dblclick("#confirm-checkout");
      await page.waitForFunction(() => window.__test.journey.getState().testPaid === true);
      assert.equal(await page.evaluate(() => window.__test.calls.checkout), 1);
      assert.equal((await journal("/api/discount/redeem")).length, 1);
      assert.equal(await page.evaluate(() => window.QuorvaneSession.receipt.free), true);
    });
  });

  test("a receipt that arrives after a new file was loaded is dropped", async () => {
    await withPage(APP, async (page, view) => {
      await toMasterResults(page);
      await page.click("#checkout-open");
      await page.click("#confirm-checkout");
      await page.waitForFunction(() => window.__test.checkoutOpened.length === 1);
      const sessionId = await page.evaluate(() => window.__test.checkoutOpened[0]);
      // The page keeps checking while the new file loads; the answer must not mark it paid.
      await page.evaluate(() => { window.__late = window.__test.load(window.__test.wav(6, "next.wav")); });
      await standin.request("POST", `/checkout/${sessionId}/pay`, "email=a%40b.c");
      await page.evaluate(() => window.__late);
      await new Promise((r) => setTimeout(r, 800));
      const state = await page.evaluate(() => ({ receipt: window.QuorvaneSession.receipt, paid: window.__test.journey.getState().testPaid,
        step: document.body.getAttribute("data-step") }));
      assert.deepEqual(state, { receipt: null, paid: false, step: "upload" });
    });
  });
});

describe("markup in names and service texts renders as text", () => {
  const HOSTILE = "<img src=x onerror=\"window.__pwned=1\" data-pwned>&\"'";

  test("a file name with markup, through both journeys", async () => {
    for (const target of [PLUGIN, APP]) {
      await withPage(target, async (page) => {
        const name = `${HOSTILE}.wav`;
        await load(page, 5, name);
        await page.click("#continue-flow");
        if (target === APP) {
          await waitStep(page, "settings");
          assert.equal(await page.textContent("#settings-file-name"), name);
          await page.click("#start-mastering");
        }
        await waitStep(page, "results");
        if (target === APP) {
          await page.click("#checkout-open");
          assert.equal(await page.textContent("#checkout-track"), name);
          assert.equal(await page.textContent(".rd-fact strong"), HOSTILE);
        } else {
          assert.equal(await page.textContent(".rv-track"), `${name} · 0:05`);
        }
        assert.equal(await page.evaluate(() => [window.__pwned, document.querySelectorAll("[data-pwned]").length]).then(JSON.stringify), "[null,0]");
      });
    }
  });

  test("service texts and saved results with markup, in every view", async () => {
    await withPage(PLUGIN, async (page) => {
      const found = await page.evaluate((evil) => {
        const master = {
          id: evil, name: evil + ".wav", settings: { style: evil, target: evil, width: evil, low: 50, clarity: "x\" style=\"color:red" },
          masterName: evil, tags: [evil], loudnessNotes: [evil],
          preview: { sourceStart: 0, duration: 10, method: evil },
          comparison: [{ label: evil, family: evil, before: evil, beforeDetail: evil, after: evil, afterDetail: evil, pos: { before: evil, after: 0.5 } }]
        };
        const analysis = {
          name: evil,
          analysis: {
            readiness: evil, summary: evil, recommendation: evil, focus: evil, highlights: [evil],
            metrics: [{ label: evil, value: evil, description: evil, detail: evil, explanation: evil }, { label: "Loudness", value: evil, detail: evil }],
            insights: [{ title: evil, subtitle: evil, text: evil, metric: evil, severity: evil, gain: evil },
              { title: evil, subtitle: evil, text: evil, metric: "Stereo", severity: evil, gain: 5 }],
            tips: { title: evil, items: [evil] },
            profile: { loudness: evil }
          }
        };
        const stage = document.createElement("div");
        document.body.appendChild(stage);
        stage.innerHTML = window.QuorvaneReadyViews.master(master, false) +
          window.QuorvaneReportViews.orbit({ result: analysis, duration: evil, notes: window.QuorvaneReportViews.notes, views: {} }) +
          window.QuorvaneProcessViews.meters.markup({ kind: evil, steps: [evil], details: [evil], hint: evil });
        const text = stage.textContent;
        const styled = [...stage.querySelectorAll("[style]")].map((el) => el.getAttribute("style"));
        return {
          injected: stage.querySelectorAll("[data-pwned], img:not([src='/assets/logo.svg'])").length,
          pwned: window.__pwned || null,
          literal: text.split(evil).length - 1,
          badStyle: styled.filter((s) => /NaN|Infinity|undefined|color:red/.test(s)),
          families: [...stage.querySelectorAll("[data-family]")].map((el) => el.getAttribute("data-family")).filter((f) => !["level", "space", "tone", "drive"].includes(f)),
          severities: [...stage.querySelectorAll("[data-severity]")].map((el) => el.getAttribute("data-severity")).filter((s) => !["main", "high", "medium", "low"].includes(s))
        };
      }, HOSTILE);
      assert.equal(found.injected, 0);
      assert.equal(found.pwned, null);
      assert.ok(found.literal >= 20, `the hostile text shows literally ${found.literal} times`);
      assert.deepEqual(found.badStyle, []);
      assert.deepEqual(found.families, []);
      assert.deepEqual(found.severities, []);
    });
  });


  test("a service error with markup reaches the error line as text and the run returns a step", async () => {
    await withPage(APP, async (page, view) => {
      await fault({ path: "/master", method: "POST", kind: "error", status: 422, error: HOSTILE });
      await load(page);
      await page.click("#continue-flow");
      await page.click("#start-mastering");
      await page.waitForFunction(() => window.__test.reports.length === 1);
      assert.equal(await step(page), "settings");
      assert.equal(await page.textContent("#studio-error"), HOSTILE);
      assert.equal(await page.evaluate(() => document.querySelectorAll("[data-pwned]").length), 0);
    });
  });
});
