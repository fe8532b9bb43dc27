// The disc engine in headless Chromium, driven directly (no page controller): modes and one-shot
// effects, the frame loop under a hand-driven animation-frame clock, sizing, pixel properties of
// the rendered disc, the band glow's clip, the WebGL helpers' failure table ending in the 2-D
// drawing, and the structural rule that steady frames make no canvases and read no pixels.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, PROFILES, WEBKIT_USER_AGENT, GPU_RENDERER } = require("../support/browser");
const { openVisualPage } = require("./support/visual-page");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Animation frames run only when the test says so: window.__frames(timestamps).
const MANUAL_FRAMES = `(() => {
  let queue = [];
  let id = 0;
  window.requestAnimationFrame = (fn) => { id += 1; queue.push({ id, fn }); return id; };
  window.cancelAnimationFrame = (which) => { queue = queue.filter((entry) => entry.id !== which); };
  window.__frames = (stamps) => {
    for (const now of stamps) {
      const due = queue;
      queue = [];
      due.forEach((entry) => entry.fn(now));
    }
  };
})();`;

// Counts canvases made and pixels read, anywhere on the page.
const SPIES = `(() => {
  window.__counts = { canvases: 0, reads: 0 };
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    if (String(name).toLowerCase() === "canvas") window.__counts.canvases += 1;
    return create.call(this, name, ...rest);
  };
  const read = CanvasRenderingContext2D.prototype.getImageData;
  CanvasRenderingContext2D.prototype.getImageData = function (...args) {
    window.__counts.reads += 1;
    return read.apply(this, args);
  };
  if (typeof WebGLRenderingContext !== "undefined") {
    const pixels = WebGLRenderingContext.prototype.readPixels;
    WebGLRenderingContext.prototype.readPixels = function (...args) {
      window.__counts.reads += 1;
      return pixels.apply(this, args);
    };
  }
})();`;

// The WebKit view's paths where WebGL runs on a graphics processor.
const WEBKIT_WITH_GL = { name: "webkit-gl", userAgent: WEBKIT_USER_AGENT, initScript: GPU_RENDERER };

async function withPage(options, body) {
  const view = await openVisualPage(browser, options);
  try {
    await body(view.page, view);
  } finally {
    await view.close();
  }
}

describe("modes, effects and the frame loop", () => {
  test("mode changes while stopped and while running", async () => {
    await withPage({ init: MANUAL_FRAMES }, async (page, view) => {
      const r = await page.evaluate(() => {
        const out = {};
        const e = new QuorvaneEngine(document.getElementById("engine"), { autoplay: false, transitionVariant: "portal", maxFPS: 60 });
        e.setMode("master");
        out.stopped = { energy: e.energy, transition: e.transition, reveal: e.playbackReveal };
        try { e.setMode("loud"); } catch (error) { out.unknown = [error.name, error.message, e.mode]; }
        e.setMode("idle", true);
        e.play();
        window.__frames([1000]);
        e.setMode("master");
        window.__frames([1016.7, 1033.4, 1050.1]);
        const running = e.playbackReveal && e.playbackReveal.elapsed;
        e.setMode("master");
        out.masterAgain = e.playbackReveal && e.playbackReveal.elapsed === running;
        window.__frames([1066.8]);
        const strength = e.playbackRevealStrength();
        e.setMode("original");
        out.release = { releasing: e.playbackReveal.releasing, from: e.playbackReveal.from, strength, variantElapsed: e.playbackReveal.variantElapsed };
        const before = e.playbackReveal;
        e.activatePlayback();
        out.activateInOriginal = e.playbackReveal === before;
        e.setMode("active");
        window.__frames([1083.5, 1100.2]);
        const firstIgnition = e.ignition.elapsed;
        e.setMode("active");
        out.activeTwice = { before: firstIgnition, after: e.ignition.elapsed, reveal: e.masteringReveal.elapsed };
        // A transition into master at 10 % and 38 % of its 1.9 s, then exactly 1.
        e.setMode("idle", true);
        e.setMode("master");
        const shares = [];
        let now = 2000;
        window.__frames([now]);
        for (const target of [0.19, 0.722, 1.9]) {
          while (e.transition && e.transition.elapsed < target - 1e-9) {
            now += Math.min(100, (target - e.transition.elapsed) * 1000);
            window.__frames([now]);
          }
          shares.push(e.energy);
        }
        out.shares = shares;
        return out;
      });
      assert.deepEqual(r.stopped, { energy: 1, transition: null, reveal: null });
      assert.deepEqual(r.unknown, ["RangeError", "Unknown animation mode.", "master"]);
      assert.ok(r.masterAgain, "master to master keeps the running reveal");
      assert.equal(r.release.releasing, true);
      assert.ok(Math.abs(r.release.from - r.release.strength) < 1e-12 && r.release.from > 0);
      assert.ok(r.release.variantElapsed > 0);
      assert.ok(r.activateInOriginal, "activatePlayback in original changes nothing");
      assert.ok(r.activeTwice.before > 0 && r.activeTwice.after === 0 && r.activeTwice.reveal === 0, JSON.stringify(r.activeTwice));
      assert.ok(Math.abs(r.shares[0] - 0.035) < 0.004, `10 %: ${r.shares[0]}`);
      assert.ok(Math.abs(r.shares[1] - 0.94) < 0.004, `38 %: ${r.shares[1]}`);
      assert.equal(r.shares[2], 1);
      assert.deepEqual(view.problems, []);
    });
  });

  test("frame cap, hidden tab and stalls", async () => {
    await withPage({ init: MANUAL_FRAMES }, async (page) => {
      const r = await page.evaluate(() => {
        let renders = 0;
        const e = new QuorvaneEngine(document.getElementById("engine"), { autoplay: false, maxFPS: 60, onRender: () => { renders += 1; } });
        e.play();
        renders = 0;
        const stamps = [];
        for (let i = 0; i < 240; i++) stamps.push(5000 + i * (1000 / 120));
        window.__frames(stamps);
        const at120 = renders;
        const times = [];
        e.onVisibility();
        const before = e.time;
        window.__frames([70000]);
        times.push(e.time - before);
        window.__frames([130000]);
        times.push(e.time - before);
        e.pause();
        return { at120, times };
      });
      assert.equal(r.at120, 120, "every second display frame is drawn at 120 Hz");
      assert.equal(r.times[0], 0, "the first frame after showing advances by 0");
      assert.ok(Math.abs(r.times[1] - 0.1) < 1e-9, `a stall advances at most 0.1 s: ${r.times[1]}`);
    });
  });

  test("sizing: a hidden canvas keeps its size, a first size of 0 becomes 800, bursts resize once", async () => {
    await withPage({ init: MANUAL_FRAMES }, async (page) => {
      const r = await page.evaluate(() => {
        const canvas = document.getElementById("engine");
        const e = new QuorvaneEngine(canvas, { autoplay: false });
        const first = [e.width, e.height, canvas.width];
        canvas.style.width = "0px";
        e.resize();
        const hidden = [e.width, e.height];
        const other = document.createElement("canvas");
        other.style.cssText = "width:0;height:0";
        document.body.appendChild(other);
        const zero = new QuorvaneEngine(other, { autoplay: false });
        const zeroSize = [zero.width, zero.height, other.width];
        let builds = 0;
        const build = QuorvaneEngine.prototype.sizeSteps;
        QuorvaneEngine.prototype.sizeSteps = function (...args) { builds += 1; return build.apply(this, args); };
        canvas.style.width = "600px";
        for (let i = 0; i < 8; i++) e.scheduleResize();
        window.__frames([100, 116]);
        QuorvaneEngine.prototype.sizeSteps = build;
        return { first, hidden, zeroSize, builds, after: [e.width, canvas.width] };
      });
      assert.deepEqual(r.first, [720, 720, 720]);
      assert.deepEqual(r.hidden, [720, 720]);
      assert.deepEqual(r.zeroSize, [800, 800, 800]);
      assert.equal(r.builds, 1, "eight size notices in one frame rebuild once");
      assert.deepEqual(r.after, [600, 600]);
    });
  });

  for (const profile of PROFILES) {
    test(`drawn at once: body and logo in the first picture by the first frame, the rest baked after the first paint, then the same picture (${profile.name})`, async () => {
      await withPage({ profile, init: MANUAL_FRAMES }, async (page, view) => {
        const r = await page.evaluate(async () => {
          const make = () => {
            const canvas = document.createElement("canvas");
            canvas.style.cssText = "width:360px;height:360px";
            document.body.appendChild(canvas);
            return canvas;
          };
          // The pixel at scene point (x, y): 900 units on the 360-pixel side, origin at the centre.
          const at = (canvas, x, y) => {
            const k = canvas.width / 900;
            return Array.from(canvas.getContext("2d").getImageData(Math.round(canvas.width / 2 + x * k), Math.round(canvas.height / 2 + y * k), 1, 1).data);
          };
          const firstPicture = (canvas) => {
            const body = [[0, 170], [160, -60], [-120, -140], [-60, 40]].map(([x, y]) => at(canvas, x, y));
            let logo = 0;
            for (let x = -80; x <= 80; x += 4) for (let y = -40; y <= 40; y += 4) logo = Math.max(logo, ...at(canvas, x, y).slice(0, 3));
            return { bodyOpaque: body.every((p) => p[3] >= 250), bodyDark: body.every((p) => Math.max(p[0], p[1], p[2]) < 90), logoLit: logo > 200 };
          };
          const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
          const deferredCanvas = make();
          let renders = 0;
          const deferred = new QuorvaneEngine(deferredCanvas, { autoplay: false, bakeAfterFirstPaint: true, onRender: () => { renders += 1; } });
          const constructed = { renders, opaque: at(deferredCanvas, 0, 170)[3] };
          const dropped = new QuorvaneEngine(make(), { autoplay: false, bakeAfterFirstPaint: true });
          dropped.destroy();
          window.__frames([8]); // the first frame comes before the pieces' tasks
          const first = Object.assign(firstPicture(deferredCanvas), { prepared: deferred.prepared, renders });
          deferred.setMode("active", true);
          deferred.renderAt(0.5, deferred.energy);
          const active = Object.assign(firstPicture(deferredCanvas), { prepared: deferred.prepared, renders });
          // A new size before the bake draws the first picture at that size.
          deferredCanvas.style.cssText = "width:300px;height:300px";
          deferred.resize(true);
          const resized = Object.assign(firstPicture(deferredCanvas), { width: deferredCanvas.width });
          deferredCanvas.style.cssText = "width:360px;height:360px";
          deferred.resize(true);
          deferred.scheduleResize(); // a size notice with the size unchanged changes nothing
          // One piece of the bake per frame.
          let frames = 0;
          for (; frames < 400 && !deferred.prepared; frames++) {
            window.__frames([16 * (frames + 1)]);
            await settle();
          }
          const now = new QuorvaneEngine(make(), { autoplay: false });
          now.setMode("active", true);
          // Frames differ by a little from one to the next (glints carry state): compare the
          // difference between the two engines with the one between two frames of one engine.
          const pixels = (canvas) => canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          const differing = (a, b) => a.reduce((n, v, i) => n + (Math.abs(v - b[i]) > 2 ? 1 : 0), 0);
          now.renderAt(0.5, now.energy);
          const firstFrame = pixels(now.canvas);
          now.renderAt(0.5, now.energy);
          deferred.renderAt(0.5, deferred.energy);
          const noise = differing(firstFrame, pixels(now.canvas));
          const apart = differing(pixels(deferredCanvas), pixels(now.canvas));
          return {
            constructed,
            first,
            active,
            resized,
            prepared: deferred.prepared,
            frames,
            same: apart <= Math.max(noise, 0.001 * firstFrame.length) ? true : { apart, noise },
            size: [deferred.width, deferredCanvas.width],
            droppedPrepared: dropped.prepared
          };
        });
        const shown = { bodyOpaque: true, bodyDark: true, logoLit: true };
        assert.deepEqual(r.constructed, { renders: 0, opaque: 0 }, "the constructor leaves the first picture to pieces of its own");
        assert.deepEqual(r.first, Object.assign({ prepared: false, renders: 1 }, shown), "the first frame draws the body and the logo");
        assert.deepEqual(r.active, Object.assign({ prepared: false, renders: 3 }, shown), "frames before the bake ends draw what is ready");
        assert.deepEqual(r.resized, Object.assign({ width: 300 }, shown), "a new size before the bake ends redraws the first picture at that size");
        assert.equal(r.prepared, true);
        assert.ok(r.frames > 2, `baked over ${r.frames} frames, not in one go`);
        assert.deepEqual(r.size, [360, 360]);
        assert.equal(r.same, true, "the deferred engine draws what an engine baked at once draws");
        assert.equal(r.droppedPrepared, false, "a destroyed engine never bakes");
        assert.deepEqual(view.problems, []);
      });
    });
  }

  // Counts, from before the page's scripts, the images (canvases) made and the blurs done: a pixel
  // read on the main thread (the toolkit's blur) or a draw through a canvas blur filter.
  const WORK = `(() => {
    const work = window.__work = { images: 0, blurs: 0 };
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (name, ...rest) {
      if (String(name).toLowerCase() === "canvas") work.images += 1;
      return create.call(this, name, ...rest);
    };
    const read = CanvasRenderingContext2D.prototype.getImageData;
    CanvasRenderingContext2D.prototype.getImageData = function (...args) {
      work.blurs += 1;
      return read.apply(this, args);
    };
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      if (this.filter && this.filter !== "none") work.blurs += 1;
      return draw.apply(this, args);
    };
  })();`;

  // The disc's frames in every mode once its art is baked, one hash per mode: of the engine the
  // page keeps as window.__engine, or of a new one baked at once.
  const framesOf = (page) => page.evaluate(async () => {
    const e = window.__engine || new QuorvaneEngine(document.getElementById("engine"), { autoplay: false, transitionVariant: "portal" });
    await new Promise((resolve) => setTimeout(resolve, 300)); // the art's fast drawables
    const hashes = {};
    for (const mode of ["idle", "active", "original", "master"]) {
      e.setMode(mode, true);
      let h = 0;
      for (let i = 0; i < 3; i++) {
        e.advance(0.37);
        e.renderAt(e.time, e.energy);
        const data = e.canvas.getContext("2d").getImageData(0, 0, e.canvas.width, e.canvas.height).data;
        for (let k = 0; k < data.length; k++) h = (Math.imul(h, 31) + data[k]) >>> 0;
      }
      hashes[mode] = h;
    }
    return hashes;
  });

  for (const profile of PROFILES) {
    test(`the bake after the first paint: small pieces, one a task, input answered between them, the same picture (${profile.name})`, async () => {
      const canvas = { width: 554, height: 612 };
      await withPage({ profile, canvas, init: WORK }, async (page, view) => {
        await page.evaluate(async () => {
          const canvas = document.getElementById("engine");
          const e = new QuorvaneEngine(canvas, { autoplay: false, transitionVariant: "portal", bakeAfterFirstPaint: true });
          const seen = window.__seen = [];
          window.__engine = e;
          await new Promise((resolve) => requestAnimationFrame(resolve)); // the first picture, then the bake's queue
          // After its first piece the bake waits for the key, so the key lands mid-bake however
          // slowly the test's own calls reach the page; it goes on one piece a task.
          let keyed = false;
          document.addEventListener("keydown", () => {
            seen.push({ key: true, baking: !e.prepared });
            keyed = true;
          });
          const piece = e.bakePiece;
          e.bakePiece = function () {
            if (!keyed && seen.some((s) => s.piece)) return null;
            return piece.call(this);
          };
          e.bakeQueue.forEach((step) => {
            const run = step.run;
            step.run = function (...args) {
              const images = window.__work.images;
              const blurs = window.__work.blurs;
              const value = run.apply(this, args);
              seen.push({ piece: step.name, images: window.__work.images - images, blurs: window.__work.blurs - blurs });
              return value;
            };
          });
        });
        await page.waitForFunction(() => window.__seen.length > 0);
        await page.keyboard.press("a");
        await page.waitForFunction(() => window.__engine.prepared, null, { timeout: 120000 });
        const seen = await page.evaluate(() => window.__seen);
        const pieces = seen.filter((s) => s.piece);
        const key = seen.findIndex((s) => s.key);
        assert.ok(key >= 0 && seen[key].baking && seen.slice(key).some((s) => s.piece), "a key pressed during the bake is answered before the bake ends");
        const large = pieces.filter((p) => p.images > 4 || p.blurs > 1);
        assert.deepEqual(large, [], "no piece makes more than four images or more than one blur");
        const deferred = await framesOf(page);
        assert.deepEqual(view.problems, []);
        await withPage({ profile, canvas }, async (other) => {
          assert.deepEqual(await framesOf(other), deferred, "baked in pieces, the disc draws what one baked at once draws");
        });
      });
    });
  }

  for (const profile of PROFILES) {
    test(`a new size once baked: drawn at once with the old art, baked again in pieces that a key and a newer size interrupt, then the same picture (${profile.name})`, async () => {
      const start = { width: 554, height: 612 };
      const last = { width: 480, height: 500 };
      await withPage({ profile, canvas: start, init: WORK }, async (page, view) => {
        await page.evaluate(() => {
          const e = window.__engine = new QuorvaneEngine(document.getElementById("engine"), { autoplay: false, transitionVariant: "portal", bakeAfterFirstPaint: true });
          const seen = window.__seen = [];
          document.addEventListener("keydown", () => seen.push({ key: true, baking: e.baking }));
          // While set, the bake waits after each piece until window.__gate() says it may go on.
          window.__gate = null;
          const piece = e.bakePiece;
          e.bakePiece = function () {
            if (window.__gate && !window.__gate()) return null;
            const images = window.__work.images;
            const blurs = window.__work.blurs;
            const name = piece.call(this);
            if (name !== null) seen.push({ piece: name, images: window.__work.images - images, blurs: window.__work.blurs - blurs, scale: QuorvaneVinyl.pixelScale() });
            return name;
          };
        });
        await page.waitForFunction(() => window.__engine.prepared && !window.__engine.baking, null, { timeout: 120000 });
        // The disc's body and logo at points of the picture (scene units, origin at the centre).
        const resized = await page.evaluate(async () => {
          const e = window.__engine;
          const canvas = e.canvas;
          window.__seen.length = 0;
          const oldScale = QuorvaneVinyl.pixelScale();
          const images = window.__work.images;
          // The bake for this size waits after its first piece for the key and the newer size
          // (below), so both arrive mid-bake however slowly the test's own calls reach the page.
          window.__gate = () => !window.__seen.some((s) => s.piece)
            || (window.__seen.some((s) => s.key) && e.width === 480);
          canvas.style.cssText = "width:520px;height:540px";
          e.resize(true);
          const madeByResize = window.__work.images - images;
          const k = canvas.width / 900;
          const at = (x, y) => Array.from(canvas.getContext("2d").getImageData(Math.round(canvas.width / 2 + x * k), Math.round(canvas.height / 2 + y * k), 1, 1).data);
          const body = [[0, 170], [160, -60], [-120, -140]].map(([x, y]) => at(x, y));
          return { width: canvas.width, baking: e.baking, madeByResize, oldArt: QuorvaneVinyl.pixelScale() === oldScale,
            bodyOpaque: body.every((p) => p[3] >= 250) };
        });
        assert.deepEqual(resized, { width: 520, baking: true, madeByResize: resized.madeByResize, oldArt: true, bodyOpaque: true },
          "the new size is drawn at once, with the art of the old one");
        assert.ok(resized.madeByResize <= 3, `the resize itself makes ${resized.madeByResize} images (at most the filaments' three strips)`);
        await page.waitForFunction(() => window.__seen.some((s) => s.piece));
        await page.keyboard.press("a");
        // A newer size while the pieces of the last one are under way.
        const middleScale = await page.evaluate(() => {
          const scale = window.__engine.sceneScale() * 0.98;
          const canvas = window.__engine.canvas;
          canvas.style.cssText = "width:480px;height:500px";
          return scale;
        });
        await page.waitForFunction(() => window.__engine.width === 480 && !window.__engine.baking, null, { timeout: 120000 });
        const seen = await page.evaluate(() => window.__seen);
        const pieces = seen.filter((p) => p.piece);
        const key = seen.findIndex((p) => p.key);
        assert.ok(key >= 0 && seen[key].baking && seen.slice(key).some((p) => p.piece), "a key pressed during the bake is answered before the bake ends");
        assert.ok(pieces.length > 10, `baked again in ${pieces.length} pieces`);
        assert.deepEqual(pieces.filter((p) => p.images > 4 || p.blurs > 1), [], "no piece makes more than four images or more than one blur");
        assert.ok(!pieces.some((p) => Math.abs(p.scale - middleScale) < 1e-9), "the art of the interrupted size never took the place of the old");
        const deferred = await framesOf(page);
        assert.deepEqual(view.problems, []);
        await withPage({ profile, canvas: last }, async (other) => {
          assert.deepEqual(await framesOf(other), deferred, "baked again in pieces, the disc draws what one baked at once at that size draws");
        });
      });
    });
  }

  test("with rendering off the picture stays while onRender still runs", async () => {
    await withPage({}, async (page) => {
      const r = await page.evaluate(() => {
        const canvas = document.getElementById("engine");
        let calls = 0;
        const e = new QuorvaneEngine(canvas, { autoplay: false, onRender: () => { calls += 1; } });
        e.setMode("active", true);
        const before = canvas.toDataURL();
        e.renderEnabled = false;
        calls = 0;
        e.advance(1.3);
        e.renderAt(e.time, e.energy);
        return { same: canvas.toDataURL() === before, calls };
      });
      assert.deepEqual(r, { same: true, calls: 1 });
    });
  });
});

describe("pixels", () => {
  // Mean and peak brightness of the canvas in rings around the centre (CSS px radii at a 720 px disc).
  const MEASURE = `(canvas, rings) => {
    const ctx = canvas.getContext("2d");
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    const cx = canvas.width / 2, cy = canvas.height / 2, k = canvas.width / 720;
    return rings.map(([inner, outer]) => {
      let sum = 0, count = 0, peak = 0;
      for (let y = Math.floor(cy - outer * k); y < cy + outer * k; y++) {
        for (let x = Math.floor(cx - outer * k); x < cx + outer * k; x++) {
          const d = Math.hypot(x + 0.5 - cx, y + 0.5 - cy) / k;
          if (d < inner || d >= outer) continue;
          const i = (y * canvas.width + x) * 4;
          const v = (data[i] + data[i + 1] + data[i + 2]) / 3;
          sum += v; count += 1; if (v > peak) peak = v;
        }
      }
      return { mean: sum / count, peak };
    });
  }`;

  for (const profile of PROFILES) {
    test(`centre logo bright in every mode, ring brighter active than idle (${profile.name})`, async () => {
      await withPage({ profile }, async (page, view) => {
        const r = await page.evaluate(`(() => {
          const measure = ${MEASURE};
          const canvas = document.getElementById("engine");
          const e = new QuorvaneEngine(canvas, { autoplay: false, transitionVariant: "portal" });
          const out = {};
          for (const mode of ["idle", "active", "original", "master"]) {
            e.setMode(mode, true);
            // At cycle time 0 the disc neither floats nor breathes: 224.5 units at 0.8 px per unit
            // put the rim at 179.6 px; the logo lies within 60 px.
            e.renderAt(0, e.energy);
            const [logo, rim] = measure(canvas, [[0, 60], [177, 182]]);
            out[mode] = { logo: logo.peak, rim: rim.mean };
          }
          return out;
        })()`);
        for (const mode of Object.keys(r)) assert.ok(r[mode].logo > 200, `${mode} logo peak ${r[mode].logo}`);
        assert.ok(r.active.rim > r.idle.rim * 1.5, `rim active ${r.active.rim} vs idle ${r.idle.rim}`);
        assert.deepEqual(view.problems, []);
      });
    });
  }

  test("band glow lights the outer ring only in playback and never the disc", async () => {
    await withPage({}, async (page) => {
      const r = await page.evaluate(`(() => {
        const measure = ${MEASURE};
        window.QuorvaneAudio = Object.assign({}, window.QuorvaneAudio, {
          samplePlaybackBands: () => ({ lowMid: 0.9, presence: 0.9, brilliance: 0.9 })
        });
        const canvas = document.getElementById("engine");
        const e = new QuorvaneEngine(canvas, { autoplay: false, reducedMotion: false });
        const ctx = canvas.getContext("2d");
        const rows = {};
        for (const mode of ["idle", "active", "original", "master"]) {
          e.setMode(mode, true);
          e.renderAt(2, e.energy);
          const disc = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
          const before = measure(canvas, [[0, 170], [215, 240]]);
          QuorvaneBandGlow.draw(e);
          const after = measure(canvas, [[0, 170], [215, 240]]);
          const now = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
          let changedInside = 0;
          const c = canvas.width / 2;
          for (let y = 0; y < canvas.height; y++) for (let x = 0; x < canvas.width; x++) {
            if (Math.hypot(x + 0.5 - c, y + 0.5 - c) > 178) continue;
            const i = (y * canvas.width + x) * 4;
            if (now[i] !== disc[i] || now[i + 1] !== disc[i + 1] || now[i + 2] !== disc[i + 2]) changedInside += 1;
          }
          rows[mode] = { changedInside, ring: after[1].mean - before[1].mean };
        }
        return rows;
      })()`);
      for (const mode of ["idle", "active"]) assert.equal(r[mode].ring, 0, `${mode}: no band glow`);
      for (const mode of ["original", "master"]) assert.ok(r[mode].ring > 1, `${mode}: the ring lights (${r[mode].ring})`);
      for (const mode of Object.keys(r)) assert.equal(r[mode].changedInside, 0, `${mode}: nothing on the disc`);
    });
  });
});

describe("WebGL helpers fall back to the 2-D drawing", () => {
  // Each case breaks WebGL before the page's scripts run; the engine must still draw the mastering
  // reveal's plasma and the logo shadows, with no console error.
  const CASES = [
    { name: "working WebGL", init: "", gpu: true },
    { name: "software renderer", init: `WebGLRenderingContext.prototype.getParameter = ((get) => function (name) { return name === 0x9246 ? "llvmpipe (LLVM 15.0.6, 256 bits)" : get.call(this, name); })(WebGLRenderingContext.prototype.getParameter);`, gpu: false },
    { name: "web view without a GPU", init: `window.__JUCE__ = Object.freeze({ initialisationData: Object.freeze({ gpuAvailable: Object.freeze([false]) }) });`, gpu: false },
    { name: "no context", init: `HTMLCanvasElement.prototype.getContext = ((get) => function (type, ...rest) { return /webgl/.test(type) ? null : get.call(this, type, ...rest); })(HTMLCanvasElement.prototype.getContext);`, gpu: false },
    { name: "no high precision", init: `WebGLRenderingContext.prototype.getShaderPrecisionFormat = function () { return { rangeMin: 0, rangeMax: 0, precision: 0 }; };`, gpu: false },
    { name: "shader compile failure", init: `WebGLRenderingContext.prototype.getShaderParameter = function () { return false; };`, gpu: false },
    { name: "lost and restored context", init: "", gpu: true, lose: true }
  ];

  for (const c of CASES) {
    test(c.name, async () => {
      await withPage({ profile: WEBKIT_WITH_GL, init: `(() => { ${c.init} })();`, ignore: [/WebGL|GroupMarkerNotSet|GPU stall/i] }, async (page, view) => {
        const r = await page.evaluate(async (lose) => {
          const canvas = document.getElementById("engine");
          const e = new QuorvaneEngine(canvas, { autoplay: false });
          const made = { plasma: !!e.revealArt.gpu, mixer: !!e.logoArt.mixer };
          if (lose) {
            for (const gl of [e.revealArt.gpu.canvas.getContext("webgl"), e.logoArt.mixer.canvas.getContext("webgl")]) {
              const ext = gl.getExtension("WEBGL_lose_context");
              ext.loseContext();
              await new Promise((resolve) => setTimeout(resolve, 20));
              ext.restoreContext();
              await new Promise((resolve) => setTimeout(resolve, 20));
            }
          }
          const results = {
            plasmaRender: e.revealArt.gpu ? e.revealArt.gpu.render(150) : null,
            mixerRender: e.logoArt.mixer ? e.logoArt.mixer.render(e.logoArt.masks[0], e.logoArt.masks[1], 0.5, [1, 2, 3]) : null,
            negative: e.revealArt.gpu ? e.revealArt.gpu.render(-1) : null
          };
          // The mastering reveal at 0.7 s: plasma fills the band outside its front.
          e.setMode("active", true);
          e.masteringReveal = { elapsed: 0.7 };
          e.renderAt(3, 0.7);
          const ctx = canvas.getContext("2d");
          const c = canvas.width / 2;
          const px = (units) => Array.from(ctx.getImageData(Math.round(c + units * 0.8), Math.round(c), 1, 1).data);
          return { made, results, band: px(205), label: px(60) };
        }, !!c.lose);
        if (c.gpu) assert.deepEqual(r.made, { plasma: true, mixer: true });
        else assert.deepEqual(r.made, { plasma: false, mixer: false });
        if (c.lose) assert.deepEqual(r.results, { plasmaRender: false, mixerRender: false, negative: false });
        else if (c.gpu) assert.deepEqual(r.results, { plasmaRender: true, mixerRender: true, negative: false });
        assert.ok(r.band[2] > 60, `plasma drawn in the groove band: ${r.band}`);
        assert.deepEqual(view.problems, []);
      });
    });
  }

  test("the shadow mixer takes six masks and refuses a seventh", async () => {
    await withPage({ profile: WEBKIT_WITH_GL, ignore: [/WebGL|GroupMarkerNotSet|GPU stall/i] }, async (page) => {
      const r = await page.evaluate(() => {
        const mixer = QuorvaneShadowMixer.create(16);
        const masks = Array.from({ length: 7 }, () => Object.assign(document.createElement("canvas"), { width: 16, height: 16 }));
        const answers = masks.slice(0, 6).map((m) => mixer.render(m, m, 0.3, [200, 100, 50]));
        const seventh = mixer.render(masks[6], masks[0], 0.3, [200, 100, 50]);
        const wrongSize = QuorvaneShadowMixer.create(16).render(Object.assign(document.createElement("canvas"), { width: 8, height: 8 }), masks[0], 0, [0, 0, 0]);
        const badTint = mixer.render(masks[0], masks[1], 0.5, [1, 2]);
        const badBlend = mixer.render(masks[0], masks[1], NaN, [1, 2, 3]);
        mixer.destroy();
        const destroyed = mixer.render(masks[0], masks[1], 0.5, [1, 2, 3]);
        return { answers, seventh, wrongSize, badTint, badBlend, destroyed, invalidSize: [QuorvaneShadowMixer.create(0), QuorvaneShadowMixer.create(2.5)], plasmaSize: QuorvanePlasmaReveal.create(masks[0]) };
      });
      assert.deepEqual(r.answers, [true, true, true, true, true, true]);
      assert.deepEqual([r.seventh, r.wrongSize, r.badTint, r.badBlend, r.destroyed], [false, false, false, false, false]);
      assert.deepEqual(r.invalidSize, [null, null]);
      assert.equal(r.plasmaSize, null, "the plasma helper takes only a 1024 square");
    });
  });
});

describe("steady frames", () => {
  // At the size the application's page gives the disc in an 860x760 window: what a frame makes or
  // reads does not depend on the size, and a few thousand frames on Chromium's software GL cost a
  // quarter of those of the bare page's 720-pixel disc.
  const canvas = { width: 321, height: 382 };
  for (const profile of [PROFILES[0], WEBKIT_WITH_GL, PROFILES[1]]) {
    test(`make no canvases and read no pixels (${profile.name})`, async () => {
      await withPage({ profile, canvas, init: SPIES, ignore: [/WebGL|GroupMarkerNotSet|GPU stall/i] }, async (page, view) => {
        const r = await page.evaluate(() => {
          const e = new QuorvaneEngine(document.getElementById("engine"), { autoplay: false, transitionVariant: "portal" });
          const pass = () => {
            for (const mode of ["idle", "active", "original", "master"]) {
              e.setMode(mode, true);
              for (let i = 0; i < 12 * 15; i++) {
                e.advance(1 / 15);
                e.renderAt(e.time, e.energy);
              }
            }
          };
          pass();
          const warm = Object.assign({}, window.__counts);
          window.__counts.canvases = 0;
          window.__counts.reads = 0;
          pass();
          return { warm, steady: window.__counts };
        });
        assert.deepEqual(r.steady, { canvases: 0, reads: 0 }, `after warm-up ${JSON.stringify(r.warm)}`);
        assert.deepEqual(view.problems, []);
      });
    });
  }
});
