// The canvas toolkit on real canvases in headless Chromium: the worker and main-thread blurs give
// the same bytes, a blur is symmetric without colour bleed, and where a gradient lands under
// transforms (it follows the transform in force when painted), for originals and copies alike.
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, PROFILES } = require("../support/browser");
const { openVisualPage } = require("./support/visual-page");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

for (const profile of PROFILES) {
  describe(`canvas toolkit (${profile.name})`, () => {
    test("worker and main-thread blur are byte-identical; symmetric; no bleed", async () => {
      const view = await openVisualPage(browser, { profile });
      try {
        const result = await view.page.evaluate(async () => {
          const source = document.createElement("canvas");
          source.width = 41;
          source.height = 33;
          const ctx = source.getContext("2d");
          ctx.fillStyle = "rgb(250, 30, 90)";
          ctx.fillRect(20, 16, 1, 1);
          ctx.fillStyle = "rgba(40, 200, 255, 0.6)";
          ctx.fillRect(3, 3, 6, 4);
          const read = (canvas) => Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data);
          const sync = read(QuorvaneCanvas.blurredCanvas(source, 3.2));
          const viaWorker = read(await QuorvaneCanvas.blurredCanvasAsync(source, 3.2));
          const workers = performance.getEntriesByType("resource").filter((e) => /blur-worker\.js/.test(e.name)).length;
          const lone = document.createElement("canvas");
          lone.width = lone.height = 31;
          lone.getContext("2d").fillStyle = "rgb(250, 30, 90)";
          lone.getContext("2d").fillRect(15, 15, 1, 1);
          const spread = read(QuorvaneCanvas.blurredCanvas(lone, 2.5));
          const empty = await QuorvaneCanvas.blurredCanvasAsync(document.createElement("canvas").getContext("2d").canvas, 2);
          const zero = document.createElement("canvas");
          zero.width = 0;
          const zeroResult = await QuorvaneCanvas.blurredCanvasAsync(zero, 2);
          return { sync, viaWorker, workers, spread, emptySize: [empty.width, empty.height], zeroSize: [zeroResult.width, zeroResult.height] };
        });
        assert.equal(result.workers, 1, "the blur went through the worker");
        assert.deepEqual(result.viaWorker, result.sync);
        const px = (x, y) => result.spread.slice((y * 31 + x) * 4, (y * 31 + x) * 4 + 4);
        for (let d = 1; d < 8; d++) {
          assert.deepEqual(px(15 + d, 15), px(15 - d, 15));
          assert.deepEqual(px(15, 15 + d), px(15, 15 - d));
          assert.deepEqual(px(15 + d, 15), px(15, 15 + d));
        }
        for (let i = 0; i < result.spread.length; i += 4) {
          if (result.spread[i + 3] > 8) {
            assert.ok(Math.abs(result.spread[i] - 250) <= 2 && Math.abs(result.spread[i + 1] - 30) <= 2 && Math.abs(result.spread[i + 2] - 90) <= 2);
          }
        }
        assert.deepEqual(result.zeroSize, [0, 150]);
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });

    test("a gradient lands by the transform in force when painted; copies land where the original does", async () => {
      const view = await openVisualPage(browser, { profile });
      try {
        const result = await view.page.evaluate(() => {
          const make = () => {
            const canvas = document.createElement("canvas");
            canvas.width = canvas.height = 100;
            return canvas;
          };
          const draw = (canvas, paint) => {
            const ctx = QuorvaneCanvas.context2D(canvas, { stableGradients: true });
            paint(ctx);
            return Array.from(ctx.getImageData(0, 0, 100, 100).data);
          };
          // Created under a translation of 50, painted under identity: the red half starts at x 0.
          let gradient = null;
          const original = draw(make(), (ctx) => {
            ctx.translate(50, 0);
            gradient = ctx.createLinearGradient(0, 0, 20, 0);
            gradient.addColorStop(0, "#ff0000");
            gradient.addColorStop(1, "#0000ff");
            ctx.setTransform(1, 0, 0, 1, 0, 0);
            ctx.fillStyle = gradient;
            ctx.fillRect(0, 0, 100, 100);
          });
          const copied = draw(make(), (ctx) => {
            ctx.translate(10, 0);
            ctx.fillStyle = QuorvaneCanvas.copyGradient(gradient, ctx, null);
            ctx.setTransform(1, 0, 0, 1, 0, 0);
            ctx.fillRect(0, 0, 100, 100);
          });
          // Under a global alpha (baked into the stops on WebKit) it lands in the same place.
          const faded = draw(make(), (ctx) => {
            ctx.fillStyle = gradient;
            ctx.globalAlpha = 0.5;
            ctx.fillRect(0, 0, 100, 100);
          });
          return { original, copied, faded };
        });
        const red = (pixels, x) => pixels[(50 * 100 + x) * 4];
        const blue = (pixels, x) => pixels[(50 * 100 + x) * 4 + 2];
        assert.ok(red(result.original, 0) > 240 && blue(result.original, 0) < 10, "red at x 0 (the paint-time transform), not at x 50");
        assert.ok(blue(result.original, 55) > 250, "blue at x 55");
        assert.ok(blue(result.original, 30) > 240, "blue from x 20");
        assert.deepEqual(result.copied, result.original);
        for (const x of [1, 10, 30, 80]) {
          const alpha = result.faded[(50 * 100 + x) * 4 + 3];
          assert.ok(Math.abs(alpha - 128) <= 1, `half alpha at ${x}: ${alpha}`);
          assert.ok(Math.abs(red(result.faded, x) - red(result.original, x)) <= 3, `same colour at ${x}`);
        }
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });
  });
}
