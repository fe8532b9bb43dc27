// What a window shows of one journey step, and both deliverables' steps staged as a person reaches
// them, for the fit table and for screenshots.
//
//   for await (const step of pluginSteps(browser, { profile, viewport })) {
//     const faults = await inspectWindow(step.page, step.primary);   // [] when the step fits
//   }
//
// A step fits its window when the document does not scroll, no text box clips or spills its text
// or breaks a word across lines, no two visible controls overlap, the report's cards of one row
// share one height, and the step's primary actions (a selector or a list: the result's Export or
// Download with Play and the A/B) lie inside the window with nothing drawn over them.
"use strict";

const { openPlugin } = require("../plugin/plugin-page");
const { openJourneyPage } = require("./journey-page");
const { fakeJuce } = require("./fake-juce");
const { paceFrames } = require("./frame-pace");

// Quorvane Master's default window, its smallest, its window on a 1366x768 screen, and its smallest
// on an 840x740 screen (the screen's work area inside the window manager's frame).
const MASTER_SIZES = [{ width: 1440, height: 900 }, { width: 1240, height: 760 }, { width: 1240, height: 716 }, { width: 798, height: 663 }];
const PLUGIN_SIZES = [{ width: 860, height: 760 }, { width: 780, height: 700 }, { width: 1440, height: 900 }];

// Elements whose text is a name the user chose: cut with an ellipsis (the whole name in a tooltip).
const NAME_BOXES = ["#qx-file", "#qm-saved-name", "#track-name", ".upload-track-name", "#original-name", ".settings-file strong"];

// The disc and the waveforms draw at four frames a second: the fit looks at layout, which frames
// do not change, and a page drawing at the display's rate keeps a core busy for the whole walk.
const FRAMES_PER_SECOND = 4;
const pace = (framesPerSecond) => (framesPerSecond > 0 ? paceFrames(framesPerSecond) : "");

// Runs in the page. Returns the faults as sentences.
function inspect({ primary, nameBoxes }) {
  const W = window.innerWidth;
  const H = window.innerHeight;
  const doc = document.documentElement;
  const faults = [];
  const describe = (el) => {
    const id = el.id ? "#" + el.id : "";
    const cls = typeof el.className === "string" && el.className.trim() ? "." + el.className.trim().split(/\s+/).slice(0, 2).join(".") : "";
    const words = (el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
    return el.tagName.toLowerCase() + id + cls + (words ? ` "${words}"` : "");
  };
  const shown = (el) => {
    const box = el.getBoundingClientRect();
    if (!el.getClientRects().length || box.width <= 1 || box.height <= 1 || el.closest("[inert]")) return false;
    if (getComputedStyle(el).visibility === "hidden") return false;
    for (let e = el; e; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 0.05) return false;
    return true;
  };

  const scrollY = Math.max(doc.scrollHeight, document.body.scrollHeight) - H;
  const scrollX = Math.max(doc.scrollWidth, document.body.scrollWidth) - W;
  if (scrollY > 0) faults.push(`the document scrolls ${scrollY}px down`);
  if (scrollX > 0) faults.push(`the document scrolls ${scrollX}px sideways`);

  // The text of a box: its own text and that of inline elements inside it. Its lines must lie
  // inside the box's padding box and inside every ancestor that clips (a line box may stand out
  // vertically by a fifth of the type size: tall digits in tight lines draw within it).
  const inlineText = (el) => {
    const rects = [];
    const walk = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === 3 && child.textContent.trim()) {
          const range = document.createRange();
          range.selectNodeContents(child);
          rects.push(...Array.from(range.getClientRects()).filter((r) => r.width > 0));
        } else if (child.nodeType === 1 && getComputedStyle(child).display === "inline" && !child.matches("svg")) {
          walk(child);
        }
      }
    };
    walk(el);
    return rects;
  };
  const all = Array.from(document.body.querySelectorAll("*")).filter((el) => !el.closest("svg, canvas, script, style, template"));
  for (const el of all) {
    const style = getComputedStyle(el);
    if (style.display === "inline" || style.display === "contents" || !shown(el)) continue;
    const rects = inlineText(el);
    if (!rects.length) continue;
    if (nameBoxes.some((selector) => el.matches(selector)) && style.textOverflow === "ellipsis") continue;
    const box = el.getBoundingClientRect();
    const slack = Math.max(1, parseFloat(style.fontSize) * 0.2);
    const text = rects.reduce((u, r) => ({ left: Math.min(u.left, r.left), right: Math.max(u.right, r.right),
      top: Math.min(u.top, r.top), bottom: Math.max(u.bottom, r.bottom) }), { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity });
    const inner = { left: box.left + el.clientLeft, top: box.top + el.clientTop };
    inner.right = inner.left + el.clientWidth;
    inner.bottom = inner.top + el.clientHeight;
    const outside = (frame, vertical) => Math.max(frame.left - text.left, text.right - frame.right, 0) > 1
      || Math.max(frame.top - text.top, text.bottom - frame.bottom, 0) > vertical;
    if (outside(inner, slack)) {
      faults.push(`${describe(el)} does not hold its text (text ${Math.round(text.right - text.left)}x${Math.round(text.bottom - text.top)}px, box ${el.clientWidth}x${el.clientHeight}px)`);
      continue;
    }
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const r = a.getBoundingClientRect();
      const frame = { left: r.left + a.clientLeft, top: r.top + a.clientTop };
      frame.right = frame.left + a.clientWidth;
      frame.bottom = frame.top + a.clientHeight;
      const apart = text.right <= frame.left || text.left >= frame.right || text.bottom <= frame.top || text.top >= frame.bottom;
      if (apart) break;
      if (outside(frame, slack)) {
        faults.push(`${describe(a)} clips the text of ${describe(el)}`);
        break;
      }
    }
  }

  // A word laid out on more than one line was broken inside it.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const broken = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const host = node.parentElement;
    if (!host || host.closest("svg, canvas, script, style, template") || !node.textContent.trim() || !shown(host)) continue;
    const text = node.textContent;
    const word = /[^\s\-‐–—/·]{2,}/g;
    for (let m = word.exec(text); m; m = word.exec(text)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const tops = new Set(Array.from(range.getClientRects()).filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (tops.size > 1 && !broken.has(host)) {
        broken.add(host);
        faults.push(`${describe(host)} breaks the word "${m[0]}" across lines`);
      }
    }
  }

  const controls = Array.from(document.querySelectorAll('button, a[href], input:not([type="hidden"]), select, textarea, label.file-label, [role="button"]'))
    .filter((el) => shown(el) && !el.closest("dialog:not([open])"));
  const boxes = controls.map((el) => ({ el, r: el.getBoundingClientRect() })).filter((b) => b.r.width > 0 && b.r.height > 0);
  for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1) faults.push(`${describe(a.el)} and ${describe(b.el)} overlap (${Math.round(w)}x${Math.round(h)}px)`);
    }
  }

  // The report's metric cards: one row, one height.
  const rows = new Map();
  for (const card of document.querySelectorAll(".rv-tiles > .rv-tile")) {
    if (!shown(card)) continue;
    const r = card.getBoundingClientRect();
    const top = Math.round(r.top);
    if (!rows.has(top)) rows.set(top, []);
    rows.get(top).push({ card, height: r.height });
  }
  for (const row of rows.values()) {
    const low = Math.min(...row.map((c) => c.height));
    const high = row.find((c) => c.height - low > 1);
    if (high) faults.push(`${describe(high.card)} is ${Math.round(high.height - low)}px taller than another card of its row`);
  }

  const toast = document.getElementById("toast");
  const line = document.getElementById("studio-error");
  if (toast && line && toast.textContent && shown(toast) && shown(line) && toast.textContent === line.textContent) {
    faults.push(`"${toast.textContent}" is shown twice, in the error line and in the toast`);
  }

  for (const selector of [].concat(primary || [])) {
    const el = document.querySelector(selector);
    if (!el || !shown(el)) faults.push(`the primary action ${selector} is not shown`);
    else {
      const r = el.getBoundingClientRect();
      if (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5) {
        faults.push(`the primary action ${describe(el)} lies outside the window (${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)} in ${W}x${H})`);
      } else {
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !(el === hit || el.contains(hit))) faults.push(`the primary action ${describe(el)} is covered by ${hit ? describe(hit) : "nothing"}`);
      }
    }
  }
  return faults;
}

// Waits until the step's entrance animations and its transitions of size have ended (progress
// bars and glows move on for ever while a step runs), then runs the layer's fit once more on the
// settled page and reports what the window shows.
async function inspectWindow(page, primary) {
  await page.waitForFunction(() => document.getAnimations().every((a) => {
    if (a.playState !== "running") return true;
    if (typeof CSSTransition !== "undefined" && a instanceof CSSTransition) {
      return !/^(grid-template-rows|height|max-height|width|margin|padding)/.test(a.transitionProperty) || /fill|bar|rail/.test(a.effect.target.getAttribute("class") || "");
    }
    const timing = a.effect && a.effect.getComputedTiming ? a.effect.getComputedTiming() : {};
    return timing.iterations === Infinity || timing.endTime === Infinity;
  }), null, { polling: 100 });
  await page.evaluate(() => {
    if (window.QuorvanePluginUI) window.QuorvanePluginUI.fit();
    if (window.QuorvaneMasterApp) window.QuorvaneMasterApp.fit();
  });
  return page.evaluate(inspect, { primary, nameBoxes: NAME_BOXES });
}

// ---- Quorvane Analysis ------------------------------------------------------------------------

// The service's answers (its wire contract) whose reports the fit covers: a typical one, and the
// same mix heard as calm, whose Energy card carries the longest verdict and detail of any card,
// "Atmospheric" beside "Medium energy".
const TYPICAL = { lufs: -9.5, dynamicRange: 5.2, stereoWidth: 0.31, bassWeight: 0.55, brightness: 0.12, energy: "high",
  mixQuality: 72, score: 72 };
const ANSWERS = [
  { name: "results", answer: TYPICAL },
  { name: "results, calm energy", answer: { ...TYPICAL, energy: "low" } }
];

// Runs in the page: a mix handed to the site as a chosen file is.
async function handOverMix() {
  const bytes = await (await fetch("/import/fixture")).arrayBuffer();
  window.QuorvanePlugin.handToSite(new File([bytes], "Friday night mix (final v3).wav", { type: "audio/wav" }));
}

// The plug-in's window from an empty capture panel through a loaded mix and the analysis to its
// report. Yields { name, primary, page } at each step. framesPerSecond 0 and minimumSeconds null
// leave the page's own frame rate and least showing time (the benchmark's reference).
async function* pluginSteps(browser, { profile, viewport, framesPerSecond = FRAMES_PER_SECOND, minimumSeconds = 0.3 }) {
  // The plug-in's web view uploads by fetch, which its bridge reroutes to native; Chromium's
  // profile would take the XMLHttpRequest road, which only the page's web version uses.
  // The processing view's least showing time is short, as in the Master walk: the test holds the
  // upload while it looks at the processing step.
  const init = [profile.name === "webkit" ? "" : "delete window.XMLHttpRequest;", pace(framesPerSecond),
    minimumSeconds === null ? "" : `window.QuorvaneConfig = { minimumSeconds: { analyze: ${minimumSeconds}, master: ${minimumSeconds} } };`]
    .join("\n");
  const opened = await openPlugin(browser, {}, { viewport, profile, init });
  const { page } = opened;
  try {
    await page.waitForFunction(() => window.QuorvanePluginUI && window.QuorvanePluginUI.state() === "ready");
    yield { name: "capture panel", primary: "#qx-analyze", page };

    await page.evaluate(async () => {
      window.__answers.quorvane_upload = { status: 0, body: "", error: "Could not reach the analysis service.",
        uploadSeconds: 0, totalSeconds: 0, bytes: 0 };
    });
    await page.evaluate(handOverMix);
    await page.waitForFunction(() => !document.getElementById("qx-analyze2").disabled
      && window.QuorvanePluginUI.state() === "captured", null, { timeout: 120000 });
    yield { name: "capture panel, mix loaded", primary: "#qx-analyze2", page };

    await page.click("#qx-analyze2");
    await page.waitForFunction(() => document.getElementById("toast").textContent !== ""
      && window.QuorvanePluginUI.state() === "captured" && !document.getElementById("qx-analyze2").disabled, null, { timeout: 120000 });
    yield { name: "capture panel, analysis failed", primary: "#qx-analyze2", page };

    await page.evaluate(() => { window.__answers.quorvane_upload = undefined; });
    await page.click("#qx-analyze2");
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "processing"
      && window.__calls.some((c) => c.name === "quorvane_upload"), null, { timeout: 120000 });
    yield { name: "processing", primary: null, page };

    for (const [index, { name, answer }] of ANSWERS.entries()) {
      if (index > 0) {
        // "Analyze another mix", and the same mix handed over and analysed again, to another answer.
        await page.click("#qx-again");
        await page.waitForFunction(() => window.QuorvanePluginUI.state() === "ready");
        await page.evaluate(handOverMix);
        await page.waitForFunction(() => window.QuorvanePluginUI.state() === "captured"
          && !document.getElementById("qx-analyze2").disabled, null, { timeout: 120000 });
        await page.click("#qx-analyze2");
        await page.waitForFunction(() => document.body.getAttribute("data-step") === "processing", null, { timeout: 120000 });
      }
      await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "quorvane_upload").length >= n, index + 2,
        { timeout: 120000 });
      await page.evaluate((body) => window.__answerHeld("quorvane_upload",
        { status: 200, body, error: "", uploadSeconds: 0.1, totalSeconds: 0.2, bytes: 10 }), JSON.stringify(answer));
      await page.waitForFunction(() => document.body.getAttribute("data-step") === "results"
        && document.querySelector('#master-same-track[data-qx="master-now"]'), null, { timeout: 120000 });
      yield { name, primary: "#master-same-track", page };
    }
  } finally {
    await opened.close();
  }
}

// ---- Quorvane Master --------------------------------------------------------------------------

// Lets the stand-in answer the request to `path` it holds, released once the journal says its hold
// has begun (a release sent before that would leave it held for the hold's whole length).
async function releaseHeld(standin, path, since) {
  const deadline = Date.now() + 120000;
  const entry = async () => {
    const { json } = await standin.request("GET", `/__test/journal?since=${since}`);
    return json.entries.find((e) => e.method === "POST" && e.path === path);
  };
  for (let found = await entry(); !(found && (found.held || found.status !== null)); found = await entry()) {
    if (Date.now() > deadline) throw new Error(found ? `the stand-in did not hold ${path}` : `${path} never reached the stand-in`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await standin.request("POST", "/__test/release");
  for (let found = await entry(); found.status === null; found = await entry()) {
    if (Date.now() > deadline) throw new Error(`the stand-in did not answer ${path}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The player beside each result: Play and the A/B.
const PLAYER = ["#audio-play", "#compare-original", "#compare-master"];

// The application's window (its page layer over a fake native side, the journey's service through
// the stand-in) from a loaded track through settings, mastering and the result to a paid and a
// saved master. Yields { name, primary, page } at each step, with report: true at the result's
// steps. framesPerSecond 0 leaves the page's own frame rate.
async function* masterSteps(browser, standin, { profile, viewport, framesPerSecond = FRAMES_PER_SECOND }) {
  await standin.request("DELETE", "/__test/fault");
  const view = await openJourneyPage(browser, standin, { deliverable: "app", profile, viewport, minimumSeconds: 0.3,
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      await context.addInitScript(pace(framesPerSecond));
    } });
  const { page } = view;
  try {
    await page.waitForFunction(() => window.QuorvaneMasterApp && window.MasterNative);
    await page.evaluate(async () => {
      await window.MasterNative.ready;
      window.__snapshot = (s) => new Promise((resolve) => {
        window.MasterNative.on("masterState", function seen() { setTimeout(resolve, 0); });
        window.__fake.emit("masterState", Object.assign({ error: "", notice: "", progress: 0, settings: {}, payment: {}, delivery: {} }, s));
      });
    });
    await page.evaluate(() => window.__test.load(window.__test.wav(12, "Friday night mix (final v3).wav")));
    await page.evaluate(() => window.__snapshot({ state: "loaded" }));
    await page.waitForFunction(() => { const b = document.getElementById("continue-flow"); return b && !b.hidden && !b.disabled; });
    yield { name: "upload", primary: "#continue-flow", page };

    await page.click("#continue-flow");
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "settings");
    yield { name: "settings", primary: "#start-mastering", page };

    await standin.request("POST", "/__test/fault", { path: "/master", method: "POST", times: 1, kind: "hold", ms: 600000 });
    const since = (await standin.request("GET", "/__test/journal")).json.next;
    await page.click("#start-mastering");
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "processing");
    await page.evaluate(() => window.__snapshot({ state: "mastering" }));
    yield { name: "processing", primary: null, page };

    await releaseHeld(standin, "/master", since);
    await page.waitForFunction(() => document.body.getAttribute("data-step") === "results", null, { timeout: 120000 });
    await page.evaluate(() => window.__snapshot({ state: "ready" }));
    yield { name: "results", report: true, primary: ["#checkout-open", ...PLAYER], page };

    await page.click("#checkout-open");
    await page.click("#confirm-checkout");
    await page.waitForFunction(() => window.__test.checkoutOpened.length === 1);
    const sessionId = await page.evaluate(() => window.__test.checkoutOpened[0]);
    await standin.request("POST", `/checkout/${sessionId}/pay`, "email=listener%40example.com");
    await page.waitForFunction(() => window.__test.journey.getState().testPaid === true);
    await page.evaluate(() => window.__snapshot({ state: "paid" }));
    await page.waitForFunction(() => document.getElementById("qm-download") && !document.getElementById("checkout-dialog").open);
    yield { name: "paid", report: true, primary: ["#qm-download", ...PLAYER], page };

    await page.evaluate(() => window.__snapshot({ state: "delivered",
      delivery: { savedName: "Friday night mix (final v3) (Quorvane Master).wav" } }));
    await page.waitForFunction(() => { const b = document.getElementById("qm-saved"); return b && !b.hidden; });
    yield { name: "saved", report: true, primary: ["#qm-download", ...PLAYER], page };
  } finally {
    await view.close();
  }
}

module.exports = { MASTER_SIZES, PLUGIN_SIZES, inspectWindow, pluginSteps, masterSteps };
