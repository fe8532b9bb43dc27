// The scanner, the waveform view and the contour material in headless Chromium: the WebGL failure
// table (a software renderer, and a web view that says it has no GPU, among the failures) and context loss, the contour worker against the main-thread bake, a wrong-size worker
// answer, and pixel properties of the waveform (silent block, clamped magnitudes, lit readhead).
"use strict";

const assert = require("node:assert/strict");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, PROFILES } = require("../support/browser");
const { openSonicPage } = require("./support/sonic-page");

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Installs one WebGL fault before the page's scripts run, on WebGL that names a graphics processor
// as its renderer unless the fault names another (fault.renderer).
function glFault(fault) {
  return `(() => {
    const fault = ${JSON.stringify(fault)};
    const P = WebGLRenderingContext.prototype;
    const wrap = (name, fn) => { const original = P[name]; P[name] = function (...args) { return fn.call(this, original, args); }; };
    const renderer = fault.renderer === undefined ? "Test GPU" : fault.renderer;
    wrap("getParameter", function (original, args) { return args[0] === 0x9246 ? renderer : original.apply(this, args); });
    if (fault.caveat) {
      // A browser that counts its renderer as a major performance caveat.
      for (const C of [HTMLCanvasElement, typeof OffscreenCanvas === "function" ? OffscreenCanvas : null]) {
        if (!C) continue;
        const get = C.prototype.getContext;
        C.prototype.getContext = function (type, attributes, ...rest) {
          return /webgl/.test(type) && attributes && attributes.failIfMajorPerformanceCaveat ? null : get.call(this, type, attributes, ...rest);
        };
      }
    }
    if (fault.noContext) {
      for (const C of [HTMLCanvasElement, typeof OffscreenCanvas === "function" ? OffscreenCanvas : null]) {
        if (!C) continue;
        const get = C.prototype.getContext;
        C.prototype.getContext = function (type, ...rest) { return /webgl/.test(type) ? null : get.call(this, type, ...rest); };
      }
    }
    if (fault.hostGpu !== undefined) {
      // The web view's start-up value: whether WebGL would run on a graphics processor.
      window.__JUCE__ = Object.freeze({ initialisationData: Object.freeze({ gpuAvailable: Object.freeze([fault.hostGpu]) }) });
    }
    if (fault.lowPrecision) wrap("getShaderPrecisionFormat", function (original, args) { return { precision: 0, rangeMin: 0, rangeMax: 0 }; });
    if (fault.noShader) wrap("createShader", () => null);
    if (fault.compileLog !== undefined) {
      wrap("getShaderParameter", function (original, args) { return args[1] === this.COMPILE_STATUS ? false : original.apply(this, args); });
      wrap("getShaderInfoLog", () => fault.compileLog);
    }
    if (fault.noProgram) wrap("createProgram", () => null);
    if (fault.linkLog !== undefined) {
      wrap("getProgramParameter", function (original, args) { return args[1] === this.LINK_STATUS ? false : original.apply(this, args); });
      wrap("getProgramInfoLog", () => fault.linkLog);
    }
    if (fault.noBuffer) wrap("createBuffer", () => null);
    if (fault.noTexture) wrap("createTexture", () => null);
    if (fault.drawError) wrap("getError", () => fault.drawError);
  })();`;
}

// Draws the active scanner once into the disc canvas; returns its status and whether the ring lit.
async function drawScanner(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("engine");
    const ctx = window.__scene(canvas);
    window.QuorvaneCoreField.draw(ctx, 0.4, 1);
    const image = window.__pixels(canvas);
    let lit = 0;
    for (let i = 3; i < image.data.length; i += 4) if (image.data[i] > 0) lit++;
    return { status: window.QuorvaneCoreField.getStatus(), lit };
  });
}

describe("scanner WebGL status", () => {
  const long = "x".repeat(300);
  const cases = [
    [{}, "webgl1", null],
    [{ noContext: true }, "fallback", "WebGL 1 is unavailable."],
    [{ caveat: true }, "fallback", "WebGL 1 is unavailable."],
    [{ renderer: "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)" }, "fallback", "WebGL 1 is unavailable."],
    [{ renderer: "llvmpipe (LLVM 15.0.6, 256 bits)" }, "fallback", "WebGL 1 is unavailable."],
    [{ hostGpu: false }, "fallback", "WebGL 1 is unavailable."],
    [{ hostGpu: true }, "webgl1", null],
    [{ lowPrecision: true }, "fallback", "High-precision fragment shaders are unavailable."],
    [{ noShader: true }, "fallback", "Shader allocation failed."],
    [{ compileLog: "" }, "fallback", "Shader compilation failed."],
    [{ compileLog: "ERROR: 0:1: 'boom' : syntax error" }, "fallback", "ERROR: 0:1: 'boom' : syntax error"],
    [{ compileLog: long }, "fallback", "x".repeat(240)],
    [{ noProgram: true }, "fallback", "Program allocation failed."],
    [{ linkLog: "" }, "fallback", "Shader linking failed."],
    [{ linkLog: "varyings differ" }, "fallback", "varyings differ"],
    [{ noBuffer: true }, "fallback", "Vertex buffer allocation failed."],
    [{ noTexture: true }, "fallback", "Waveform texture allocation failed."],
    [{ drawError: 1282 }, "fallback", "WebGL draw failed (1282)."]
  ];

  // One fresh page per case (a failure is permanent for the page), a few at a time.
  async function runCase([fault, backend, reason]) {
    const view = await openSonicPage(browser, { init: glFault(fault) });
    try {
      const before = await view.page.evaluate(() => window.QuorvaneCoreField.getStatus());
      assert.equal(before.backend, "uninitialized");
      const first = await drawScanner(view.page);
      assert.equal(first.status.backend, backend, JSON.stringify(fault));
      assert.equal(first.status.reason, reason, JSON.stringify(fault));
      assert.ok(first.lit > 1000, `the scanner drew (${JSON.stringify(fault)}): ${first.lit} pixels`);
      if (backend === "webgl1") assert.ok(first.status.resolution >= 512 && first.status.resolution % 64 === 0);
      const again = await drawScanner(view.page);
      assert.equal(again.status.backend, backend, "a failure holds for later draws");
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  }

  test("each forced failure falls back to the 2-D scanner with its text", async () => {
    const queue = cases.slice();
    const lanes = Array.from({ length: 4 }, async () => {
      while (queue.length > 0) await runCase(queue.shift());
    });
    await Promise.all(lanes);
  });

  test("the WebKit profile has no WebGL and draws the same design in 2-D", async () => {
    const view = await openSonicPage(browser, { profile: PROFILES[1] });
    try {
      const r = await drawScanner(view.page);
      assert.deepEqual({ backend: r.status.backend, reason: r.status.reason }, { backend: "fallback", reason: "WebGL 1 is unavailable." });
      assert.ok(r.lit > 1000);
    } finally {
      await view.close();
    }
  });

  test("a lost context falls back; its restoration brings WebGL back", async () => {
    const keep = `(() => {
      window.__contexts = [];
      for (const C of [HTMLCanvasElement, typeof OffscreenCanvas === "function" ? OffscreenCanvas : null]) {
        if (!C) continue;
        const get = C.prototype.getContext;
        C.prototype.getContext = function (type, ...rest) {
          const c = get.call(this, type, ...rest);
          if (c && /webgl/.test(type)) window.__contexts.push(c);
          return c;
        };
      }
    })();`;
    const view = await openSonicPage(browser, { init: glFault({}) + keep });
    try {
      const first = await drawScanner(view.page);
      assert.equal(first.status.backend, "webgl1");
      const lost = await view.page.evaluate(async () => {
        const ext = window.__contexts[0].getExtension("WEBGL_lose_context");
        ext.loseContext();
        await new Promise((resolve) => setTimeout(resolve, 50));
        const canvas = document.getElementById("engine");
        window.QuorvaneCoreField.draw(window.__scene(canvas), 0.4, 1);
        const status = window.QuorvaneCoreField.getStatus();
        ext.restoreContext();
        await new Promise((resolve) => setTimeout(resolve, 50));
        return status;
      });
      assert.deepEqual({ backend: lost.backend, reason: lost.reason }, { backend: "fallback", reason: "WebGL context lost." });
      const restored = await drawScanner(view.page);
      assert.equal(restored.status.backend, "webgl1");
      assert.ok(restored.lit > 1000);
    } finally {
      await view.close();
    }
  });
});

describe("contour material", () => {
  // Bakes the geometry of a 900 x 150 view in the worker (directly, through its protocol) and on
  // the main thread; compares sizes and pixels of every layer but the bloom.
  test("worker and main-thread bakes give the same size and near-equal pixels", async () => {
    const view = await openSonicPage(browser);
    try {
      const r = await view.page.evaluate(async () => {
        const track = new window.QuorvaneTrack(document.getElementById("track"));
        track.setWaveform(window.__wave((u, i) => (i > 100 && i < 120 ? { top: 0, bottom: 0 } : { top: 0.3 + 0.5 * Math.abs(Math.sin(9 * u)), bottom: 0.4 }), false));
        const g = track.prepareGeometry();
        const worker = new Worker("/assets/engine/contour-worker.js?v=20260917-depth1");
        const answer = await new Promise((resolve) => {
          worker.onmessage = (event) => resolve(event.data);
          worker.postMessage({ geometry: { width: g.width, height: g.height, dpr: g.dpr, pad: g.pad, usable: g.usable, middle: g.middle,
            scale: g.scale, bars: g.bars.map((b) => ({ x: b.x, top: b.top, bottom: b.bottom, silent: b.silent })) } });
        });
        worker.terminate();
        const main = window.QuorvaneContourField.bake(g);
        const read = (image) => {
          const c = document.createElement("canvas");
          c.width = image.width;
          c.height = image.height;
          const x = c.getContext("2d");
          x.drawImage(image, 0, 0);
          return x.getImageData(0, 0, c.width, c.height).data;
        };
        const names = ["emissionInk", "headInk", "headShade", "headMask"];
        const pairs = [["unlit", answer.pack.layers[0], main.layers[0]], ["lit", answer.pack.layers[1], main.layers[1]]]
          .concat(names.map((n) => [n, answer.pack[n], main[n]]));
        const compared = pairs.map(([name, a, b]) => {
          const pa = read(a);
          const pb = read(b);
          let sum = 0;
          let far = 0;
          let ink = 0;
          for (let i = 0; i < pa.length; i++) {
            const d = Math.abs(pa[i] - pb[i]);
            sum += d;
            if (d > 24) far++;
            if (i % 4 === 3 && pb[i] > 0) ink++;
          }
          return { name, size: [a.width, a.height, b.width, b.height], mean: sum / pa.length, far: far / pa.length, ink };
        });
        return { ok: answer.ok, silent: answer.pack.silent, size: [answer.pack.width, answer.pack.height], canvas: [g.width * g.dpr, g.height * g.dpr], compared };
      });
      assert.equal(r.ok, true);
      assert.equal(r.silent, false);
      assert.deepEqual(r.size, r.canvas);
      for (const c of r.compared) {
        const expected = c.name === "headMask" ? [c.size[2], c.size[3]] : r.canvas;
        assert.deepEqual(c.size, expected.concat(expected), c.name);
        assert.ok(c.ink > 100, `${c.name} has ink`);
        assert.ok(c.mean < 1, `${c.name}: mean difference ${c.mean}`);
        assert.ok(c.far < 0.002, `${c.name}: share of pixels far apart ${c.far}`);
      }
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  });

  test("prepareAsync adopts the worker's material; a wrong-size answer is refused and baked on the page", async () => {
    const view = await openSonicPage(browser);
    try {
      const r = await view.page.evaluate(async () => {
        const track = new window.QuorvaneTrack(document.getElementById("track"));
        const wave = window.__wave((u) => ({ top: 0.6, bottom: 0.5 + 0.3 * u }));
        const real = await track.prepareWaveform(wave);
        const field = real.contourField;
        const adopted = { width: field.width, height: field.height, layers: field.layers.length, bloomReady: field.bloomReady,
          workerLoads: performance.getEntriesByType("resource").filter((e) => /contour-worker\.js/.test(e.name)).length };
        const single = track.prepareWaveform(wave);

        // A worker that answers with a pack one pixel too narrow.
        const NativeWorker = window.Worker;
        const made = [];
        window.Worker = class {
          constructor(url) { this.url = String(url); this.ended = false; made.push(this); }
          postMessage(message) {
            const g = message.geometry;
            const w = Math.round(g.width * g.dpr) - 1;
            const h = Math.round(g.height * g.dpr);
            const bitmap = () => createImageBitmap(new ImageData(w, h));
            Promise.all([bitmap(), bitmap(), bitmap(), bitmap(), bitmap(), bitmap(), bitmap()]).then((b) => {
              this.bitmaps = b;
              this.onmessage({ data: { ok: true, pack: { width: w, height: h, silent: false, layers: [b[0], b[1]], emissionInk: b[2], headInk: b[3], headShade: b[4], bloom: b[5], headMask: b[6] } } });
            });
          }
          terminate() { this.ended = true; }
        };
        const other = await track.prepareWaveform(window.__wave(() => ({ top: 0.2, bottom: 0.2 })));
        window.Worker = NativeWorker;
        const wrong = made[0];
        return {
          adopted,
          sameRun: (await single) === real,
          refused: { width: other.contourField.width, height: other.contourField.height, unlitWidth: other.contourField.layers[0].width,
            workerEnded: wrong.ended, closed: wrong.bitmaps.every((b) => b.width === 0), url: wrong.url },
          canvas: [track.canvas.width, track.canvas.height]
        };
      });
      assert.deepEqual([r.adopted.width, r.adopted.height], r.canvas);
      assert.equal(r.adopted.layers, 2);
      assert.equal(r.adopted.bloomReady, true, "the final bloom replaced the first");
      assert.ok(r.adopted.workerLoads >= 1, "the worker was started");
      assert.equal(r.sameRun, true, "a prepared geometry answers at once with its material");
      assert.deepEqual([r.refused.width, r.refused.height, r.refused.unlitWidth], [r.canvas[0], r.canvas[1], r.canvas[0]]);
      assert.equal(r.refused.workerEnded, true);
      assert.equal(r.refused.closed, true, "every bitmap of a refused pack is closed");
      assert.match(r.refused.url, /^\/assets\/engine\/contour-worker\.js\?v=/);
      assert.deepEqual(view.problems, []);
    } finally {
      await view.close();
    }
  });

  test("the worker's own refusals", async () => {
    const view = await openSonicPage(browser);
    try {
      const answers = await view.page.evaluate(async () => {
        const ask = (message) => new Promise((resolve) => {
          const worker = new Worker("/assets/engine/contour-worker.js?v=20260917-depth1");
          worker.onmessage = (event) => { worker.terminate(); resolve(event.data); };
          worker.postMessage(message);
        });
        const bars = Array.from({ length: 256 }, (_, i) => ({ x: i, top: 10, bottom: 20, silent: false }));
        const good = { width: 300, height: 60, dpr: 1, pad: 10, usable: 280, middle: 27, scale: 20, bars };
        return [
          await ask({ geometry: { ...good, bars: bars.slice(1) } }),
          await ask({ geometry: { ...good, width: 0 } }),
          await ask({ geometry: { ...good, middle: NaN } }),
          await ask({ geometry: { ...good, bars: bars.map((b, i) => (i === 9 ? { ...b, x: Infinity } : b)) } }),
          await ask({})
        ].map((a) => ({ ok: a.ok, error: a.error }));
      });
      for (const a of answers) assert.deepEqual(a, { ok: false, error: "Invalid contour geometry." });
    } finally {
      await view.close();
    }
  });
});

describe("waveform pixels", () => {
  // Renders one frame of the view in a mode; measures in the page: the largest alpha of each row
  // between two bar indices, the summed (alpha-weighted) colour of a column band, or a checksum of the bytes.
  async function frame(page, { wave, mode = "idle", time = 6, rowsBetween, bands, bytes }) {
    return page.evaluate(({ wave, mode, time, rowsBetween, bands, bytes }) => {
      const canvas = document.getElementById("track");
      const track = window.__track || (window.__track = new window.QuorvaneTrack(canvas));
      track.setPresentationMode(mode);
      if (wave) track.setWaveform(wave, false); else track.clearWaveform(false);
      track.renderAt(time, 1);
      const image = window.__pixels(canvas);
      const g = track.prepareGeometry();
      const xAt = (u) => Math.round((g.pad + g.usable * u) * g.dpr);
      const out = { middle: g.middle * g.dpr, dpr: g.dpr };
      if (rowsBetween) {
        const [a, b] = rowsBetween.map((i) => xAt(i / 255));
        out.rows = [];
        for (let y = 0; y < image.height; y++) {
          let m = 0;
          for (let x = a; x < b; x++) m = Math.max(m, image.data[(y * image.width + x) * 4 + 3]);
          out.rows.push(m);
        }
      }
      if (bands) {
        out.bands = bands.map(([u, half]) => {
          let sum = 0;
          const c = xAt(u);
          for (let y = 0; y < image.height; y++) for (let x = c - half; x <= c + half; x++) {
            const i = (y * image.width + x) * 4;
            sum += (image.data[i] + image.data[i + 1] + image.data[i + 2]) * image.data[i + 3] / 255;
          }
          return sum;
        });
      }
      if (bytes) {
        let hash = 2166136261;
        let count = 0;
        for (let i = 0; i < image.data.length; i++) {
          hash = Math.imul(hash ^ image.data[i], 16777619) >>> 0;
          if (i % 4 === 3 && image.data[i] > 0) count++;
        }
        out.bytes = { length: image.data.length, hash, count };
      }
      return out;
    }, { wave, mode, time, rowsBetween, bands, bytes });
  }

  test("a silent block shows only the centre line", async () => {
    const view = await openSonicPage(browser);
    try {
      const wave = Array.from({ length: 256 }, (_, i) => (i >= 80 && i <= 180 ? { top: 0, bottom: 0 } : { top: 0.8, bottom: 0.7 }));
      const block = await frame(view.page, { wave, rowsBetween: [90, 170] });
      const lit = block.rows.map((a, y) => [a, y]).filter(([a]) => a > 2).map(([, y]) => y);
      assert.ok(lit.length > 0, "the centre line is drawn");
      for (const y of lit) assert.ok(Math.abs(y - block.middle) <= 8 * block.dpr, `row ${y} lit inside the silent block (middle ${block.middle})`);
      const loud = (await frame(view.page, { wave, rowsBetween: [20, 60] })).rows.filter((a) => a > 2).length;
      assert.ok(loud > 40, `the loud part spans many rows (${loud})`);
    } finally {
      await view.close();
    }
  });

  test("magnitudes above 1 draw as 1", async () => {
    const view = await openSonicPage(browser);
    try {
      const full = await frame(view.page, { wave: Array.from({ length: 256 }, () => ({ top: 1, bottom: 1 })), bytes: true });
      const over = await frame(view.page, { wave: Array.from({ length: 256 }, (_, i) => ({ top: 1 + i, bottom: 5 })), bytes: true });
      assert.ok(full.bytes.count > 1000, "the full-scale waveform drew");
      assert.deepEqual(over.bytes, full.bytes);
    } finally {
      await view.close();
    }
  });

  test("the readhead column is lit while active and not in standby", async () => {
    const view = await openSonicPage(browser);
    try {
      const wave = Array.from({ length: 256 }, (_, i) => ({ top: 0.5 + 0.3 * Math.sin(i / 9), bottom: 0.5 }));
      // Time 6 s: the demo readhead stands at the middle of the view.
      const bands = [[0.5, 6], [0.9, 6]];
      const active = (await frame(view.page, { wave, mode: "active", time: 6, bands })).bands;
      const idle = (await frame(view.page, { wave, mode: "idle", time: 6, bands })).bands;
      assert.ok(active[0] > 1.5 * idle[0], `readhead column: active ${active[0]} against standby ${idle[0]}`);
      assert.ok(active[0] > 1.5 * active[1], `active: readhead ${active[0]} against a column away from it ${active[1]}`);
    } finally {
      await view.close();
    }
  });
});
