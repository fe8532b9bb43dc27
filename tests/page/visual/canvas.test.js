// The canvas toolkit's pure parts under node: the blur kernel (box widths, edge cases, symmetry),
// the worker's message protocol, the asynchronous blur's failure paths with a fake worker and
// timers, gradient recording and WebKit alpha baking on a fake context, the image cache, the pixel
// ratio and density observation. Pixels on real canvases are in canvas-browser.test.js.
"use strict";

const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadScripts, plain } = require("../support/load-modules");
const { FakeCanvas, FakeContext, fakeDocument, manualTimers } = require("./support/fakes");

const WEBKIT_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const CHROME_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

function toolkit(globals = {}) {
  return loadScripts(["assets/engine/blur-worker.js", "site/base/canvas.js"], {
    globals: Object.assign({ navigator: { userAgent: CHROME_UA } }, globals)
  });
}

function image(width, height, paint) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const px = paint(x, y);
      if (px) data.set(px, (y * width + x) * 4);
    }
  }
  return data;
}

describe("blur kernel", () => {
  const { QuorvaneBlurKernel: kernel } = toolkit();

  test("box widths of the three-box approximation", () => {
    // sigma → widths; lower is odd and at least 1, upper = lower + 2, m boxes take lower.
    const cases = [
      [0.1, [1, 1, 1]],
      [0.5, [1, 1, 1]],
      [1, [1, 1, 3]],
      [2, [3, 3, 5]],
      [3, [5, 5, 7]],
      [10, [19, 19, 21]]
    ];
    for (const [sigma, widths] of cases) assert.deepEqual(plain(kernel.boxWidths(sigma)), widths, `sigma ${sigma}`);
  });

  test("a sigma that is not a number above 0 leaves the bytes untouched", () => {
    for (const sigma of [0, -2, NaN, "3", undefined]) {
      const data = image(3, 3, (x, y) => [x * 40, y * 40, 200, 100 + x]);
      const before = Array.from(data);
      kernel.blurPixels(data, 3, 3, sigma);
      assert.deepEqual(Array.from(data), before, `sigma ${sigma}`);
    }
  });

  test("boxes of width 1 change nothing but the premultiply round trip", () => {
    const data = image(4, 2, (x, y) => [255, 128, 3, 255 - x * 60 - y]);
    const before = Array.from(data);
    kernel.blurPixels(data, 4, 2, 0.1);
    before.forEach((value, i) => assert.ok(Math.abs(data[i] - value) <= 1, `byte ${i}: ${data[i]} vs ${value}`));
  });

  test("a lone opaque pixel spreads symmetrically with falling alpha and no colour bleed", () => {
    const size = 21;
    const c = 10;
    const data = image(size, size, (x, y) => (x === c && y === c ? [200, 40, 255, 255] : null));
    kernel.blurPixels(data, size, size, 2.5);
    const at = (x, y) => Array.from(data.slice((y * size + x) * 4, (y * size + x) * 4 + 4));
    for (let d = 1; d <= 6; d++) {
      assert.deepEqual(at(c + d, c), at(c - d, c), `left and right at ${d}`);
      assert.deepEqual(at(c, c + d), at(c, c - d), `up and down at ${d}`);
      assert.deepEqual(at(c + d, c), at(c, c + d), `row and column at ${d}`);
      assert.ok(at(c + d, c)[3] <= at(c + d - 1, c)[3], `alpha falls at ${d}`);
    }
    // Every visible pixel keeps the source colour: transparent surroundings add no black.
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 8) assert.ok(Math.abs(data[i] - 200) <= 2 && Math.abs(data[i + 1] - 40) <= 2 && data[i + 2] >= 253, `pixel ${i / 4}`);
    }
    assert.deepEqual(at(0, 0), [0, 0, 0, 0], "a pixel the blur never reaches stays fully transparent");
  });
});

describe("blur worker protocol", () => {
  function workerScope() {
    const posted = [];
    const scope = loadScripts(["assets/engine/blur-worker.js"], {
      globals: { importScripts() {}, postMessage: (message, transfer) => posted.push({ message, transfer }) }
    });
    return { scope, posted };
  }

  test("replies with the blurred buffer, transferred, and publishes nothing", () => {
    const { scope, posted } = workerScope();
    assert.equal(scope.QuorvaneBlurKernel, undefined);
    const data = image(5, 5, (x, y) => (x === 2 && y === 2 ? [10, 20, 30, 255] : null));
    const expected = toolkit().QuorvaneBlurKernel.blurPixels(data.slice(), 5, 5, 1.5);
    scope.onmessage({ data: { id: 7, width: 5, height: 5, sigma: 1.5, buffer: data.buffer } });
    assert.equal(posted.length, 1);
    assert.equal(posted[0].message.id, 7);
    assert.equal(posted[0].transfer[0], posted[0].message.buffer);
    assert.deepEqual(Array.from(new Uint8ClampedArray(posted[0].message.buffer)), Array.from(expected));
  });

  test("sigma 0 returns the buffer unchanged", () => {
    const { scope, posted } = workerScope();
    const data = image(2, 2, () => [1, 2, 3, 4]);
    scope.onmessage({ data: { id: 1, width: 2, height: 2, sigma: 0, buffer: data.buffer } });
    assert.deepEqual(Array.from(new Uint8ClampedArray(posted[0].message.buffer)), Array.from(image(2, 2, () => [1, 2, 3, 4])));
  });

  test("bad dimensions fail with the worker's text", () => {
    const cases = [
      { width: 0, height: 2, bytes: 0 },
      { width: 2.5, height: 2, bytes: 20 },
      { width: 2, height: 2, bytes: 15 },
      { width: "2", height: 2, bytes: 16 }
    ];
    for (const { width, height, bytes } of cases) {
      const { scope, posted } = workerScope();
      scope.onmessage({ data: { id: 3, width, height, sigma: 2, buffer: new ArrayBuffer(bytes) } });
      assert.deepEqual(plain(posted[0].message), { id: 3, error: "Invalid blur pixel dimensions." }, JSON.stringify({ width, height, bytes }));
    }
  });
});

describe("asynchronous blur", () => {
  // A worker that records what it is sent and answers only when told.
  function setup() {
    const timers = manualTimers();
    const workers = [];
    class FakeWorker {
      constructor(url) {
        this.url = url;
        this.sent = [];
        this.terminated = false;
        workers.push(this);
      }
      postMessage(message) { this.sent.push(message); }
      terminate() { this.terminated = true; }
      reply(data) { this.onmessage({ data }); }
    }
    const win = toolkit({
      document: fakeDocument(),
      Worker: FakeWorker,
      ImageData: class { constructor(data, width, height) { Object.assign(this, { data, width, height }); } },
      setTimeout: timers.setTimeout,
      clearTimeout: timers.clearTimeout
    });
    const source = new FakeCanvas(4, 3);
    source.data.set(image(4, 3, (x) => (x === 1 ? [255, 0, 0, 255] : null)));
    return { win, timers, workers, source };
  }

  test("a worker reply becomes the result; an idle worker stops after 2 s", async () => {
    const { win, timers, workers, source } = setup();
    const result = win.QuorvaneCanvas.blurredCanvasAsync(source, 1);
    await new Promise(setImmediate);
    assert.equal(workers.length, 1);
    assert.match(workers[0].url, /^\/assets\/engine\/blur-worker\.js\?v=/);
    const sent = workers[0].sent[0];
    assert.deepEqual([sent.id, sent.width, sent.height, sent.sigma], [1, 4, 3, 1]);
    const answer = new Uint8ClampedArray(48).fill(9);
    workers[0].reply({ id: 99, buffer: new ArrayBuffer(48) }); // unknown id: ignored
    workers[0].reply({ id: 1, buffer: answer.buffer });
    const canvas = await result;
    assert.deepEqual(Array.from(canvas.data), Array.from(answer));
    timers.advance(1999);
    assert.equal(workers[0].terminated, false);
    timers.advance(1);
    assert.equal(workers[0].terminated, true);
  });

  test("two requests, one timing out: both end in the synchronous result; the next request restarts the worker", async () => {
    const { win, timers, workers, source } = setup();
    const expected = win.QuorvaneCanvas.blurredCanvas(source, 1.2);
    const first = win.QuorvaneCanvas.blurredCanvasAsync(source, 1.2);
    const second = win.QuorvaneCanvas.blurredCanvasAsync(source, 1.2);
    await new Promise(setImmediate);
    assert.equal(workers.length, 1);
    assert.deepEqual(workers[0].sent.map((m) => m.id), [1, 2]);
    timers.advance(15000);
    assert.equal(workers[0].terminated, true);
    for (const result of await Promise.all([first, second])) assert.deepEqual(Array.from(result.data), Array.from(expected.data));
    const third = win.QuorvaneCanvas.blurredCanvasAsync(source, 1.2);
    await new Promise(setImmediate);
    assert.equal(workers.length, 2);
    assert.equal(workers[1].sent[0].id, 3);
    workers[1].reply({ id: 3, error: "boom" });
    assert.deepEqual(Array.from((await third).data), Array.from(expected.data));
  });

  test("a worker error fails every pending request into the synchronous result", async () => {
    const { win, workers, source } = setup();
    const expected = win.QuorvaneCanvas.blurredCanvas(source, 2);
    const pendingBlur = win.QuorvaneCanvas.blurredCanvasAsync(source, 2);
    await new Promise(setImmediate);
    workers[0].onerror(new Error("load failed"));
    assert.deepEqual(Array.from((await pendingBlur).data), Array.from(expected.data));
  });

  test("a zero-size source resolves with an empty canvas and never reaches the worker", async () => {
    const { win, workers } = setup();
    for (const [w, h] of [[0, 0], [0, 5], [5, 0]]) {
      const result = await win.QuorvaneCanvas.blurredCanvasAsync(new FakeCanvas(w, h), 3);
      assert.deepEqual([result.width, result.height], [w, h]);
    }
    assert.equal(workers.length, 0);
  });
});

describe("gradient recording and alpha baking", () => {
  function setup(userAgent) {
    const win = toolkit({ navigator: { userAgent } });
    const canvas = new FakeCanvas(10, 10, "engine");
    const ctx = win.QuorvaneCanvas.context2D(canvas);
    return { win, canvas, ctx };
  }

  test("context2D instruments the engine and track canvases, stable contexts, and only once", () => {
    const win = toolkit({ navigator: { userAgent: WEBKIT_UA } });
    const plainCanvas = new FakeCanvas(4, 4, "other");
    const native = plainCanvas.getContext("2d");
    assert.equal(win.QuorvaneCanvas.context2D(plainCanvas), native);
    assert.equal(native.createLinearGradient, FakeContext.prototype.createLinearGradient);
    const stable = new FakeCanvas(4, 4, "other");
    const ctx = win.QuorvaneCanvas.context2D(stable, { stableGradients: true, alpha: true });
    assert.deepEqual(plain(stable.lastOptions), { alpha: true });
    const wrapped = ctx.fill;
    assert.equal(win.QuorvaneCanvas.context2D(stable, { stableGradients: true }).fill, wrapped);
    assert.notEqual(ctx.createLinearGradient, FakeContext.prototype.createLinearGradient);
  });

  test("on WebKit a gradient under global alpha is painted with alpha baked into its stops", () => {
    const { ctx } = setup(WEBKIT_UA);
    const g = ctx.createLinearGradient(0, 0, 10, 0);
    g.addColorStop(0, "#ff000080");
    g.addColorStop(1, "rgba(0, 0, 255, .5)");
    ctx.fillStyle = g;
    ctx.globalAlpha = 0.5;
    ctx.fillRect(0, 0, 10, 10);
    const call = ctx.calls.at(-1);
    assert.equal(call.alpha, 1);
    assert.notEqual(call.style, g);
    // The alpha is taken to the canvas's 8-bit step: 0.5 paints as 128/255.
    const half = 128 / 255;
    assert.deepEqual(call.style.stops, [[0, "rgba(255,0,0," + (128 / 255) * half + ")"], [1, "rgba(0,0,255," + 0.5 * half + ")"]]);
    assert.deepEqual(call.style.args, [0, 0, 10, 0]);
    assert.equal(ctx.globalAlpha, 0.5, "state restored");
    assert.equal(ctx.fillStyle, g);
    ctx.globalAlpha = 1;
    ctx.fill();
    assert.equal(ctx.calls.at(-1).style, g, "alpha 1 paints the gradient itself");
  });

  // A frame paints gradients made afresh with the same arguments and stops, under alphas that
  // change a little each frame: each copy is made once and found again.
  test("baked copies are shared by equal gradients and by alphas within one 8-bit step", () => {
    const { ctx } = setup(WEBKIT_UA);
    const gradient = (args, stops) => {
      const g = ctx.createLinearGradient(...args);
      stops.forEach(([offset, colour]) => g.addColorStop(offset, colour));
      return g;
    };
    const paint = (g, alpha) => { ctx.strokeStyle = g; ctx.globalAlpha = alpha; ctx.stroke(); return ctx.calls.at(-1).style; };
    const stops = [[0, "#fff"], [1, "rgba(10, 20, 30, 0.5)"]];
    const first = gradient([0, 0, 10, 0], stops);
    const copy = paint(first, 0.3);
    // Each case: its name, the paint, whether it finds the first copy, and the gradients the case
    // makes itself (a new gradient is one) before any copy.
    const cases = [
      ["the same gradient, alpha within the step", () => paint(first, 0.3 + 0.4 / 255), true, 0],
      ["a new gradient of the same arguments and stops", () => paint(gradient([0, 0, 10, 0], stops), 0.3), true, 1],
      ["the next 8-bit step", () => paint(first, 0.3 + 1 / 255), false, 0],
      ["other arguments", () => paint(gradient([0, 0, 10, 1], stops), 0.3), false, 1],
      ["other stops", () => paint(gradient([0, 0, 10, 0], [[0, "#fff"], [1, "#000"]]), 0.3), false, 1]
    ];
    for (const [name, paintAgain, same, own] of cases) {
      const made = ctx.gradientsMade;
      const style = paintAgain();
      if (same) {
        assert.equal(style, copy, name);
        assert.equal(ctx.gradientsMade, made + own, `${name}: no copy made`);
      } else {
        assert.notEqual(style, copy, name);
        assert.equal(ctx.gradientsMade, made + own + 1, `${name}: one copy made`);
      }
    }
    const again = paint(first, 0.6);
    first.addColorStop(0.5, "transparent");
    const changed = paint(first, 0.6);
    assert.notEqual(changed, again, "a new stop makes a new copy");
    assert.deepEqual(changed.stops.at(-1), [0.5, "rgba(0,0,0,0)"]);
  });

  test("the longest unused copy goes once 1024 are kept", () => {
    const { ctx } = setup(WEBKIT_UA);
    const paintNew = (i, alpha) => {
      const g = ctx.createRadialGradient(0, 0, 0, 0, 0, i);
      g.addColorStop(0, "#fff");
      ctx.fillStyle = g;
      ctx.globalAlpha = alpha;
      ctx.fill();
      return ctx.calls.at(-1).style;
    };
    const oldest = paintNew(1, 0.5);
    const kept = paintNew(2, 0.5);
    for (let i = 3; i <= 1024; i++) paintNew(i, 0.5);
    assert.equal(paintNew(2, 0.5), kept, "1024 copies are kept");
    paintNew(1025, 0.5);
    assert.equal(paintNew(2, 0.5), kept, "a copy used lately stays");
    assert.notEqual(paintNew(1, 0.5), oldest, "the longest unused went");
  });

  test("colours that do not parse leave the gradient unbaked; Chromium never bakes", () => {
    const unparsable = ["red", "hsl(0 0% 0%)", "#12345", "#1234567", "rgb(1,2)", "rgb(1,2,x)", "rgba(1,2,3,4,5)"];
    for (const color of unparsable) {
      const { ctx } = setup(WEBKIT_UA);
      const g = ctx.createLinearGradient(0, 0, 1, 0);
      g.addColorStop(0, "#000");
      g.addColorStop(1, color);
      ctx.fillStyle = g;
      ctx.globalAlpha = 0.3;
      ctx.fill();
      assert.equal(ctx.calls.at(-1).style, g, color);
      assert.equal(ctx.calls.at(-1).alpha, 0.3);
    }
    const step = 77 / 255; // 0.3 on the 8-bit step
    const parsable = [["#abc", `rgba(170,187,204,${step})`], ["#ABCD", "rgba(170,187,204," + (221 / 255) * step + ")"], ["rgb(1, 2, 3)", `rgba(1,2,3,${step})`], ["rgba(1,2,3,7)", `rgba(1,2,3,${step})`]];
    for (const [color, baked] of parsable) {
      const { ctx } = setup(WEBKIT_UA);
      const g = ctx.createLinearGradient(0, 0, 1, 0);
      g.addColorStop(0, color);
      ctx.fillStyle = g;
      ctx.globalAlpha = 0.3;
      ctx.fill();
      assert.deepEqual(ctx.calls.at(-1).style.stops, [[0, baked]], color);
    }
    const { ctx } = setup(CHROME_UA);
    const g = ctx.createLinearGradient(0, 0, 1, 0);
    g.addColorStop(0, "#000");
    ctx.fillStyle = g;
    ctx.globalAlpha = 0.3;
    ctx.fill();
    assert.equal(ctx.calls.at(-1).style, g);
  });

  test("copyGradient: same kind, arguments and stops on the other context; unrecorded gradients come back as they are", () => {
    const { win, ctx } = setup(CHROME_UA);
    ctx.setTransform(2, 0, 0, 2, 5, 5);
    const g = ctx.createConicGradient(0.5, 1, 2);
    g.addColorStop(0, "#102030");
    g.addColorStop(0.5, "rgba(1,2,3,.5)");
    const target = new FakeCanvas(4, 4).getContext("2d");
    const copy = win.QuorvaneCanvas.copyGradient(g, target, ctx);
    assert.equal(copy.kind, "createConicGradient");
    assert.deepEqual(copy.args, [0.5, 1, 2]);
    assert.deepEqual(copy.stops, [[0, "rgba(16,32,48,1)"], [0.5, "rgba(1,2,3,0.5)"]]);
    assert.deepEqual(target.transformNow(), [1, 0, 0, 1, 0, 0], "the target's transform is restored");
    const foreign = target.createLinearGradient(0, 0, 1, 1);
    assert.equal(win.QuorvaneCanvas.copyGradient(foreign, target), foreign);
    const named = ctx.createLinearGradient(0, 0, 1, 1);
    named.addColorStop(0, "white");
    assert.equal(win.QuorvaneCanvas.copyGradient(named, target), named);
  });
});

describe("platform members", () => {
  test("webKit is true only for WebKit's own user agents", () => {
    const cases = [
      [WEBKIT_UA, true],
      [CHROME_UA, false],
      ["Mozilla/5.0 AppleWebKit/605.1.15 Version/17 Safari/605.1.15", true],
      ["Mozilla/5.0 AppleWebKit/537.36 Chromium/120 Safari/537.36", false],
      ["Mozilla/5.0 AppleWebKit/537.36 Chrome/120 Edg/120", false],
      ["Mozilla/5.0 AppleWebKit/537.36 OPR/100", false],
      ["Mozilla/5.0 AppleWebKit/537.36 SamsungBrowser/20", false],
      ["Mozilla/5.0 Gecko/20100101 Firefox/120.0", false],
      ["", false]
    ];
    for (const [userAgent, expected] of cases) assert.equal(toolkit({ navigator: { userAgent } }).QuorvaneCanvas.webKit, expected, userAgent);
  });

  test("pixelRatio is min(device ratio or 1, 2), read at each access; density observers", () => {
    const queries = [];
    const win = toolkit({
      devicePixelRatio: 2,
      matchMedia: (text) => {
        const query = { text, listeners: [], addEventListener: (type, fn) => query.listeners.push(fn), removeEventListener: (type, fn) => { query.listeners = query.listeners.filter((l) => l !== fn); } };
        queries.push(query);
        return query;
      }
    });
    const canvas = win.QuorvaneCanvas;
    assert.equal(canvas.pixelRatio, 2);
    for (const [ratio, expected] of [[3, 2], [1.5, 1.5], [undefined, 1], [0, 1]]) {
      win.devicePixelRatio = ratio;
      assert.equal(canvas.pixelRatio, expected);
    }
    win.devicePixelRatio = 2;
    const seen = [];
    const stopA = canvas.observeDensity(() => seen.push("a"));
    canvas.observeDensity(() => seen.push("b"));
    assert.deepEqual(queries.map((q) => q.text), ["(resolution: 2dppx)"]);
    win.devicePixelRatio = 1;
    queries[0].listeners.slice().forEach((fn) => fn());
    assert.deepEqual(seen, ["a", "b"]);
    assert.equal(canvas.pixelRatio, 1);
    assert.deepEqual(queries.map((q) => q.text), ["(resolution: 2dppx)", "(resolution: 1dppx)"]);
    assert.equal(queries[0].listeners.length, 0);
    stopA();
    queries[1].listeners.slice().forEach((fn) => fn());
    assert.deepEqual(seen, ["a", "b", "b"]);
  });

  test("cacheImage converts a canvas once; imageSource gives the canvas until the drawable is ready", async () => {
    let conversions = 0;
    const bitmap = { bitmap: true };
    const win = toolkit({ createImageBitmap: async () => { conversions++; return bitmap; } });
    const canvas = new FakeCanvas(2, 2);
    assert.equal(win.QuorvaneCanvas.imageSource(canvas), canvas);
    win.QuorvaneCanvas.cacheImage(canvas);
    win.QuorvaneCanvas.cacheImage(canvas);
    assert.equal(win.QuorvaneCanvas.imageSource(canvas), canvas);
    await new Promise(setImmediate);
    assert.equal(win.QuorvaneCanvas.imageSource(canvas), bitmap);
    assert.equal(conversions, 1);
    const failing = toolkit({ createImageBitmap: async () => { throw new Error("no"); } });
    const other = new FakeCanvas(2, 2);
    other.toBlob = (callback) => callback(null);
    failing.QuorvaneCanvas.cacheImage(other);
    await new Promise(setImmediate);
    assert.equal(failing.QuorvaneCanvas.imageSource(other), other, "a failed conversion keeps the canvas");
  });

  test("releaseArt empties replaced canvases and closes their drawables, keeping what the new art shares", async () => {
    const closed = [];
    let finish = null;
    const win = toolkit({
      createImageBitmap: (canvas) => new Promise((resolve) => {
        const bitmap = { of: canvas, close() { closed.push(canvas); } };
        if (canvas.late) finish = () => resolve(bitmap);
        else resolve(bitmap);
      })
    });
    const kit = win.QuorvaneCanvas;
    const shared = new FakeCanvas(4, 4);
    const replaced = new FakeCanvas(4, 4);
    const late = new FakeCanvas(4, 4);
    late.late = true;
    [shared, replaced, late].forEach((canvas) => kit.cacheImage(canvas));
    await new Promise(setImmediate);
    const old = { sprites: [{ canvas: replaced }], rim: new Map([["a", shared]]), pending: late };
    kit.releaseArt(old, { kept: shared });
    assert.deepEqual([replaced.width, replaced.height, late.width, late.height], [0, 0, 0, 0]);
    assert.deepEqual([shared.width, shared.height], [4, 4]);
    assert.deepEqual(closed, [replaced], "the ready drawable of the replaced canvas is closed, the shared one's kept");
    assert.equal(kit.imageSource(replaced), replaced);
    finish();
    await new Promise(setImmediate);
    assert.deepEqual(closed, [replaced, late], "a conversion that ends after the release is closed");
    assert.equal(kit.imageSource(late), late);
    assert.notEqual(kit.imageSource(shared), shared);
  });

  test("frame measurement is off in the product", () => {
    const win = toolkit({ location: { search: "" } });
    assert.equal(win.QuorvaneCanvas.measureFrames, false);
    win.QuorvaneCanvas.recordFrame(1, 2, "disc");
    assert.equal(toolkit({ location: { search: "?measure-frames" } }).QuorvaneCanvas.measureFrames, true);
  });
  test("afterPageShown: after the load event, its next frame and a task; a timer when no frame comes; cancellable", () => {
    // Each case: whether the page has loaded when asked, and what happens next, in order.
    const cases = [
      { name: "loaded page, frames run", loaded: true, steps: ["frame", "tick"], calls: 1 },
      { name: "loading page: nothing before the load event", loaded: false, steps: ["frame", "tick", "load", "frame", "tick"], calls: 1, callsBeforeLoad: 0 },
      { name: "hidden page: no frame, the timer", loaded: true, steps: ["wait999"], calls: 0, then: ["wait1"], callsAfter: 1 },
      { name: "cancelled before it runs", loaded: true, steps: ["cancel", "frame", "tick", "wait1000"], calls: 0 },
      { name: "the frame and the timer both come: once", loaded: true, steps: ["frame", "wait1000", "tick"], calls: 1 }
    ];
    for (const c of cases) {
      const timers = manualTimers();
      let frames = [];
      const doc = Object.assign(fakeDocument(), { readyState: c.loaded ? "complete" : "loading" });
      const listeners = [];
      const win = toolkit({
        document: doc,
        addEventListener: (type, fn) => listeners.push([type, fn]),
        removeEventListener: (type, fn) => { const at = listeners.findIndex((l) => l[0] === type && l[1] === fn); if (at >= 0) listeners.splice(at, 1); },
        setTimeout: timers.setTimeout,
        clearTimeout: timers.clearTimeout,
        requestAnimationFrame: (fn) => frames.push(fn),
        cancelAnimationFrame: () => { frames = []; }
      });
      let calls = 0;
      const cancel = win.QuorvaneCanvas.afterPageShown(() => { calls += 1; });
      const run = (step) => {
        if (step === "frame") { const due = frames; frames = []; due.forEach((fn) => fn(16)); }
        else if (step === "tick") timers.advance(0);
        else if (step === "load") { doc.readyState = "complete"; listeners.filter((l) => l[0] === "load").forEach((l) => l[1]()); }
        else if (step === "cancel") cancel();
        else timers.advance(Number(step.slice(4)));
      };
      let beforeLoad = null;
      for (const step of c.steps) {
        if (step === "load") beforeLoad = calls;
        run(step);
      }
      assert.equal(calls, c.calls, c.name);
      if ("callsBeforeLoad" in c) assert.equal(beforeLoad, c.callsBeforeLoad, c.name);
      if (c.then) {
        c.then.forEach(run);
        assert.equal(calls, c.callsAfter, c.name + " (then)");
      }
    }
  });
});
