/* The contour material's worker: one request per worker. It loads contour-field.js with a stand-in
   document whose only element is an offscreen canvas, rebuilds the edge paths from the bars, runs
   the same bake as the page and answers with the layers as transferred image bitmaps.
     page -> worker  { geometry: { width, height, dpr, pad, usable, middle, scale, bars: 256 x { x, top, bottom, silent } } }
     worker -> page  { ok: true, pack: { width, height, silent, layers: [unlit, lit], emissionInk, headInk, headShade, bloom, headMask } }
                     { ok: false, error } */
(function () {
  "use strict";

  var FIELD_URL = "/assets/engine/contour-field.js?v=20260917-depth1";
  var NUMBERS = ["width", "height", "dpr", "pad", "usable", "middle", "scale"];
  var IMAGES = ["emissionInk", "headInk", "headShade", "bloom", "headMask"];

  var loadError = null;
  self.window = self;
  self.document = {
    createElement: function (name) {
      if (String(name).toLowerCase() !== "canvas") throw new Error("Unexpected contour element.");
      return new OffscreenCanvas(1, 1);
    }
  };
  if (typeof OffscreenCanvas === "function" && typeof Path2D === "function") {
    try {
      importScripts(FIELD_URL);
    } catch (error) {
      loadError = error;
    }
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function checkedGeometry(input) {
    var g = input && typeof input === "object" ? input : null;
    var valid = !!g && NUMBERS.every(function (key) { return finite(g[key]); }) &&
      g.width > 0 && g.height > 0 && g.dpr > 0 && Array.isArray(g.bars) && g.bars.length === 256;
    if (valid) {
      for (var i = 0; i < 256; i++) {
        var b = g.bars[i];
        if (!b || !finite(b.x) || !finite(b.top) || !finite(b.bottom)) { valid = false; break; }
      }
    }
    if (!valid) throw new Error("Invalid contour geometry.");
    var bars = g.bars.map(function (b) { return { x: b.x, top: b.top, bottom: b.bottom, silent: !!b.silent }; });
    var top = new Path2D();
    var bottom = new Path2D();
    for (var j = 0; j < bars.length; j++) {
      if (j === 0) { top.moveTo(bars[j].x, bars[j].top); bottom.moveTo(bars[j].x, bars[j].bottom); }
      else { top.lineTo(bars[j].x, bars[j].top); bottom.lineTo(bars[j].x, bars[j].bottom); }
    }
    return { width: g.width, height: g.height, dpr: g.dpr, pad: g.pad, usable: g.usable, middle: g.middle, scale: g.scale,
      bars: bars, topPath: top, bottomPath: bottom };
  }

  function bake(input) {
    if (typeof OffscreenCanvas !== "function" || typeof Path2D !== "function") throw new Error("Offscreen contour unavailable.");
    if (loadError) throw loadError;
    var field = self.QuorvaneContourField;
    if (!field || typeof field.bake !== "function") throw new Error("Offscreen contour unavailable.");
    return field.bake(checkedGeometry(input));
  }

  self.onmessage = function (event) {
    var made = [];
    try {
      var baked = bake(event.data && event.data.geometry);
      var bitmap = function (canvas) {
        var image = canvas.transferToImageBitmap();
        made.push(image);
        return image;
      };
      var pack = { width: baked.width, height: baked.height, silent: baked.silent, layers: [bitmap(baked.layers[0]), bitmap(baked.layers[1])] };
      for (var i = 0; i < IMAGES.length; i++) pack[IMAGES[i]] = bitmap(baked[IMAGES[i]]);
      self.postMessage({ ok: true, pack: pack }, made);
    } catch (error) {
      for (var k = 0; k < made.length; k++) {
        try { made[k].close(); } catch (ignored) { /* closed */ }
      }
      var text = error && error.message ? String(error.message) : "Contour worker failed.";
      self.postMessage({ ok: false, error: text });
    }
  };
})();
