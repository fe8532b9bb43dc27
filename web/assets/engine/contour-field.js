/* QuorvaneContourField: the waveform view's baked contour material. Per waveform geometry it bakes,
   once and at device resolution, an unlit and a lit body of nine receding shells, the light layers
   of the moving head (emission, silver ink, shade), a bloom and the soft-edged head mask; a frame
   then only draws cached images and composes the slice under the readhead.
   The same file runs inside contour-worker.js, where `document` is a stand-in whose only element
   is an offscreen canvas; there it only bakes. */
(function (scope) {
  "use strict";

  var WORKER_URL = "/assets/engine/contour-worker.js?v=20260917-depth1";
  var WORKER_TIMEOUT_MS = 20000;
  var SHELLS = 8;
  var DEPTH_X = 11;
  var DEPTH_Y = -17;
  var DEPTH_SCALE = 0.2;

  var UNLIT_INK = [[0, "#a378d1"], [0.32, "#c8b4e1"], [0.55, "#f3f4ff"], [0.8, "#9ebedf"], [1, "#638ebd"]];
  var LIT_INK = [[0, "#ca92ff"], [0.32, "#ead1ff"], [0.55, "#f3f4ff"], [0.8, "#c2e1ff"], [1, "#78bcff"]];
  var SPECTRUM = [[0, "#c886ff"], [0.28, "#cdb0ff"], [0.52, "#ecedff"], [0.76, "#a5d8ff"], [1, "#66b5ff"]];
  var SILVER = [[0, "#e8caff"], [0.34, "#faf2ff"], [0.58, "#ffffff"], [0.82, "#e0f2ff"], [1, "#a2d9ff"]];
  var MASK_STOPS = [[0, 0], [0.015, 0.08], [0.075, 0.18], [0.28, 0.3], [0.68, 0.4], [1, 0.5]];

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp01(value) {
    return finite(value) ? Math.min(1, Math.max(0, value)) : 0;
  }

  function deviceSize(geometry) {
    return {
      width: Math.max(1, Math.round(geometry.width * geometry.dpr)),
      height: Math.max(1, Math.round(geometry.height * geometry.dpr))
    };
  }

  function headWidthOf(geometry) {
    return Math.min(190, 0.27 * geometry.width);
  }

  function headDeviceWidth(geometry) {
    return Math.max(1, Math.round(headWidthOf(geometry) * geometry.dpr));
  }

  function makeCanvas(width, height) {
    var canvas = scope.document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  function context(canvas, label) {
    var ctx = canvas.getContext("2d");
    if (!ctx) throw new Error(label || "Contour Canvas is unavailable.");
    return ctx;
  }

  // A full-size layer drawn in CSS pixels.
  function layer(geometry, size) {
    var canvas = makeCanvas(size.width, size.height);
    var ctx = context(canvas);
    ctx.setTransform(geometry.dpr, 0, 0, geometry.dpr, 0, 0);
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    return { canvas: canvas, ctx: ctx };
  }

  function inkAcross(ctx, geometry, stops) {
    var gradient = ctx.createLinearGradient(geometry.pad, 0, geometry.pad + geometry.usable, 0);
    for (var i = 0; i < stops.length; i++) gradient.addColorStop(stops[i][0], stops[i][1]);
    return gradient;
  }

  // Bar edges of the shell at depth d: scaled about the middle and moved back and up.
  function shellY(geometry, y, depth) {
    return geometry.middle + (y - geometry.middle) * (1 - DEPTH_SCALE * depth) + DEPTH_Y * depth;
  }

  // A shell edge through the bars; a run of silent bars leaves a gap (no bar, no bevel there).
  function shellLine(ctx, geometry, depth, edge, dx, dy) {
    var bars = geometry.bars;
    var ox = dx || 0;
    var oy = dy || 0;
    ctx.beginPath();
    for (var i = 0; i < bars.length; i++) {
      var x = bars[i].x + DEPTH_X * depth + ox;
      var y = shellY(geometry, bars[i][edge], depth) + oy;
      if (i === 0 || (bars[i].silent && bars[i - 1].silent)) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
  }

  function shellBody(ctx, geometry, depth) {
    var bars = geometry.bars;
    ctx.beginPath();
    for (var i = 0; i < bars.length; i++) {
      var x = bars[i].x + DEPTH_X * depth;
      var y = shellY(geometry, bars[i].top, depth);
      if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    }
    for (var j = bars.length - 1; j >= 0; j--) ctx.lineTo(bars[j].x + DEPTH_X * depth, shellY(geometry, bars[j].bottom, depth));
    ctx.closePath();
  }

  function edgePath(geometry, edge) {
    var path = edge === "top" ? geometry.topPath : geometry.bottomPath;
    if (path) return path;
    var built = new scope.Path2D();
    for (var i = 0; i < geometry.bars.length; i++) {
      var bar = geometry.bars[i];
      if (i === 0) built.moveTo(bar.x, bar[edge]); else built.lineTo(bar.x, bar[edge]);
    }
    return built;
  }

  function centreLine(ctx, geometry, width, alpha) {
    ctx.globalAlpha = alpha;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(geometry.pad, geometry.middle);
    ctx.lineTo(geometry.width - geometry.pad, geometry.middle);
    ctx.stroke();
  }

  function everyTenth(geometry, visit) {
    for (var i = 0; i < geometry.bars.length; i += 10) {
      if (!geometry.bars[i].silent) visit(geometry.bars[i]);
    }
  }

  function paintBody(ctx, geometry, stops, lit) {
    var ink = inkAcross(ctx, geometry, stops);
    ctx.strokeStyle = ink;
    ctx.fillStyle = ink;
    if (geometry.silent) {
      ctx.strokeStyle = "#8d82ae";
      centreLine(ctx, geometry, 0.7, 0.25);
      return;
    }
    // Outer edges with a coloured glow.
    ctx.save();
    ctx.shadowColor = lit ? "#9e91ff" : "#7c72dd";
    ctx.shadowBlur = lit ? 13 : 7;
    ctx.globalAlpha = lit ? 0.075 : 0.025;
    ctx.lineWidth = lit ? 4.5 : 3.6;
    ctx.stroke(edgePath(geometry, "top"));
    ctx.stroke(edgePath(geometry, "bottom"));
    ctx.restore();

    for (var k = SHELLS; k >= 0; k--) {
      var depth = k / SHELLS;
      if (k === SHELLS) {
        shellBody(ctx, geometry, depth);
        ctx.globalAlpha = 0.035;
        ctx.fill();
      }
      var front = k === 0;
      var topAlpha = front ? 0.92 : 0.16 + 0.25 * (1 - depth);
      ctx.globalAlpha = topAlpha;
      ctx.lineWidth = front ? 1.5 : 0.7;
      shellLine(ctx, geometry, depth, "top");
      ctx.stroke();
      ctx.globalAlpha = topAlpha * 0.72;
      ctx.lineWidth = front ? 1.4 : 0.7;
      shellLine(ctx, geometry, depth, "bottom");
      ctx.stroke();
    }

    ctx.lineWidth = 0.65;
    everyTenth(geometry, function (bar) {
      ctx.globalAlpha = 0.32;
      ctx.beginPath();
      ctx.moveTo(bar.x, bar.top);
      ctx.lineTo(bar.x + DEPTH_X, shellY(geometry, bar.top, 1));
      ctx.stroke();
      ctx.globalAlpha = 0.24;
      ctx.beginPath();
      ctx.moveTo(bar.x, bar.bottom);
      ctx.lineTo(bar.x + DEPTH_X, shellY(geometry, bar.bottom, 1));
      ctx.stroke();
    });
    ctx.fillStyle = "#ecddff";
    ctx.globalAlpha = 0.55;
    everyTenth(geometry, function (bar) {
      ctx.beginPath();
      ctx.arc(bar.x, bar.top, 0.8, 0, Math.PI * 2);
      ctx.fill();
    });
    ctx.strokeStyle = ink;
    centreLine(ctx, geometry, 0.6, 0.2);
  }

  function segment(ctx, x1, y1, x2, y2, dx, dy) {
    ctx.beginPath();
    ctx.moveTo(x1 + dx, y1 + dy);
    ctx.lineTo(x2 + dx, y2 + dy);
    ctx.stroke();
  }

  function polyline(ctx, geometry, depth, edge, dx, dy) {
    shellLine(ctx, geometry, depth, edge, dx, dy);
    ctx.stroke();
  }

  // The light layers: emission (spectrum), head ink (silver) and head shade, stroked in one pass
  // per element kind so that each layer gets the same geometry.
  function paintLight(geometry, shade, emission, ink) {
    var faces = [{ edge: "top", face: 1 }, { edge: "bottom", face: 0.72 }];
    var shadeOffset = { top: [0.2, 0.9], bottom: [0.2, 1] };
    for (var f = 0; f < faces.length; f++) {
      var edge = faces[f].edge;
      var face = faces[f].face;
      everyTenth(geometry, function (bar) {
        for (var k = SHELLS; k >= 1; k--) {
          var near = 1 - (k - 0.5) / SHELLS;
          var d0 = k / SHELLS;
          var d1 = (k - 1) / SHELLS;
          var x0 = bar.x + DEPTH_X * d0;
          var y0 = shellY(geometry, bar[edge], d0);
          var x1 = bar.x + DEPTH_X * d1;
          var y1 = shellY(geometry, bar[edge], d1);
          shade.globalAlpha = (0.22 + 0.18 * near) * face;
          shade.lineWidth = 1.65;
          segment(shade, x0, y0, x1, y1, 0.35, 0.85);
          emission.globalAlpha = (0.22 + 0.46 * near) * face;
          emission.lineWidth = 1.3;
          segment(emission, x0, y0, x1, y1, 0, 0);
          ink.globalAlpha = (0.2 + 0.65 * near) * face;
          ink.lineWidth = 0.72;
          segment(ink, x0, y0, x1, y1, 0, 0);
        }
      });
    }
    // Shell lips, back to front.
    for (var s = SHELLS; s >= 0; s--) {
      var depth = s / SHELLS;
      var nearLip = 1 - depth;
      var front = s === 0;
      var top = { shade: front ? 0.48 : 0.16 + 0.17 * nearLip, spectrum: front ? 1 : 0.2 + 0.2 * nearLip, silver: front ? 1 : 0.2 + 0.42 * nearLip };
      var bottom = { shade: front ? 0.4 : 0.13 + 0.14 * nearLip, spectrum: front ? 0.94 : 0.14 + 0.18 * nearLip, silver: front ? 0.94 : 0.14 + 0.34 * nearLip };
      shade.globalAlpha = top.shade;
      shade.lineWidth = front ? 2.3 : 1.3;
      polyline(shade, geometry, depth, "top", shadeOffset.top[0], shadeOffset.top[1]);
      shade.globalAlpha = bottom.shade;
      shade.lineWidth = front ? 2.1 : 1.25;
      polyline(shade, geometry, depth, "bottom", shadeOffset.bottom[0], shadeOffset.bottom[1]);
      emission.globalAlpha = top.spectrum;
      emission.lineWidth = front ? 3.2 : 1.3;
      polyline(emission, geometry, depth, "top", 0, 0);
      emission.globalAlpha = bottom.spectrum;
      emission.lineWidth = front ? 3 : 1.3;
      polyline(emission, geometry, depth, "bottom", 0, 0);
      ink.globalAlpha = top.silver;
      ink.lineWidth = front ? 1.65 : 0.8;
      polyline(ink, geometry, depth, "top", 0, 0);
      ink.globalAlpha = bottom.silver;
      ink.lineWidth = front ? 1.5 : 0.75;
      polyline(ink, geometry, depth, "bottom", 0, 0);
    }
  }

  function firstBloom(emissionCanvas, size) {
    var canvas = makeCanvas(size.width, size.height);
    var ctx = context(canvas);
    ctx.save();
    ctx.shadowColor = "#aa8dff";
    ctx.shadowBlur = 9;
    ctx.globalAlpha = 0.6;
    ctx.drawImage(emissionCanvas, 0, 0);
    ctx.shadowColor = "#8bc8ff";
    ctx.shadowBlur = 3;
    ctx.globalAlpha = 0.48;
    ctx.drawImage(emissionCanvas, 0, 0);
    ctx.restore();
    return canvas;
  }

  function headMask(geometry, size) {
    var width = headDeviceWidth(geometry);
    var canvas = makeCanvas(width, size.height);
    var ctx = context(canvas, "Contour head Canvas is unavailable.");
    var gradient = ctx.createLinearGradient(0, 0, width, 0);
    for (var i = 0; i < MASK_STOPS.length; i++) {
      gradient.addColorStop(MASK_STOPS[i][1], "rgba(255,255,255," + MASK_STOPS[i][0] + ")");
      gradient.addColorStop(1 - MASK_STOPS[i][1], "rgba(255,255,255," + MASK_STOPS[i][0] + ")");
    }
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, width, size.height);
    return canvas;
  }

  function isSilent(geometry) {
    for (var i = 0; i < geometry.bars.length; i++) if (!geometry.bars[i].silent) return false;
    return true;
  }

  // The synchronous bake: everything the material needs, as canvases of the geometry's device size.
  function bake(geometry) {
    var size = deviceSize(geometry);
    var silent = isSilent(geometry);
    var view = { width: geometry.width, height: geometry.height, dpr: geometry.dpr, pad: geometry.pad, usable: geometry.usable,
      middle: geometry.middle, bars: geometry.bars, topPath: geometry.topPath, bottomPath: geometry.bottomPath, silent: silent };
    var unlit = layer(view, size);
    paintBody(unlit.ctx, view, UNLIT_INK, false);
    var lit = layer(view, size);
    paintBody(lit.ctx, view, LIT_INK, true);
    var emission = layer(view, size);
    var ink = layer(view, size);
    var shade = layer(view, size);
    if (!silent) {
      emission.ctx.strokeStyle = inkAcross(emission.ctx, view, SPECTRUM);
      ink.ctx.strokeStyle = inkAcross(ink.ctx, view, SILVER);
      shade.ctx.strokeStyle = "#03040b";
      paintLight(view, shade.ctx, emission.ctx, ink.ctx);
    }
    return {
      width: size.width,
      height: size.height,
      silent: silent,
      layers: [unlit.canvas, lit.canvas],
      emissionInk: emission.canvas,
      headInk: ink.canvas,
      headShade: shade.canvas,
      bloom: firstBloom(emission.canvas, size),
      headMask: headMask(view, size)
    };
  }

  function material(geometry, pack) {
    var headCanvas = makeCanvas(headDeviceWidth(geometry), pack.height);
    context(headCanvas, "Contour head Canvas is unavailable.");
    pack.headCanvas = headCanvas;
    pack.headWidth = headWidthOf(geometry);
    pack.headLeft = 0;
    pack.bloomReady = false;
    return pack;
  }

  function prepare(geometry) {
    if (geometry.contourField) return geometry.contourField;
    geometry.contourField = material(geometry, bake(geometry));
    geometry.headCanvas = geometry.contourField.headCanvas;
    return geometry.contourField;
  }

  // ---- Worker bake and adoption (page only) ----

  function workerGeometry(geometry) {
    var bars = new Array(geometry.bars.length);
    for (var i = 0; i < bars.length; i++) {
      var b = geometry.bars[i];
      bars[i] = { x: b.x, top: b.top, bottom: b.bottom, silent: !!b.silent };
    }
    return { width: geometry.width, height: geometry.height, dpr: geometry.dpr, pad: geometry.pad, usable: geometry.usable,
      middle: geometry.middle, scale: geometry.scale, bars: bars };
  }

  var PACK_IMAGES = ["emissionInk", "headInk", "headShade", "bloom", "headMask"];

  function packBitmaps(pack) {
    var list = [];
    if (!pack || typeof pack !== "object") return list;
    if (Array.isArray(pack.layers)) list = list.concat(pack.layers);
    for (var i = 0; i < PACK_IMAGES.length; i++) list.push(pack[PACK_IMAGES[i]]);
    return list.filter(function (image) { return image && typeof image.close === "function"; });
  }

  function closeAll(images) {
    for (var i = 0; i < images.length; i++) {
      try { images[i].close(); } catch (error) { /* already closed */ }
    }
  }

  // Copies a bitmap into a canvas and reads one pixel back, so the copy is complete before the
  // bitmap is released.
  function copyImage(image, label) {
    var canvas = makeCanvas(image.width, image.height);
    var ctx = canvas.getContext("2d");
    if (!ctx) throw new Error(label);
    ctx.drawImage(image, 0, 0);
    ctx.getImageData(0, 0, 1, 1);
    return canvas;
  }

  function adoptPack(geometry, pack) {
    var size = deviceSize(geometry);
    if (!pack || pack.width !== size.width || pack.height !== size.height || !Array.isArray(pack.layers) ||
        pack.layers.length !== 2 || typeof pack.silent !== "boolean") {
      throw new Error("Invalid contour material.");
    }
    var full = pack.layers.concat([pack.emissionInk, pack.headInk, pack.headShade, pack.bloom]);
    for (var i = 0; i < full.length; i++) {
      if (!full[i] || full[i].width !== size.width || full[i].height !== size.height) throw new Error("Invalid contour material dimensions.");
    }
    if (!pack.headMask || pack.headMask.width !== headDeviceWidth(geometry)) throw new Error("Invalid contour material dimensions.");
    return {
      width: size.width,
      height: size.height,
      silent: pack.silent,
      layers: [copyImage(pack.layers[0], "Contour Canvas is unavailable."), copyImage(pack.layers[1], "Contour Canvas is unavailable.")],
      emissionInk: copyImage(pack.emissionInk, "Contour Canvas is unavailable."),
      headInk: copyImage(pack.headInk, "Contour Canvas is unavailable."),
      headShade: copyImage(pack.headShade, "Contour Canvas is unavailable."),
      bloom: copyImage(pack.bloom, "Contour Canvas is unavailable."),
      headMask: copyImage(pack.headMask, "Contour head Canvas is unavailable.")
    };
  }

  function canUseWorker() {
    return typeof scope.Worker === "function" && typeof scope.OffscreenCanvas === "function";
  }

  // Resolves to the adopted material or null; never rejects.
  function workerBake(geometry) {
    if (!canUseWorker()) return Promise.resolve(null);
    return new Promise(function (resolve) {
      var worker = null;
      var timer = null;
      var done = false;
      function end(result) {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        if (worker) {
          try { worker.terminate(); } catch (error) { /* gone */ }
        }
        resolve(result);
      }
      try {
        worker = new scope.Worker(WORKER_URL);
      } catch (error) {
        end(null);
        return;
      }
      worker.onmessage = function (event) {
        var data = event && event.data;
        var pack = data && data.pack;
        var adopted = null;
        try {
          if (data && data.ok === true && !geometry.contourField) adopted = material(geometry, adoptPack(geometry, pack));
        } catch (error) {
          adopted = null;
        }
        closeAll(packBitmaps(pack));
        end(adopted);
      };
      worker.onerror = function (event) {
        if (event && typeof event.preventDefault === "function") event.preventDefault();
        end(null);
      };
      worker.onmessageerror = function () { end(null); };
      timer = setTimeout(function () { end(null); }, WORKER_TIMEOUT_MS);
      try {
        worker.postMessage({ geometry: workerGeometry(geometry) });
      } catch (error) {
        end(null);
      }
    });
  }

  // The final bloom: the emission blurred twice through the canvas toolkit's worker blur.
  function finalBloom(geometry, field) {
    var kit = scope.QuorvaneCanvas;
    if (field.silent || field.bloomReady || !kit || typeof kit.blurredCanvasAsync !== "function") return Promise.resolve(field);
    // A material let go of (its view resized meanwhile) gets no bloom.
    if (!(field.emissionInk && field.emissionInk.width > 0)) return Promise.resolve(field);
    var dpr = geometry.dpr;
    return Promise.all([kit.blurredCanvasAsync(field.emissionInk, 2.8 * dpr), kit.blurredCanvasAsync(field.emissionInk, 8.5 * dpr)])
      .then(function (soft) {
        if (field.bloomReady) {
          if (typeof kit.releaseArt === "function") kit.releaseArt(soft);
          return field;
        }
        var bloom = makeCanvas(field.width, field.height);
        var ctx = context(bloom);
        ctx.globalCompositeOperation = "lighter";
        ctx.globalAlpha = 0.82;
        ctx.drawImage(soft[0], 0, 0);
        ctx.globalAlpha = 0.54;
        ctx.drawImage(soft[1], 0, 0);
        if (typeof kit.releaseArt === "function") kit.releaseArt(soft);
        field.bloom = bloom;
        field.bloomReady = true;
        return field;
      }, function () { return field; });
  }

  function prepareAsync(geometry) {
    if (geometry.contourPreparation) return geometry.contourPreparation;
    var run = (geometry.contourField ? Promise.resolve(null) : workerBake(geometry)).then(function (adopted) {
      if (!geometry.contourField && adopted) {
        geometry.contourField = adopted;
        geometry.headCanvas = adopted.headCanvas;
      }
      return finalBloom(geometry, prepare(geometry));
    });
    geometry.contourPreparation = run;
    return run;
  }

  // ---- Drawing (CSS pixels, on the view's context scaled by the pixel ratio) ----

  function headLeft(geometry, field, position) {
    return geometry.pad + geometry.usable * clamp01(position) - field.headWidth / 2;
  }

  function headContext(field) {
    var ctx = field.headCanvas.getContext("2d");
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.clearRect(0, 0, field.headCanvas.width, field.headCanvas.height);
    return ctx;
  }

  // Copies the slice of a full-size layer under the head (2 device pixels of margin) into the head canvas.
  function copySlice(hctx, source, geometry, field, left, alpha, mode) {
    var x = Math.round(left * geometry.dpr) - 2;
    var w = field.headCanvas.width + 4;
    var sx = Math.max(0, x);
    var sw = Math.min(source.width, x + w) - sx;
    if (sw <= 0) return;
    hctx.globalAlpha = alpha;
    hctx.globalCompositeOperation = mode;
    hctx.drawImage(source, sx, 0, sw, source.height, sx - x - 2, 0, sw, source.height);
  }

  function maskHead(hctx, field) {
    hctx.setTransform(1, 0, 0, 1, 0, 0);
    hctx.globalAlpha = 1;
    hctx.globalCompositeOperation = "destination-in";
    hctx.drawImage(field.headMask, 0, 0);
    hctx.globalCompositeOperation = "source-over";
  }

  function interpolatedEdges(geometry, progress) {
    var at = clamp01(progress) * 255;
    var i = Math.min(254, Math.floor(at));
    var t = at - i;
    var a = geometry.bars[i];
    var b = geometry.bars[i + 1];
    return {
      x: geometry.pad + geometry.usable * clamp01(progress),
      top: a.top + (b.top - a.top) * t,
      bottom: a.bottom + (b.bottom - a.bottom) * t
    };
  }

  function strokeLine(ctx, x1, y1, x2, y2, width, alpha, colour) {
    if (!(alpha > 0)) return;
    ctx.globalAlpha = Math.min(1, alpha);
    ctx.lineWidth = width;
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.moveTo(x1, y1);
    ctx.lineTo(x2, y2);
    ctx.stroke();
  }

  function depthCut(ctx, geometry, progress, strength, time, bands, scanning) {
    var e = interpolatedEdges(geometry, progress);
    if (e.bottom - e.top < 1) return;
    var mid = clamp01(bands.mid);
    var rear = { x: e.x + DEPTH_X, top: shellY(geometry, e.top, 1), bottom: shellY(geometry, e.bottom, 1) };
    ctx.beginPath();
    ctx.moveTo(e.x, e.top);
    ctx.lineTo(rear.x, rear.top);
    ctx.lineTo(rear.x, rear.bottom);
    ctx.lineTo(e.x, e.bottom);
    ctx.closePath();
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = 0.19;
    ctx.fillStyle = "#030613";
    ctx.fill();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = Math.min(1, (0.025 + 0.035 * mid) * strength);
    ctx.fillStyle = "#9caeff";
    ctx.fill();
    var travel = scanning ? 0.5 + 0.5 * Math.sin(time * 3.6) : Math.sin(time * 2.2);
    var air = clamp01(bands.air);
    var bass = clamp01(bands.bass);
    for (var k = 0; k <= SHELLS; k++) {
      var depth = k / SHELLS;
      var focus = Math.exp(-Math.pow((depth - travel) * 5, 2));
      var colour = k > 4 ? "#83c9ff" : k > 1 ? "#c5b7ff" : "#e6c9ff";
      var light = strength * (0.045 + (k === 0 || k === SHELLS ? 0.12 : 0) + focus * (0.44 + 0.18 * mid));
      var x = e.x + DEPTH_X * depth;
      var top = shellY(geometry, e.top, depth);
      var bottom = shellY(geometry, e.bottom, depth);
      strokeLine(ctx, x, top, x, bottom, 3.8, 0.16 * light, colour);
      strokeLine(ctx, x, top, x, bottom, 0.68, light, colour);
      strokeLine(ctx, x - 1.7, top, x + 1.7, top, 1.15, strength * (0.3 + 0.42 * focus) * (0.7 + 0.3 * air), "#eef1ff");
      strokeLine(ctx, x - 1.7, bottom, x + 1.7, bottom, 1.15, strength * (0.26 + 0.42 * focus) * (0.7 + 0.3 * bass), "#eef1ff");
    }
    var accent = clamp01(bands.accent);
    var diagonals = [[e.top, rear.top], [e.bottom, rear.bottom]];
    for (var d = 0; d < 2; d++) {
      strokeLine(ctx, e.x, diagonals[d][0], rear.x, diagonals[d][1], 3.5, 0.11 * strength, "#b9ccff");
      strokeLine(ctx, e.x, diagonals[d][0], rear.x, diagonals[d][1], 0.9, strength * (0.72 + 0.2 * accent), "#b9ccff");
    }
  }

  function draw(ctx, geometry, amount, progress, response, time, bands, scanning) {
    var field = prepare(geometry);
    var cue = bands || {};
    var p = clamp01(progress);
    var a = finite(amount) ? amount : 0;
    var r = clamp01(response);
    var t = finite(time) ? time : 0;
    ctx.save();
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = 0.68;
    ctx.drawImage(field.layers[0], 0, 0, geometry.width, geometry.height);
    if (a > 0) {
      var played = geometry.pad + geometry.usable * p;
      if (played > 0) {
        ctx.save();
        ctx.beginPath();
        ctx.rect(0, 0, played, geometry.height);
        ctx.clip();
        ctx.globalAlpha = Math.min(1, 0.12 + 0.1 * a);
        ctx.drawImage(field.layers[1], 0, 0, geometry.width, geometry.height);
        ctx.restore();
      }
    }
    if (r > 0 && !field.silent) {
      var onset = Math.min(1, 4 * r);
      var pulse = 0.92 + 0.06 * Math.sin(3.2 * t);
      var left = headLeft(geometry, field, p);
      var hctx = headContext(field);
      copySlice(hctx, field.headShade, geometry, field, left, 1, "source-over");
      maskHead(hctx, field);
      ctx.globalCompositeOperation = "source-over";
      ctx.globalAlpha = Math.min(1, (0.72 + 0.18 * r) * onset);
      ctx.drawImage(field.headCanvas, left, 0, field.headWidth, geometry.height);
      hctx = headContext(field);
      copySlice(hctx, field.bloom, geometry, field, left, 0.86, "source-over");
      copySlice(hctx, field.headInk, geometry, field, left, 0.94, "lighter");
      maskHead(hctx, field);
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha = Math.min(1, pulse * (0.84 + 0.12 * r + 0.08 * clamp01(cue.accent))) * onset;
      ctx.drawImage(field.headCanvas, left, 0, field.headWidth, geometry.height);
      depthCut(ctx, geometry, p, Math.min(1, 0.62 + 0.38 * r) * onset, t, cue, !!scanning);
    }
    ctx.restore();
  }

  function beginHeadLight(geometry, position) {
    var field = prepare(geometry);
    field.headLeft = headLeft(geometry, field, position);
    var hctx = headContext(field);
    hctx.setTransform(geometry.dpr, 0, 0, geometry.dpr, -field.headLeft * geometry.dpr, 0);
    hctx.lineJoin = "round";
    hctx.lineCap = "round";
    return hctx;
  }

  function endHeadLight(ctx, geometry) {
    var field = prepare(geometry);
    var hctx = field.headCanvas.getContext("2d");
    maskHead(hctx, field);
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = 1;
    ctx.drawImage(field.headCanvas, field.headLeft, 0, field.headWidth, geometry.height);
    ctx.restore();
  }

  scope.QuorvaneContourField = Object.freeze({
    prepare: prepare,
    prepareAsync: prepareAsync,
    draw: draw,
    beginHeadLight: beginHeadLight,
    endHeadLight: endHeadLight,
    bake: bake,
    WORKER_URL: WORKER_URL
  });
})(typeof window !== "undefined" ? window : self);
