// The plug-in's page with a report shown keeps its disc's art bounded: a new window size replaces
// the art of the old one (its canvases emptied, its image bitmaps closed), and a hidden page (a
// closed editor whose page the host keeps) holds none of it, drawing its first picture at once
// when shown again. Counted through a test-only wrapper around canvas and image bitmap creation.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { launchBrowser } = require("../support/browser");
const { openPlugin, handOverMix, KEEP_ENGINES } = require("./plugin-page");

const SIZES = [{ width: 1000, height: 820 }, { width: 860, height: 760 }];
const CYCLES = 4;

// Keeps every canvas the page makes and every image bitmap it gets, and fakes the document's
// visibility (a host hiding the web view) under the test's control.
const COUNTING = `(() => {
  const canvases = [];
  const bitmaps = [];
  const drawn = new WeakSet();
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (tag, ...rest) {
    const element = createElement.call(this, tag, ...rest);
    if (String(tag).toLowerCase() === "canvas") canvases.push(element);
    return element;
  };
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const context = getContext.apply(this, args);
    if (context) drawn.add(this);
    return context;
  };
  const createImageBitmap = window.createImageBitmap;
  if (createImageBitmap) {
    window.createImageBitmap = function (...args) {
      return createImageBitmap.apply(this, args).then((bitmap) => { bitmaps.push(bitmap); return bitmap; });
    };
  }
  // The page's disc engines (KEEP_ENGINES), to tell when they have no bake in progress.
  const engines = window.__discEngines;
  let hidden = false;
  Object.defineProperty(Document.prototype, "visibilityState", { get() { return hidden ? "hidden" : "visible"; }, configurable: true });
  Object.defineProperty(Document.prototype, "hidden", { get() { return hidden; }, configurable: true });
  const live = () => canvases.filter((canvas) => drawn.has(canvas) && canvas.width * canvas.height > 0);
  window.__art = {
    setHidden(value) {
      hidden = value;
      document.dispatchEvent(new Event("visibilitychange"));
    },
    count() {
      return { canvases: live().length, bitmaps: bitmaps.filter((bitmap) => bitmap.width > 0).length };
    },
    baking() {
      return engines.some((engine) => !engine.destroyed && engine.baking);
    },
    // Hides the page once a disc engine is half way through the logo's shadow masks (some made,
    // not yet put in place); false until then.
    hideWhileMasksAreMade() {
      const halfWay = engines.some((engine) => {
        const left = !engine.destroyed && engine.bakeQueue ? engine.bakeQueue.filter((step) => step.name === "logo-shadows").length : 0;
        return left > 1 && left < 7;
      });
      if (halfWay) this.setHidden(true);
      return halfWay;
    },
    pixels() {
      return live().reduce((sum, canvas) => sum + canvas.width * canvas.height, 0);
    },
    // The disc's centre is drawn (not transparent).
    discDrawn() {
      const engine = document.getElementById("engine");
      const pixel = engine.getContext("2d").getImageData(Math.floor(engine.width / 2), Math.floor(engine.height / 2), 1, 1).data;
      return pixel[3] > 0;
    }
  };
})();`;

async function showReport(browser) {
  const opened = await openPlugin(browser, {}, { init: KEEP_ENGINES + COUNTING });
  const { page } = opened;
  await handOverMix(page);
  await page.click("#qx-analyze2");
  await page.waitForFunction(() => document.body.getAttribute("data-step") === "results", null, { timeout: 120000 });
  return opened;
}

// The counts once the page has stopped making art: no disc engine baking and the counts the same
// for three seconds (at most two minutes).
async function settled(page) {
  let last = null;
  let since = Date.now();
  const end = Date.now() + 120000;
  for (;;) {
    const [now, baking] = await page.evaluate(() => [JSON.stringify(window.__art.count()), window.__art.baking()]);
    if (now !== last || (baking && Date.now() <= end)) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= 3000 || Date.now() > end) {
      return JSON.parse(now);
    }
    await page.waitForTimeout(250);
  }
}

test("the report page's art stays bounded", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const opened = await showReport(browser);
  t.after(() => opened.close());
  const { page } = opened;

  await t.test("new window sizes replace the art of the old ones", async () => {
    const counts = [];
    for (let cycle = 0; cycle < 2 * CYCLES; cycle += 1) {
      await page.setViewportSize(SIZES[cycle % 2]);
      counts.push(await settled(page));
    }
    // Both sizes have been baked once in the first two cycles; later ones add nothing.
    const first = counts[1];
    counts.slice(2).forEach((count, index) => {
      assert.ok(count.bitmaps <= first.bitmaps, `cycle ${index + 2}: ${count.bitmaps} image bitmaps open, ${first.bitmaps} after both sizes were baked`);
      assert.ok(count.canvases <= first.canvases, `cycle ${index + 2}: ${count.canvases} canvases hold pixels, ${first.canvases} after both sizes were baked`);
    });
  });

  await t.test("a hidden page holds none of the report's art and shows its first picture at once", async () => {
    const shownPixels = await page.evaluate(() => window.__art.pixels());
    let hidden = null;
    for (let cycle = 0; cycle < CYCLES; cycle += 1) {
      await page.evaluate(() => window.__art.setHidden(true));
      const count = await settled(page);
      assert.equal(count.bitmaps, 0, `hidden (cycle ${cycle}): image bitmaps still open`);
      // The page's own canvases and the waveform's material stay; the disc's art goes.
      if (hidden === null) hidden = count;
      else assert.equal(count.canvases, hidden.canvases, `hidden (cycle ${cycle}): canvases holding pixels`);
      const pixels = await page.evaluate(() => window.__art.pixels());
      assert.ok(pixels < shownPixels / 2, `hidden (cycle ${cycle}): canvases hold ${pixels} pixels, ${shownPixels} when shown`);
      const shown = await page.evaluate(() => { window.__art.setHidden(false); return window.__art.discDrawn(); });
      assert.ok(shown, `shown again (cycle ${cycle}): the disc is not drawn at once`);
      await page.setViewportSize(SIZES[cycle % 2]);
      await settled(page);
    }
    const visible = await page.evaluate(() => window.__art.count());
    assert.ok(visible.canvases > hidden.canvases && visible.bitmaps > 0, "the shown page bakes its art again");

    // Hidden while a new size's art is being baked: the pieces' work goes with the rest.
    await page.setViewportSize(SIZES[CYCLES % 2]);
    await page.waitForFunction(() => window.__art.hideWhileMasksAreMade(), null, { polling: "raf", timeout: 120000 });
    const midway = await settled(page);
    assert.equal(midway.canvases, hidden.canvases, "hidden while baking: canvases holding pixels");
    assert.equal(midway.bitmaps, 0, "hidden while baking: image bitmaps still open");
    await page.evaluate(() => window.__art.setHidden(false));
  });
});
