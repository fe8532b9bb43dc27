/* QuorvaneTrack: the waveform view ("Sonic Flow"). The loaded track's overview is drawn as the baked
   contour material of QuorvaneContourField with a moving light under the readhead, three strings of
   band light, and, while processing, the analysis grid, measurement traces and the read-out of
   QuorvaneSonicAnalysis. The page controller creates one view, feeds it the waveform of the
   selected slot, switches its presentation mode and calls renderAt from the engine's frame. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var LOOP_SECONDS = 12;
  var BARS = 256;
  var RIBBON_POINTS = 113;
  var MATERIAL_LIMIT = 3;
  var MODES = { idle: "idle", active: "active", original: "original", master: "master", processing: "active", mastering: "active" };
  var STRING_SPANS = [2.4, 1.8, 1.2];
  var STRING_FAST = [0.1, 0.09, 0.08];
  var STRING_REST = [0.78, 0.65, 0.6];
  var STRING_POINTS = 33;
  var STRING_COLOURS = ["#b477fa", "#b8aeff", "#84bdff"];
  var VIOLET = [[0, "#b976fa"], [0.4, "#dfbdff"], [0.57, "#eee6ff"], [1, "#599bff"]];
  var BLUE = [[0, "#c79aff"], [0.4, "#e7ddff"], [0.62, "#bfcfff"], [1, "#6dbbff"]];

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp01(value) {
    return finite(value) ? Math.min(1, Math.max(0, value)) : 0;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function S7(x) {
    var t = clamp01(x);
    return t * t * t * t * (35 - 84 * t + 70 * t * t - 20 * t * t * t);
  }

  function mix(a, b, t) {
    return a + (b - a) * t;
  }

  function call(fn) {
    try {
      return fn();
    } catch (error) {
      return null;
    }
  }

  // ---- Pure data: example waveform and string windows ----

  // The readhead's light from top to bottom.
  function readheadPaint(ctx, top, bottom) {
    var gradient = ctx.createLinearGradient(0, top, 0, bottom);
    gradient.addColorStop(0, "rgba(195,149,250,0)");
    gradient.addColorStop(0.16, "rgba(195,149,250,.42)");
    gradient.addColorStop(0.48, "rgb(252,246,255)");
    gradient.addColorStop(0.8, "rgba(183,214,255,.42)");
    gradient.addColorStop(1, "rgba(67,140,244,0)");
    return gradient;
  }

  function exampleWaveform() {
    var x = 1364545362;
    function draw() {
      x = (1664525 * x + 1013904223) % 4294967296;
      return x / 4294967296;
    }
    var out = [];
    for (var i = 0; i < BARS; i++) {
      var n = Math.pow(draw(), 2.3);
      var topFactor = draw();
      var bottomFactor = draw();
      var phase = draw() * TAU;
      draw();
      var u = i / 255;
      var envelope = 0.22 + 0.78 * Math.pow(Math.sin(Math.PI * u), 0.35);
      var level = clamp((0.46 + 0.19 * Math.sin(TAU * 3.2 * u - 0.5) + 0.14 * Math.sin(TAU * 7.6 * u + 1.8) +
        0.09 * Math.cos(TAU * 13.3 * u) + 0.42 * n) * envelope, 0.075, 1);
      out.push({ top: level * (0.76 + 0.24 * topFactor), bottom: level * (0.67 + 0.31 * bottomFactor), u: u,
        edge: Math.pow(Math.sin(Math.PI * u), 0.22), phase: phase });
    }
    return out;
  }

  function stringWindows() {
    return STRING_SPANS.map(function (span, j) {
      var fast = [];
      var rest = [];
      var fastSum = 0;
      var restSum = 0;
      for (var k = 0; k < STRING_POINTS; k++) {
        var age = (1 - k / 32) * span;
        fast.push(Math.exp(-age / STRING_FAST[j]));
        rest.push(Math.exp(-age / STRING_REST[j]));
        fastSum += fast[k];
        restSum += rest[k];
      }
      return {
        span: span,
        fast: fast.map(function (w) { return w / fastSum; }),
        rest: rest.map(function (w) { return w / restSum; })
      };
    });
  }

  var EXAMPLE = exampleWaveform();
  var WINDOWS = stringWindows();

  // ---- Collaborators (each may be missing) ----

  function kit() {
    return window.QuorvaneCanvas || null;
  }

  // Materials no longer drawn go at once (their canvases that the kept material does not share).
  function releaseMaterials(old, kept) {
    var k = kit();
    if (k && typeof k.releaseArt === "function") k.releaseArt(old, kept);
  }

  function pixelRatio() {
    var k = kit();
    if (k) return k.pixelRatio;
    var ratio = window.devicePixelRatio;
    return Math.min(finite(ratio) && ratio > 0 ? ratio : 1, 2);
  }

  function audioState() {
    var audio = window.QuorvaneAudio;
    return audio && typeof audio.getState === "function" ? call(function () { return audio.getState(); }) : null;
  }

  function processingState() {
    var clock = window.QuorvaneProcessing;
    return clock && typeof clock.getState === "function" ? call(function () { return clock.getState(); }) : null;
  }

  function scoreSample(phase) {
    var score = window.QuorvaneScore;
    return score && typeof score.sample === "function" ? call(function () { return score.sample(phase, "source"); }) : null;
  }

  // ---- Geometry ----

  function gradientAcross(ctx, geometry, stops) {
    var g = ctx.createLinearGradient(geometry.pad, 0, geometry.pad + geometry.usable, 0);
    for (var i = 0; i < stops.length; i++) g.addColorStop(stops[i][0], stops[i][1]);
    return g;
  }

  function buildGeometry(view, ctx) {
    var width = view.width;
    var height = view.height;
    var pad = Math.max(10, 0.016 * width);
    var usable = Math.max(1, width - 2 * pad);
    var middle = 0.45 * height;
    var scale = 0.33 * Math.min(height, 166);
    var spacing = usable / 255;
    var samples = view.samples;
    var bars = new Array(BARS);
    for (var i = 0; i < BARS; i++) {
      var u = i / 255;
      bars[i] = { x: pad + u * usable, top: middle - samples[i].top * scale, bottom: middle + samples[i].bottom * scale, u: u,
        silent: samples[i].top === 0 && samples[i].bottom === 0 };
    }
    var g = {
      width: width, height: height, dpr: view.dpr, revision: view.waveformRevision,
      pad: pad, usable: usable, middle: middle, scale: scale, spacing: spacing,
      strokeWidth: clamp(0.49 * spacing, 0.55, 1.7), bars: bars,
      ribbonPoints: ribbonPoints(bars, samples, pad, usable, middle),
      contourField: null, contourPreparation: null, headCanvas: null
    };
    var Path = window.Path2D;
    if (typeof Path === "function") {
      g.topPath = new Path();
      g.bottomPath = new Path();
      g.barsPath = new Path();
      g.bodyPath = new Path();
      for (var b = 0; b < BARS; b++) {
        var bar = bars[b];
        if (b === 0) { g.topPath.moveTo(bar.x, bar.top); g.bottomPath.moveTo(bar.x, bar.bottom); g.bodyPath.moveTo(bar.x, bar.top); }
        else { g.topPath.lineTo(bar.x, bar.top); g.bottomPath.lineTo(bar.x, bar.bottom); g.bodyPath.lineTo(bar.x, bar.top); }
        if (!bar.silent) { g.barsPath.moveTo(bar.x, bar.top); g.barsPath.lineTo(bar.x, bar.bottom); }
      }
      for (var back = BARS - 1; back >= 0; back--) g.bodyPath.lineTo(bars[back].x, bars[back].bottom);
      g.bodyPath.closePath();
      g.analysisGrid = new Path();
      for (var v = 0; v < BARS; v += 8) {
        g.analysisGrid.moveTo(bars[v].x, middle - scale - 6);
        g.analysisGrid.lineTo(bars[v].x, middle + scale + 6);
      }
      for (var h = -4; h <= 4; h++) {
        g.analysisGrid.moveTo(pad, middle + h * scale / 4);
        g.analysisGrid.lineTo(width - pad, middle + h * scale / 4);
      }
      g.topMeasurements = new Path();
      g.bottomMeasurements = new Path();
      for (var m = 0; m < BARS; m += 4) {
        if (bars[m].silent) continue;
        measurementMark(g.topMeasurements, bars[m].x, bars[m].top, -1);
        measurementMark(g.bottomMeasurements, bars[m].x, bars[m].bottom, 1);
      }
      g.analysisTopTrace = tracePoints(bars, "top");
      g.analysisBottomTrace = tracePoints(bars, "bottom");
    }
    if (ctx) {
      g.colours = { violet: gradientAcross(ctx, g, VIOLET), blue: gradientAcross(ctx, g, BLUE) };
    }
    return g;
  }

  function measurementMark(path, x, edge, direction) {
    var y = edge + direction * 3.3;
    path.moveTo(x - 2.1, y);
    path.lineTo(x + 2.1, y);
    path.moveTo(x, y);
    path.lineTo(x, edge);
    path.moveTo(x + 0.8, y);
    path.arc(x, y, 0.8, 0, TAU);
  }

  function tracePoints(bars, edge) {
    var points = [];
    for (var i = 0; i < BARS; i += 4) points.push({ x: bars[i].x, y: bars[i][edge], index: i });
    points.push({ x: bars[255].x, y: bars[255][edge], index: 255 });
    return points;
  }

  function ribbonPoints(bars, samples, pad, usable, middle) {
    var points = new Array(RIBBON_POINTS);
    for (var i = 0; i < RIBBON_POINTS; i++) {
      var u = i / (RIBBON_POINTS - 1);
      var centre = Math.round(255 * u);
      var sum = 0;
      var weights = 0;
      for (var d = -8; d <= 8; d++) {
        var at = centre + d;
        if (at < 0 || at > 255) continue;
        var w = 9 - Math.abs(d);
        sum += w * (samples[at].top + samples[at].bottom) / 2;
        weights += w;
      }
      points[i] = { x: pad + u * usable, u: u, edge: Math.pow(Math.sin(Math.PI * u), 0.7), signal: Math.sqrt(sum / weights),
        arch: Math.sin(TAU * u), counter: Math.cos(TAU * u), sway1: Math.sin(Math.PI * u), sway3: Math.sin(3 * Math.PI * u) };
    }
    for (var j = 0; j < RIBBON_POINTS; j++) {
      var from = Math.round(255 * Math.max(0, j - 1) / (RIBBON_POINTS - 1));
      var to = Math.round(255 * Math.min(RIBBON_POINTS - 1, j + 1) / (RIBBON_POINTS - 1));
      var up = Infinity;
      var down = Infinity;
      for (var b = from; b <= to; b++) {
        up = Math.min(up, middle - bars[b].top);
        down = Math.min(down, bars[b].bottom - middle);
      }
      points[j].roomUp = up;
      points[j].roomDown = down;
    }
    return points;
  }

  // Limits a string's displacement to the room on its side, compressing softly beyond 60 %.
  function limitDisplacement(d, roomUp, roomDown, lineWidth) {
    var room = (d < 0 ? roomUp : roomDown) - (lineWidth / 2 + 1);
    if (!(room > 0)) return 0;
    var ratio = Math.abs(d) / room;
    if (ratio <= 0.6) return d;
    var e = (ratio - 0.6) / 0.4;
    return Math.sign(d) * room * (0.6 + 0.4 * e / (1 + e));
  }

  // ---- The view ----

  class QuorvaneTrack {
    constructor(canvas) {
      if (!canvas || typeof canvas.getContext !== "function") throw new TypeError("QuorvaneTrack requires a canvas element.");
      var k = kit();
      var ctx = k && typeof k.context2D === "function" ? k.context2D(canvas) : canvas.getContext("2d");
      if (!ctx) throw new Error("Canvas 2D is not supported.");
      this.canvas = canvas;
      this.ctx = ctx;
      this.time = 0;
      this.energy = 1;
      this.presentationMode = "active";
      this.activation = 0;
      this.playbackBlend = null;
      this.playbackFlash = 0;
      this.reducedMotion = false;
      this.analysisRenderer = null;
      this.source = "demo";
      this.readheadU = 0;
      this.readheadSource = "demo-phase";
      this.response = 0;
      this.outputGain = 1;
      this.lightCue = { accent: 0, bass: 0, mid: 0, air: 0 };
      this.strings = { levels: new Float32Array(3), bends: new Float32Array(3), history: new Float32Array(99),
        smoothing: { levels: [0, 0, 0], bends: [0, 0, 0], time: 0, generation: null, fresh: true } };
      this.hasWaveform = false;
      this.waveformRevision = 0;
      this.geometryRevision = 0;
      this.geometry = null;
      this.waveMaterials = new Map();
      this.waveformKey = null;
      this.samples = EXAMPLE;
      this.width = 0;
      this.height = 0;
      this.dpr = pixelRatio();
      this.destroyed = false;
      this.frame = { processingWork: false, ribbonStrength: 0, overlay: 0, sonic: false, front: 0, glow: 0, pulse: 0 };
      var self = this;
      this.onResize = function () { self.resize(true); };
      if (typeof window.ResizeObserver === "function") {
        this.observer = new window.ResizeObserver(this.onResize);
        this.observer.observe(canvas);
      } else if (typeof window.addEventListener === "function") {
        window.addEventListener("resize", this.onResize);
      }
      this.stopDensity = k && typeof k.observeDensity === "function" ? k.observeDensity(this.onResize) : null;
      this.resize(false);
    }

    setPresentationMode(mode) {
      if (!Object.prototype.hasOwnProperty.call(MODES, mode)) throw new TypeError("Unknown Sonic Flow presentation mode.");
      if (this.destroyed) return false;
      var next = MODES[mode];
      if (next === this.presentationMode) return false;
      this.presentationMode = next;
      return true;
    }

    setWaveform(samples, render) {
      if (!Array.isArray(samples) || samples.length !== BARS) throw new TypeError("setWaveform requires 256 { top, bottom } samples.");
      var clean = new Array(BARS);
      for (var i = 0; i < BARS; i++) {
        var s = samples[i];
        if (!s || typeof s !== "object") throw new TypeError("Each waveform sample must contain top and bottom magnitudes.");
        clean[i] = { top: clamp01(s.top), bottom: clamp01(s.bottom), u: EXAMPLE[i].u, edge: EXAMPLE[i].edge, phase: EXAMPLE[i].phase };
      }
      if (this.destroyed) return false;
      this.samples = clean;
      this.waveformKey = samples;
      this.hasWaveform = true;
      this.waveformRevision += 1;
      this.geometry = null;
      if (render !== false) this.renderAt(this.time, this.energy);
      return true;
    }

    clearWaveform(render) {
      if (this.destroyed) return false;
      this.samples = EXAMPLE;
      this.waveformKey = null;
      this.hasWaveform = false;
      this.waveformRevision += 1;
      this.geometry = null;
      if (render !== false) this.renderAt(this.time, this.energy);
      return true;
    }

    async prepareWaveform(samples) {
      if (this.destroyed) return null;
      var saved = { samples: this.samples, key: this.waveformKey, has: this.hasWaveform, revision: this.waveformRevision, geometry: this.geometry };
      var geometry;
      try {
        this.setWaveform(samples, false);
        geometry = this.prepareGeometry();
      } finally {
        this.samples = saved.samples;
        this.waveformKey = saved.key;
        this.hasWaveform = saved.has;
        this.waveformRevision = saved.revision;
        this.geometry = saved.geometry;
      }
      var field = window.QuorvaneContourField;
      if (field && typeof field.prepareAsync === "function") await field.prepareAsync(geometry);
      return geometry;
    }

    cssBox() {
      var c = this.canvas;
      var rect = typeof c.getBoundingClientRect === "function" ? c.getBoundingClientRect() : null;
      var width = rect ? rect.width : c.clientWidth;
      var height = rect ? rect.height : c.clientHeight;
      return { width: finite(width) ? width : 0, height: finite(height) ? height : 0 };
    }

    resize(render) {
      if (this.destroyed) return false;
      var box = this.cssBox();
      var width = box.width;
      var height = box.height;
      if (!(width > 0) || !(height > 0)) {
        if (this.width > 0) return false;
        width = 850;
        height = 100;
      }
      var dpr = pixelRatio();
      if (width === this.width && height === this.height && dpr === this.dpr && this.canvas.width > 0 && this.sized) return false;
      this.width = width;
      this.height = height;
      this.dpr = dpr;
      this.sized = true;
      releaseMaterials(Array.from(this.waveMaterials.values()));
      this.waveMaterials.clear();
      this.geometry = null;
      this.canvas.width = Math.max(1, Math.round(width * dpr));
      this.canvas.height = Math.max(1, Math.round(height * dpr));
      if (render !== false) this.renderAt(this.time, this.energy);
      return true;
    }

    prepareGeometry() {
      var g = this.geometry;
      if (g && g.width === this.width && g.height === this.height && g.dpr === this.dpr && g.revision === this.waveformRevision) return g;
      var key = this.waveformKey || EXAMPLE;
      var entry = this.waveMaterials.get(key);
      if (entry && entry.width === this.width && entry.height === this.height && entry.dpr === this.dpr) {
        entry.revision = this.waveformRevision;
        this.geometry = entry;
        return entry;
      }
      g = buildGeometry(this, this.ctx);
      this.geometryRevision += 1;
      if (this.waveMaterials.has(key)) this.waveMaterials.delete(key);
      this.waveMaterials.set(key, g);
      while (this.waveMaterials.size > MATERIAL_LIMIT) {
        var oldest = this.waveMaterials.keys().next().value;
        releaseMaterials([this.waveMaterials.get(oldest)], g);
        this.waveMaterials.delete(oldest);
      }
      this.geometry = g;
      return g;
    }

    // Strings: three band histories weighted by their fast and rest windows.
    updateStrings(hasAudio, processing, clock, sample) {
      var s = this.strings;
      var filled = false;
      if (hasAudio) {
        var audio = window.QuorvaneAudio;
        if (audio && typeof audio.sampleStringBands === "function") {
          filled = !!call(function () {
            return processing ? audio.sampleStringBands(s.levels, s.history, clock.sourceTime, "original") : audio.sampleStringBands(s.levels, s.history);
          });
        }
        if (!filled) s.history.fill(0);
      } else {
        var bands = [sample.bass, sample.mid, sample.air];
        for (var j = 0; j < 3; j++) for (var k = 0; k < STRING_POINTS; k++) s.history[j * STRING_POINTS + k] = bands[j];
      }
      var levels = [0, 0, 0];
      var bends = [0, 0, 0];
      for (var n = 0; n < 3; n++) {
        var fast = 0;
        var rest = 0;
        for (var p = 0; p < STRING_POINTS; p++) {
          var v = s.history[n * STRING_POINTS + p];
          fast += WINDOWS[n].fast[p] * v;
          rest += WINDOWS[n].rest[p] * v;
        }
        levels[n] = fast;
        var bend = clamp(2.2 * (fast - rest), -0.7, 0.7);
        bends[n] = Math.abs(bend) < 1e-6 ? 0 : bend;
      }
      var sm = s.smoothing;
      if (processing && clock && finite(clock.elapsed)) {
        var dt = clock.elapsed - sm.time;
        var restart = sm.fresh || sm.generation !== clock.generation || dt < -1e-8 || dt > 0.25;
        for (var i = 0; i < 3; i++) {
          if (restart) { sm.levels[i] = levels[i]; sm.bends[i] = bends[i]; }
          else if (dt >= 1e-8) {
            sm.levels[i] += (levels[i] - sm.levels[i]) * (1 - Math.exp(-dt / 0.3));
            sm.bends[i] += (bends[i] - sm.bends[i]) * (1 - Math.exp(-dt / 0.42));
          }
          levels[i] = sm.levels[i];
          bends[i] = sm.bends[i];
        }
        sm.fresh = false;
        sm.time = clock.elapsed;
        sm.generation = clock.generation;
      } else {
        sm.fresh = true;
      }
      for (var q = 0; q < 3; q++) { s.levels[q] = levels[q]; s.bends[q] = bends[q]; }
    }

    renderAt(time, energy) {
      if (this.destroyed) return false;
      if (pixelRatio() !== this.dpr) this.resize(false);
      this.time = finite(time) ? time : 0;
      this.energy = finite(energy) ? clamp01(energy) : 1;
      var e = this.energy;
      var f = (((this.time % LOOP_SECONDS) + LOOP_SECONDS) % LOOP_SECONDS) / LOOP_SECONDS;
      var p = TAU * f;
      var mode = this.presentationMode;
      var active = mode === "active";
      var idle = mode === "idle";
      var playback = mode === "original" || mode === "master";
      var g = mode === "master" ? 1 : 0;
      var blend = this.playbackBlend;
      if (playback && blend && finite(blend.original) && finite(blend.master) && blend.original + blend.master > 1e-6) {
        g = blend.master / (blend.original + blend.master);
      }
      var flash = playback ? clamp01(this.playbackFlash) : 0;

      var clock = processingState() || {};
      var processing = active && !!clock.active;
      var state = audioState() || {};
      var original = state.sources && state.sources.original ? state.sources.original : {};
      var hasAudio = processing ? !!original.loaded : !!state.loaded;
      this.source = hasAudio ? "audio" : "demo";

      if (processing) { this.readheadU = clamp01(clock.progress); this.readheadSource = "processing-progress"; }
      else if (hasAudio && state.duration > 0) { this.readheadU = clamp01(state.currentTime / state.duration); this.readheadSource = "audio-current-time"; }
      else { this.readheadU = f; this.readheadSource = "demo-phase"; }

      this.outputGain = hasAudio ? clamp(finite(state.outputGain) ? state.outputGain : 1, 0, 2) : 1;
      var live = processing || !hasAudio || !!state.playing;
      var raw = scoreSample(p) || {};
      var pick = function (key) { return live ? clamp01(raw[key]) : 0; };
      var sample = { level: pick("level"), bass: pick("bass"), mid: pick("mid"), air: pick("air"), accent: pick("accent"),
        width: pick("width") };
      sample.left = live ? clamp01(finite(raw.left) ? raw.left : raw.level) : 0;
      sample.right = live ? clamp01(finite(raw.right) ? raw.right : raw.level) : 0;
      var gainFactor = active ? 1 : (hasAudio ? Math.min(1.3, Math.sqrt(this.outputGain)) : 1);
      this.response = live ? clamp01(Math.max(sample.level, sample.bass, sample.mid, sample.air, sample.accent) * gainFactor) : 0;
      this.lightCue = { accent: sample.accent, bass: sample.bass, mid: sample.mid, air: sample.air };
      this.updateStrings(hasAudio, processing, clock, sample);

      // Strengths.
      var demoFade = 1;
      if (processing && clock.demo) {
        var duration = finite(clock.duration) ? clock.duration : 36;
        demoFade = S7(clock.elapsed / 0.5) * S7((duration + 0.5 - clock.elapsed) / 0.5);
      }
      var I;
      if (processing) I = demoFade;
      else if (hasAudio) I = 1;
      else {
        var ends = S7(Math.min(f, 1 - f) / 0.035);
        var sine = Math.sin(Math.PI * f);
        if (active) I = ends;
        else if (idle) I = sine * sine;
        else I = mix(ends, sine * sine, g);
      }
      var O = this.response * (idle ? 0.16 * e : playback ? mix(1.12, 1.85, g) : e);
      var G = active ? e * clamp01(this.activation) : 0;
      var K = active
        ? I * (e * (0.72 + 0.68 * this.response + 0.28 * sample.bass) + 0.7 * G)
        : I * (O * (0.6 + 0.23 * sample.level + 0.17 * sample.accent) + 0.52 * G);
      if (flash > 0) K += 0.24 * I * flash;
      var ribbon = idle || !live || sample.level < 1e-5 ? 0 : I * (playback ? 1 : 0.7 * e);
      var bodyPulse = playback && live && !this.reducedMotion ? clamp01(I * (0.05 + 0.42 * this.response)) : 0;
      var sonicActive = active && I * e > 1e-5;
      this.frame = { processingWork: processing, ribbonStrength: ribbon, overlay: I, sonic: sonicActive, front: active ? K : 0,
        glow: playback ? g * I : 0, pulse: bodyPulse };

      var geometry = this.prepareGeometry();
      var ctx = this.ctx;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = "source-over";
      ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
      ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
      var x = geometry.pad + geometry.usable * this.readheadU;
      var w = Math.max(22, 0.19 * geometry.usable) * (1 + 0.12 * sample.width);
      var t = Math.max(4, 0.023 * geometry.usable);
      var windowGradient = null;
      if (active && K > 1e-5) {
        windowGradient = this.windowGradient(ctx, x, w, t);
        this.drawGrid(ctx, geometry, x, w, t, windowGradient, clamp01(K * (0.2 + 0.16 * sample.mid)));
      }
      var field = window.QuorvaneContourField;
      if (field && typeof field.draw === "function") {
        field.draw(ctx, geometry, playback ? 0.35 + 0.65 * g : 0.7, this.readheadU, playback ? this.response : active ? K : 0,
          this.reducedMotion ? 0 : this.time, this.lightCue, active);
      }
      if (bodyPulse > 1e-5) this.drawBodyPulse(ctx, geometry, bodyPulse);
      if (active && K > 1e-5 && windowGradient) {
        var ev = clock.active && finite(clock.elapsed) ? clock.elapsed * TAU / 12 : p;
        this.drawMeasurements(ctx, geometry, x, w, t, K, sample, ev);
      }
      if (ribbon > 1e-5) this.drawStrings(ctx, geometry, p, ribbon);
      var sonic = window.QuorvaneSonicAnalysis;
      if (active && sonic && typeof sonic.draw === "function") {
        var sourceTime = finite(raw.sourceTime) ? raw.sourceTime
          : finite(clock.sourceTime) ? clock.sourceTime : this.readheadU * (finite(original.duration) ? original.duration : 0);
        sonic.draw(ctx, geometry, { phase: p, amount: I * e, readheadU: this.readheadU, score: raw, processingState: clock,
          hasSource: !!original.loaded, sourceDuration: original.duration || 0, sourceTime: sourceTime, peakRate: original.peakRate || 0 });
      }
      if (!idle && I > 1e-6) {
        var strength = clamp01(I * (active ? 0.54 * e : mix(0.38, 0.64, g)) + 0.43 * K * I);
        if (active || this.response > 0) strength *= 0.24;
        this.drawReadhead(ctx, geometry, x, strength);
      }
      return true;
    }

    windowGradient(ctx, x, w, t) {
      var span = w + t;
      var gradient = ctx.createLinearGradient(x - w, 0, x + t, 0);
      gradient.addColorStop(0, "rgba(104,138,225,0)");
      gradient.addColorStop(0.3 * w / span, "rgba(131,164,241,.2)");
      gradient.addColorStop(0.67 * w / span, "rgba(167,209,255,.74)");
      gradient.addColorStop(w / span, "rgba(220,242,255,1)");
      gradient.addColorStop(1, "rgba(126,191,252,0)");
      return gradient;
    }

    drawGrid(ctx, geometry, x, w, t, gradient, alpha) {
      if (!geometry.analysisGrid) return;
      ctx.save();
      ctx.beginPath();
      ctx.rect(x - w, 0, w + t, geometry.height);
      ctx.clip();
      ctx.globalCompositeOperation = "lighter";
      ctx.strokeStyle = gradient;
      ctx.lineWidth = 0.55;
      ctx.globalAlpha = alpha;
      ctx.stroke(geometry.analysisGrid);
      ctx.restore();
    }

    drawBodyPulse(ctx, geometry, pulse) {
      if (!geometry.topPath) return;
      var q = clamp01(1.5 * pulse);
      var passes = [[geometry.colours.violet, 1.4 + 6.8 * q, 0.11 * q], [geometry.colours.violet, 0.9 + 2.5 * q, 0.31 * q], [geometry.colours.blue, 0.85, 0.44 * q]];
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      ctx.lineJoin = "round";
      for (var i = 0; i < passes.length; i++) {
        ctx.strokeStyle = passes[i][0];
        ctx.lineWidth = passes[i][1];
        ctx.globalAlpha = clamp01(passes[i][2]);
        ctx.stroke(geometry.topPath);
        ctx.stroke(geometry.bottomPath);
      }
      ctx.restore();
    }

    drawMeasurements(ctx, geometry, x, w, t, K, sample, e) {
      if (!geometry.topMeasurements) return;
      ctx.save();
      ctx.beginPath();
      ctx.rect(x - w, 0, w + t, geometry.height);
      ctx.clip();
      ctx.globalCompositeOperation = "lighter";
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      var marks = this.windowGradient(ctx, x, w, t);
      ctx.strokeStyle = marks;
      ctx.fillStyle = marks;
      ctx.lineWidth = 0.85;
      ctx.globalAlpha = clamp01(K * (0.35 + 0.49 * sample.air));
      ctx.stroke(geometry.topMeasurements);
      ctx.globalAlpha = clamp01(K * (0.33 + 0.51 * sample.bass));
      ctx.stroke(geometry.bottomMeasurements);
      var trace = ctx.createLinearGradient(x - w, 0, x + t, 0);
      trace.addColorStop(0, "rgba(146,96,250,0)");
      trace.addColorStop(0.24, "rgba(179,127,255,.38)");
      trace.addColorStop(0.58, "rgba(183,160,255,.96)");
      trace.addColorStop(0.86, "rgba(102,196,255,1)");
      trace.addColorStop(1, "rgba(102,196,255,0)");
      var sides = [{ points: geometry.analysisTopTrace, band: sample.air, dir: -1, edge: "top" },
        { points: geometry.analysisBottomTrace, band: sample.bass, dir: 1, edge: "bottom" }];
      for (var k = 0; k < 2; k++) {
        var side = sides[k];
        var lift = geometry.height * (0.035 + 0.035 * side.band + 0.009 * (0.5 + 0.5 * Math.sin(e + 0.55 * k)));
        ctx.strokeStyle = trace;
        ctx.fillStyle = trace;
        ctx.beginPath();
        for (var i = 0; i < side.points.length; i++) {
          var pt = side.points[i];
          if (i === 0) ctx.moveTo(pt.x, pt.y + side.dir * lift); else ctx.lineTo(pt.x, pt.y + side.dir * lift);
        }
        ctx.lineWidth = 3.1;
        ctx.globalAlpha = clamp01(0.14 * K);
        ctx.stroke();
        ctx.lineWidth = 1.15;
        ctx.globalAlpha = clamp01(K * (0.57 + 0.35 * side.band));
        ctx.stroke();
        ctx.beginPath();
        for (var b = 0; b < BARS; b += 8) {
          var bar = geometry.bars[b];
          var y = bar[side.edge] + side.dir * lift;
          ctx.moveTo(bar.x, bar[side.edge]);
          ctx.lineTo(bar.x, y);
          ctx.moveTo(bar.x - 2.4, y);
          ctx.lineTo(bar.x + 2.4, y);
          ctx.moveTo(bar.x + 1.1, y);
          ctx.arc(bar.x, y, 1.1, 0, TAU);
        }
        ctx.lineWidth = 0.72;
        ctx.globalAlpha = clamp01(K * (0.38 + 0.25 * side.band));
        ctx.stroke();
      }
      var meters = [["#b995ff", sample.air], ["#82b7ff", sample.mid], ["#65d8ff", sample.bass]];
      var length = Math.min(42, 0.052 * geometry.usable);
      for (var m = 0; m < 3; m++) {
        var my = geometry.middle + (m - 1) * 0.75 * geometry.scale;
        var mx = x - w + (w + t - length) * (0.5 + 0.5 * Math.sin(e + 0.55 * m));
        var value = clamp01(meters[m][1]);
        ctx.strokeStyle = meters[m][0];
        ctx.lineWidth = 0.65;
        ctx.globalAlpha = clamp01(0.18 * K);
        ctx.beginPath();
        ctx.moveTo(mx, my);
        ctx.lineTo(mx + length, my);
        ctx.stroke();
        ctx.lineWidth = 1.25;
        ctx.globalAlpha = clamp01(K * (0.4 + 0.5 * value));
        ctx.beginPath();
        ctx.moveTo(mx, my);
        ctx.lineTo(mx + length * value, my);
        ctx.moveTo(mx + length * value, my - 2.2);
        ctx.lineTo(mx + length * value, my + 2.2);
        ctx.stroke();
      }
      ctx.restore();
    }

    stringPoints(geometry, k, phase, lineWidth) {
      var n = this.reducedMotion ? 0 : phase + 2.1 * k;
      var a1 = 0.58 * 0.34 * Math.sin(n);
      var a2 = 0.28 * 0.34 * Math.sin(2 * n + 1.1);
      var a3 = 0.16 * 0.34 * Math.sin(3 * n + 2.3);
      var points = geometry.ribbonPoints;
      var out = new Array(points.length);
      for (var i = 0; i < points.length; i++) {
        var q = points[i];
        var shape = k === 0 ? 0.14 * q.arch + 0.05 * q.counter : k === 1 ? -0.12 * q.arch - 0.04 * q.counter : 0.1 * q.arch - 0.12 * q.counter;
        var sway = (k === 0 ? 0.9 : 1) * (a1 * q.sway1 + a2 * q.arch + a3 * q.sway3);
        var d = -geometry.scale * q.edge * q.signal * (shape + 0.055 * (k - 1) + sway);
        out[i] = { x: q.x, y: geometry.middle + limitDisplacement(d, q.roomUp, q.roomDown, lineWidth) };
      }
      return out;
    }

    drawStrings(ctx, geometry, phase, strength) {
      var field = window.QuorvaneContourField;
      var headX = geometry.pad + geometry.usable * this.readheadU;
      var head = field && typeof field.beginHeadLight === "function" ? field.beginHeadLight(geometry, this.readheadU) : null;
      var half = Math.min(190, 0.27 * geometry.width) / 2 + 8;
      ctx.save();
      ctx.lineJoin = "round";
      ctx.lineCap = "round";
      for (var k = 0; k < 3; k++) {
        var r = clamp01(this.strings.levels[k]);
        var b = k === 0 ? 1.95 : 1;
        var m = 2.1 * b;
        var pts = this.stringPoints(geometry, k, phase, m);
        var path = function (target, from, to) {
          target.beginPath();
          var started = false;
          for (var i = 0; i < pts.length; i++) {
            if (pts[i].x < from || pts[i].x > to) continue;
            if (!started) { target.moveTo(pts[i].x, pts[i].y); started = true; } else target.lineTo(pts[i].x, pts[i].y);
          }
          return started;
        };
        path(ctx, -Infinity, Infinity);
        ctx.globalCompositeOperation = "lighter";
        ctx.strokeStyle = STRING_COLOURS[k];
        ctx.lineWidth = m + 5;
        ctx.globalAlpha = clamp01(0.035 * strength * r);
        ctx.stroke();
        ctx.globalCompositeOperation = "source-over";
        ctx.strokeStyle = "#171027";
        ctx.lineWidth = m + 0.7;
        ctx.globalAlpha = clamp01(0.52 * strength);
        ctx.stroke();
        ctx.strokeStyle = k === 0 ? geometry.colours.violet : geometry.colours.blue;
        ctx.lineWidth = m;
        ctx.globalAlpha = clamp01(strength * (0.36 + 0.6 * r));
        ctx.stroke();
        ctx.strokeStyle = k === 2 ? "#ecf5ff" : "#fff0ff";
        ctx.lineWidth = 0.58 * b;
        ctx.globalAlpha = clamp01(strength * (0.14 + 0.42 * r));
        ctx.stroke();
        if (head && path(head, headX - half, headX + half)) {
          head.globalCompositeOperation = "lighter";
          head.strokeStyle = STRING_COLOURS[k];
          head.lineWidth = m + 5;
          head.globalAlpha = clamp01(0.14 * strength * r);
          head.stroke();
          head.lineWidth = m + 1;
          head.globalAlpha = clamp01(0.38 * strength * r);
          head.stroke();
          head.strokeStyle = k === 2 ? "#e6f4ff" : "#f5e4ff";
          head.lineWidth = 0.85 * b;
          head.globalAlpha = clamp01(0.72 * strength * r);
          head.stroke();
        }
      }
      ctx.restore();
      if (head) field.endHeadLight(ctx, geometry);
    }

    drawReadhead(ctx, geometry, x, alpha) {
      if (!(alpha > 0)) return;
      var top = 0.075 * geometry.height;
      var bottom = 0.85 * geometry.height;
      var kit = window.QuorvaneCanvas;
      var gradient = kit && kit.keptPaint ? kit.keptPaint(ctx, "readhead", readheadPaint, top, bottom) : readheadPaint(ctx, top, bottom);
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha = alpha;
      ctx.fillStyle = gradient;
      ctx.fillRect(x - 0.45, top, 0.9, bottom - top);
      ctx.restore();
    }

    getStatus() {
      var sonic = window.QuorvaneSonicAnalysis;
      var fr = this.frame;
      return {
        presentationMode: this.presentationMode,
        source: this.source,
        readheadSource: this.readheadSource,
        processingWork: fr.processingWork,
        ribbonStrength: fr.ribbonStrength,
        processingOverlayFade: fr.overlay,
        sonicAnalysisActive: fr.sonic,
        analysisRendererActive: typeof this.analysisRenderer === "function",
        sonicAnalysis: fr.sonic && sonic && typeof sonic.getStatus === "function" ? sonic.getStatus() : { active: false },
        frontStrength: fr.front,
        masterPlayedGlow: fr.glow,
        bodyPulse: fr.pulse,
        readheadU: this.readheadU,
        response: this.response,
        outputGain: this.outputGain,
        waveformScale: this.geometry ? this.geometry.scale : 0.33 * Math.min(this.height, 166),
        waveformRevision: this.waveformRevision,
        geometryRevision: this.geometryRevision,
        hasWaveform: this.hasWaveform
      };
    }

    destroy() {
      if (this.destroyed) return;
      this.destroyed = true;
      if (this.observer) this.observer.disconnect();
      else if (typeof window.removeEventListener === "function") window.removeEventListener("resize", this.onResize);
      if (typeof this.stopDensity === "function") this.stopDensity();
      this.waveMaterials.clear();
      this.geometry = null;
      this.analysisRenderer = null;
      this.ctx.setTransform(1, 0, 0, 1, 0, 0);
      this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    }

    static get LOOP_SECONDS() {
      return LOOP_SECONDS;
    }

    // The view's pure data, for tests and tools: the example waveform, the string windows and the
    // displacement limit of the strings.
    static exampleWaveform() {
      return exampleWaveform();
    }

    static stringWindows() {
      return stringWindows();
    }

    static limitDisplacement(d, roomUp, roomDown, lineWidth) {
      return limitDisplacement(d, roomUp, roomDown, lineWidth);
    }
  }

  window.QuorvaneTrack = QuorvaneTrack;
})();
