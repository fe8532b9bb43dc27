/* QuorvaneRadialAnalysis and QuorvaneRadialDeploy: the analyze page's overlay of the disc. During
   the first 0.95 s of processing 36 arc segments unfold around the disc; then a radial trace of the
   original's waveform circles outside it. Scene units: origin at the disc centre, y downwards;
   angles start at the top and run clockwise. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var TOP = -Math.PI / 2;
  var TRACE_R = 266;
  var CANVAS_PX = 1024;
  var CANVAS_UNITS = 700;
  var BEHIND = 1.7;
  var POINTS = 129;
  var ORDER = [0, 4, 8, 2, 6, 10, 1, 5, 9, 3, 7, 11];
  var RING_R = [1.035, 1.079, 1.123];
  var RING_OPACITY = [0.4, 0.63, 0.96];
  var EDGE_OPACITY = [0.18, 0.31, 0.64];

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp01(value) {
    return finite(value) ? Math.min(1, Math.max(0, value)) : 0;
  }

  function S(x) {
    var t = clamp01(x);
    return t * t * (3 - 2 * t);
  }

  function wrap(value, period) {
    var r = value % period;
    return r < 0 ? r + period : r;
  }

  // ---- Source of the trace ----

  var synthetic = null;

  function syntheticWave() {
    if (synthetic) return synthetic;
    synthetic = [];
    for (var k = 0; k < 256; k++) {
      var a = 0.5 + 0.5 * Math.sin(0.31 * k);
      var b = 0.5 + 0.5 * Math.sin(1.73 * k);
      var top = 0.12 + 0.55 * a * a + 0.27 * b * b * b * b;
      var s = Math.sin(0.7 * k);
      synthetic.push({ top: top, bottom: top * (0.68 + 0.25 * s * s) });
    }
    return synthetic;
  }

  function processingState() {
    var clock = window.QuorvaneProcessing;
    try {
      return clock && typeof clock.getState === "function" ? clock.getState() : null;
    } catch (error) {
      return null;
    }
  }

  function traceSource(seconds) {
    var audio = window.QuorvaneAudio;
    var wave = null;
    try {
      wave = audio && typeof audio.getWaveform === "function" ? audio.getWaveform("original") : null;
    } catch (error) {
      wave = null;
    }
    if (Array.isArray(wave) && wave.length === 256) {
      var clock = processingState() || {};
      var duration = finite(clock.duration) && clock.duration > 0 ? clock.duration : 36;
      return { wave: wave, position: clamp01(clock.progress), lap: 12 / duration, cyclic: false };
    }
    return { wave: syntheticWave(), position: wrap(seconds, 12) / 12, lap: 1, cyclic: true };
  }

  // Linear interpolation of the source at a position 0..1; null outside a non-cyclic source.
  function readSource(source, position) {
    var p = position;
    if (source.cyclic) p = wrap(p, 1);
    else if (p < 0 || p > 1) return null;
    var at = p * 255;
    var i = Math.min(254, Math.floor(at));
    var f = at - i;
    var a = source.wave[i];
    var b = source.wave[source.cyclic ? (i + 1) % 256 : i + 1];
    var top = clamp01(a.top) + (clamp01(b.top) - clamp01(a.top)) * f;
    var bottom = clamp01(a.bottom) + (clamp01(b.bottom) - clamp01(a.bottom)) * f;
    return { top: top, bottom: bottom };
  }

  // The trace's 129 points: runs of {angle, outer, inner} behind the sweep.
  function tracePoints(source, p, r) {
    var runs = [];
    var run = null;
    for (var i = 0; i < POINTS; i++) {
      var s = BEHIND * (1 - i / (POINTS - 1));
      var value = readSource(source, source.position - s / TAU * source.lap);
      if (!value) { run = null; continue; }
      var f = Math.min(1, i / 8);
      var point = {
        angle: p - s,
        outer: r * (1.07 + 0.039 * Math.sqrt(value.top) * f),
        inner: r * (1.07 - 0.039 * Math.sqrt(value.bottom) * f)
      };
      if (!run) { run = []; runs.push(run); }
      run.push(point);
    }
    return runs;
  }

  // ---- Drawing ----

  function polar(angle, radius) {
    return [Math.cos(TOP + angle) * radius, Math.sin(TOP + angle) * radius];
  }

  function lineAt(ctx, angle, r0, r1) {
    var a = polar(angle, r0);
    var b = polar(angle, r1);
    ctx.moveTo(a[0], a[1]);
    ctx.lineTo(b[0], b[1]);
  }

  function traceGradient(ctx, p) {
    if (typeof ctx.createConicGradient !== "function") return "rgba(136,193,255,.8)";
    var band = BEHIND / TAU;
    var g = ctx.createConicGradient(TOP + p - BEHIND, 0, 0);
    g.addColorStop(0, "rgba(174,125,255,0)");
    g.addColorStop(0.4 * band, "rgba(174,125,255,.36)");
    g.addColorStop(0.78 * band, "rgba(136,193,255,.8)");
    g.addColorStop(band, "rgba(240,248,255,1)");
    g.addColorStop(Math.min(1, band + 0.004), "rgba(240,248,255,0)");
    g.addColorStop(1, "rgba(240,248,255,0)");
    return g;
  }

  function drawTrace(ctx, seconds, reduced, opacity) {
    if (!(opacity > 0)) return;
    var r = TRACE_R;
    var t = reduced ? 4.4 : seconds;
    var p = wrap(TAU * t / 12, TAU);
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    // Rings.
    var diagonal = ctx.createLinearGradient(-r, -r, r, r);
    diagonal.addColorStop(0, "rgb(174,111,255)");
    diagonal.addColorStop(0.4, "rgb(184,147,255)");
    diagonal.addColorStop(0.61, "rgb(240,245,255)");
    diagonal.addColorStop(1, "rgb(89,177,255)");
    ctx.strokeStyle = diagonal;
    ctx.lineWidth = 0.7;
    for (var i = 0; i < 3; i++) {
      ctx.globalAlpha = opacity * (0.15 - 0.025 * i);
      ctx.beginPath();
      ctx.arc(0, 0, r * (1.035 + 0.044 * i), 0, TAU);
      ctx.stroke();
    }
    // Ticks with their afterglow.
    for (var k = 0; k < 96; k++) {
      var angle = TAU * k / 96;
      var s = Math.exp(-2.4 * wrap(p - angle, TAU));
      ctx.globalAlpha = opacity * Math.min(1, 0.12 + 0.86 * s);
      ctx.lineWidth = 1 + s;
      ctx.beginPath();
      lineAt(ctx, angle, 1.035 * r, 1.035 * r + 3 + 8 * s);
      ctx.stroke();
      if (k % 8 === 0) {
        var c = polar(angle, 1.134 * r);
        ctx.fillStyle = diagonal;
        ctx.globalAlpha = opacity * Math.min(1, 0.2 + 0.8 * s);
        ctx.beginPath();
        ctx.arc(c[0], c[1], 2 + s, 0, TAU);
        ctx.fill();
        ctx.globalAlpha = opacity * 0.5 * s;
        ctx.lineWidth = 0.7;
        ctx.beginPath();
        ctx.arc(c[0], c[1], 4 + 3 * s, 0, TAU);
        ctx.stroke();
      }
    }
    // The trace band.
    var gradient = traceGradient(ctx, p);
    var runs = tracePoints(traceSource(seconds), p, r);
    ctx.strokeStyle = gradient;
    ctx.fillStyle = gradient;
    for (var n = 0; n < runs.length; n++) {
      var run = runs[n];
      if (run.length < 2) continue;
      ctx.beginPath();
      for (var a = 0; a < run.length; a++) {
        var o = polar(run[a].angle, run[a].outer);
        if (a === 0) ctx.moveTo(o[0], o[1]); else ctx.lineTo(o[0], o[1]);
      }
      for (var b = run.length - 1; b >= 0; b--) {
        var q = polar(run[b].angle, run[b].inner);
        ctx.lineTo(q[0], q[1]);
      }
      ctx.closePath();
      ctx.globalAlpha = opacity * 0.22;
      ctx.fill();
      var strokes = [[9, 0.045], [4, 0.16], [1.2, 0.95]];
      for (var w = 0; w < strokes.length; w++) {
        ctx.lineWidth = strokes[w][0];
        ctx.globalAlpha = opacity * strokes[w][1];
        ctx.stroke();
      }
      ctx.beginPath();
      for (var j = 0; j < run.length; j += 2) lineAt(ctx, run[j].angle, run[j].inner, run[j].outer);
      ctx.lineWidth = 0.65;
      ctx.globalAlpha = opacity * 0.42;
      ctx.stroke();
    }
    // The head.
    var h = polar(p, 1.07 * r);
    var glow = ctx.createRadialGradient(h[0], h[1], 0, h[0], h[1], 23);
    glow.addColorStop(0, "#edf5ffb0");
    glow.addColorStop(0.16, "#b8c9ff80");
    glow.addColorStop(1, "#9870ff00");
    ctx.fillStyle = glow;
    ctx.globalAlpha = opacity;
    ctx.beginPath();
    ctx.arc(h[0], h[1], 23, 0, TAU);
    ctx.fill();
    ctx.strokeStyle = "#ecf2ff";
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    lineAt(ctx, p, 1.005 * r, 1.165 * r);
    ctx.stroke();
    ctx.restore();
  }

  // One deploy segment's state at a progress: null while it has not started.
  function deploySegment(k, a, progress) {
    var delay = 0.015 + 0.035 * k + 0.0045 * ORDER[a];
    var l = clamp01((progress - delay) / 0.465);
    var ease = 1 - Math.pow(1 - l, 4);
    var wobble = l > 0.76 ? 0.0026 * Math.sin((l - 0.76) / 0.24 * TAU) * (1 - l) / 0.24 : 0;
    var direction = (a + k) % 2 === 1 ? 1 : -1;
    return {
      l: l,
      radius: 1.008 + (RING_R[k] - 1.008) * ease + wobble,
      angle: TAU * a / 12 + 0.026 * k + 0.13 * direction * (1 - l) * (1 - l),
      arc: 0.015 + 0.427 * ease,
      opacity: S(l / 0.075)
    };
  }

  function paintDeploy(ctx, options) {
    var o = options || {};
    var r = o.r;
    var progress = o.progress;
    if (!(finite(r) && r > 0) || !(progress > 0 && progress < 1) || o.reducedMotion) return;
    var front = !!o.front;
    var b = Math.min(1.25, Math.max(0.72, r / 266));
    var fade = 1 - S((progress - 0.78) / 0.22);
    var width = 4.5 * b;
    ctx.save();
    ctx.beginPath();
    ctx.arc(0, 0, 1.19 * r, 0, TAU);
    ctx.arc(0, 0, 1.005 * r, 0, TAU, true);
    ctx.clip("evenodd");
    ctx.beginPath();
    ctx.rect(-2 * r, front ? 0 : -2 * r, 4 * r, 2 * r);
    ctx.clip();
    ctx.lineCap = "butt";
    for (var k = 0; k < 3; k++) {
      for (var a = 0; a < 12; a++) {
        var seg = deploySegment(k, a, progress);
        if (!(seg.opacity > 0)) continue;
        var middle = TOP + seg.angle + seg.arc / 2;
        var sine = Math.sin(middle);
        if (Math.abs(sine) > 0.3 && (sine > 0) !== front) continue;
        var start = TOP + seg.angle;
        var end = start + seg.arc;
        var radius = r * seg.radius;
        var alpha = seg.opacity * fade;
        var metal = ctx.createLinearGradient(Math.cos(start) * radius, Math.sin(start) * radius, Math.cos(end) * radius, Math.sin(end) * radius);
        metal.addColorStop(0, "#292631");
        metal.addColorStop(0.3, "#191922");
        metal.addColorStop(0.52, "#35363f");
        metal.addColorStop(0.68, "#1a1c25");
        metal.addColorStop(1, "#10131c");
        ctx.globalCompositeOperation = "source-over";
        ctx.strokeStyle = metal;
        ctx.lineWidth = width;
        ctx.globalAlpha = alpha * RING_OPACITY[k];
        ctx.beginPath();
        ctx.arc(0, 0, radius, start, end);
        ctx.stroke();
        ctx.strokeStyle = "rgba(4,6,12,.68)";
        ctx.lineWidth = 0.65 * b;
        ctx.beginPath();
        ctx.arc(0, 0, radius - 0.36 * width, start, end);
        ctx.stroke();
        var edge = ctx.createLinearGradient(Math.cos(start) * radius, Math.sin(start) * radius, Math.cos(end) * radius, Math.sin(end) * radius);
        edge.addColorStop(0, "#b293ed");
        edge.addColorStop(0.3, "#74659b");
        edge.addColorStop(0.5, "#dae4f2");
        edge.addColorStop(0.66, "#90b0d8");
        edge.addColorStop(1, "#6a8ab0");
        ctx.strokeStyle = edge;
        ctx.lineWidth = 0.72 * b;
        ctx.globalAlpha = alpha * EDGE_OPACITY[k];
        ctx.beginPath();
        ctx.arc(0, 0, radius + 0.37 * width, start, end);
        ctx.stroke();
        if (k === 2 && progress > 0.625 && progress < 0.88) {
          var m = (progress - 0.625) / 0.255;
          var shimmer = Math.pow(Math.sin(Math.PI * m), 1.1) * Math.pow(Math.max(0, Math.cos(seg.angle + 1.05)), 12);
          if (shimmer > 0.008) {
            ctx.globalCompositeOperation = "lighter";
            ctx.strokeStyle = "rgb(146,165,225)";
            ctx.lineWidth = 2.6 * b;
            ctx.globalAlpha = alpha * 0.16 * shimmer;
            ctx.beginPath();
            ctx.arc(0, 0, radius + 0.37 * width, start, end);
            ctx.stroke();
            ctx.strokeStyle = "rgb(232,241,252)";
            ctx.lineWidth = 0.9 * b;
            ctx.globalAlpha = alpha * 0.78 * shimmer;
            ctx.stroke();
          }
        }
      }
    }
    ctx.restore();
  }

  var layer = null;

  function offscreen() {
    if (layer) return layer;
    var canvas = window.document.createElement("canvas");
    canvas.width = CANVAS_PX;
    canvas.height = CANVAS_PX;
    var ctx = canvas.getContext("2d");
    if (!ctx) return null;
    layer = { canvas: canvas, ctx: ctx };
    return layer;
  }

  function deployAmount(reduced) {
    if (reduced) return 1;
    var clock = processingState();
    if (clock && clock.active && finite(clock.elapsed)) return Math.min(1, Math.max(0, clock.elapsed / 0.95));
    return 1;
  }

  function render(ctx, options) {
    var o = options || {};
    var amount = clamp01(o.amount);
    if (!(amount > 0)) return;
    var reduced = !!o.reducedMotion;
    var seconds = finite(o.seconds) ? o.seconds : 0;
    var deploy = deployAmount(reduced);
    var ringOpacity = S((deploy - 0.46) / 0.38);
    var target = offscreen();
    if (!target) return;
    var c = target.ctx;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.globalCompositeOperation = "source-over";
    c.clearRect(0, 0, CANVAS_PX, CANVAS_PX);
    var k = CANVAS_PX / CANVAS_UNITS;
    c.setTransform(k, 0, 0, k, CANVAS_PX / 2, CANVAS_PX / 2);
    drawTrace(c, seconds, reduced, ringOpacity);
    if (deploy < 1) {
      paintDeploy(c, { r: TRACE_R, progress: deploy, reducedMotion: reduced, front: false });
      paintDeploy(c, { r: TRACE_R, progress: deploy, reducedMotion: reduced, front: true });
    }
    ctx.save();
    ctx.globalAlpha = amount;
    ctx.drawImage(target.canvas, -CANVAS_UNITS / 2, -CANVAS_UNITS / 2, CANVAS_UNITS, CANVAS_UNITS);
    ctx.restore();
  }

  window.QuorvaneRadialDeploy = Object.freeze({
    paint: paintDeploy,
    segment: deploySegment
  });

  window.QuorvaneRadialAnalysis = Object.freeze({
    render: render,
    // The pure parts of the trace, for tests and callers that place things by it.
    syntheticWave: function () { return syntheticWave().map(function (p) { return { top: p.top, bottom: p.bottom }; }); },
    tracePoints: function (source, p) { return tracePoints(source, p, TRACE_R); }
  });
})();
