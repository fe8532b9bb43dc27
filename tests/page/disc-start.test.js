// The disc as each deliverable's real page starts, in headless Chromium as Chromium and as the
// WebKit view, with the fake native sides: reduced motion that is on before the page loads draws
// no disc frames and animates nothing, and the disc's first painted picture is in its place (the
// layer's layout) with a bitmap of its box, so it shows round.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, openPage, PROFILES } = require("./support/browser");
const { fakeJuce } = require("./support/fake-juce");
const { openPlugin } = require("./plugin/plugin-page");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Counts the frames of the disc engine's own loop (the page's still pictures are not frames).
const COUNT_FRAMES = `(() => {
  let engine = null;
  window.__discFrames = 0;
  Object.defineProperty(window, "QuorvaneEngine", {
    configurable: true,
    get: () => engine,
    set: (value) => {
      engine = value;
      const frame = value.prototype.frame;
      value.prototype.frame = function (...args) {
        window.__discFrames += 1;
        return frame.apply(this, args);
      };
    }
  });
})();`;

// Samples the disc canvas right before each paint that follows a change of its box (and the first
// paint after the engine took the canvas): a resize observer made after the engine's own runs last
// in its frame. A sample holds the box (CSS pixels), the bitmap's size and, across the bitmap's
// middle row and column, the extent of the disc's opaque body.
const SAMPLE_DISC = `(() => {
  const samples = window.__discSamples = [];
  const observe = ResizeObserver.prototype.observe;
  let watching = false;
  // The longest unbroken run of opaque pixels: the body's; a lone pixel of the thin rings around
  // it, where strokes added together saturate, is not part of it.
  const opaqueRun = (data) => {
    let longest = 0, run = 0;
    for (let i = 0; i < data.length / 4; i++) {
      run = data[4 * i + 3] >= 250 ? run + 1 : 0;
      longest = Math.max(longest, run);
    }
    return longest;
  };
  const sample = (canvas) => {
    const box = canvas.getBoundingClientRect();
    const ctx = canvas.getContext("2d");
    const row = ctx.getImageData(0, canvas.height >> 1, canvas.width, 1).data;
    const column = ctx.getImageData(canvas.width >> 1, 0, 1, canvas.height).data;
    return { x: box.x, y: box.y + window.scrollY, width: box.width, height: box.height,
      bitmapWidth: canvas.width, bitmapHeight: canvas.height, across: opaqueRun(row), down: opaqueRun(column) };
  };
  ResizeObserver.prototype.observe = function (target, ...rest) {
    observe.call(this, target, ...rest);
    if (watching || !target || target.id !== "engine") return;
    watching = true;
    new ResizeObserver(() => samples.push(sample(target))).observe(target);
  };
})();`;

// Resolves after the page has run this many animation frames.
const frames = (page, count) => page.evaluate((n) => new Promise((resolve) => {
  let seen = 0;
  const next = () => (++seen >= n ? resolve() : requestAnimationFrame(next));
  requestAnimationFrame(next);
}), count);

async function openApp(profile, options) {
  const view = await openPage(browser, {
    deliverable: "app",
    profile,
    ...options,
    setup: async (server, context) => {
      await context.addInitScript(fakeJuce);
      for (const script of options.init || []) await context.addInitScript(script);
    }
  });
  await view.page.waitForFunction(() => document.body.getAttribute("data-ready") === "true");
  return view;
}

async function openAnalysis(profile, options) {
  const view = await openPlugin(browser, {}, { profile, reducedMotion: options.reducedMotion, init: (options.init || []).join("\n") });
  await view.page.waitForFunction(() => document.body.getAttribute("data-ready") === "true");
  return view;
}

describe("reduced motion on before the page loads", () => {
  for (const [deliverable, open] of [["app", openApp], ["plugin", openAnalysis]]) {
    for (const profile of PROFILES) {
      test(`no disc frames and nothing animating (${deliverable}, ${profile.name})`, async () => {
        const view = await open(profile, { reducedMotion: "reduce", init: [COUNT_FRAMES] });
        try {
          // Long enough for the frame loop to have started and the art to have been baked.
          await frames(view.page, 90);
          const seen = await view.page.evaluate(() => ({
            reduced: window.matchMedia("(prefers-reduced-motion: reduce)").matches,
            discFrames: window.__discFrames,
            running: document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName || String(a.id))
          }));
          assert.deepEqual(seen, { reduced: true, discFrames: 0, running: [] });
        } finally {
          await view.close();
        }
      });
    }
  }
});

describe("the disc's picture in its box", () => {
  const sizes = [[{ width: 1440, height: 900 }, { width: 860, height: 760 }], [{ width: 860, height: 760 }, { width: 1440, height: 900 }]];
  const boxOf = (page) => page.evaluate(() => {
    const box = document.getElementById("engine").getBoundingClientRect();
    return { x: box.x, y: box.y + window.scrollY, width: box.width, height: box.height };
  });
  const place = (b) => [b.x, b.y, b.width, b.height].map(Math.round);
  for (const profile of PROFILES) {
    for (const [start, then] of sizes) {
      const name = (v) => `${v.width}x${v.height}`;
      test(`first painted in its place, and round in every box it takes (app, ${name(start)} then ${name(then)}, ${profile.name})`, async () => {
        const view = await openApp(profile, { viewport: start, init: [SAMPLE_DISC] });
        try {
          await frames(view.page, 60);
          const settled = await boxOf(view.page);
          await view.page.setViewportSize(then);
          await frames(view.page, 30);
          const resized = await boxOf(view.page);
          const samples = await view.page.evaluate(() => window.__discSamples);
          const first = samples[0];
          assert.ok(first && first.across > 0 && first.down > 0, "the first painted picture shows the disc");
          assert.deepEqual(place(first), place(settled), "the first picture is where the disc stays");
          assert.deepEqual(place(samples[samples.length - 1]), place(resized), "the window's new size was painted");
          for (const s of samples) {
            const shown = (s.across * s.width / s.bitmapWidth) / (s.down * s.height / s.bitmapHeight);
            assert.ok(Math.abs(s.bitmapWidth / s.bitmapHeight - s.width / s.height) < 0.01,
              `bitmap ${s.bitmapWidth}x${s.bitmapHeight} painted in a box of ${s.width}x${s.height}`);
            assert.ok(Math.abs(shown - 1) < 0.03, `the disc shows ${shown.toFixed(3)} times as wide as high`);
          }
          assert.deepEqual(view.problems, []);
        } finally {
          await view.close();
        }
      });
    }
  }
});

// The engine's constructor (inside the page's script) leaves the first picture to pieces of their
// own, so the script's task does not hold all of it; the picture is drawn by the page's first
// animation frame at the latest, before that frame is painted. Noted: the disc's centre pixel as
// the constructor returns, and in an animation frame asked for right after it (which runs after
// the engine's own).
const WATCH_FIRST_PICTURE = `(() => {
  let engine = null;
  const centre = (canvas) => canvas.getContext("2d").getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data[3];
  Object.defineProperty(window, "QuorvaneEngine", {
    configurable: true,
    get: () => engine,
    set: (value) => {
      engine = class extends value {
        constructor(canvas, ...rest) {
          super(canvas, ...rest);
          window.__firstPicture = { inConstructor: centre(canvas), firstFrame: null };
          requestAnimationFrame(() => { window.__firstPicture.firstFrame = centre(canvas); });
        }
      };
    }
  });
})();`;

describe("the first picture at start", () => {
  for (const [deliverable, open] of [["app", openApp], ["plugin", openAnalysis]]) {
    test(`drawn after the page's script, by its first frame (${deliverable})`, async () => {
      const view = await open(PROFILES[0], { init: [WATCH_FIRST_PICTURE] });
      try {
        await view.page.waitForFunction(() => window.__firstPicture && window.__firstPicture.firstFrame !== null);
        const seen = await view.page.evaluate(() => window.__firstPicture);
        assert.equal(seen.inConstructor, 0, "the constructor drew the picture inside the page's script");
        assert.equal(seen.firstFrame, 255, "the first frame shows the disc's opaque centre");
      } finally {
        await view.close();
      }
    });
  }
});
