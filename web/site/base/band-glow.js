/* QuorvaneBandGlow: coloured light of three frequency bands on the outer ring during playback,
   drawn on the disc engine's context after its frame; never on the disc or its side wall. Sprites
   and the part of each that can be visible are made once, at first use. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var PX_PER_UNIT = 1.2;
  var SPRITE = 768;
  var HALF_UNITS = 320;
  var BANDS = [
    { key: "lowMid", color: [178, 112, 255], centre: [-248, 38] },
    { key: "presence", color: [85, 157, 255], centre: [135, -224] },
    { key: "brilliance", color: [194, 230, 255], centre: [170, 204] }
  ];
  var RING = [[0, 0], [0.8234375, 0], [0.828125, 0.85], [0.8328125, 1], [0.840625, 0.46], [0.871875, 0.2], [0.934375, 0], [1, 0]];

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : (x === x ? x : 0); }

  // The source rectangle (sprite pixels) of the ring points within 230 units of a band's centre.
  function visibleRect(centre) {
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    var take = function (x, y) {
      var d = Math.hypot(x, y);
      if (!(d > 263.5 && d < 299) || Math.hypot(x - centre[0], y - centre[1]) > 230) return;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    };
    for (var i = 0; i < 7200; i += 1) {
      var a = TAU * i / 7200;
      var c = Math.cos(a);
      var s = Math.sin(a);
      [263.51, 264, 270, 280, 290, 298.99].forEach(function (r) { take(c * r, s * r); });
      take(centre[0] + c * 229.99, centre[1] + s * 229.99);
    }
    if (minX === Infinity) return { x: 0, y: 0, w: SPRITE, h: SPRITE };
    var toPx = function (u) { return (u + HALF_UNITS) * PX_PER_UNIT; };
    var x0 = Math.max(0, Math.floor((toPx(minX) - 12) / 6) * 6);
    var y0 = Math.max(0, Math.floor((toPx(minY) - 12) / 6) * 6);
    var x1 = Math.min(SPRITE, Math.ceil((toPx(maxX) + 12) / 6) * 6);
    var y1 = Math.min(SPRITE, Math.ceil((toPx(maxY) + 12) / 6) * 6);
    return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  }

  var prepared = null;

  // Lets go of the sprites; the next draw bakes them again.
  function release() {
    if (prepared && window.QuorvaneCanvas && window.QuorvaneCanvas.releaseArt) window.QuorvaneCanvas.releaseArt(prepared);
    prepared = null;
  }

  function prepare() {
    if (prepared !== null) return prepared;
    prepared = false;
    if (typeof document === "undefined") return prepared;
    prepared = BANDS.map(function (band) {
      var canvas = document.createElement("canvas");
      canvas.width = canvas.height = SPRITE;
      var ctx = canvas.getContext("2d");
      ctx.setTransform(PX_PER_UNIT, 0, 0, PX_PER_UNIT, SPRITE / 2, SPRITE / 2);
      var c = band.color.join(",");
      var glow = ctx.createRadialGradient(band.centre[0], band.centre[1], 0, band.centre[0], band.centre[1], 230);
      glow.addColorStop(0, "rgba(" + c + ",1)");
      glow.addColorStop(0.5, "rgba(" + c + ",.58)");
      glow.addColorStop(1, "rgba(" + c + ",0)");
      ctx.fillStyle = glow;
      ctx.fillRect(-HALF_UNITS, -HALF_UNITS, 2 * HALF_UNITS, 2 * HALF_UNITS);
      ctx.globalCompositeOperation = "destination-in";
      var mask = ctx.createRadialGradient(0, 0, 0, 0, 0, 320);
      RING.forEach(function (stop) { mask.addColorStop(stop[0], "rgba(255,255,255," + stop[1] + ")"); });
      ctx.fillStyle = mask;
      ctx.fillRect(-HALF_UNITS, -HALF_UNITS, 2 * HALF_UNITS, 2 * HALF_UNITS);
      if (window.QuorvaneCanvas) window.QuorvaneCanvas.cacheImage(canvas);
      return { key: band.key, canvas: canvas, rect: visibleRect(band.centre) };
    });
    return prepared;
  }

  function draw(engine) {
    if (!engine || !engine.ctx || engine.reducedMotion) return;
    if (engine.mode !== "original" && engine.mode !== "master") return;
    var audio = window.QuorvaneAudio;
    var values = audio && typeof audio.samplePlaybackBands === "function" ? audio.samplePlaybackBands() : null;
    if (!values) return;
    var amount = clamp01((engine.originalAmount || 0) + (engine.masterAmount || 0));
    if (amount < 0.001) return;
    var sprites = prepare();
    if (!sprites) return;
    var ctx = engine.ctx;
    var scale = engine.forwardScale || 1;
    var shift = (2.7 + 15 * (engine.energy || 0)) * scale;
    ctx.save();
    var ratio = engine.dpr || 1;
    var unit = ratio * Math.min(engine.width, engine.height) / 900;
    ctx.setTransform(unit, 0, 0, unit, engine.width * ratio / 2, engine.height * ratio / 2);
    if (typeof engine.applyDiscFloat === "function") engine.applyDiscFloat(TAU * ((((engine.time || 0) % 12) + 12) % 12) / 12, amount);
    ctx.beginPath();
    ctx.rect(-HALF_UNITS, -HALF_UNITS, 2 * HALF_UNITS, 2 * HALF_UNITS);
    ctx.arc(0, 0, 225 * scale, 0, TAU, true);
    ctx.clip();
    ctx.beginPath();
    ctx.rect(-HALF_UNITS, -HALF_UNITS, 2 * HALF_UNITS, 2 * HALF_UNITS + 40);
    ctx.arc(0, shift, 225 * scale, 0, TAU, true);
    ctx.clip();
    ctx.globalCompositeOperation = "lighter";
    sprites.forEach(function (sprite) {
      var value = Number(values[sprite.key]) || 0;
      if (value < 0.001) return;
      ctx.globalAlpha = Math.min(0.9, value * amount * 0.95);
      var r = sprite.rect;
      var image = window.QuorvaneCanvas ? window.QuorvaneCanvas.imageSource(sprite.canvas) : sprite.canvas;
      ctx.drawImage(image, r.x, r.y, r.w, r.h,
        r.x / PX_PER_UNIT - HALF_UNITS, r.y / PX_PER_UNIT - HALF_UNITS, r.w / PX_PER_UNIT, r.h / PX_PER_UNIT);
    });
    ctx.restore();
  }

  window.QuorvaneBandGlow = Object.freeze({ draw: draw, visibleRect: visibleRect, release: release });
})();
