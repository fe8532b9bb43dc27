/* In-page part of the disc benchmark, shared by the Chromium and WebKitGTK runs: drives the disc
   engine directly on a canvas filling the window, one mode at a time, and times each frame with a
   1-pixel read so the raster work is inside the measurement; next to it, a reference that costs
   about what a frame costs (the filaments' 88 thin strokes in one colour) timed the same way.
   window.runDiscBenchmark({frames, warmUp, breakdown, breakdownModes}) resolves to {ratio, width,
   height, rows: [{what, median, p95}], draws: [text]}; disc rows carry `ratio`, their median over
   the reference's; rows of the bake after the first paint carry `longest` (the median and the
   longest of that art's pieces, each piece timed as the page runs it: the piece, then the picture
   with what is ready). With breakdown, rows "layer <mode>: …" give each layer's mean cost per
   frame in that mode (all four unless breakdownModes names some), costliest first, in the median
   field. `draws` counts what one steady frame of each mode asks of the disc canvas: disc-size
   image draws (at least 200 by 200 scene units) turned and straight, smaller image draws,
   strokes, fills, clips; `scanner` names the scanner's drawing path. WebGL is refused, so
   everything is measured on the 2-D path, unless window.discBenchmarkWebGL is set. */
(function () {
  "use strict";

  function stats(samples) {
    var sorted = samples.slice().sort(function (a, b) { return a - b; });
    var at = function (q) { return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; };
    return { median: at(0.5), p95: at(0.95) };
  }

  // Mean cost per frame of each layer module and engine layer in each of the given modes (each call
  // fenced by 1-pixel reads so its raster work is its own), costliest first.
  function breakdown(engine, probe, frames, modes) {
    var totals = null;
    var restore = [];
    var timed = function (label, fn) {
      return function () {
        probe();
        var start = performance.now();
        var value = fn.apply(this, arguments);
        probe();
        totals[label] = (totals[label] || 0) + performance.now() - start;
        return value;
      };
    };
    ["QuorvaneVinyl", "QuorvaneLivingSurface", "QuorvaneMasterFinish", "QuorvaneStandbyMatter", "QuorvaneSpectrum", "QuorvaneNotes", "QuorvaneCoreField"].forEach(function (name) {
      var original = window[name];
      if (!original) return;
      var wrapped = {};
      Object.keys(original).forEach(function (key) {
        wrapped[key] = typeof original[key] === "function" && key.indexOf("draw") === 0 ? timed(name + "." + key, original[key]) : original[key];
      });
      window[name] = wrapped;
      restore.push(function () { window[name] = original; });
    });
    var proto = window.QuorvaneEngine.prototype;
    ["drawAmbient", "drawFilaments", "drawRaisedShadow", "drawBoundary", "drawSurfaceResponse", "drawProcessingRim", "drawLogo", "drawIgnition", "drawEnergyReveal", "drawPlaybackReveal"].forEach(function (name) {
      var original = proto[name];
      proto[name] = timed("engine." + name, original);
      restore.push(function () { proto[name] = original; });
    });
    var rows = [];
    modes.forEach(function (mode) {
      totals = {};
      engine.setMode(mode, true);
      for (var i = 0; i < frames; i += 1) {
        engine.advance(1 / 60);
        engine.renderAt(engine.time, engine.energy);
      }
      var spent = totals;
      Object.keys(spent).sort(function (a, b) { return spent[b] - spent[a]; }).forEach(function (label) {
        rows.push({ what: "layer " + mode + ": " + label, median: spent[label] / frames, p95: NaN });
      });
    });
    restore.forEach(function (undo) { undo(); });
    return rows;
  }

  // The 2-D path throughout: WebGL contexts are refused, so every layer with a WebGL variant (the
  // scanner, the plasma reveal, the logo's shadow mixer) draws with the 2-D canvas instead. Offscreen
  // canvases are refused too: the scanner asks one for its WebGL context where the engine has them.
  // A page that sets window.discBenchmarkWebGL before this script keeps WebGL, to compare the paths.
  if (!window.discBenchmarkWebGL) [window.HTMLCanvasElement, window.OffscreenCanvas].forEach(function (kind) {
    if (typeof kind !== "function" || !kind.prototype.getContext) return;
    var getContext = kind.prototype.getContext;
    kind.prototype.getContext = function (type) {
      if (/webgl/i.test(String(type))) return null;
      return getContext.apply(this, arguments);
    };
  });

  // Wraps the 2-D drawing calls (before any context exists, so wrapped contexts call through the
  // wrappers) and counts those made on the disc canvas while `counting` is on.
  var counting = null;
  var countedCanvas = null;
  (function () {
    var proto = window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype;
    if (!proto) return;
    ["drawImage", "stroke", "fill", "fillRect", "clip"].forEach(function (name) {
      var original = proto[name];
      proto[name] = function () {
        if (counting && this.canvas === countedCanvas) {
          var key = name === "fillRect" ? "fill" : name;
          if (name === "drawImage") {
            var m = this.getTransform();
            var w = arguments.length >= 5 ? arguments[arguments.length - 2] : arguments[0].width;
            var h = arguments.length >= 5 ? arguments[arguments.length - 1] : arguments[0].height;
            var scene = counting.sceneScale;
            var area = Math.abs(w * h * (m.a * m.d - m.b * m.c)) / (scene * scene);
            key = area >= 200 * 200 ? (Math.abs(m.b) > 1e-9 || Math.abs(m.c) > 1e-9 ? "disc-size turned" : "disc-size straight") : "small images";
          }
          counting.counts[key] = (counting.counts[key] || 0) + 1;
        }
        return original.apply(this, arguments);
      };
    });
  })();

  function drawCounts(engine, canvas) {
    var order = ["disc-size turned", "disc-size straight", "small images", "stroke", "fill", "clip"];
    countedCanvas = canvas;
    return ["idle", "active", "original", "master"].map(function (mode) {
      engine.setMode(mode, true);
      engine.advance(1 / 60);
      engine.renderAt(engine.time, engine.energy);
      counting = { counts: {}, sceneScale: engine.sceneScale() };
      engine.advance(1 / 60);
      engine.renderAt(engine.time, engine.energy);
      var counts = counting.counts;
      counting = null;
      return "draws per frame, " + mode + ": " + order.map(function (key) { return key + " " + (counts[key] || 0); }).join(", ");
    });
  }

  // What the disc's frames are made of, each timed alone on the cleared disc canvas: one disc-size
  // image (a 496-unit square, the size of the baked rings and faces) drawn straight and drawn turned,
  // and, last, the reference: the filaments' 88 thin strokes of 121 points in one solid colour (no
  // gradient), which costs about what a frame costs.
  function primitives(ctx, scale, time) {
    var canvas = ctx.canvas;
    var size = Math.ceil(496 * scale);
    var image = document.createElement("canvas");
    image.width = size;
    image.height = size;
    var art = image.getContext("2d");
    art.strokeStyle = "rgba(120,90,255,0.4)";
    art.lineWidth = 40 * scale;
    art.beginPath();
    art.arc(size / 2, size / 2, 224 * scale, 0, 2 * Math.PI);
    art.stroke();
    var cleared = function (draw) {
      return function (i) {
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalCompositeOperation = "source-over";
        ctx.globalAlpha = 1;
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.translate(canvas.width >> 1, canvas.height >> 1);
        ctx.globalCompositeOperation = "lighter";
        draw(i);
      };
    };
    var rows = [];
    var add = function (what, draw) { rows.push(Object.assign({ what: what }, stats(time(cleared(draw))))); };
    add("image of disc size, straight", function () { ctx.drawImage(image, -(size >> 1), -(size >> 1)); });
    add("image of disc size, turned", function (i) { ctx.rotate(0.01 + 0.05 * i); ctx.drawImage(image, -size / 2, -size / 2); });
    add("reference: 88 thin strokes", function (i) {
      ctx.scale(scale, scale);
      ctx.strokeStyle = "rgb(140,110,255)";
      ctx.lineWidth = 0.55;
      for (var k = 0; k < 88; k += 1) {
        var radius = 249 + 16 * Math.cos(k);
        ctx.beginPath();
        for (var p = 0; p <= 120; p += 1) {
          var u = 2 * Math.PI * p / 120;
          var r = radius + 7.8 * Math.sin(3 * u - 0.1 * i + k);
          if (p === 0) ctx.moveTo(Math.cos(u) * r, Math.sin(u) * r); else ctx.lineTo(Math.cos(u) * r, Math.sin(u) * r);
        }
        ctx.globalAlpha = 0.1 + 0.002 * k;
        ctx.stroke();
      }
    });
    return rows;
  }

  window.runDiscBenchmark = function (options) {
    var o = options || {};
    var frames = o.frames || 120;
    var warmUp = o.warmUp || 30;
    var canvas = document.getElementById("engine");
    var ctx = canvas.getContext("2d");
    var probe = function () { ctx.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1); };
    // The page's engine bakes its first picture in pieces of their own after its constructor (the
    // page's first frame runs those left), the rest of its art after the first paint: what each adds
    // to the page's start, on a page that has baked nothing.
    var started = performance.now();
    var first = new window.QuorvaneEngine(canvas, { autoplay: false, transitionVariant: "portal", maxFPS: 60, bakeAfterFirstPaint: true });
    probe();
    var constructed = performance.now() - started;
    var pictureTimes = [];
    while (first.firstPictureWork && first.firstPictureWork.steps.length > 0) {
      started = performance.now();
      first.firstPictureWork.steps.shift().call(first);
      probe();
      pictureTimes.push(performance.now() - started);
    }
    var pictureTotal = pictureTimes.reduce(function (a, b) { return a + b; }, 0);
    started = performance.now();
    first.renderAt(first.time + 1 / 60, first.energy);
    probe();
    var firstFrame = performance.now() - started;
    var rows = [
      { what: "constructor", median: constructed, p95: constructed },
      { what: "first picture (" + pictureTimes.length + " pieces, " + pictureTotal.toFixed(1) + " ms)", median: stats(pictureTimes).median, p95: NaN,
        longest: Math.max.apply(null, pictureTimes) },
      { what: "next frame before the bake", median: firstFrame, p95: firstFrame }
    ];
    // The pieces of the bake that follows, each one task of the page (a navigation away waits for
    // the one running), gathered by the art they bake.
    var pieces = {};
    var order = [];
    for (;;) {
      var began = performance.now();
      var name = first.bakePiece();
      if (name === null) break;
      probe();
      if (!pieces[name]) {
        pieces[name] = [];
        order.push(name);
      }
      pieces[name].push(performance.now() - began);
    }
    order.forEach(function (name) {
      var times = pieces[name];
      rows.push({ what: "bake: " + name + " (" + times.length + (times.length === 1 ? " piece)" : " pieces)"),
        median: stats(times).median, p95: NaN, longest: Math.max.apply(null, times) });
    });
    first.destroy();
    var engine = new window.QuorvaneEngine(canvas, { autoplay: false, transitionVariant: "portal", maxFPS: 60 });
    var time = function (fn) {
      var samples = [];
      for (var i = 0; i < warmUp + frames; i += 1) {
        var start = performance.now();
        fn(i);
        probe();
        var cost = performance.now() - start;
        if (i >= warmUp) samples.push(cost);
      }
      return samples;
    };
    // One frame of each mode bakes what is baked on first use; the art's fast drawables (image
    // bitmaps made from finished canvases) arrive asynchronously, as they do in the page before
    // its steady frames, so the measurement waits for them.
    ["idle", "active", "original", "master"].forEach(function (mode) {
      engine.setMode(mode, true);
      engine.renderAt(engine.time, engine.energy);
    });
    var settle = function (ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); };
    return settle(300).then(function () { return settle(300); }).then(function () {
      var measured = primitives(ctx, engine.sceneScale(), time);
      measured.forEach(function (row) { rows.push(row); });
      var reference = measured[measured.length - 1].median;
      ["idle", "active", "original", "master"].forEach(function (mode) {
        engine.setMode(mode, true);
        var samples = time(function () {
          engine.advance(1 / 60);
          engine.renderAt(engine.time, engine.energy);
        });
        var row = Object.assign({ what: "disc " + mode }, stats(samples));
        row.ratio = reference > 0 ? row.median / reference : NaN;
        rows.push(row);
      });
      if (o.breakdown) breakdown(engine, probe, frames, o.breakdownModes || ["idle", "active", "original", "master"]).forEach(function (row) { rows.push(row); });
      var scanner = window.QuorvaneCoreField ? window.QuorvaneCoreField.getStatus().backend : "none";
      var result = { ratio: engine.dpr, width: canvas.width, height: canvas.height, rows: rows, draws: drawCounts(engine, canvas), scanner: scanner };
      engine.destroy();
      return result;
    });
  };
})();
