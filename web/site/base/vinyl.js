/* QuorvaneVinyl: the record itself: the baked body (face, label, dust), the side wall, the groove
   relief baked once per pixel scale as masks, the label and the rim; and painting any style
   through the relief for the other layers (grooves are never stroked per frame).
   Scene units: 900 on the shorter canvas side, origin at the disc centre. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var INNER = 116;
  var OUTER = 217;
  var FIRST_GROOVE = 117.5;
  var LAST_GROOVE = 215.6;
  var RINGS = { all: [113, 220], group0: [113, 220], group1: [113, 220], group2: [113, 220], fine: [113, 220], discovery: [142, 196] };
  var RELIEF_NAMES = ["all", "group0", "group1", "group2", "discovery", "base"];

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
  function S(x) { x = clamp01(x); return x * x * (3 - 2 * x); }

  // The generator of the dust and the note sizes: x' = (1664525 x + 1013904223) mod 2^32. The first
  // value is the state after one step from the seed (never the seed itself), divided by 2^32.
  function createRandom(seed) {
    var x = seed >>> 0;
    return function () {
      x = (Math.imul(1664525, x) + 1013904223) >>> 0;
      return x / 4294967296;
    };
  }

  function makeCanvas(width, height) {
    if (typeof document !== "undefined" && document.createElement) {
      var canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      return canvas;
    }
    return typeof OffscreenCanvas === "function" ? new OffscreenCanvas(width, height) : null;
  }

  function toolkit() { return window.QuorvaneCanvas; }
  function imageOf(canvas) { var kit = toolkit(); return kit ? kit.imageSource(canvas) : canvas; }
  // Art no longer drawn goes at once (its canvases and bitmaps that kept does not share).
  function release(old, kept) { var kit = toolkit(); if (kit && typeof kit.releaseArt === "function") kit.releaseArt(old, kept); }
  function cache(canvas) { var kit = toolkit(); if (kit && canvas) kit.cacheImage(canvas); }
  function conicSupported(ctx) { return typeof ctx.createConicGradient === "function"; }

  function gradient(ctx, g, stops) {
    for (var i = 0; i < stops.length; i += 1) g.addColorStop(stops[i][0], stops[i][1]);
    return g;
  }

  // The gradient make(ctx, a) kept on ctx from frame to frame (see the toolkit's keptPaint).
  function kept(ctx, name, make, a) { var kit = toolkit(); return kit && kit.keptPaint ? kit.keptPaint(ctx, name, make, a) : make(ctx, a); }

  function circle(ctx, r) {
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, TAU);
  }

  function ring(ctx, inner, outer) {
    ctx.beginPath();
    ctx.arc(0, 0, outer, 0, TAU);
    ctx.arc(0, 0, inner, 0, TAU, true);
  }

  // ------------------------------------------------------------------ relief maths

  function spacingFor(pixelScale) { return Math.max(1.25, 3.3 / pixelScale); }

  // Every relief layer's value at distance d (scene units) for one pixel scale: alphas 0..1 and the
  // base layer's colour. Outside 116..217, and wherever the base layer's weight is 0 (the band's
  // edges), the answer is transparent, never NaN.
  function reliefSample(d, pixelScale) {
    var spacing = spacingFor(pixelScale);
    var density = pixelScale / 0.98;
    var out = { all: 0, group0: 0, group1: 0, group2: 0, fine: 0, discovery: 0, base: [0, 0, 0, 0] };
    if (!(d >= INNER && d <= OUTER)) return out;
    var footprint = Math.PI / (spacing * density);
    var sinc = Math.sin(footprint) / footprint;
    var h = TAU * (d - FIRST_GROOVE) / spacing;
    var g = 1 + 0.85 * sinc * Math.cos(h);
    var u = S((d - 116) / 1.5) * S((217 - d) / 1.5);
    var A = 0.5 * g * u;
    out.all = A;
    for (var j = 0; j < 3; j += 1) out["group" + j] = A * (1 + Math.cos(h / 3 - TAU * j / 3)) / 3;
    out.fine = out.group0;
    var P = A * S((d - 146) / 3) * S((192 - d) / 3);
    var y = Math.min(1, 3.1 / spacing);
    var W = y <= 0.5 ? 2 * y * P : 2 * (1 - y) * P + (2 * y - 1) * u * S((d - 145) / 3) * S((193 - d) / 3);
    out.discovery = (0.28 * W + P * Math.min(1, 0.82 / spacing / 0.5)) / 1.28;
    var q = 0.62 / (spacing * pixelScale) * 0.145 * g * u;
    var v = 0.52 / (spacing * pixelScale) * 0.8 * (1 + 0.85 * sinc * Math.cos(h - 0.8 * Math.PI)) * u;
    var w = v + q * (1 - v);
    if (w > 0) {
      var lit = q * (1 - v);
      out.base = [129 * lit / w, 139 * lit / w, (5 * v + 175 * lit) / w, w];
    }
    return out;
  }

  // ------------------------------------------------------------------ state

  // The art of one pixel scale. `state` is the art drawn; at a new scale, while that art is whole,
  // the new art is baked in `pending` and takes its place once finished, so a resize never leaves
  // the disc without its grooves nor bakes them all inside one frame.
  function artFor(pixelScale) {
    return { pixelScale: pixelScale, spacing: spacingFor(pixelScale), grooves: null, relief: null, reliefWork: null, body: null };
  }

  var state = artFor(2);
  var pending = null;
  var edge; // the rim light, the same at every scale: undefined until baked, null without conic gradients

  function buildGrooves(art) {
    art = art || state;
    var spacing = art.spacing;
    var radii = [];
    for (var k = 0; FIRST_GROOVE + k * spacing < LAST_GROOVE; k += 1) radii.push(FIRST_GROOVE + k * spacing);
    var all = typeof Path2D === "function" ? new Path2D() : null;
    var fine = typeof Path2D === "function" ? new Path2D() : null;
    radii.forEach(function (r, k) {
      if (!all) return;
      all.moveTo(r, 0);
      all.arc(0, 0, r, 0, TAU);
      if (k % 3 === 0) {
        fine.moveTo(r, 0);
        fine.arc(0, 0, r, 0, TAU);
      }
    });
    art.grooves = { grooves: all, fineGrooves: fine, radii: radii, pixelScale: art.pixelScale };
  }

  function whole(art) {
    return !!(art.body && art.relief && art.relief.faces && FACES.every(function (face, index) { return !!art.relief.faces[index]; }));
  }

  function setPixelScale(scale) {
    var next = typeof scale === "number" && isFinite(scale) ? Math.max(0.2, scale) : 2;
    if (next === state.pixelScale && state.grooves) {
      release(pending, state);
      pending = null;
      return;
    }
    if (whole(state)) {
      if (!pending || pending.pixelScale !== next) {
        release(pending, state);
        pending = artFor(next);
        buildGrooves(pending);
      }
      return;
    }
    release([state, pending]);
    pending = null;
    state = artFor(next);
    buildGrooves(state);
  }

  // The new art in place of the old. The old art's keyed paints stay drawable (in scene units they
  // fit any scale) until each is baked again.
  function commit(art) {
    var stale = new Map();
    var old = state.relief;
    if (old) {
      old.stale.forEach(function (paint, key) { stale.set(key, paint); });
      old.paints.forEach(function (canvas, key) { stale.set(key, { canvas: canvas, half: old.size / (2 * old.density) }); });
    }
    art.relief.stale = stale;
    art.reliefWork = null;
    release(state, art);
    state = art;
    pending = null;
  }

  // Lets go of all baked art (the page is hidden); it is baked again when next asked for.
  function letGo() {
    release([state, pending, edge]);
    state = artFor(state.pixelScale);
    pending = null;
    edge = undefined;
  }

  function getGrooves() {
    if (!state.grooves) buildGrooves(state);
    return state.grooves;
  }

  function rotationAt(phase, fast) {
    return fast === false ? -phase : -3 * phase;
  }

  // ------------------------------------------------------------------ baked art

  // The relief is baked in parts (its planes, bands of their rows, then its canvases) so that a
  // caller can spread it over several tasks; `state.reliefWork` holds a bake under way.
  var RELIEF_BAND_PIXELS = 48000; // pixels of the planes filled in one part
  var MEMO_FIRST = Math.round(INNER * 64); // the relief is sampled once per 1/64 unit of distance
  var MEMO_LAST = Math.round(OUTER * 64);
  var MEMO_PART = 1700; // distances sampled in one part

  function startRelief(art) {
    var density = art.pixelScale / 0.98;
    var size = Math.ceil(444 * density);
    var planes = {};
    RELIEF_NAMES.forEach(function (name) { planes[name] = new Uint8ClampedArray(size * size * 4); });
    var half = size / 2;
    var lo = Math.max(0, Math.floor(half - OUTER * density - 1));
    var hi = Math.min(size, Math.ceil(half + OUTER * density + 1));
    // The relief depends on the distance only: one sample per distinct distance step is enough.
    art.reliefWork = { pixelScale: art.pixelScale, density: density, size: size, planes: planes, half: half, lo: lo, hi: hi, next: lo,
      memo: new Map(), entries: {} };
  }

  // Samples the relief at the distances [from, to) (in 1/64 units) that the rows will look up.
  function reliefMemo(work, from, to) {
    for (var key = from; key < to; key += 1) {
      if (!work.memo.has(key)) work.memo.set(key, reliefSample(key / 64, work.pixelScale));
    }
  }

  // Fills the planes' rows [from, to).
  function reliefRows(work, from, to) {
    var planes = work.planes;
    var size = work.size;
    var density = work.density;
    for (var py = from; py < to; py += 1) {
      var dy = (py + 0.5 - work.half) / density;
      for (var px = work.lo; px < work.hi; px += 1) {
        var dx = (px + 0.5 - work.half) / density;
        var d = Math.sqrt(dx * dx + dy * dy);
        if (d < INNER || d > OUTER) continue;
        var key = Math.round(d * 64);
        var sample = work.memo.get(key);
        if (!sample) {
          sample = reliefSample(key / 64, work.pixelScale);
          work.memo.set(key, sample);
        }
        var at = (py * size + px) * 4;
        for (var n = 0; n < 5; n += 1) {
          var plane = planes[RELIEF_NAMES[n]];
          plane[at] = 255; plane[at + 1] = 255; plane[at + 2] = 255;
          plane[at + 3] = Math.round(255 * sample[RELIEF_NAMES[n]]);
        }
        var base = planes.base;
        base[at] = sample.base[0]; base[at + 1] = sample.base[1]; base[at + 2] = sample.base[2];
        base[at + 3] = Math.round(255 * sample.base[3]);
      }
    }
  }

  function reliefBand(art) {
    var work = art.reliefWork;
    var rows = Math.max(1, Math.floor(RELIEF_BAND_PIXELS / Math.max(1, work.hi - work.lo)));
    var to = Math.min(work.hi, work.next + rows);
    reliefRows(work, work.next, to);
    work.next = to;
  }

  // One relief layer's image from its plane.
  function reliefImage(art, name) {
    var work = art.reliefWork;
    var canvas = makeCanvas(work.size, work.size);
    canvas.getContext("2d").putImageData(new ImageData(work.planes[name], work.size, work.size), 0, 0);
    cache(canvas);
    work.entries[name] = canvas;
  }

  // Whatever is left of the relief, then the relief in place (its scratch canvases are made when
  // first painted through).
  function finishRelief(art) {
    if (!art.reliefWork) startRelief(art);
    var work = art.reliefWork;
    while (work.next < work.hi) reliefBand(art);
    RELIEF_NAMES.forEach(function (name) { if (!work.entries[name]) reliefImage(art, name); });
    var entries = Object.assign({}, work.entries);
    entries.fine = entries.group0;
    art.relief = { size: work.size, density: work.density, spacing: art.spacing, entries: entries, paints: new Map(), stale: new Map(), scratch: {} };
    art.reliefWork = null;
  }

  // Baked at the drawing density (at least one pixel a unit), so it is drawn without resampling.
  function bakeBody(art) {
    var density = Math.max(1, art.pixelScale / 0.98);
    var size = Math.ceil(452 * density);
    var canvas = makeCanvas(size, size);
    var ctx = canvas.getContext("2d");
    ctx.setTransform(size / 452, 0, 0, size / 452, size / 2, size / 2);
    circle(ctx, 224);
    ctx.fillStyle = gradient(ctx, ctx.createLinearGradient(-150, -200, 145, 225),
      [[0, "#3b3b5e"], [0.12, "#111622"], [0.52, "#101423"], [0.8, "#171c33"], [1, "#444269"]]);
    ctx.fill();
    circle(ctx, 221.6);
    ctx.fillStyle = gradient(ctx, ctx.createRadialGradient(-82, -115, 0, -8, -12, 295),
      [[0, "#151725"], [0.43, "#090b15"], [0.78, "#060812"], [1, "#101422"]]);
    ctx.fill();
    var line = function (color, width, r) {
      ctx.strokeStyle = color;
      ctx.lineWidth = width;
      circle(ctx, r);
      ctx.stroke();
    };
    line("rgba(103,112,159,.21)", 0.65, 220.5);
    line("rgba(0,0,4,.85)", 1.2, 218.3);
    [110.5, 112.1, 114.5, 116].forEach(function (r) { line("rgba(118,129,175,.14)", 0.55, r); });
    circle(ctx, 109.2);
    ctx.fillStyle = "#02030a";
    ctx.fill();
    circle(ctx, 106.8);
    ctx.fillStyle = gradient(ctx, ctx.createLinearGradient(-80, -100, 80, 115),
      [[0, "#141725"], [0.38, "#0c0e1a"], [1, "#070913"]]);
    ctx.fill();
    line("rgba(151,150,191,.25)", 0.6, 107.3);
    line("rgba(118,127,165,.075)", 0.6, 103);
    // The dust: each colour's specks filled as one path where paths exist (two fills, not 1350).
    var random = createRandom(20931);
    var colours = ["rgba(0,0,0,.11)", "rgba(165,173,209,.032)"];
    var specks = typeof Path2D === "function" ? [new Path2D(), new Path2D()] : null;
    for (var i = 0; i < 1350; i += 1) {
      var angle = random() * TAU;
      var radius = 103 * Math.sqrt(random());
      var x = Math.cos(angle) * radius - 0.21;
      var y = Math.sin(angle) * radius - 0.21;
      if (specks) {
        specks[i % 2].rect(x, y, 0.42, 0.42);
      } else {
        ctx.fillStyle = colours[i % 2];
        ctx.fillRect(x, y, 0.42, 0.42);
      }
    }
    if (specks) {
      specks.forEach(function (path, k) {
        ctx.fillStyle = colours[k];
        ctx.fill(path);
      });
    }
    cache(canvas);
    art.body = canvas;
  }

  function bakeEdge() {
    var canvas = makeCanvas(512, 512);
    var ctx = canvas.getContext("2d");
    if (!conicSupported(ctx)) {
      edge = null;
      return;
    }
    ctx.translate(256, 256);
    var conic = ctx.createConicGradient(0, 0, 0);
    for (var i = 0; i <= 96; i += 1) {
      var b = Math.exp(5.2 * (Math.cos(TAU * (i / 96 - 0.5)) - 1));
      conic.addColorStop(i / 96, "rgba(" + Math.round(122 + 110 * b) + "," + Math.round(127 + 112 * b) + ",255," + (0.002 + 0.998 * b) + ")");
    }
    ctx.fillStyle = conic;
    ctx.fillRect(-256, -256, 512, 512);
    ctx.globalCompositeOperation = "destination-in";
    ctx.fillStyle = gradient(ctx, ctx.createRadialGradient(0, 0, 223, 0, 0, 242),
      [[0, "rgba(255,255,255,1)"], [0.18, "rgba(255,255,255,.94)"], [0.46, "rgba(255,255,255,.52)"], [0.74, "rgba(255,255,255,.1)"], [1, "rgba(255,255,255,0)"]]);
    ctx.fillRect(-256, -256, 512, 512);
    cache(canvas);
    edge = canvas;
  }

  // The body alone (face, label, dust): enough for a first picture of the disc.
  function prepareBody() {
    if (!state.grooves) buildGrooves(state);
    if (!state.body) bakeBody(state);
  }

  // What is left of the art (of the new scale, when one is pending), as parts of work a caller may
  // run one per task, in order (each does nothing once its work is done): the body, the rim light,
  // the relief (its planes, bands of their rows, an image per layer), the groove band's specular
  // light and paint, its three faces, and a pending art put in place.
  function prepareSteps() {
    var art = pending || state;
    var steps = [function () {
      if (!art.grooves) buildGrooves(art);
      if (!art.body) bakeBody(art);
    }, function () { if (edge === undefined) bakeEdge(); }];
    if (!art.relief) {
      var density = art.pixelScale / 0.98;
      var size = Math.ceil(444 * density);
      var span = Math.min(size, Math.ceil(size / 2 + OUTER * density + 1)) - Math.max(0, Math.floor(size / 2 - OUTER * density - 1));
      var bands = Math.ceil(span / Math.max(1, Math.floor(RELIEF_BAND_PIXELS / Math.max(1, span))));
      var rowsLeft = function () { return !art.relief && art.reliefWork && art.reliefWork.next < art.reliefWork.hi; };
      steps.push(function () { if (!art.relief && !art.reliefWork) startRelief(art); });
      for (var key = MEMO_FIRST; key <= MEMO_LAST; key += MEMO_PART) {
        (function (from, to) {
          steps.push(function () { if (!art.relief && art.reliefWork) reliefMemo(art.reliefWork, from, to); });
        })(key, Math.min(key + MEMO_PART, MEMO_LAST + 1));
      }
      for (var band = 0; band < bands; band += 1) steps.push(function () { if (rowsLeft()) reliefBand(art); });
      RELIEF_NAMES.forEach(function (name) {
        steps.push(function () {
          var work = art.reliefWork;
          if (!art.relief && work && work.next >= work.hi && !work.entries[name]) reliefImage(art, name);
        });
      });
      steps.push(function () { if (!art.relief) finishRelief(art); });
    }
    steps.push(function () { if (art.relief) specularBand(art.relief); });
    steps.push(function () { if (art.relief) specularGrooves(art); });
    FACES.forEach(function (face, index) {
      steps.push(function () {
        if (art.relief && !(art.relief.faces && art.relief.faces[index])) bandFace(art, index);
      });
    });
    if (art === pending) steps.push(function () { if (pending === art && whole(art)) commit(art); });
    return steps;
  }

  // The art drawn is whole afterwards (baked at once when it was not); a pending scale is left to
  // prepareSteps.
  function prepare() {
    if (whole(state) && edge !== undefined) return;
    var keep = pending;
    pending = null;
    prepareSteps().forEach(function (step) { step(); });
    pending = keep;
  }

  // ------------------------------------------------------------------ painting through the relief

  function hasGroovePaint(key) {
    return !!(state.relief && key && state.relief.paints.has(key));
  }

  // Keyed paints are baked where first drawn; after a new scale has taken the old one's place, a
  // task bakes at most one of them again and draws the others' old paints meanwhile.
  var paintBakedThisTask = false;

  function paintInto(relief, canvas, ctx, layer, extraStyles) {
    var paint = canvas.getContext("2d");
    var kit = toolkit();
    paint.save();
    paint.setTransform(1, 0, 0, 1, 0, 0);
    paint.globalCompositeOperation = "source-over";
    paint.clearRect(0, 0, relief.size, relief.size);
    paint.setTransform(relief.density, 0, 0, relief.density, relief.size / 2, relief.size / 2);
    var bounds = RINGS[layer] || RINGS.all;
    var extends_ = relief.size / 2 / relief.density > bounds[1];
    var fillArea = function () {
      if (extends_) {
        ring(paint, bounds[0], bounds[1]);
        paint.fill("evenodd");
      } else {
        paint.fillRect(-relief.size, -relief.size, 2 * relief.size, 2 * relief.size);
      }
    };
    paint.fillStyle = kit ? kit.copyGradient(ctx.strokeStyle, paint, ctx) : ctx.strokeStyle;
    fillArea();
    (extraStyles || []).forEach(function (style) {
      paint.globalCompositeOperation = "lighter";
      paint.fillStyle = kit ? kit.copyGradient(style, paint, ctx) : style;
      fillArea();
    });
    paint.setTransform(1, 0, 0, 1, 0, 0);
    paint.globalCompositeOperation = "destination-in";
    paint.drawImage(imageOf(relief.entries[layer] || relief.entries.all), 0, 0);
    paint.restore();
  }

  // Paints ctx's stroke style (plus extra styles, added with lighter compositing) through a layer.
  function drawGrooves(ctx, layer, key, extraStyles) {
    if (!state.relief) prepare();
    drawGroovesOf(state.relief, ctx, layer || "all", key, extraStyles);
  }

  function drawGroovesOf(relief, ctx, name, key, extraStyles) {
    if (!relief.entries[name]) return;
    var exposure = name === "discovery" ? 1 : Math.min(1, ctx.lineWidth / (0.5 * relief.spacing));
    var canvas;
    var half = relief.size / (2 * relief.density);
    var stale = key && !relief.paints.has(key) ? relief.stale.get(key) : null;
    if (stale && paintBakedThisTask) {
      canvas = stale.canvas;
      half = stale.half;
    } else if (key && relief.paints.has(key)) {
      canvas = relief.paints.get(key);
    } else if (key) {
      if (stale) {
        paintBakedThisTask = true;
        Promise.resolve().then(function () { paintBakedThisTask = false; });
        relief.stale.delete(key);
        release(stale.canvas);
      }
      canvas = makeCanvas(relief.size, relief.size);
      paintInto(relief, canvas, ctx, name, extraStyles);
      relief.paints.set(key, canvas);
      cache(canvas);
    } else {
      canvas = relief.scratch[name] || (relief.scratch[name] = makeCanvas(relief.size, relief.size));
      paintInto(relief, canvas, ctx, name, extraStyles);
    }
    var alpha = ctx.globalAlpha;
    ctx.globalAlpha = alpha * exposure;
    ctx.drawImage(key ? imageOf(canvas) : canvas, -half, -half, 2 * half, 2 * half);
    ctx.globalAlpha = alpha;
  }

  // ------------------------------------------------------------------ the disc

  var SPECULAR = [
    [0, 125, 133, 214, 0], [0.035, 128, 116, 207, 0.12], [0.068, 195, 185, 232, 0.75], [0.086, 141, 142, 219, 0.27],
    [0.17, 67, 88, 165, 0], [0.43, 97, 112, 179, 0], [0.485, 91, 134, 240, 0.22], [0.523, 153, 174, 237, 0.58],
    [0.553, 138, 110, 207, 0.14], [0.63, 93, 89, 156, 0], [1, 125, 133, 214, 0]
  ];

  function specular(ctx, angle) {
    var g = ctx.createConicGradient(angle, 0, 0);
    SPECULAR.forEach(function (s) { g.addColorStop(s[0], "rgba(" + s[1] + "," + s[2] + "," + s[3] + "," + s[4] + ")"); });
    return g;
  }

  // The specular light filling the groove band (111..219), baked at the relief's density.
  function specularBand(relief) {
    if (relief.specularBand) return relief.specularBand;
    var size = Math.ceil(438 * relief.density);
    var canvas = makeCanvas(size, size);
    var ctx = canvas.getContext("2d");
    ctx.setTransform(size / 438, 0, 0, size / 438, size / 2, size / 2);
    ctx.fillStyle = specular(ctx, -2.24);
    ring(ctx, 111, 219);
    ctx.fill("evenodd");
    cache(canvas);
    relief.specularBand = canvas;
    return canvas;
  }

  function sample(phase, layer) {
    if (window.QuorvaneScore) return window.QuorvaneScore.sample(phase, layer);
    if (window.QuorvanePulse) return window.QuorvanePulse.sample(phase);
    return { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0 };
  }

  function effectOn(name) {
    return !window.QuorvaneEffects || window.QuorvaneEffects.enabled(name);
  }

  // The three faces of the groove band: [specular strength, key]. Idle and original turn slowly,
  // active (and master) quickly; each differs only in how strong its specular light is.
  var FACES = [[0, "idle"], [1, "active"], [0.38, "original"]];

  // One face's groove band baked whole: the body turned with the face, the relief's base colour and
  // the specular light (its band fill and its paint through the relief) at full weight, clipped to
  // the band. Everything in it turns together (the relief is round), so a frame draws it turned once.
  // The specular light painted through the relief, the same in every face.
  function specularGrooves(art) {
    var relief = art.relief;
    if (relief.paints.has("specular-grooves")) return;
    var canvas = makeCanvas(1, 1);
    var ctx = canvas.getContext("2d");
    ctx.lineWidth = Math.max(0.52, 0.72 / art.pixelScale);
    ctx.strokeStyle = specular(ctx, -2.24);
    var paint = makeCanvas(relief.size, relief.size);
    paintInto(relief, paint, ctx, "all");
    release(canvas); // only its context's stroke settings were needed
    relief.paints.set("specular-grooves", paint);
    cache(paint);
  }

  function bandFace(art, index) {
    var relief = art.relief;
    if (!relief.faces) relief.faces = [];
    if (relief.faces[index]) return relief.faces[index];
    var size = Math.ceil(438 * relief.density);
    var canvas = makeCanvas(size, size);
    var ctx = canvas.getContext("2d");
    ctx.setTransform(size / 438, 0, 0, size / 438, size / 2, size / 2);
    ring(ctx, 111, 219);
    ctx.clip("evenodd");
    ctx.drawImage(art.body, -226, -226, 452, 452);
    var half = relief.size / (2 * relief.density);
    ctx.drawImage(relief.entries.base, -half, -half, 2 * half, 2 * half);
    if (conicSupported(ctx)) {
      var k = FACES[index][0];
      ctx.globalAlpha = 0.23 + 0.075 * k;
      ctx.drawImage(specularBand(relief), -219, -219, 438, 438);
      ctx.globalAlpha = 0.62 + 0.16 * k;
      ctx.lineWidth = Math.max(0.52, 0.72 / art.pixelScale);
      if (!relief.paints.has("specular-grooves")) ctx.strokeStyle = specular(ctx, -2.24);
      drawGroovesOf(relief, ctx, "all", "specular-grooves");
    }
    cache(canvas);
    relief.faces[index] = canvas;
    return canvas;
  }

  function draw(ctx, phase, energy, original) {
    prepare();
    drawDisc(ctx, phase, energy, original, true);
  }

  // The disc before its relief is baked: side wall, body and rim, without wall light and grooves.
  function drawBody(ctx, phase, energy, original) {
    prepareBody();
    drawDisc(ctx, phase, energy, original, false);
  }

  // The disc's paints, kept from frame to frame while what they depend on stays.
  function wallPaint(ctx) {
    return gradient(ctx, ctx.createLinearGradient(-210, 0, 210, 90), [[0, "#242136"], [0.45, "#080a15"], [1, "#202c4e"]]);
  }

  function wallShadePaint(ctx, shift) {
    return gradient(ctx, ctx.createRadialGradient(0, 0, 224, 0, 0, 224 + shift),
      [[0, "#28283f"], [0.16, "#202338"], [0.4, "#141929"], [0.72, "#090c15"], [1, "#05050b"]]);
  }

  function rimPaint(ctx, e) {
    return gradient(ctx, ctx.createLinearGradient(-224, -55, 224, 80), [
      [0, "rgba(185,151,250," + (0.56 + 0.1 * e) + ")"], [0.23, "rgba(166,159,220,.3)"], [0.52, "rgba(61,72,119,.06)"],
      [0.8, "rgba(124,149,219,.15)"], [1, "rgba(111,163,250," + (0.52 + 0.1 * e) + ")"]]);
  }

  function rimSheenPaint(ctx) {
    return gradient(ctx, ctx.createLinearGradient(-170, -195, 160, 185), [
      [0, "rgba(220,230,249,.46)"], [0.26, "rgba(169,190,225,.13)"], [0.56, "rgba(96,119,162,.015)"],
      [0.82, "rgba(150,186,228,.08)"], [1, "rgba(187,218,249,.23)"]]);
  }

  function drawDisc(ctx, phase, energy, original, grooved) {
    var e = clamp01(energy || 0);
    var o = clamp01(original || 0);
    var shift = 2.7 + 15 * e;
    ctx.save();
    // 1. side wall: only where the opaque body (drawn next, opaque within 223) leaves it showing
    var wall = function () {
      ctx.beginPath();
      ctx.arc(0, shift, 224, 0, TAU);
      ctx.arc(0, 0, 223, 0, TAU, true);
    };
    wall();
    ctx.save();
    ctx.translate(0, shift);
    ctx.fillStyle = kept(ctx, "disc-wall", wallPaint);
    ctx.fill("evenodd");
    ctx.restore();
    if (e > 0) {
      ctx.globalAlpha = e;
      ctx.fillStyle = kept(ctx, "disc-wall-shade", wallShadePaint, shift);
      ctx.fill("evenodd");
      ctx.globalAlpha = 1;
    }
    // 2. wall light
    if (grooved && e > 0 && o < 1 && edge && effectOn("edge")) {
      var wall = sample(phase, "wall");
      var earlier = phase - TAU * 0.15 / 12;
      ctx.save();
      ctx.beginPath();
      ctx.arc(0, shift, 224, 0, TAU);
      ctx.clip();
      ctx.beginPath();
      ctx.rect(-300, -300, 600, 600);
      ctx.arc(0, 0, 224, 0, TAU, true);
      ctx.clip();
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha = e * (1 - o) * (0.25 + 0.27 * (0.5 * wall.level + 0.35 * wall.rim + 0.15 * wall.accent));
      ctx.rotate(6 * earlier - 1.5 * Math.PI);
      ctx.drawImage(imageOf(edge), -256, -256, 512, 512);
      ctx.restore();
    }
    // 3. body
    ctx.drawImage(imageOf(state.body), -226, -226, 452, 452);
    // 4. grooves: each face's baked band, turned with it; between modes the faces cross-fade (each
    // drawn over the ones before at its share of the weight so far, which leaves each at its weight).
    var slow = rotationAt(phase, false);
    var fast = rotationAt(phase, true);
    var weights = [(1 - e) * (1 - o), e * (1 - o), o];
    var turns = [slow, fast, slow];
    var sum = 0;
    for (var i = 0; grooved && i < FACES.length; i += 1) {
      if (!(weights[i] > 0)) continue;
      sum += weights[i];
      ctx.save();
      ctx.rotate(turns[i]);
      ctx.globalAlpha = weights[i] / sum;
      ctx.drawImage(imageOf(bandFace(state, i)), -219, -219, 438, 438);
      ctx.restore();
    }
    // 5. rim
    circle(ctx, 223.25);
    ctx.lineWidth = 1.3;
    ctx.strokeStyle = kept(ctx, "disc-rim", rimPaint, e);
    ctx.stroke();
    if (e > 0) {
      ctx.lineWidth = 0.6;
      ctx.globalAlpha = e;
      ctx.strokeStyle = kept(ctx, "disc-rim-sheen", rimSheenPaint);
      ctx.stroke();
    }
    ctx.restore();
  }

  function drawLabel(ctx) {
    prepareBody();
    ctx.save();
    circle(ctx, 111);
    ctx.clip();
    ctx.drawImage(imageOf(state.body), -226, -226, 452, 452);
    ctx.restore();
  }

  window.QuorvaneVinyl = Object.freeze({
    setPixelScale: setPixelScale,
    prepare: prepare,
    prepareBody: prepareBody,
    prepareSteps: prepareSteps,
    release: letGo,
    drawGrooves: drawGrooves,
    hasGroovePaint: hasGroovePaint,
    getGrooves: getGrooves,
    rotationAt: rotationAt,
    draw: draw,
    drawBody: drawBody,
    drawLabel: drawLabel,
    reliefSample: reliefSample,
    spacingFor: spacingFor,
    createRandom: createRandom,
    pixelScale: function () { return state.pixelScale; },
    reliefInfo: function () { return state.relief ? { size: state.relief.size, density: state.relief.density, spacing: state.relief.spacing } : null; }
  });
})();
