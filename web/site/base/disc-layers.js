/* The layers that live on and around the record, each one frozen window object:
   QuorvaneLivingSurface  moving conic light in the groove band
   QuorvaneMasterFinish   the master look: silver grooves, inner rim, rim pulse, light along the logo
   QuorvaneStandbyMatter  six drifting ribbons outside the disc in standby
   QuorvaneSpectrum       a ring of 64 five-segment spokes outside the disc
   All draw in scene units under the disc engine's transform; amounts are clamped and 0 draws nothing. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : (x === x ? x : 0); }
  function S(x) { x = clamp01(x); return x * x * (3 - 2 * x); }
  function mix(a, b, t) { return a + (b - a) * t; }

  function makeCanvas(width, height) {
    var canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  function imageOf(canvas) { return window.QuorvaneCanvas ? window.QuorvaneCanvas.imageSource(canvas) : canvas; }
  function cache(canvas) { if (window.QuorvaneCanvas) window.QuorvaneCanvas.cacheImage(canvas); }
  // Art no longer drawn goes at once.
  function release(old) { if (window.QuorvaneCanvas && window.QuorvaneCanvas.releaseArt) window.QuorvaneCanvas.releaseArt(old); }
  function conicSupported(ctx) { return typeof ctx.createConicGradient === "function"; }
  function effectOn(name) { return !window.QuorvaneEffects || window.QuorvaneEffects.enabled(name); }
  function vinyl() { return window.QuorvaneVinyl; }

  function sample(phase, layer) {
    if (window.QuorvaneScore) return window.QuorvaneScore.sample(phase, layer);
    if (window.QuorvanePulse) return window.QuorvanePulse.sample(phase);
    return { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0 };
  }

  function stops(g, list) {
    for (var i = 0; i < list.length; i += 1) g.addColorStop(list[i][0], list[i][1]);
    return g;
  }

  function rgba(r, g, b, a) {
    return "rgba(" + Math.round(r) + "," + Math.round(g) + "," + Math.round(b) + "," + Math.max(0, Math.min(1, a)) + ")";
  }

  // rgba(r, g, b, 1), each text made once (at most a few thousand colours are in use).
  var opaqueColours = new Map();

  function opaqueColour(r, g, b) {
    var key = Math.round(r) * 65536 + Math.round(g) * 256 + Math.round(b);
    var text = opaqueColours.get(key);
    if (text === undefined) {
      if (opaqueColours.size >= 8192) opaqueColours.clear();
      text = rgba(r, g, b, 1);
      opaqueColours.set(key, text);
    }
    return text;
  }

  // The gradient make(ctx, a, b, c) kept on ctx from frame to frame (see the toolkit's keptPaint).
  function kept(ctx, name, make, a, b, c) {
    var kit = window.QuorvaneCanvas;
    return kit && kit.keptPaint ? kit.keptPaint(ctx, name, make, a, b, c) : make(ctx, a, b, c);
  }

  function ring(ctx, inner, outer) {
    ctx.beginPath();
    ctx.arc(0, 0, outer, 0, TAU);
    ctx.arc(0, 0, inner, 0, TAU, true);
  }

  function circle(ctx, r) {
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, TAU);
  }

  // Strokes the current path once per (line width, opacity) pair, widest first.
  function stack(ctx, pairs, opacity) {
    var base = ctx.globalAlpha;
    pairs.forEach(function (pair) {
      ctx.lineWidth = pair[0];
      ctx.globalAlpha = base * clamp01(pair[1] * opacity);
      ctx.stroke();
    });
    ctx.globalAlpha = base;
  }

  // ------------------------------------------------------------------ living surface

  // The 41 stops every conic gradient of the living surface shares.
  var SURFACE_STOPS = (function () {
    var list = [];
    for (var k = 0; k <= 40; k += 1) {
      var r = k === 40 ? 0 : TAU * k / 40;
      var c = Math.cos(r) - 1;
      var first = Math.exp(3.8 * c);
      list.push({
        offset: k / 40,
        c: c,
        first: first,
        light: first + 0.43 * Math.exp(5.4 * (Math.cos(r - 2.85) - 1)),
        blue: 0.5 + 0.5 * Math.sin(r + 0.6),
        polish: Math.exp(3.5 * c)
      });
    }
    return list;
  })();

  // The grooves' conic light at full strength, starting straight up and turned on by `turn`, for an
  // air value of 0 or 1.
  function surfaceGroovesGradient(ctx, air, turn) {
    var g = ctx.createConicGradient(-Math.PI / 2 + turn, 0, 0);
    SURFACE_STOPS.forEach(function (stop) {
      var w = 0.22 * air * stop.first;
      g.addColorStop(stop.offset, rgba(mix(mix(162, 89, stop.blue), 230, w), mix(mix(113, 166, stop.blue), 233, w), 252, stop.light));
    });
    return g;
  }

  // The layer the grooves' light is summed in, the relief's size (made again when that changes).
  var surface = null;

  function surfaceLayer(v) {
    v.prepare();
    var info = v.reliefInfo();
    if (!surface || surface.size !== info.size || surface.density !== info.density) {
      var canvas = makeCanvas(info.size, info.size);
      release(surface);
      surface = { size: info.size, density: info.density, half: info.size / (2 * info.density), canvas: canvas, context: canvas.getContext("2d") };
    }
    return surface;
  }

  function livingSurface(ctx, phase, amount) {
    var a = clamp01(amount);
    var v = vinyl();
    if (a <= 0 || !v || !conicSupported(ctx)) return;
    var s = sample(phase, "surface");
    // Everything here is painted through the relief or filled in the band itself, so no clip.
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = a;
    if (effectOn("grooves")) {
      // Each family's light is one conic paint turned with the phase and scaled by its strength; its
      // colour is linear in the air, so two baked paints (air 0 and 1) added in proportion give it
      // exactly under lighter compositing. The relief is round, so turning the paint turns the light:
      // each family's paint is baked already turned by its offset, the families are added unturned
      // into one layer and the layer is drawn turned with the phase, once.
      var bands = [s.bass, s.mid, s.air];
      var air = clamp01(s.air);
      var layer = surfaceLayer(v);
      var l = layer.context;
      l.setTransform(1, 0, 0, 1, 0, 0);
      l.globalCompositeOperation = "source-over";
      l.globalAlpha = 1;
      l.clearRect(0, 0, layer.canvas.width, layer.canvas.height);
      l.setTransform(layer.density, 0, 0, layer.density, layer.canvas.width / 2, layer.canvas.height / 2);
      l.globalCompositeOperation = "lighter";
      for (var j = 0; j < 3; j += 1) {
        var strength = clamp01(0.16 + 0.22 * s.level + 0.32 * bands[j]);
        l.lineWidth = 0.85 + 0.035 * j;
        [[0, 1 - air], [1, air]].forEach(function (end) {
          if (end[1] <= 0) return;
          var key = "surface-group" + j + "-air" + end[0];
          if (!v.hasGroovePaint(key)) l.strokeStyle = surfaceGroovesGradient(l, end[0], 0.42 * j);
          l.globalAlpha = strength * end[1];
          v.drawGrooves(l, "group" + j, key);
        });
      }
      ctx.save();
      ctx.rotate(-phase);
      ctx.drawImage(layer.canvas, -layer.half, -layer.half, 2 * layer.half, 2 * layer.half);
      ctx.restore();
    }
    var discovery = s.discovery || 0;
    if (effectOn("discovery") && discovery > 0.0001) {
      var e = S((discovery - 0.2) / 0.8);
      var d = ctx.createConicGradient(1.12 - phase, 0, 0);
      SURFACE_STOPS.forEach(function (stop) {
        d.addColorStop(stop.offset, rgba(mix(166, 218, e), mix(123, 224, e), 255,
          discovery * (0.45 + 0.25 * s.mid) * Math.exp((6.5 - 2.5 * e) * stop.c) * 1.28));
      });
      ctx.strokeStyle = d;
      v.drawGrooves(ctx, "discovery");
    }
    var polish = s.polish || 0;
    if (effectOn("polish") && polish > 0.0001) {
      var pe = S(polish);
      var p = ctx.createConicGradient(-phase - 0.83, 0, 0);
      SURFACE_STOPS.forEach(function (stop) {
        p.addColorStop(stop.offset, rgba(mix(160, 242, pe), mix(133, 241, pe), 255, 0.65 * polish * stop.polish));
      });
      ctx.globalAlpha = a * 0.14;
      ctx.fillStyle = p;
      ring(ctx, 116, 218);
      ctx.fill("evenodd");
      ctx.globalAlpha = a;
      ctx.strokeStyle = p;
      ctx.lineWidth = 0.78;
      v.drawGrooves(ctx, "all");
    }
    ctx.restore();
  }

  function releaseSurface() {
    release(surface);
    surface = null;
  }

  window.QuorvaneLivingSurface = Object.freeze({ draw: livingSurface, release: releaseSurface, INNER: 116, OUTER: 218 });

  // ------------------------------------------------------------------ master finish

  var innerRimImage = null;

  function bakeInnerRim() {
    var canvas = makeCanvas(744, 744);
    var ctx = canvas.getContext("2d");
    ctx.setTransform(3, 0, 0, 3, 372, 372);
    ring(ctx, 111.55, 124);
    ctx.clip("evenodd");
    var list = [[0, "rgba(165,119,255,.24)"], [0.16, "rgba(186,151,255,.58)"], [0.27, "rgba(213,214,255,.90)"],
      [0.38, "rgba(129,190,255,.70)"], [0.57, "rgba(90,139,246,.26)"], [0.82, "rgba(140,106,226,.17)"], [1, "rgba(165,119,255,.24)"]];
    ctx.strokeStyle = conicSupported(ctx) ? stops(ctx.createConicGradient(-Math.PI / 2, 0, 0), list)
      : stops(ctx.createLinearGradient(-114, 0, 114, 0), list);
    circle(ctx, 114.1);
    stack(ctx, [[15, 0.07], [9, 0.14], [4.5, 0.27], [2, 0.55], [0.65, 0.9]], 1);
    cache(canvas);
    innerRimImage = canvas;
  }

  var SILVER = [[0, "rgba(102,151,237,.18)"], [0.22, "rgba(166,191,233,.40)"], [0.39, "rgba(207,220,247,.64)"],
    [0.59, "rgba(113,157,230,.20)"], [0.8, "rgba(162,191,241,.42)"], [1, "rgba(104,153,233,.20)"]];

  function finishPaints(ctx) {
    silverPaint(ctx);
    airPaint(ctx);
  }

  function silverPaint(ctx) {
    var v = vinyl();
    var scale = v.pixelScale();
    if (!v.hasGroovePaint("finish-silver")) {
      ctx.save();
      ctx.globalAlpha = 0;
      ctx.strokeStyle = stops(ctx.createLinearGradient(-205, -170, 200, 185), SILVER);
      ctx.lineWidth = Math.max(0.56, 0.72 / scale);
      v.drawGrooves(ctx, "all", "finish-silver");
      ctx.restore();
    }
  }

  function airPaint(ctx) {
    var v = vinyl();
    var scale = v.pixelScale();
    if (!v.hasGroovePaint("finish-air")) {
      ctx.save();
      ctx.globalAlpha = 0;
      ctx.strokeStyle = "#c4dcff";
      ctx.lineWidth = Math.max(0.38, 0.56 / scale);
      v.drawGrooves(ctx, "fine", "finish-air");
      ctx.restore();
    }
  }

  function finishPrepare(ctx) {
    finishSteps(ctx).forEach(function (step) { step(); });
  }

  // The same as parts of work a caller may run one per task: the inner rim, then each groove paint.
  function finishSteps(ctx) {
    // The keyed paints are baked in scene units; any context will do when none is given.
    var paint = function (bake) {
      return function () {
        if (!vinyl() || typeof document === "undefined") return;
        var scratch = ctx ? null : makeCanvas(1, 1);
        bake(ctx || scratch.getContext("2d"));
        release(scratch);
      };
    };
    return [function () { if (!innerRimImage) bakeInnerRim(); }, paint(silverPaint), paint(airPaint)];
  }

  function silverGradient(ctx) { return stops(ctx.createLinearGradient(-205, -170, 200, 185), SILVER); }

  function drawSurface(ctx, phase, amount, s) {
    var a = clamp01(amount);
    var v = vinyl();
    if (a <= 0 || !v) return;
    s = s || sample(phase, "surface");
    var scale = v.pixelScale();
    ctx.save();
    ring(ctx, 118, 218);
    ctx.clip("evenodd");
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = a * clamp01(0.17 + 0.16 * s.level + 0.1 * s.mid);
    ctx.strokeStyle = kept(ctx, "finish-silver", silverGradient);
    ctx.lineWidth = Math.max(0.56, 0.72 / scale);
    v.drawGrooves(ctx, "all", "finish-silver");
    ctx.globalAlpha = a * clamp01((0.025 + 0.31 * s.air) * (0.94 + 0.06 * Math.cos(2 * phase)));
    ctx.strokeStyle = "#c4dcff";
    ctx.lineWidth = Math.max(0.38, 0.56 / scale);
    v.drawGrooves(ctx, "fine", "finish-air");
    ctx.restore();
  }

  function drawInnerRim(ctx, phase, original, master, s) {
    var o = clamp01(original);
    var m = clamp01(master);
    if (o <= 0 && m <= 0) return;
    if (!innerRimImage) bakeInnerRim();
    s = s || sample(phase, "rim");
    var p = 0.58 + 0.24 * s.level + 0.3 * S(s.bass);
    var image = imageOf(innerRimImage);
    [[-phase, o * p], [-3 * phase, m * p * 1.16]].forEach(function (face) {
      if (face[1] <= 0) return;
      ctx.save();
      ctx.rotate(face[0]);
      ctx.globalAlpha *= clamp01(face[1]);
      ctx.drawImage(image, -124, -124, 248, 248);
      ctx.restore();
    });
  }

  // The rim pulse's stack at full strength, baked at the relief's density (the pulse only fades).
  var RIM_PULSE_HALF = 242;
  var rimPulse = null;

  function rimPulseImage() {
    var v = vinyl();
    var density = v ? v.pixelScale() / 0.98 : 2;
    if (rimPulse && rimPulse.density === density) return rimPulse.canvas;
    var size = Math.max(2, Math.ceil(2 * RIM_PULSE_HALF * density));
    var canvas = makeCanvas(size, size);
    var c = canvas.getContext("2d");
    c.setTransform(size / (2 * RIM_PULSE_HALF), 0, 0, size / (2 * RIM_PULSE_HALF), size / 2, size / 2);
    c.globalCompositeOperation = "lighter";
    c.strokeStyle = "#9faeff";
    circle(c, 224.5);
    stack(c, [[32, 0.022], [20, 0.04], [10, 0.065], [4, 0.14], [1.15, 0.28]], 1);
    cache(canvas);
    release(rimPulse);
    rimPulse = { density: density, canvas: canvas };
    return canvas;
  }

  // The rim's light at the channels' levels and the stereo width.
  function rimPaint(ctx, left, right, width) {
    var m = 0.28 + 0.72 * width;
    var off = 0.12 + 0.17 * width;
    return stops(ctx.createLinearGradient(-245, 0, 245, 0), [
      [0, rgba(171, 142, 255, left * m)], [off, rgba(171, 158, 255, left * m * 0.42)], [0.5, "rgba(0,0,0,0)"],
      [1 - off, rgba(117, 182, 255, right * m * 0.42)], [1, rgba(102, 176, 255, right * m)]]);
  }

  function drawRim(ctx, phase, amount, s, scale) {
    var a = clamp01(amount);
    if (a <= 0) return;
    s = s || sample(phase, "rim");
    var k = typeof scale === "number" && isFinite(scale) ? scale : 1;
    // Both stacks stay within 208..241 (the widest stroke is 32 units about 224.5): no clip needed.
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = a;
    var w = 1.65 * Math.min(1.5, k) * Math.pow(S((s.bass - 0.12) / 0.88), 1.35) * (1 + 0.18 * s.accent);
    if (w > 0) {
      // Opacities scale linearly (the strongest pulse keeps every stroke under 0.81), so the baked
      // stack is added at w, in whole draws plus the rest where w exceeds 1.
      var image = imageOf(rimPulseImage());
      for (var left = w; left > 1e-6; left -= 1) {
        ctx.globalAlpha = a * Math.min(1, left);
        ctx.drawImage(image, -RIM_PULSE_HALF, -RIM_PULSE_HALF, 2 * RIM_PULSE_HALF, 2 * RIM_PULSE_HALF);
      }
      ctx.globalAlpha = a;
    }
    circle(ctx, 224.5);
    var left = typeof s.left === "number" ? s.left : s.level;
    var right = typeof s.right === "number" ? s.right : s.level;
    var width = typeof s.width === "number" ? s.width : 0;
    ctx.strokeStyle = kept(ctx, "finish-rim", rimPaint, left, right, width);
    stack(ctx, [[25, 0.025], [13, 0.05], [5, 0.12], [1.2, 0.28]], 1);
    ctx.restore();
  }

  // Lengths of each logo stroke: two cubic segments of 96 steps each.
  var strokeLengths = new WeakMap();

  function logoLength(path) {
    if (strokeLengths.has(path)) return strokeLengths.get(path);
    var total = 0;
    (path.segments || []).forEach(function (seg) {
      var prev = seg[0];
      for (var i = 1; i <= 96; i += 1) {
        var t = i / 96;
        var u = 1 - t;
        var x = u * u * u * seg[0][0] + 3 * u * u * t * seg[1][0] + 3 * u * t * t * seg[2][0] + t * t * t * seg[3][0];
        var y = u * u * u * seg[0][1] + 3 * u * u * t * seg[1][1] + 3 * u * t * t * seg[2][1] + t * t * t * seg[3][1];
        total += Math.hypot(x - prev[0], y - prev[1]);
        prev = [x, y];
      }
    });
    strokeLengths.set(path, total);
    return total;
  }

  function logoFlowPaint(ctx) {
    return stops(ctx.createLinearGradient(3, 26, 43, 30), [[0, "#b379ff"], [0.38, "#c6b4ff"], [0.67, "#accbff"], [1, "#6abbff"]]);
  }

  // paths: [{path (Path2D in the 48-unit box), segments, width, opacity}], drawn under the logo's transform.
  function drawLogoFlow(ctx, phase, amount, s, paths) {
    var a = clamp01(amount);
    if (a <= 0 || !paths || !paths.length) return;
    s = s || sample(phase, "source");
    var f = 0.12 + 0.88 * (0.36 * s.bass + 0.22 * s.mid + 0.12 * s.air + 0.14 * s.accent + 0.16 * s.level);
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.lineCap = "round";
    ctx.strokeStyle = kept(ctx, "logo-flow", logoFlowPaint);
    var base = ctx.globalAlpha;
    var turns = 2 * phase / TAU;
    paths.forEach(function (stroke, i) {
      var length = logoLength(stroke);
      var position = (((turns + 0.21 * i) % 1) + 1) % 1 * (length + 20) - 10;
      [[9, 2.5, 0.045], [6.2, 1.5, 0.11], [3.5, 0.8, 0.26], [1.6, 0.48, 0.8]].forEach(function (layer) {
        ctx.setLineDash([layer[0], 512]);
        ctx.lineDashOffset = layer[0] - position;
        ctx.lineWidth = stroke.width + layer[1];
        ctx.globalAlpha = base * clamp01(a * f * stroke.opacity * layer[2]);
        ctx.stroke(stroke.path);
      });
    });
    ctx.restore();
  }

  // Lets go of the finish's own images (its groove paints go with the vinyl's art).
  function releaseFinish() {
    release([innerRimImage, rimPulse]);
    innerRimImage = null;
    rimPulse = null;
  }

  window.QuorvaneMasterFinish = Object.freeze({
    release: releaseFinish,
    prepare: finishPrepare,
    prepareSteps: finishSteps,
    drawSurface: drawSurface,
    drawInnerRim: drawInnerRim,
    drawRim: drawRim,
    drawLogoFlow: drawLogoFlow
  });

  // ------------------------------------------------------------------ standby matter

  // centre radius, width, amplitude, lobes, offset, turns per cycle, opacity
  var RIBBONS = [
    [231, 4.2, 1.6, 2, 0.5, -1, 0.042], [235.4, 6.8, 3.1, 3, 1.3, 1, 0.055], [242.1, 8.2, 4, 2, 2.2, -1, 0.064],
    [248.9, 7.6, 4, 3, 0.7, 1, 0.066], [254.2, 5.6, 3.1, 2, 2.8, -2, 0.053], [259.1, 3.3, 1.4, 3, 1.8, 2, 0.039]
  ];
  var ribbonPaths = null;

  function buildRibbons() {
    if (typeof Path2D !== "function") return [];
    return RIBBONS.map(function (r) {
      var path = new Path2D();
      var outer = [];
      var inner = [];
      for (var i = 0; i < 144; i += 1) {
        var t = TAU * i / 144;
        var centre = r[0] + r[2] * (0.72 * Math.sin(r[3] * t + r[4]) + 0.28 * Math.sin((r[3] + 2) * t - 0.6 * r[4]));
        var half = r[1] * (0.78 + 0.22 * Math.cos(2 * t + r[4])) / 2;
        outer.push([Math.cos(t) * (centre + half), Math.sin(t) * (centre + half)]);
        inner.push([Math.cos(t) * (centre - half), Math.sin(t) * (centre - half)]);
      }
      outer.forEach(function (p, i) { if (i === 0) path.moveTo(p[0], p[1]); else path.lineTo(p[0], p[1]); });
      path.closePath();
      inner.reverse().forEach(function (p, i) { if (i === 0) path.moveTo(p[0], p[1]); else path.lineTo(p[0], p[1]); });
      path.closePath();
      return path;
    });
  }

  function standby(ctx, phase, amount) {
    var opacity = 1 - clamp01(amount);
    if (opacity <= 0 || !conicSupported(ctx)) return;
    if (!ribbonPaths) ribbonPaths = buildRibbons();
    // The haze fills the ring 225..264 and every ribbon stays inside it (all of them lie within
    // 228..262), so no clip.
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = opacity;
    ctx.fillStyle = stops(ctx.createRadialGradient(0, 0, 225, 0, 0, 264), [[0, "rgba(113,91,239,0)"], [0.18, "rgba(113,91,239,.034)"],
      [0.5, "rgba(103,103,239,.058)"], [0.82, "rgba(90,118,244,.032)"], [1, "rgba(90,118,244,0)"]]);
    ring(ctx, 225, 264);
    ctx.fill("evenodd");
    RIBBONS.forEach(function (r, index) {
      var turn = r[5] * phase;
      var light = r[4] - phase;
      var g = ctx.createConicGradient(0, 0, 0);
      var white = 0.13 * (0.5 + 0.5 * Math.sin(phase + r[4]));
      var level = 2.25 * r[6] * (0.88 + 0.12 * Math.sin(phase + r[4]));
      for (var i = 0; i <= 32; i += 1) {
        var theta = TAU * i / 32;
        var l = Math.exp(2.2 * (Math.cos(theta - light) - 1));
        var profile = l + 0.52 * Math.exp(3.3 * (Math.cos(theta - light - 2.75) - 1));
        var hue = 0.5 + 0.5 * Math.cos(theta + turn);
        var w = white * l;
        g.addColorStop(i / 32, rgba(mix(mix(164, 65, hue), 210, w), mix(mix(82, 162, hue), 221, w), 255, level * (0.3 + 0.94 * profile)));
      }
      ctx.save();
      ctx.rotate(turn);
      ctx.fillStyle = g;
      ctx.fill(ribbonPaths[index], "nonzero");
      ctx.restore();
    });
    ctx.restore();
  }

  window.QuorvaneStandbyMatter = Object.freeze({ draw: standby });

  // ------------------------------------------------------------------ spectrum

  var SPOKES = (function () {
    var list = [];
    var radii = [243.4, 247.7, 252, 256.3, 260.6];
    var span = 0.245 * TAU / 64;
    for (var k = 0; k < 64; k += 1) {
      var angle = -Math.PI / 2 + TAU * k / 64;
      var y = 0.5 - 0.5 * Math.cos(TAU * k / 64);
      var bass = Math.exp(-Math.pow((y - 0.08) / 0.31, 2));
      var middle = Math.exp(-Math.pow((y - 0.5) / 0.29, 2));
      var treble = Math.exp(-Math.pow((y - 0.94) / 0.27, 2));
      var sum = bass + middle + treble;
      var side = 0.5 + 0.5 * Math.cos(angle);
      list.push({
        angle: angle,
        mix: [bass / sum, middle / sum, treble / sum],
        color: [mix(158, 82, side), mix(105, 153, side), mix(244, 250, side)],
        arcs: radii.map(function (r) { return { r: r, from: angle - span, to: angle + span }; })
      });
    }
    return list;
  })();

  function spectrum(ctx, phase, amount) {
    var a = clamp01(amount);
    if (a <= 0) return;
    var s = sample(phase, "rim");
    var real = !!s.realAudio;
    var levels = [
      0.54 + 0.15 * Math.sin(2 * phase - 0.4) + 0.07 * Math.sin(4 * phase + 0.8) + (real ? 0.18 * s.bass : 0),
      0.47 + 0.14 * Math.sin(3 * phase + 0.8) + 0.06 * Math.sin(phase - 0.6) + (real ? 0.18 * s.mid : 0),
      0.4 + 0.11 * Math.sin(4 * phase + 1.7) + 0.05 * Math.sin(2 * phase + 1.1) + (real ? 0.18 * s.air : 0)
    ];
    var sweep = 6 * phase - Math.PI / 2;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.lineCap = "butt";
    // Plain loops and kept colour texts: 320 strokes a frame leave nothing for the collector.
    var toolkit = window.QuorvaneCanvas && window.QuorvaneCanvas.strokeColour ? window.QuorvaneCanvas : null;
    for (var k = 0; k < SPOKES.length; k += 1) {
      var spoke = SPOKES[k];
      var h = Math.exp(4.8 * (Math.cos(spoke.angle - sweep) - 1));
      var level = spoke.mix[0] * levels[0] + spoke.mix[1] * levels[1] + spoke.mix[2] * levels[2];
      var u = clamp01(0.18 + 0.62 * level + 0.055 * Math.sin(5 * spoke.angle + 2 * phase) + 0.035 * Math.sin(11 * spoke.angle - 4 * phase) + 0.28 * h);
      for (var t = 0; t < spoke.arcs.length; t += 1) {
        var arc = spoke.arcs[t];
        var lo = (t + 0.55) / 5 - 0.17;
        var hi = (t + 0.55) / 5 + 0.08;
        var lit = S((u - lo) / (hi - lo));
        var opacity = (0.09 + lit * (0.25 + 0.38 * h)) * (1 - 0.055 * t);
        var w = 0.77 * h * lit;
        ctx.globalAlpha = a * clamp01(opacity);
        ctx.strokeStyle = opaqueColour(mix(spoke.color[0], 235, w), mix(spoke.color[1], 237, w), mix(spoke.color[2], 255, w));
        ctx.lineWidth = t === 4 ? 1.35 : 1.6;
        ctx.beginPath();
        ctx.arc(0, 0, arc.r, arc.from, arc.to);
        if (toolkit) toolkit.strokeColour(ctx);
        else ctx.stroke();
      }
    }
    ctx.restore();
  }

  window.QuorvaneSpectrum = Object.freeze({ draw: spectrum });
})();
