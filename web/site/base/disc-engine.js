/* QuorvaneEngine: the animated disc on the canvas "engine": the mode and its timed transitions, the
   one-shot ignition, mastering reveal and playback reveal, the frame loop, the scene transform and
   the draw order. It draws the ambient glows, filaments, rims, reveals and the logo itself and
   calls the layer modules (vinyl, living surface, master finish, standby matter, spectrum, notes,
   scanner) for the rest, each tolerated missing. Static art is baked once per size; a steady frame
   changes only transforms, opacities and a few gradients. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var LOOP_SECONDS = 12;
  var MODES = ["idle", "original", "active", "master"];
  var ENERGY = { idle: 0, original: 0.62, active: 1, master: 1 };
  var VIOLET = [156, 79, 255];
  var BLUE = [56, 135, 255];
  var ICE = [185, 210, 255];
  var SHADOW_LEVELS = [0, 0.25, 0.5, 0.62, 0.75, 1];
  var STEADY_LEVELS = [0, 0.62, 1];
  var LOGO_STROKES = [
    "M4 32 C10 18 16 38 22 28 S34 16 40 28",
    "M4 36 C12 28 20 40 28 32 S36 24 40 36",
    "M6 30 C14 22 22 34 30 26 S38 18 42 30"
  ];
  var LOGO_WIDTHS = [2.6, 1.5, 1.5];
  var LOGO_OPACITIES = [1, 1, 0.75];
  var LOGO_SHIFT = [1.6, -3];
  var LOGO_SCALE = 4.45;
  var AMBIENT_BOX = [-410, -340, 825, 695]; // x, y, width, height (scene units) holding both ambient glows
  var RESPONSE_EXTENT = 223; // radius (scene units) the surface response is clipped to
  var FILAMENT_EXTENT = 280; // half the side (scene units) of the square holding the filaments
  var LOGO_CELL = 68; // logo units a glow or shadow cell spans (the 48-unit box plus 10 on each side)
  // Seven stops of the filaments' highlight. Four are given by the design (0, 0.29, 0.77, 1); the
  // three between them (0.14, 0.52, 0.9) continue the same colours halfway, so the light rises to
  // its peak at 0.29, dips slightly between the two peaks and fades out at the far end.
  var FILAMENT_HIGHLIGHT = [
    [0, "rgba(172,112,249,.04)"], [0.14, "rgba(194,152,252,.41)"], [0.29, "rgba(216,191,255,.78)"],
    [0.52, "rgba(194,200,255,.58)"], [0.77, "rgba(171,209,255,.65)"], [0.9, "rgba(141,184,250,.35)"],
    [1, "rgba(111,159,245,.05)"]
  ];

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : (x === x ? x : 0); }
  function S(x) { x = clamp01(x); return x * x * (3 - 2 * x); }
  function lerp(a, b, t) { return a + (b - a) * t; }
  function modPositive(a, n) { return ((a % n) + n) % n; }
  function rgba(c, a) { return "rgba(" + Math.round(c[0]) + "," + Math.round(c[1]) + "," + Math.round(c[2]) + "," + Math.max(0, Math.min(1, a)) + ")"; }
  function mixColor(a, b, t) { return [lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t)]; }

  function phaseAt(t) {
    var time = Number(t);
    if (!isFinite(time)) time = 0;
    return TAU * modPositive(time, LOOP_SECONDS) / LOOP_SECONDS;
  }

  function ownWeights(mode) {
    return { idle: mode === "idle" ? 1 : 0, original: mode === "original" ? 1 : 0, active: mode === "active" ? 1 : 0, master: mode === "master" ? 1 : 0 };
  }

  // The eased share of a transition into `to` at progress p (0..1).
  function easeTransition(to, p) {
    var x = clamp01(p);
    if (to === "active") {
      if (x < 0.09) return 0.035 * S(x / 0.09);
      if (x < 0.34) return 0.035 + 0.875 * (1 - Math.pow(1 - (x - 0.09) / 0.25, 3));
      return 0.91 + 0.09 * S((x - 0.34) / 0.66);
    }
    if (to === "master") {
      if (x < 0.1) return 0.035 * S(x / 0.1);
      if (x < 0.38) return 0.035 + 0.905 * S((x - 0.1) / 0.28);
      return 0.94 + 0.06 * S((x - 0.38) / 0.62);
    }
    return S(x);
  }

  var EMPTY_FRAME = Object.freeze({ strength: 0, kick: 0, charge: 0, wave: 0, radius: 112, impact: 0 });

  // What one moment of a reveal contributes. A releasing reveal fades its starting frame over 0.7 s.
  function transitionRevealFrame(reveal, variant) {
    if (!reveal) return EMPTY_FRAME;
    if (reveal.releasing) {
      var keep = 1 - S(Math.min(1, reveal.elapsed / 0.7));
      var from = reveal.fromFrame || { strength: reveal.from || 0, kick: 0, charge: 0, wave: 0, radius: 112, impact: reveal.from || 0 };
      return {
        strength: from.strength * keep, kick: from.kick * keep, charge: from.charge * keep,
        wave: from.wave * keep, radius: from.radius, impact: from.impact * keep
      };
    }
    var e = Math.min(1.9, Math.max(0, reveal.elapsed));
    var charge = 0.95 * S(e / 0.16) * (1 - S((e - 0.36) / 0.14));
    var wave = S((e - 0.08) / 0.16) * (1 - S((e - 1.02) / 0.16));
    var impact = S((e - 0.7) / 0.34) * (1 - S((e - 1.12) / 0.56));
    var radius = 112 + (224.5 - 112) * S((e - 0.48) / 0.56);
    var kick;
    if (variant === "portal") {
      kick = 0.047 * S((e - 0.13) / 0.51) * (1 - S((e - 0.79) / 1.08));
    } else if (e < 0.18) {
      kick = -0.02 * S(e / 0.18);
    } else if (e < 0.34) {
      kick = lerp(-0.02, 0.04, S((e - 0.18) / 0.16));
    } else {
      kick = 0.04 * (1 - S((e - 0.46) / 0.86));
    }
    var strength = variant === "portal" ? S(e / 0.15) * (1 - S((e - 0.94) / 0.96)) : Math.max(0.24 * charge, wave, impact);
    return { strength: strength, kick: kick, charge: charge, wave: wave, radius: radius, impact: impact };
  }

  // The two shadow levels around an energy and the blend between them (0 on a level itself).
  function shadowLevels(energy) {
    var e = clamp01(energy);
    for (var i = 0; i < SHADOW_LEVELS.length; i += 1) {
      if (SHADOW_LEVELS[i] === e) return { low: i, high: i, blend: 0 };
      if (SHADOW_LEVELS[i] > e) return { low: i - 1, high: i, blend: (e - SHADOW_LEVELS[i - 1]) / (SHADOW_LEVELS[i] - SHADOW_LEVELS[i - 1]) };
    }
    return { low: SHADOW_LEVELS.length - 1, high: SHADOW_LEVELS.length - 1, blend: 0 };
  }

  function ignitionAt(elapsed) {
    var t = Math.min(0.82, Math.max(0, elapsed));
    if (t < 0.1) return 0.14 * S(t / 0.1);
    if (t < 0.22) return 0.14 + 0.86 * S((t - 0.1) / 0.12);
    return 1 - S((t - 0.22) / 0.6);
  }

  // Parses the logo's stroke text "M x y C … S …" into cubic segments (control points resolved).
  function logoSegments(text) {
    var n = text.replace(/[MCS]/g, " ").trim().split(/\s+/).map(Number);
    var p0 = [n[0], n[1]];
    var c1 = [n[2], n[3]], c2 = [n[4], n[5]], p1 = [n[6], n[7]];
    var r = [2 * p1[0] - c2[0], 2 * p1[1] - c2[1]];
    return [[p0, c1, c2, p1], [p1, r, [n[8], n[9]], [n[10], n[11]]]];
  }

  function logoStroke(text, index) {
    var segments = logoSegments(text);
    var path = null;
    if (typeof Path2D === "function") {
      path = new Path2D();
      path.moveTo(segments[0][0][0], segments[0][0][1]);
      segments.forEach(function (s) { path.bezierCurveTo(s[1][0], s[1][1], s[2][0], s[2][1], s[3][0], s[3][1]); });
    }
    return { path: path, segments: segments, width: LOGO_WIDTHS[index], opacity: LOGO_OPACITIES[index] };
  }

  function module(name) { return window[name] || null; }
  function kit() { return window.QuorvaneCanvas || null; }
  // The gradient make(ctx, a, b, c) kept on ctx from frame to frame (see the toolkit's keptPaint).
  function kept(ctx, name, make, a, b, c) { var k = kit(); return k && k.keptPaint ? k.keptPaint(ctx, name, make, a, b, c) : make(ctx, a, b, c); }

  // Runs fn in a task of its own as soon as possible (a message, not a timer, which browsers may
  // delay); returns a function that cancels it.
  function nextTask(fn) {
    if (typeof MessageChannel !== "function") {
      var timer = setTimeout(fn, 0);
      return function () { clearTimeout(timer); };
    }
    var channel = new MessageChannel();
    var cancelled = false;
    channel.port1.onmessage = function () {
      channel.port1.onmessage = null;
      if (!cancelled) fn();
    };
    channel.port2.postMessage(null);
    return function () {
      cancelled = true;
      channel.port1.onmessage = null;
    };
  }
  function imageOf(canvas) { var k = kit(); return k ? k.imageSource(canvas) : canvas; }
  function cache(canvas) { var k = kit(); if (k && canvas) k.cacheImage(canvas); }
  // Replaced art goes at once: its canvases and bitmaps that the art kept does not share.
  function release(old, kept) { var k = kit(); if (k && typeof k.releaseArt === "function") k.releaseArt(old, kept); }

  function makeCanvas(width, height) {
    var canvas = document.createElement("canvas");
    canvas.width = Math.max(1, width);
    canvas.height = Math.max(1, height);
    return canvas;
  }

  function stops(g, list) {
    for (var i = 0; i < list.length; i += 1) g.addColorStop(list[i][0], list[i][1]);
    return g;
  }

  function circle(ctx, r, x, y) {
    ctx.beginPath();
    ctx.arc(x || 0, y || 0, r, 0, TAU);
  }

  function ringClip(ctx, inner, outer) {
    ctx.beginPath();
    ctx.arc(0, 0, outer, 0, TAU);
    if (inner > 0) ctx.arc(0, 0, inner, 0, TAU, true);
    ctx.clip("evenodd");
  }

  function stack(ctx, pairs, opacity, grow) {
    var base = ctx.globalAlpha;
    pairs.forEach(function (pair) {
      ctx.lineWidth = pair[0] + (grow && pair[0] > 8 ? grow : 0);
      ctx.globalAlpha = base * clamp01(pair[1] * opacity);
      ctx.stroke();
    });
    ctx.globalAlpha = base;
  }

  // The glow primitive baked into a sprite: stops 0 centre colour, 0.12 at 0.62, 0.4 at 0.18, 1 clear.
  function glowSprite(color, radius, scale, centre) {
    var size = Math.max(2, Math.ceil(2 * radius * scale));
    var canvas = makeCanvas(size, size);
    var ctx = canvas.getContext("2d");
    ctx.setTransform(size / (2 * radius), 0, 0, size / (2 * radius), size / 2, size / 2);
    ctx.fillStyle = stops(ctx.createRadialGradient(0, 0, 0, 0, 0, radius), [
      [0, rgba(centre || color, 1)], [0.12, rgba(color, 0.62)], [0.4, rgba(color, 0.18)], [1, rgba(color, 0)]]);
    ctx.fillRect(-radius, -radius, 2 * radius, 2 * radius);
    cache(canvas);
    return { canvas: canvas, radius: radius };
  }

  function drawSprite(ctx, sprite, x, y, opacity) {
    if (!(opacity > 0)) return;
    var base = ctx.globalAlpha;
    ctx.globalAlpha = base * clamp01(opacity);
    ctx.drawImage(imageOf(sprite.canvas), x - sprite.radius, y - sprite.radius, 2 * sprite.radius, 2 * sprite.radius);
    ctx.globalAlpha = base;
  }

  // Adds a baked image centred on the origin at an opacity that may exceed 1 (lighter compositing
  // sums the draws, as it summed the strokes the image holds).
  function drawAdded(ctx, image, half, base, opacity) {
    for (var left = opacity; left > 1e-6; left -= 1) {
      ctx.globalAlpha = base * Math.min(1, left);
      ctx.drawImage(image, -half, -half, 2 * half, 2 * half);
    }
  }

  // Rows [from, to) of the plasma surface (1024 pixels for 512 units, straight RGBA).
  function plasmaRows(data, from, to) {
    for (var py = from; py < to; py += 1) {
      var y = (py + 0.5) / 2 - 256;
      for (var px = 0; px < 1024; px += 1) {
        var x = (px + 0.5) / 2 - 256;
        var d = Math.sqrt(x * x + y * y);
        if (d < 111.5 || d > 224.5) continue;
        var theta = Math.atan2(y, x);
        var swirl = 0.5 + 0.5 * Math.sin(3 * theta + 0.025 * d + 0.45 * Math.sin(7 * theta - 0.012 * d));
        var ripple = 0.5 + 0.5 * Math.cos(TAU * d / 2.5);
        var spoke = Math.max(0, Math.sin(9 * theta + 0.055 * d));
        var alpha = (0.3 + 0.13 * swirl + 0.065 * Math.pow(ripple, 7) + 0.025 * Math.pow(spoke, 12)) *
          S(Math.min(1, (d - 111.5) / 4)) * (1 - S((d - 220) / 4.5));
        var t = clamp01((x + 224) / 448);
        var at = (py * 1024 + px) * 4;
        data[at] = lerp(167, 33, t);
        data[at + 1] = lerp(51, 145, t);
        data[at + 2] = 255;
        data[at + 3] = Math.round(255 * alpha);
      }
    }
  }

  // The light of one surface response: light = [colour, weight, share of a turn].
  function responseGradient(ctx, x, y, light) {
    return stops(ctx.createRadialGradient(x, y, 0, x, y, 150), [
      [0, rgba([160, 180, 255], 0.25 * light[1])], [0.4, rgba(light[0], 0.12 * light[1])], [1, rgba(light[0], 0)]]);
  }

  var PROCESSING_RIM_STOPS = [[0, "#a465ff"], [0.45, "#a098ff"], [1, "#66b6ff"]];

  // The processing rim's circling spot: 65 stops, bright at the middle of the turn.
  function processingSpot(ctx, start) {
    var spot = ctx.createConicGradient(start, 0, 0);
    for (var i = 0; i <= 64; i += 1) {
      var b = Math.exp(5.5 * (Math.cos(TAU * (i / 64 - 0.5)) - 1));
      spot.addColorStop(i / 64, rgba([116 + 116 * b, 139 + 104 * b, 255], 0.035 + 0.965 * b));
    }
    return spot;
  }

  function processingRimPaint(ctx) { return stops(ctx.createLinearGradient(-224.5, 0, 224.5, 0), PROCESSING_RIM_STOPS); }
  function processingSpotPaint(ctx) { return processingSpot(ctx, 0); }

  // Strokes the current path with the paint turned by `angle` about the origin.
  function strokeTurned(ctx, angle) {
    ctx.save();
    ctx.rotate(angle);
    ctx.stroke();
    ctx.restore();
  }

  function raisedShadowPaint(ctx, depth) {
    return stops(ctx.createRadialGradient(5, 23 + 0.3 * depth, 212, 5, 23 + 0.3 * depth, 272 + 0.16 * depth), [
      [0, "rgba(1,2,8,.96)"], [0.24, "rgba(1,2,8,.9)"], [0.52, "rgba(1,2,8,.54)"], [0.78, "rgba(1,2,8,.16)"], [1, "rgba(1,2,8,0)"]]);
  }

  function boundaryPaint(ctx) {
    return stops(ctx.createLinearGradient(-265, 50, 265, -50), [
      [0, "rgba(168,106,255,.45)"], [0.5, "rgba(139,137,227,.28)"], [1, "rgba(89,172,255,.48)"]]);
  }

  var LOGO_STOPS = [[0, [126, 48, 211]], [0.21, [195, 149, 250]], [0.43, [252, 246, 255]], [0.57, [236, 237, 255]], [0.74, [183, 214, 255]], [1, [67, 140, 244]]];
  var LOGO_TOWARD = [245, 241, 255];

  // The logo's strokes' paint at a light c.
  function logoPaint(ctx, c) {
    var gradient = ctx.createLinearGradient(4, 24, 42, 24);
    LOGO_STOPS.forEach(function (s) { gradient.addColorStop(s[0], rgba(mixColor(s[1], LOGO_TOWARD, 0.2 * c), 1)); });
    return gradient;
  }

  function sampleOf(phase, layer) {
    var score = module("QuorvaneScore");
    if (score) return score.sample(phase, layer);
    var pulse = module("QuorvanePulse");
    var s = pulse ? pulse.sample(phase) : { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0 };
    return Object.assign({ left: s.level, right: s.level, width: 0, discovery: 0, polish: 0, realAudio: false, processing: false }, s);
  }

  function reducedMotionQuery() {
    return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
  }

  // ==================================================================== the engine

  class QuorvaneEngine {
    constructor(canvas, options) {
      var o = options || {};
      var toolkit = kit();
      var ctx = toolkit ? toolkit.context2D(canvas, { alpha: true }) : (canvas && canvas.getContext ? canvas.getContext("2d", { alpha: true }) : null);
      if (!ctx) throw new Error("Canvas 2D is not supported.");
      this.canvas = canvas;
      this.ctx = ctx;
      this.mode = MODES.indexOf(o.mode) >= 0 ? o.mode : "idle";
      this.energy = ENERGY[this.mode];
      this.modeBlend = null;
      this.originalAmount = this.mode === "original" ? 1 : 0;
      this.masterAmount = this.mode === "master" ? 1 : 0;
      this.transition = null;
      this.ignition = null;
      this.masteringReveal = null;
      this.playbackReveal = null;
      this.playbackFlash = 0;
      this.transitionVariant = typeof o.transitionVariant === "string" ? o.transitionVariant : "energy";
      this.onRender = typeof o.onRender === "function" ? o.onRender : null;
      this.analysisRenderer = typeof o.analysisRenderer === "function" ? o.analysisRenderer : null;
      this.reducedMotionSource = o.reducedMotion !== undefined ? o.reducedMotion : reducedMotionQuery();
      this.time = 0;
      this.lastTime = null;
      this.running = false;
      this.frameInterval = o.maxFPS > 0 ? 1000 / o.maxFPS : 0;
      this.nextFrameAt = null;
      this.renderEnabled = true;
      this.forwardScale = 1;
      this.depthPulse = 0;
      this.projectedDepth = 0;
      this.scannerAmount = this.mode === "active" ? 1 : 0;
      this.width = 0;
      this.height = 0;
      this.dpr = 1;
      this.detail = 68;
      this.lastCoreMs = 0;
      this.lastWaveMs = 0;
      this.gpuDisc = null;
      this.destroyed = false;
      this.frameRequest = null;
      this.resizeRequest = null;
      this.caches = { ambient: null, response: new Map(), filament: null, filamentStrips: null, surfaceResponse: null, processingRim: null };
      this.frameNumber = 0;
      this.logo = LOGO_STROKES.map(logoStroke);
      this.logoArt = null;
      this.revealArt = null;
      this.portalReady = false;
      // Baking the art takes seconds on a slow machine: a page that must show at once asks for most
      // of it after its first paint; meanwhile `ready` names the pieces baked so far (null when
      // nothing is drawn yet, or once everything is prepared).
      this.prepared = false;
      this.ready = null;
      this.bakeQueue = null;
      this.looping = false;
      this.prepareRequest = null;
      this.firstPictureWork = null;
      this.artLetGo = false;
      this.scratch = new Set(); // canvases of bake pieces under way, made into art by a later piece

      var self = this;
      this.frameCallback = function (now) { self.frame(now); };
      // A burst of density changes resizes once, in the next animation frame.
      this.scheduleResize = function () {
        if (self.resizeRequest !== null || self.destroyed) return;
        self.resizeRequest = requestAnimationFrame(function () {
          self.resizeRequest = null;
          self.resize(!self.running);
        });
      };
      // A new box is sized and drawn where the observer reports it, before that frame is painted:
      // a frame later the old bitmap would show stretched into the new box for one frame or more.
      this.sizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(function () {
        if (!self.destroyed) self.resize(true);
      }) : null;
      if (this.sizeObserver) this.sizeObserver.observe(canvas);
      this.stopDensity = toolkit ? toolkit.observeDensity(this.scheduleResize) : function () {};
      this.onVisibility = function () {
        self.lastTime = null;
        if (document.hidden) {
          self.cancelFrame();
          self.letGoOfArt();
        } else {
          self.restoreArt();
          self.schedule();
        }
      };
      document.addEventListener("visibilitychange", this.onVisibility);
      if (o.bakeAfterFirstPaint === true) this.prepareAfterFirstPaint();
      else this.prepare();
      if (o.autoplay !== false && !this.reducedMotion) this.play();
    }

    // Reduced motion: the option's media query (read anew each time) or a plain flag.
    get reducedMotion() {
      var source = this.reducedMotionSource;
      if (source && typeof source === "object" && "matches" in source) return !!source.matches;
      return !!source;
    }

    set reducedMotion(value) {
      this.reducedMotionSource = value;
    }

    // Bakes the art (portal, sprites, logo, reveals) for the canvas's size at once and draws the frame.
    prepare() {
      if (this.prepared || this.destroyed) return;
      this.cancelPrepare();
      this.preparePortal();
      this.prepared = true;
      this.ready = null;
      this.bakeQueue = null;
      var size = this.measure();
      if (size) this.applySize(size);
      var self = this;
      this.sizeSteps().forEach(function (step) { step.run.call(self); });
      this.renderAt(this.time, this.energy);
    }

    preparePortal() {
      var portal = module("QuorvaneTransitionVariants");
      if (portal && portal.portal && typeof portal.portal.prepare === "function") this.portalReady = portal.portal.prepare();
    }

    // A page that must show at once draws a first picture straight away (the ambient glows, the
    // disc's body with its label and the logo's strokes, all quick to bake) and bakes the rest once
    // the page has painted, one piece per frame, so it keeps taking input meanwhile (a chain of
    // zero-delay timers would hold WebKit's input back until its end) and a navigation away waits
    // for one piece at most. Each frame draws the pieces that are ready.
    prepareAfterFirstPaint() {
      this.startFirstPicture();
    }

    // The first picture in pieces, one a task, so the page's script and its input are not held
    // for all of it at once; the picture is drawn with the last piece. An animation frame that
    // comes before the pieces are done runs the rest at once, so the first paint that shows the
    // canvas shows the whole picture, never a blank or half-drawn disc.
    startFirstPicture() {
      var size = this.measure();
      if (size) this.applySize(size);
      var self = this;
      var work = { steps: this.firstPictureSteps(), cancelTask: null, frame: null };
      var next = function () {
        work.cancelTask = null;
        if (self.firstPictureWork !== work) return;
        work.steps.shift().call(self);
        if (self.firstPictureWork === work) work.cancelTask = nextTask(next);
      };
      this.firstPictureWork = work;
      work.cancelTask = nextTask(next);
      if (typeof requestAnimationFrame === "function") {
        work.frame = requestAnimationFrame(function () {
          work.frame = null;
          self.finishFirstPicture();
        });
      }
    }

    // Runs what is left of the first picture's pieces now.
    finishFirstPicture() {
      var work = this.firstPictureWork;
      while (work && this.firstPictureWork === work && work.steps.length > 0) work.steps.shift().call(this);
    }

    // The first picture's pieces: the ambient glows, the disc's body, the logo's glow sprite, then
    // the picture itself (the rest of the art waits in the bake queue, baked after the first paint).
    firstPictureSteps() {
      var scale = this.sceneScale();
      var vinyl = module("QuorvaneVinyl");
      return [function () {
        this.sizeSteps()[0].run.call(this);
      }, function () {
        if (vinyl && typeof vinyl.prepareBody === "function") {
          vinyl.setPixelScale(scale * 0.98);
          vinyl.prepareBody();
        }
      }, function () {
        this.namedSprite("logo-violet", VIOLET, 94);
      }, function () {
        this.endFirstPicture();
        if (this.measure() || this.sceneScale() !== scale) this.drawFirstPicture();
        else this.drawFirstPicture(true);
        this.schedulePieces();
      }];
    }

    endFirstPicture() {
      var work = this.firstPictureWork;
      this.firstPictureWork = null;
      if (!work) return;
      if (work.cancelTask) work.cancelTask();
      if (work.frame !== null) cancelAnimationFrame(work.frame);
    }

    // Runs the bake queue one piece a task, each after the page's next painted frame.
    schedulePieces() {
      var self = this;
      var toolkit = kit();
      var later = function (fn) {
        if (toolkit && typeof toolkit.afterPageShown === "function") return toolkit.afterPageShown(fn);
        var timer = setTimeout(fn, 0);
        return function () { clearTimeout(timer); };
      };
      var next = function () {
        self.prepareRequest = null;
        self.bakePiece();
        if (!self.destroyed && self.bakeQueue !== null && self.prepareRequest === null) self.prepareRequest = later(next);
      };
      this.cancelPrepare();
      this.prepareRequest = later(next);
    }

    // A new size once the art is baked: the art of the old size goes on being drawn (in scene units
    // it fits any size, only a little softer or sharper) while that of the new size is baked in
    // pieces, each art taking its old one's place when finished; a newer size starts again.
    rebake() {
      if (this.destroyed) return;
      this.releaseScratch();
      this.bakeQueue = this.sizeSteps();
      this.schedulePieces();
    }

    // Whether art for the canvas's present size is still being baked.
    get baking() {
      return this.bakeQueue !== null;
    }

    // One piece of the bake. Returns the name of the art the piece worked on (that art is ready
    // after the last piece of its name; the picture with it is drawn as a piece of its own,
    // "picture", next), or null when nothing was left to bake.
    bakePiece() {
      if (this.destroyed || this.bakeQueue === null) return null;
      var step = this.bakeQueue.shift();
      step.run.call(this);
      var name = step.name;
      var done = !this.bakeQueue.some(function (other) { return other.name === name; });
      if (done && this.ready !== null) this.ready[name] = true;
      if (this.bakeQueue.length === 0) {
        this.bakeQueue = null;
        if (!this.prepared) {
          this.prepared = true;
          this.ready = null;
          this.resize(false); // the size changed meanwhile: bake for it too
        }
        this.renderAt(this.time, this.energy);
        if (this.running) this.schedule();
      } else if (done && name !== "picture") {
        this.bakeQueue.unshift({ name: "picture", run: function () { this.renderAt(this.time, this.energy); } });
      }
      return name;
    }

    // Sizes the canvas, bakes the first picture's art and draws it; the rest of the art for this
    // size waits in the bake queue (a new size starts it again).
    // `baked`: the first picture's own art is baked for the present size already.
    drawFirstPicture(baked) {
      var size = this.measure();
      if (size) this.applySize(size);
      var steps = this.sizeSteps();
      this.ready = {};
      var ambient = steps.shift();
      if (baked !== true) ambient.run.call(this);
      this.ready.ambient = true;
      var vinyl = module("QuorvaneVinyl");
      if (vinyl && typeof vinyl.prepareBody === "function") {
        vinyl.setPixelScale(this.sceneScale() * 0.98);
        vinyl.prepareBody();
      }
      this.ready.body = true;
      var portal = module("QuorvaneTransitionVariants");
      var pieces = !this.portalReady && portal && portal.portal && typeof portal.portal.prepareSteps === "function" ? portal.portal.prepareSteps() : [];
      pieces.forEach(function (piece) { steps.push({ name: "portal", run: piece }); });
      if (!this.portalReady) steps.push({ name: "portal", run: this.preparePortal });
      this.bakeQueue = steps;
      this.renderAt(this.time, this.energy);
    }

    // A hidden page (WebKit keeps a closed plug-in window's page loaded) keeps none of the disc's
    // baked art: the canvas keeps its last picture, and showing the page again draws the first
    // picture at once and bakes the rest after it in pieces, as at the start.
    letGoOfArt() {
      if (this.destroyed || this.artLetGo) return;
      this.artLetGo = true;
      this.endFirstPicture();
      this.cancelPrepare();
      this.bakeQueue = null;
      this.releaseScratch();
      this.prepared = false;
      this.ready = {};
      if (this.revealArt && this.revealArt.gpu) this.revealArt.gpu.destroy();
      if (this.logoArt && this.logoArt.mixer) this.logoArt.mixer.destroy();
      release({ caches: this.caches, logo: this.logoArt, reveal: this.revealArt });
      this.caches = { ambient: null, response: new Map(), filament: null, filamentStrips: null, surfaceResponse: null, processingRim: null };
      this.logoArt = null;
      this.revealArt = null;
      ["QuorvaneVinyl", "QuorvaneLivingSurface", "QuorvaneMasterFinish", "QuorvaneNotes", "QuorvaneBandGlow"].forEach(function (name) {
        var layer = module(name);
        if (layer && typeof layer.release === "function") layer.release();
      });
      var portal = module("QuorvaneTransitionVariants");
      if (portal && portal.portal && typeof portal.portal.release === "function") {
        portal.portal.release();
        this.portalReady = false;
      }
    }

    // A canvas for a bake piece's work that a later piece turns into art (or lets go of).
    scratchCanvas(width, height) {
      var canvas = makeCanvas(width, height);
      this.scratch.add(canvas);
      return canvas;
    }

    // The pieces' work goes when its pieces are dropped (a new size, a hidden page) or done with it.
    releaseScratch(canvases) {
      var self = this;
      var done = canvases || Array.from(this.scratch);
      done.forEach(function (canvas) { self.scratch.delete(canvas); });
      release(done);
    }

    restoreArt() {
      if (this.destroyed || !this.artLetGo) return;
      this.artLetGo = false;
      this.drawFirstPicture();
      this.schedulePieces();
    }

    // Whether the art of a piece is baked (every piece once prepared).
    hasArt(name) {
      return this.prepared || (this.ready !== null && this.ready[name] === true);
    }

    cancelPrepare() {
      if (this.prepareRequest) this.prepareRequest();
      this.prepareRequest = null;
      this.endFirstPicture();
    }

    // ------------------------------------------------------------------ modes

    currentWeights() {
      return this.modeBlend ? Object.assign({}, this.modeBlend) : ownWeights(this.mode);
    }

    setMode(mode, immediate) {
      if (MODES.indexOf(mode) < 0) throw new RangeError("Unknown animation mode.");
      var now = immediate === true;
      var previous = this.mode;
      var reveal = this.playbackReveal;
      var revealStrength = this.playbackRevealStrength();
      var revealFrame = reveal ? transitionRevealFrame(reveal, this.transitionVariant) : null;
      var weights = this.currentWeights();
      this.mode = mode;
      var quiet = now || this.reducedMotion || !this.running;
      if (quiet || mode === "idle" || mode === "active") {
        this.playbackReveal = null;
      } else if (mode === "master" && previous !== "master") {
        this.playbackReveal = { elapsed: 0, releasing: false };
      } else if (mode === "original" && reveal) {
        this.playbackReveal = {
          elapsed: 0, releasing: true, from: revealStrength, fromFrame: revealFrame,
          variantElapsed: reveal.releasing ? reveal.variantElapsed : reveal.elapsed
        };
      }
      if (mode === "active" && !quiet) {
        this.ignition = { elapsed: 0 };
        this.masteringReveal = { elapsed: 0 };
      } else {
        this.ignition = null;
        this.masteringReveal = null;
      }
      if (quiet) {
        this.energy = ENERGY[mode];
        this.transition = null;
        this.modeBlend = null;
        this.renderAt(this.time, this.energy);
        return;
      }
      this.transition = {
        from: this.energy, to: ENERGY[mode], elapsed: 0,
        duration: mode === "master" ? 1.9 : mode === "original" ? 1.35 : 1.2,
        fromWeights: weights, toWeights: ownWeights(mode)
      };
      this.modeBlend = weights;
    }

    activatePlayback() {
      if (this.mode !== "master" || !this.running || this.reducedMotion) return;
      this.playbackReveal = { elapsed: 0, releasing: false };
    }

    ignitionStrength() {
      return this.ignition ? ignitionAt(this.ignition.elapsed) : 0;
    }

    playbackRevealStrength() {
      return this.playbackReveal ? transitionRevealFrame(this.playbackReveal, this.transitionVariant).strength : 0;
    }

    // ------------------------------------------------------------------ time

    advance(seconds) {
      var dt = Number(seconds);
      if (!isFinite(dt) || dt < 0) dt = 0;
      this.time = modPositive(this.time + dt, LOOP_SECONDS);
      if (this.time >= LOOP_SECONDS) this.time = 0;
      if (this.mode === "active" && module("QuorvaneProcessing")) module("QuorvaneProcessing").advance(dt);
      if (this.ignition) {
        this.ignition.elapsed += dt;
        if (this.ignition.elapsed >= 0.82) this.ignition = null;
      }
      if (this.masteringReveal) {
        this.masteringReveal.elapsed += dt;
        if (this.masteringReveal.elapsed >= 1.9) this.masteringReveal = null;
      }
      if (this.playbackReveal) {
        this.playbackReveal.elapsed += dt;
        if (this.playbackReveal.elapsed >= (this.playbackReveal.releasing ? 0.7 : 1.9)) this.playbackReveal = null;
      }
      var t = this.transition;
      if (t) {
        t.elapsed += dt;
        var p = Math.min(1, t.elapsed / t.duration);
        if (p >= 1) {
          this.energy = t.to;
          this.transition = null;
          this.modeBlend = null;
        } else {
          var k = easeTransition(this.mode, p);
          this.energy = lerp(t.from, t.to, k);
          var blend = {};
          MODES.forEach(function (m) { blend[m] = lerp(t.fromWeights[m], t.toWeights[m], k); });
          this.modeBlend = blend;
        }
      }
    }

    play() {
      if (this.running) return;
      this.running = true;
      this.lastTime = null;
      this.nextFrameAt = null;
      this.schedule();
    }

    pause() {
      this.running = false;
      this.lastTime = null;
      this.nextFrameAt = null;
      this.cancelFrame();
    }

    schedule() {
      if (!this.running || this.frameRequest !== null || this.destroyed) return;
      if (typeof document !== "undefined" && document.hidden) return;
      this.frameRequest = requestAnimationFrame(this.frameCallback);
    }

    cancelFrame() {
      if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
      this.frameRequest = null;
    }

    frame(now) {
      this.frameRequest = null;
      if (!this.running) return;
      var interval = this.frameInterval;
      if (interval > 0 && this.lastTime !== null && this.nextFrameAt !== null) {
        if (now + 0.25 < this.nextFrameAt) {
          this.schedule();
          return;
        }
        this.nextFrameAt = Math.max(this.nextFrameAt + interval, now + interval / 2);
      } else {
        this.nextFrameAt = now + interval;
      }
      if (this.prepared && this.drawingRatio() !== this.dpr) this.resize(false);
      var dt = this.lastTime === null ? 0 : Math.min((now - this.lastTime) / 1000, 0.1);
      this.lastTime = now;
      this.advance(dt);
      this.looping = true;
      try {
        this.renderAt(this.time, this.energy);
      } finally {
        this.looping = false;
      }
      this.schedule();
    }

    // ------------------------------------------------------------------ sizing

    drawingRatio() {
      var toolkit = kit();
      var r = toolkit ? toolkit.pixelRatio : Math.min(window.devicePixelRatio || 1, 2);
      var d = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
      return d > r ? Math.min(d, 1.15 * r) : r;
    }

    resize(render) {
      if (!this.prepared) {
        if (this.ready !== null && this.measure()) this.drawFirstPicture();
        return;
      }
      var size = this.measure();
      if (!size) return;
      this.applySize(size);
      this.rebake();
      if (render !== false) this.renderAt(this.time, this.energy);
    }

    // The canvas's size and drawing ratio now, or null when they have not changed.
    measure() {
      var box = this.canvas.getBoundingClientRect ? this.canvas.getBoundingClientRect() : { width: 0, height: 0 };
      var width = box.width;
      var height = box.height;
      if (!(width > 0 && height > 0)) {
        if (this.width > 0 && this.height > 0) {
          width = this.width;
          height = this.height;
        } else {
          width = 800;
          height = 800;
        }
      }
      var ratio = this.drawingRatio();
      var pixelWidth = Math.max(1, Math.round(width * ratio));
      var pixelHeight = Math.max(1, Math.round(height * ratio));
      if (width === this.width && height === this.height && ratio === this.dpr &&
          this.canvas.width === pixelWidth && this.canvas.height === pixelHeight) return null;
      return { width: width, height: height, ratio: ratio, pixelWidth: pixelWidth, pixelHeight: pixelHeight };
    }

    applySize(size) {
      this.width = size.width;
      this.height = size.height;
      this.dpr = size.ratio;
      this.canvas.width = size.pixelWidth;
      this.canvas.height = size.pixelHeight;
      var lpScale = 1;
      if (typeof getComputedStyle === "function") {
        var custom = parseFloat(getComputedStyle(this.canvas).getPropertyValue("--lp-scale"));
        if (custom > 0) lpScale = custom;
      }
      this.detail = size.width / lpScale < 500 ? 48 : 68;
    }

    // The art baked for the applied size, in order (the logo first, the master finish after the
    // vinyl's relief it paints through), as pieces of work; the pieces of one art share its name.
    sizeSteps() {
      var scale = this.sceneScale();
      var steps = [{ name: "ambient", run: function () {
        var soft = scale / 4;
        var old = { ambient: this.caches.ambient, response: this.caches.response };
        this.caches.response = new Map();
        this.caches.ambient = {
          violet: glowSprite(VIOLET, 330, soft),
          blue: glowSprite(BLUE, 320, soft),
          canvas: makeCanvas(Math.ceil(AMBIENT_BOX[2] * soft), Math.ceil(AMBIENT_BOX[3] * soft)),
          density: soft,
          energy: null
        };
        release(old, this.caches);
      } }];
      var add = function (name, runs) { runs.forEach(function (run) { steps.push({ name: name, run: run }); }); };
      add("logo", this.logoSteps(scale));
      add("logo-shadows", this.logoShadowSteps());
      var vinyl = module("QuorvaneVinyl");
      if (vinyl) {
        vinyl.setPixelScale(scale * 0.98);
        add("vinyl", typeof vinyl.prepareSteps === "function" ? vinyl.prepareSteps() : [vinyl.prepare]);
      }
      add("awakening", [this.prepareAwakening]);
      add("surface-response", [function () { if (vinyl) this.surfaceResponseArt(vinyl); }]);
      var finish = module("QuorvaneMasterFinish");
      if (finish) add("finish", typeof finish.prepareSteps === "function" ? finish.prepareSteps() : [finish.prepare]);
      add("scanner", [function () {
        var scanner = module("QuorvaneCoreField");
        if (scanner && typeof scanner.prepare === "function") {
          this.ctx.save();
          this.ctx.setTransform(scale, 0, 0, scale, this.canvas.width / 2, this.canvas.height / 2);
          try { scanner.prepare(this.ctx); } catch (error) { /* the scanner keeps its 2-D path */ }
          this.ctx.restore();
        }
      }]);
      add("processing-rim", [this.processingRimImages]);
      return steps.concat(this.revealSteps());
    }

    // ------------------------------------------------------------------ frame

    sceneScale() {
      return this.dpr * Math.min(this.width, this.height) / 900;
    }

    setSceneTransform(ctx) {
      var s = this.sceneScale();
      ctx.setTransform(s, 0, 0, s, this.canvas.width / 2, this.canvas.height / 2);
    }

    applyDiscFloat(phase, amount) {
      var a = 1 - clamp01(amount);
      this.ctx.translate(0, -9 * Math.sin(2 * phase) * a);
      this.ctx.scale(1, 1 - 0.004 * (1 - Math.cos(2 * phase)) * a);
    }

    weightsFor(energy) {
      if (typeof energy === "string") return ownWeights(energy);
      if (this.modeBlend) return this.modeBlend;
      if (this.mode === "original" || this.mode === "master") return ownWeights(this.mode);
      var e = clamp01(energy);
      return { idle: 1 - e, original: 0, active: e, master: 0 };
    }

    renderAt(time, energyOrMode) {
      var started = typeof performance !== "undefined" ? performance.now() : 0;
      var named = typeof energyOrMode === "string" && MODES.indexOf(energyOrMode) >= 0 ? energyOrMode : null;
      var energy = named ? ENERGY[named] : clamp01(energyOrMode === undefined ? this.energy : Number(energyOrMode));
      var w = this.weightsFor(named || energy);
      this.masterAmount = w.master;
      this.originalAmount = w.original;
      this.playbackFlash = this.playbackRevealStrength();
      var modeName = named || this.mode;
      var playback = modeName === "original" || modeName === "master";
      this.scannerAmount = playback ? 0 : w.active;
      var t = modPositive(Number(time) || 0, LOOP_SECONDS);
      // While the art is baked the loop leaves the picture to the bake (each piece draws it once),
      // so the page's thread has room for the bake and for input.
      if (!this.renderEnabled || !(this.prepared || (this.ready !== null && !this.looping))) {
        if (this.onRender) this.onRender(t, energy);
        return;
      }
      var phase = phaseAt(t);
      var sample = sampleOf(phase, "source");
      var depthModule = module("QuorvanePlaybackDepth");
      var pulse = depthModule ? depthModule.sample(phase, sample) : { amount: 0 };
      var projection = depthModule ? depthModule.project(pulse.amount, w.original, w.master) : { depth: 0, scale: 1 };
      this.depthPulse = (pulse.amount || 0) * (w.original + w.master);
      this.projectedDepth = projection.depth || 0;
      var ctx = this.ctx;
      this.frameNumber += 1;
      var frame = {
        time: t, phase: phase, energy: energy, w: w, sample: sample, playback: playback, depth: this.projectedDepth,
        depthScale: projection.scale || 1, modeName: modeName
      };
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalCompositeOperation = "source-over";
      ctx.globalAlpha = 1;
      ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
      this.setSceneTransform(ctx);
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      var breathe = 1 + (0.009 + 0.004 * energy) * (1 - w.original - w.master) * Math.sin(phase);
      ctx.scale(breathe, breathe);
      try {
        this.drawLayers(ctx, frame);
      } finally {
        ctx.restore();
        ctx.globalCompositeOperation = "source-over";
        ctx.globalAlpha = 1;
      }
      this.lastCoreMs = (typeof performance !== "undefined" ? performance.now() : 0) - started;
      var toolkit = kit();
      if (toolkit && toolkit.measureFrames) toolkit.recordFrame(started, this.lastCoreMs, "disc");
      if (this.onRender) this.onRender(t, energy);
    }

    layer(ctx, composite, fn) {
      ctx.save();
      ctx.globalCompositeOperation = composite;
      try { fn(); } finally { ctx.restore(); }
    }

    drawLayers(ctx, f) {
      var self = this;
      var phase = f.phase;
      var e = f.energy;
      var w = f.w;
      var vinyl = module("QuorvaneVinyl");
      // 1. ambient glows
      this.drawAmbient(ctx, e);
      // 2. disc float
      ctx.save();
      this.applyDiscFloat(phase, clamp01(w.original + w.master));
      // The first picture is the disc's body and its centre; the other layers follow from the
      // next piece of the bake on.
      if (this.ready !== null && !this.ready.logo) {
        ctx.save();
        if (vinyl && typeof vinyl.drawBody === "function") vinyl.drawBody(ctx, phase, e, w.original);
        this.drawCentre(ctx, f);
        ctx.restore();
        ctx.restore();
        return;
      }
      // 3. standby matter
      var standby = module("QuorvaneStandbyMatter");
      if (standby) this.layer(ctx, "lighter", function () { standby.draw(ctx, phase, 1 - w.idle); });
      // 4, 5. filaments behind the disc
      this.drawFilaments(ctx, f, "back", 1 - 0.75 * e);
      if (e > 0) {
        this.drawFilaments(ctx, f, "front", (1 - 0.75 * e) * e);
        this.layer(ctx, "source-over", function () { self.drawRaisedShadow(ctx, e, f.depth); });
        var spectrum = module("QuorvaneSpectrum");
        if (spectrum) this.layer(ctx, "lighter", function () { spectrum.draw(ctx, phase, e * (1 - 0.05 * w.original)); });
        this.drawBoundary(ctx, (1 - 0.55 * e) * e);
      }
      // 9. forward scale
      var kick = transitionRevealFrame(this.playbackReveal, this.transitionVariant).kick +
        (this.masteringReveal ? transitionRevealFrame(this.masteringReveal, "energy").kick : 0);
      var bassLift = 0.0065 * w.active * S(clamp01((f.sample.bass - 0.1) / 0.9));
      var forward = 1 + Math.max(f.depthScale - 1, Math.max(0, kick)) + Math.min(0, kick) + bassLift;
      this.forwardScale = forward;
      f.forward = forward;
      ctx.save();
      ctx.scale(forward, forward);
      // 10. vinyl body and grooves
      var gpu = this.gpuDisc && typeof this.gpuDisc.draw === "function" ? this.gpuDisc.draw(ctx, phase, e, w) === true : false;
      var grooved = this.hasArt("vinyl");
      if (vinyl && !gpu) {
        if (grooved) vinyl.draw(ctx, phase, e, w.original);
        else if (typeof vinyl.drawBody === "function") vinyl.drawBody(ctx, phase, e, w.original);
      }
      // 11. living surface
      var living = module("QuorvaneLivingSurface");
      if (living && grooved) living.draw(ctx, phase, w.active + 0.32 * w.master + 0.16 * w.original);
      // 12. master finish
      var finish = this.hasArt("finish") ? module("QuorvaneMasterFinish") : null;
      if (finish) {
        var surfaceSample = sampleOf(phase, "surface");
        finish.drawSurface(ctx, phase, w.master + 0.45 * w.original, surfaceSample);
        finish.drawInnerRim(ctx, phase, w.original, w.master, sampleOf(phase, "rim"));
      }
      // 13. surface response
      if (w.idle > 0 && grooved && this.hasArt("surface-response")) this.drawSurfaceResponse(ctx, phase, w.idle);
      // 14. idle scanner
      var scanner = this.hasArt("scanner") ? module("QuorvaneCoreField") : null;
      var idleScan = f.playback ? 0 : w.idle;
      if (scanner && idleScan > 0 && (!this.transition || (this.mode === "idle" && idleScan >= 0.25))) {
        this.layer(ctx, "source-over", function () { scanner.drawIdle(ctx, phase, idleScan); });
      }
      // 15, 16. filaments and boundary in front of the disc
      this.drawFilaments(ctx, f, "ahead", (1 - 0.75 * e) * (1 - e));
      this.drawBoundary(ctx, (1 - 0.55 * e) * (1 - e));
      // 17. processing rim
      this.drawProcessingRim(ctx, phase, e * (1 + 0.2 * w.original), w.original);
      // 18. master finish rim
      if (finish) {
        var rimSample = Object.assign({}, sampleOf(phase, "rim"));
        if (f.playback) rimSample.bass = this.depthPulse;
        finish.drawRim(ctx, phase, w.master + 0.55 * w.active + 0.45 * w.original, rimSample, 1 + 0.24 * w.master);
      }
      // 19. analysis renderer or scanner
      var amount = this.scannerAmount;
      if (amount > 0 && !(this.transition && amount < 0.25)) {
        if (this.analysisRenderer) {
          var renderer = this.analysisRenderer;
          this.layer(ctx, "source-over", function () {
            renderer(ctx, { seconds: f.phase / TAU * LOOP_SECONDS, phase: phase, amount: amount, reducedMotion: self.reducedMotion });
          });
        } else if (scanner) {
          this.layer(ctx, "source-over", function () { scanner.draw(ctx, phase, amount); });
        }
      }
      // 20. notes
      var notes = module("QuorvaneNotes");
      if (notes) notes.draw(ctx, phase, w.active + w.master + 0.7 * w.original, w.original, w.master);
      // 21-23. one-shot effects
      var ignition = this.ignitionStrength();
      if (ignition > 0 && grooved) this.layer(ctx, "lighter", function () { self.drawIgnition(ctx, ignition); });
      if (this.masteringReveal) this.drawEnergyReveal(ctx, transitionRevealFrame(this.masteringReveal, "energy"), forward);
      if (this.playbackReveal) this.drawPlaybackReveal(ctx, phase, forward);
      // 24. protected centre
      this.drawCentre(ctx, f);
      ctx.restore();
      ctx.restore();
    }

    // ------------------------------------------------------------------ the engine's own layers

    // The two ambient glows are smooth gradients: they are added into one image at a quarter of the
    // drawing density (made again only when the energy changes) and a frame draws that image once.
    drawAmbient(ctx, energy) {
      var art = this.caches.ambient;
      if (!art) return;
      if (art.energy !== energy) {
        var c = art.canvas.getContext("2d");
        c.setTransform(1, 0, 0, 1, 0, 0);
        c.globalAlpha = 1;
        c.clearRect(0, 0, art.canvas.width, art.canvas.height);
        c.setTransform(art.density, 0, 0, art.density, -AMBIENT_BOX[0] * art.density, -AMBIENT_BOX[1] * art.density);
        drawSprite(c, art.violet, -80, 25, 0.105 + 0.07 * energy);
        drawSprite(c, art.blue, 95, -20, 0.1 + 0.07 * energy);
        art.energy = energy;
      }
      ctx.drawImage(art.canvas, AMBIENT_BOX[0], AMBIENT_BOX[1], art.canvas.width / art.density, art.canvas.height / art.density);
    }

    filamentGeometry() {
      var s = this.sceneScale();
      var segments = Math.max(80, 8 * Math.ceil(Math.PI * Math.sqrt(460 * s / 0.36) / 8));
      var count = this.detail + 24;
      var cached = this.caches.filament;
      if (cached && cached.segments === segments && cached.count === count) return cached;
      var strands = [];
      for (var k = 4, index = 0; k < count; k += 4, index += 1) {
        var v = TAU * k / count;
        var radius = 249 + 16 * Math.cos(v);
        strands.push({
          v: v, radius: radius, amplitude: 7.8 * Math.sin(Math.PI * (radius - 233) / 32), depth: 40 * Math.sin(v),
          m: 0.5 + 0.5 * Math.cos(v), wide: index % 8 === 0
        });
      }
      var cosU = [], sinU = [], depthU = [];
      for (var i = 0; i <= segments; i += 1) {
        var u = TAU * i / segments;
        cosU.push(u);
        sinU.push(Math.sin(u + 0.2));
        depthU.push(55 * Math.sin(u + 0.2));
      }
      this.caches.filament = { segments: segments, count: count, strands: strands, angles: cosU, depthU: depthU };
      return this.caches.filament;
    }

    // The filaments move less than a pixel a frame, so each of their three places in the draw order
    // (back halves; front halves behind the disc; front halves in front of it) keeps a strip, an
    // image of its strands at full amount baked in device pixels under the frame's transform. The
    // back halves are stroked afresh on even frames, the front halves on odd ones, and every frame
    // draws the strips unscaled at the layers' amounts, so a strand is at most one frame old; a
    // strip further behind (a stopped loop, a jump in time, another mode or size) is stroked
    // afresh at once.
    drawFilaments(ctx, f, place, amount) {
      var a = clamp01(amount);
      if (a <= 0) return;
      var strips = this.filamentStrips();
      var strip = strips[place];
      var matrix = ctx.getTransform();
      var turn = (place === "back" ? 0 : 1) === this.frameNumber % 2;
      if (turn ? strip.frame !== this.frameNumber : !this.stripCurrent(strip, f, matrix)) this.strokeStrip(strip, f, place, matrix, strips);
      var box = strip.box;
      if (!box) return;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha *= a;
      ctx.drawImage(strip.canvas, box[0], box[1], box[2], box[3], strip.left + box[0], strip.top + box[1], box[2], box[3]);
      ctx.restore();
    }

    filamentStrips() {
      var geometry = this.filamentGeometry();
      // Room for the breathing, the float and the forward scale (at most a few per cent).
      var size = Math.max(2, Math.ceil(2 * FILAMENT_EXTENT * this.sceneScale() * 1.12) + 2);
      var strips = this.caches.filamentStrips;
      if (strips && strips.size === size && strips.geometry === geometry) return strips;
      var make = function () {
        var canvas = makeCanvas(size, size);
        // Gradients under a global alpha need the toolkit's wrapped context on WebKit.
        var context = kit() ? kit().context2D(canvas, { stableGradients: true }) : canvas.getContext("2d");
        return { canvas: canvas, ctx: context, frame: null, time: null, original: null, scale: null, left: 0, top: 0, box: null, colour: null };
      };
      strips = { size: size, geometry: geometry, back: make(), front: make(), ahead: make() };
      release(this.caches.filamentStrips, strips);
      this.caches.filamentStrips = strips;
      return strips;
    }

    stripCurrent(strip, f, matrix) {
      if (strip.time === null) return false;
      var apart = Math.abs(strip.time - f.time);
      apart = Math.min(apart, LOOP_SECONDS - apart);
      return apart <= 2.5 / 60 && Math.abs(strip.original - f.w.original) <= 0.05 &&
        Math.abs(strip.scale - matrix.a) <= 0.01 * matrix.a;
    }

    // Strokes the strands of one place into its strip at full amount.
    strokeStrip(strip, f, place, matrix, strips) {
      var c = strip.ctx;
      var size = strips.size;
      var geometry = strips.geometry;
      c.setTransform(1, 0, 0, 1, 0, 0);
      c.globalCompositeOperation = "source-over";
      c.globalAlpha = 1;
      if (strip.box) c.clearRect(strip.box[0], strip.box[1], strip.box[2], strip.box[3]);
      // The strip covers the device pixels around the disc centre; whole-pixel placement keeps
      // the strokes exactly where the frame's transform puts them.
      strip.left = Math.floor(matrix.e) - (size >> 1);
      strip.top = Math.floor(matrix.f) - (size >> 1);
      c.setTransform(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e - strip.left, matrix.f - strip.top);
      c.lineCap = "round";
      c.lineJoin = "round";
      c.globalCompositeOperation = "lighter";
      var phase = f.phase;
      var turn = 0.035 * Math.sin(phase) - 0.28;
      var original = f.w.original;
      var back = place === "back";
      var highlightDir = phase - 0.5;
      var hx = Math.cos(highlightDir) * 300;
      var hy = Math.sin(highlightDir) * 300;
      var highlight = original < 1 ? stops(c.createLinearGradient(-hx, -hy, hx, hy), FILAMENT_HIGHLIGHT) : null;
      // Every strand's colour is one gradient scaled by the strand's strength g (its stops at 1.3g,
      // g, 0.9g and 1.5g stay under 0.41): the gradient at 1.5g is drawn under an opacity of 1.5g.
      if (!strip.colour) {
        strip.colour = stops(c.createLinearGradient(-280, 40, 280, -40), [
          [0, rgba([164, 67, 255], 1.3 / 1.5)], [0.3, rgba([152, 101, 255], 1 / 1.5)], [0.65, rgba([98, 109, 255], 0.9 / 1.5)], [1, rgba([65, 162, 255], 1)]]);
      }
      var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
      for (var si = 0; si < geometry.strands.length; si += 1) {
        var strand = geometry.strands[si];
        c.beginPath();
        var drawing = false;
        var any = false;
        for (var i = 0; i <= geometry.segments; i += 1) {
          var u = geometry.angles[i];
          var isBack = geometry.depthU[i] + strand.depth < 0;
          if (isBack !== back) {
            drawing = false;
            continue;
          }
          var offset = strand.amplitude * (0.72 * Math.sin(3 * u - 2 * phase + 0.3 * Math.sin(phase)) + 0.28 * Math.sin(5 * u + 3 * phase + 0.8));
          var r = strand.radius + offset;
          var x = Math.cos(u + turn) * r;
          var y = Math.sin(u + turn) * r;
          if (!drawing) c.moveTo(x, y); else c.lineTo(x, y);
          if (x < minX) minX = x;
          if (x > maxX) maxX = x;
          if (y < minY) minY = y;
          if (y > maxY) maxY = y;
          drawing = true;
          any = true;
        }
        if (!any) continue;
        var g = (0.1 + 0.17 * strand.m) * (0.88 + 0.12 * Math.sin(2 * phase + strand.v)) * (back ? 0.64 : 1);
        c.strokeStyle = strip.colour;
        c.lineWidth = strand.wide ? 0.9 : 0.55;
        c.globalAlpha = 1.5 * g;
        c.stroke();
        if (highlight) {
          c.strokeStyle = highlight;
          c.lineWidth = strand.wide ? 0.95 : 0.65;
          c.globalAlpha = clamp01((0.2 + 0.4 * strand.m) * (back ? 0.5 : 1) * (1 - original));
          c.stroke();
        }
      }
      strip.box = minX <= maxX ? this.stripBox(c.getTransform(), minX, minY, maxX, maxY, size) : null;
      strip.frame = this.frameNumber;
      strip.time = f.time;
      strip.original = original;
      strip.scale = matrix.a;
    }

    // The strip's pixels [x, y, width, height] holding the scene box, widened by the strokes and
    // their antialiasing.
    stripBox(m, minX, minY, maxX, maxY, size) {
      var xs = [], ys = [];
      [[minX, minY], [maxX, minY], [minX, maxY], [maxX, maxY]].forEach(function (p) {
        xs.push(m.a * p[0] + m.c * p[1] + m.e);
        ys.push(m.b * p[0] + m.d * p[1] + m.f);
      });
      var pad = Math.ceil(Math.abs(m.a) + Math.abs(m.b)) + 2;
      var left = Math.max(0, Math.floor(Math.min.apply(null, xs)) - pad);
      var top = Math.max(0, Math.floor(Math.min.apply(null, ys)) - pad);
      var right = Math.min(size, Math.ceil(Math.max.apply(null, xs)) + pad);
      var bottom = Math.min(size, Math.ceil(Math.max.apply(null, ys)) + pad);
      return right > left && bottom > top ? [left, top, right - left, bottom - top] : null;
    }

    drawRaisedShadow(ctx, amount, depth) {
      var a = clamp01(amount);
      if (a <= 0) return;
      ctx.globalAlpha *= a;
      ctx.fillStyle = kept(ctx, "raised-shadow", raisedShadowPaint, depth);
      ctx.fillRect(-278, -250, 566, 582);
    }

    drawBoundary(ctx, amount) {
      var a = clamp01(amount);
      if (a <= 0) return;
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha *= a;
      ctx.strokeStyle = kept(ctx, "boundary", boundaryPaint);
      ctx.lineWidth = 0.85;
      circle(ctx, 265);
      ctx.stroke();
      ctx.restore();
    }

    responseSprite(color) {
      var key = color.join(",");
      var sprite = this.caches.response.get(key);
      if (!sprite) {
        sprite = glowSprite(color, 153, this.sceneScale());
        this.caches.response.set(key, sprite);
      }
      return sprite;
    }

    // The three lights of the surface response stand still on the slow face and everything they
    // light is round (the rim ring, the relief), so the whole layer is one picture turning with the
    // face: baked once per size with the lights where they stand at phase 0, drawn turned.
    drawSurfaceResponse(ctx, phase, amount) {
      var a = clamp01(amount);
      var vinyl = module("QuorvaneVinyl");
      if (a <= 0 || !vinyl) return;
      // The art of the last size while that of a new one is baked.
      var art = this.caches.surfaceResponse || this.surfaceResponseArt(vinyl);
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha *= a;
      ctx.rotate(vinyl.rotationAt(phase, false));
      ctx.drawImage(imageOf(art.canvas), -RESPONSE_EXTENT, -RESPONSE_EXTENT, 2 * RESPONSE_EXTENT, 2 * RESPONSE_EXTENT);
      ctx.restore();
    }

    surfaceResponseArt(vinyl) {
      var scale = this.sceneScale();
      var cached = this.caches.surfaceResponse;
      if (cached && cached.scale === scale) return cached;
      var self = this;
      var size = Math.max(2, Math.ceil(2 * RESPONSE_EXTENT * scale));
      var canvas = makeCanvas(size, size);
      // Gradients under a global alpha need the toolkit's wrapped context on WebKit.
      var c = kit() ? kit().context2D(canvas, { stableGradients: true }) : canvas.getContext("2d");
      c.setTransform(size / (2 * RESPONSE_EXTENT), 0, 0, size / (2 * RESPONSE_EXTENT), size / 2, size / 2);
      c.lineCap = "round";
      c.lineJoin = "round";
      circle(c, 223);
      c.clip();
      c.globalCompositeOperation = "lighter";
      var lights = [[BLUE, 0.5, 0], [VIOLET, 0.12, 1 / 3], [BLUE, 0.12, 2 / 3]];
      var gradients = lights.map(function (light) {
        var angle = -Math.PI / 2 + TAU * light[2];
        var x = Math.cos(angle) * 165;
        var y = Math.sin(angle) * 165;
        drawSprite(c, self.responseSprite(light[0]), x, y, 0.13 * light[1]);
        var gradient = responseGradient(c, x, y, light);
        c.strokeStyle = gradient;
        c.lineWidth = 2.2;
        circle(c, 222.1);
        c.stroke();
        return gradient;
      });
      c.lineWidth = 0.75;
      c.strokeStyle = gradients[0];
      vinyl.drawGrooves(c, "all", null, gradients.slice(1));
      cache(canvas);
      release(this.caches.surfaceResponse, canvas);
      this.caches.surfaceResponse = { scale: scale, canvas: canvas };
      return this.caches.surfaceResponse;
    }

    // The processing rim's wide strokes baked once per size: the gradient stack without its thin line
    // (whose opacity can saturate), and the circling spot's conic stack up to 4.5 units wide at the
    // middle of its growth (the widths vary by at most 0.11 units from it), starting at angle 0.
    processingRimImages() {
      var scale = this.sceneScale();
      var cached = this.caches.processingRim;
      if (cached && cached.scale === scale) return cached;
      var half = 248;
      var size = Math.max(2, Math.ceil(2 * half * scale));
      var bake = function (draw) {
        var canvas = makeCanvas(size, size);
        // Gradients under a global alpha need the toolkit's wrapped context on WebKit.
        var c = kit() ? kit().context2D(canvas, { stableGradients: true }) : canvas.getContext("2d");
        c.setTransform(size / (2 * half), 0, 0, size / (2 * half), size / 2, size / 2);
        c.lineCap = "round";
        c.lineJoin = "round";
        c.globalCompositeOperation = "lighter";
        circle(c, 224.5);
        draw(c);
        cache(canvas);
        return canvas;
      };
      var glow = bake(function (c) {
        c.strokeStyle = stops(c.createLinearGradient(-224.5, 0, 224.5, 0), PROCESSING_RIM_STOPS);
        stack(c, [[44, 0.018], [28, 0.036], [15, 0.065], [7, 0.12], [3, 0.25]], 1);
      });
      var spot = typeof this.ctx.createConicGradient === "function" ? bake(function (c) {
        c.strokeStyle = processingSpot(c, 0);
        stack(c, [[38, 0.055], [22, 0.12], [11, 0.23], [4.5, 0.53]], 1, 0.11);
      }) : null;
      release(this.caches.processingRim, [glow, spot]);
      this.caches.processingRim = { scale: scale, half: half, glow: glow, spot: spot };
      return this.caches.processingRim;
    }

    drawProcessingRim(ctx, phase, amount, original) {
      var a = Math.max(0, amount);
      if (a <= 0) return;
      var rim = clamp01(sampleOf(phase, "rim").rim);
      var images = this.caches.processingRim || this.processingRimImages();
      var half = images.half;
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      var baseAlpha = ctx.globalAlpha;
      var strength = a * (0.88 + 0.08 * Math.cos(2 * phase) + (0.46 + 0.08 * original) * rim);
      drawAdded(ctx, imageOf(images.glow), half, baseAlpha, strength);
      circle(ctx, 224.5);
      ctx.strokeStyle = kept(ctx, "processing-rim", processingRimPaint);
      ctx.lineWidth = 1.05;
      ctx.globalAlpha = baseAlpha * clamp01(0.62 * strength);
      ctx.stroke();
      if (images.spot) {
        var start = 6 * phase - 1.5 * Math.PI;
        var scale = 1 - 0.55 * original;
        var spotStrength = a * (0.76 + 0.64 * rim);
        ctx.save();
        ctx.rotate(start);
        drawAdded(ctx, imageOf(images.spot), half, baseAlpha, scale * spotStrength);
        ctx.restore();
        // The spot's paint is made once from angle 0 and turned with the context when painted;
        // the paths are made unturned.
        ctx.strokeStyle = kept(ctx, "processing-spot", processingSpotPaint);
        ctx.lineWidth = 1.6;
        ctx.globalAlpha = baseAlpha * scale * Math.min(1, 0.98 * spotStrength);
        strokeTurned(ctx, start);
        ctx.globalAlpha = baseAlpha * scale * clamp01((0.3 + 0.3 * rim) * a);
        ctx.lineWidth = 0.75;
        circle(ctx, 231.5);
        strokeTurned(ctx, start);
      }
      ctx.restore();
    }

    // ------------------------------------------------------------------ reveals

    prepareAwakening() {
      var vinyl = module("QuorvaneVinyl");
      if (!vinyl || vinyl.hasGroovePaint("awakening-grooves")) return;
      var ctx = this.ctx;
      ctx.save();
      this.setSceneTransform(ctx);
      ctx.globalAlpha = 0;
      ctx.strokeStyle = this.awakeningGradient(ctx);
      ctx.lineWidth = 1;
      vinyl.drawGrooves(ctx, "all", "awakening-grooves");
      ctx.restore();
    }

    awakeningGradient(ctx) {
      return stops(ctx.createLinearGradient(-224, -224, 224, 224), [[0, "#a778ff"], [0.46, "#e8dcff"], [0.62, "#dcecff"], [1, "#6fb7ff"]]);
    }

    drawIgnition(ctx, strength) {
      var vinyl = module("QuorvaneVinyl");
      var elapsed = this.ignition ? this.ignition.elapsed : 0;
      var growth = S((elapsed - 0.08) / 0.38);
      ringClip(ctx, 112, 244);
      var base = ctx.globalAlpha;
      if (vinyl) {
        ctx.globalAlpha = base * clamp01(0.13 * strength);
        ctx.strokeStyle = this.awakeningGradient(ctx);
        ctx.lineWidth = 1;
        vinyl.drawGrooves(ctx, "all", "awakening-grooves");
        ctx.globalAlpha = base;
      }
      ctx.strokeStyle = "#c4a8ff";
      circle(ctx, 116 + (224.5 - 116) * growth);
      stack(ctx, [[46, 0.045], [23, 0.11], [8, 0.28], [1.5, 0.8]], strength);
      circle(ctx, 224.5);
      ctx.strokeStyle = "#b7c8ff";
      stack(ctx, [[6, 0.35], [1.05, 0.65]], strength * growth);
    }

    buildRevealArt() {
      var self = this;
      this.revealSteps().forEach(function (step) { step.run.call(self); });
    }

    // The reveal art in pieces of work: the glow ring, the plasma surface in sixteen bands of rows
    // (its per-pixel loop is the longest work of the whole bake), then the surface's canvases.
    revealSteps() {
      if (this.revealArt) return [];
      var pending = { ring: null, image: null };
      var plasmaBand = function (first) {
        return function () { plasmaRows(pending.image.data, first, first + 64); };
      };
      var steps = [{ name: "reveal", run: function () {
        // Playback glow ring: 992 pixels for 496 units.
        var ring = this.scratchCanvas(992, 992);
        var r = ring.getContext("2d");
        r.setTransform(2, 0, 0, 2, 496, 496);
        r.globalCompositeOperation = "lighter";
        r.strokeStyle = stops(r.createLinearGradient(-224.5, 0, 224.5, 0), [[0, "#983cff"], [0.42, "#8764ff"], [0.7, "#427dff"], [1, "#36adff"]]);
        circle(r, 224.5);
        stack(r, [[22, 0.05], [9, 0.12], [3.2, 0.46], [0.85, 0.88]], 1);
        cache(ring);
        pending.ring = ring;
        pending.image = new ImageData(1024, 1024);
      } }];
      for (var first = 0; first < 1024; first += 64) {
        steps.push({ name: "reveal", run: plasmaBand(first) });
      }
      steps.push({ name: "reveal", run: function () {
        if (this.revealArt) return;
        // Plasma surface: 1024 pixels for 512 units, only between radii 111.5 and 224.5.
        var surface = makeCanvas(1024, 1024);
        surface.getContext("2d").putImageData(pending.image, 0, 0);
        var art = { ring: pending.ring, surface: surface, masked: makeCanvas(1024, 1024), maskedRadius: null, gpu: null };
        var toolkit = kit();
        var plasma = module("QuorvanePlasmaReveal");
        if (toolkit && toolkit.webKit && plasma) art.gpu = plasma.create(surface);
        this.scratch.delete(pending.ring);
        this.revealArt = art;
      } });
      return steps;
    }

    plasmaImage(radius) {
      var art = this.revealArt;
      if (art.gpu && art.gpu.render(radius)) return art.gpu.canvas;
      if (art.maskedRadius !== radius) {
        var m = art.masked.getContext("2d");
        m.setTransform(1, 0, 0, 1, 0, 0);
        m.globalCompositeOperation = "copy";
        m.drawImage(art.surface, 0, 0);
        m.globalCompositeOperation = "destination-in";
        m.setTransform(2, 0, 0, 2, 512, 512);
        m.fillStyle = stops(m.createRadialGradient(0, 0, Math.max(0, radius), 0, 0, Math.max(0, radius) + 11), [[0, "rgba(0,0,0,0)"], [1, "rgba(0,0,0,1)"]]);
        m.fillRect(-256, -256, 512, 512);
        m.globalCompositeOperation = "source-over";
        art.maskedRadius = radius;
      }
      return art.masked;
    }

    drawEnergyReveal(ctx, frame, forward) {
      if (!this.revealArt) return;
      var art = this.revealArt;
      ctx.save();
      ctx.shadowBlur = 0;
      ctx.shadowColor = "rgba(0,0,0,0)";
      ringClip(ctx, 111.5, 264.25 / (forward || 1));
      ctx.globalCompositeOperation = "lighter";
      var base = ctx.globalAlpha;
      if (frame.wave > 0.001 && frame.radius < 224.5) {
        ctx.globalAlpha = base * clamp01(frame.wave);
        ctx.drawImage(this.plasmaImage(frame.radius), -256, -256, 512, 512);
      }
      if (frame.impact > 0.0001) {
        ctx.globalAlpha = base * clamp01(frame.impact);
        ctx.drawImage(imageOf(art.ring), -248, -248, 496, 496);
      }
      ctx.restore();
    }

    drawPlaybackReveal(ctx, phase, forward) {
      var reveal = this.playbackReveal;
      var variants = module("QuorvaneTransitionVariants");
      var overlay = variants && variants[this.transitionVariant];
      if (overlay && typeof overlay.draw === "function") {
        var t = reveal.releasing ? reveal.variantElapsed : reveal.elapsed;
        var fade = reveal.releasing ? 1 - S(Math.min(1, reveal.elapsed / 0.7)) : 1;
        ctx.save();
        overlay.draw(ctx, { t: t, fade: fade, phase: phase, forwardScale: forward });
        ctx.restore();
        return;
      }
      this.drawEnergyReveal(ctx, transitionRevealFrame(reveal, this.transitionVariant), forward);
    }

    // ------------------------------------------------------------------ centre and logo

    shadowColorAt(energy) {
      return mixColor([117, 83, 218], [139, 103, 255], clamp01(energy));
    }

    buildLogoArt(sceneScale, withShadows) {
      this.logoSteps(sceneScale).forEach(function (step) { step(); });
      if (withShadows !== false) this.buildLogoShadows();
    }

    // The logo's glow in pieces: for each stroke its sharp image and wide blur, then its narrow
    // blur; then the three glows added into one sprite, which puts the art in place.
    logoSteps(sceneScale) {
      var self = this;
      var toolkit = kit();
      var a = Math.max(2, LOGO_SCALE * sceneScale);
      var size = Math.ceil(LOGO_CELL * a);
      var passes = [[2.2 * a, 0.72], [0.65 * a, 0.9]];
      var sprites = [];
      var steps = [];
      this.logo.forEach(function (stroke, index) {
        var sharp = null;
        passes.forEach(function (pass, p) {
          steps.push(function () {
            if (p === 0) {
              sharp = self.scratchCanvas(size, size);
              var s = sharp.getContext("2d");
              s.setTransform(a, 0, 0, a, 10 * a, 10 * a);
              s.lineCap = "round";
              s.lineWidth = stroke.width;
              s.strokeStyle = stops(s.createLinearGradient(4, 24, 42, 24), [[0, "#9148f3"], [0.25, "#bc89fa"], [0.48, "#f3eaff"], [0.7, "#b0ceff"], [1, "#438cf4"]]);
              s.stroke(stroke.path);
              sprites[index] = self.scratchCanvas(size, size);
            }
            var g = sprites[index].getContext("2d");
            g.globalAlpha = pass[1];
            if (toolkit && toolkit.supportsFilter) {
              g.filter = "blur(" + pass[0] + "px)";
              g.drawImage(sharp, 0, 0);
              g.filter = "none";
            } else if (toolkit) {
              var blurred = toolkit.blurredCanvas(sharp, pass[0]);
              g.drawImage(blurred, 0, 0);
              release(blurred);
            } else {
              g.drawImage(sharp, 0, 0);
            }
            if (p === passes.length - 1) {
              self.releaseScratch([sharp]);
              sharp = null;
            }
          });
        });
      });
      steps.push(function () {
        // The three glows always keep the strokes' opacities to one another, so they are added into
        // one sprite, at half strength so that overlaps keep their sum (drawn added at twice the opacity).
        var glow = makeCanvas(size, size);
        var gc = glow.getContext("2d");
        gc.globalCompositeOperation = "lighter";
        sprites.forEach(function (sprite, i) {
          gc.globalAlpha = 0.5 * self.logo[i].opacity;
          gc.drawImage(sprite, 0, 0);
        });
        self.releaseScratch(sprites);
        cache(glow);
        // The shadows of the last size are drawn until those of this one are baked.
        var old = self.logoArt;
        self.logoArt = { glow: glow, shadowScale: LOGO_SCALE * sceneScale, masks: old ? old.masks : null, maskScale: old ? old.maskScale : null,
          cell: old ? old.cell : 0, atlases: old ? old.atlases : new Map(), working: old ? old.working : null,
          workingEnergy: old ? old.workingEnergy : null, mixer: old ? old.mixer : null };
        release(old, self.logoArt);
      });
      return steps;
    }

    // On WebKit: the shadow masks and the steady atlases (energies 0, 0.62, 1) and that of 0.5.
    buildLogoShadows() {
      if (!this.logoArt || this.logoArt.maskScale === this.logoArt.shadowScale) return;
      this.logoShadowSteps().forEach(function (step) { step(); });
    }

    // The same in pieces (on WebKit only; nothing elsewhere): each shadow mask, the masks put in
    // place with the GPU mixer when one answers, then each atlas.
    logoShadowSteps() {
      var toolkit = kit();
      if (!(toolkit && toolkit.webKit)) return [];
      var self = this;
      var pending = null; // the masks made so far (scratch until put in place) for the logo art they belong to
      var masksOf = function () {
        var art = self.logoArt;
        if (!art || art.maskScale === art.shadowScale) return null;
        if (!pending || pending.art !== art) {
          if (pending) self.releaseScratch(pending.masks.filter(Boolean));
          pending = { art: art, masks: [] };
        }
        return pending.masks;
      };
      var steps = SHADOW_LEVELS.map(function (level, index) {
        return function () {
          var masks = masksOf();
          if (masks && !masks[index]) masks[index] = self.shadowMask(level);
        };
      });
      steps.push(function () {
        var masks = masksOf();
        if (!masks) return;
        SHADOW_LEVELS.forEach(function (level, index) { if (!masks[index]) masks[index] = self.shadowMask(level); });
        var art = self.logoArt;
        pending = null;
        masks.forEach(function (mask) { self.scratch.delete(mask); });
        if (art.mixer) art.mixer.destroy();
        var replaced = { masks: art.masks, atlases: art.atlases, working: art.working };
        art.cell = Math.ceil(LOGO_CELL * art.shadowScale);
        art.masks = masks;
        art.maskScale = art.shadowScale;
        art.atlases = new Map();
        art.working = null;
        art.workingEnergy = null;
        release(replaced, art);
        var mixerModule = module("QuorvaneShadowMixer");
        art.mixer = mixerModule ? mixerModule.create(2 * art.cell) : null;
        if (art.mixer) {
          var ok = art.masks.every(function (mask) { return art.mixer.render(mask, mask, 0, [255, 255, 255]); });
          if (!ok) {
            art.mixer.destroy();
            art.mixer = null;
          }
        }
      });
      [0, 0.62, 1, 0.5].forEach(function (energy) {
        steps.push(function () { self.shadowAtlas(energy); });
      });
      return steps;
    }

    // One white shadow mask of the logo at a shadow level, in 2x2 cells: strokes top-left,
    // top-right, bottom-left; the dot bottom-right.
    shadowMask(level) {
      var s = this.logoArt.shadowScale;
      var cell = Math.ceil(LOGO_CELL * s);
      var mask = this.scratchCanvas(2 * cell, 2 * cell);
      var m = mask.getContext("2d");
      var away = 4 * cell;
      m.shadowColor = "#fff";
      m.shadowOffsetX = away;
      m.lineCap = "round";
      this.logo.forEach(function (stroke, i) {
        m.setTransform(s, 0, 0, s, (i % 2) * cell + (10 + LOGO_SHIFT[0]) * s - away, Math.floor(i / 2) * cell + (10 + LOGO_SHIFT[1]) * s);
        m.shadowBlur = 3 + 4 * level;
        m.lineWidth = stroke.width;
        m.strokeStyle = "#fff";
        m.stroke(stroke.path);
      });
      m.setTransform(s, 0, 0, s, cell + 10 * s - away, cell + 10 * s);
      m.shadowBlur = 8 + 6 * level;
      m.fillStyle = "#fff";
      circle(m, 20 / 7, 24, 24);
      m.fill();
      return mask;
    }

    // The tinted shadow atlas of one energy: GPU blend when the mixer answers, else composed in 2-D.
    shadowAtlas(energy) {
      var art = this.logoArt;
      if (!art || !art.masks) return null;
      var e = clamp01(energy);
      var steady = STEADY_LEVELS.indexOf(e) >= 0;
      if (steady && art.atlases.has(e)) return art.atlases.get(e);
      if (!steady && art.working && art.workingEnergy === e) return art.working;
      var pair = shadowLevels(e);
      var lo = pair.low;
      var hi = pair.high;
      var blend = pair.blend;
      var tint = this.shadowColorAt(e);
      var size = 2 * art.cell;
      var target = steady ? makeCanvas(size, size) : (art.working || makeCanvas(size, size));
      var t = target.getContext("2d");
      t.setTransform(1, 0, 0, 1, 0, 0);
      t.globalCompositeOperation = "copy";
      t.globalAlpha = 1;
      var usedGpu = art.mixer && art.mixer.render(art.masks[lo], art.masks[hi], blend, tint);
      if (usedGpu) {
        t.drawImage(art.mixer.canvas, 0, 0);
      } else {
        t.clearRect(0, 0, size, size);
        t.globalCompositeOperation = "lighter";
        t.globalAlpha = 1 - blend;
        t.drawImage(art.masks[lo], 0, 0);
        t.globalAlpha = blend;
        if (blend > 0) t.drawImage(art.masks[hi], 0, 0);
        t.globalAlpha = 1;
        t.globalCompositeOperation = "source-in";
        t.fillStyle = rgba(tint, 1);
        t.fillRect(0, 0, size, size);
        t.fillStyle = "#b4a7ff";
        t.fillRect(art.cell, art.cell, art.cell, art.cell);
      }
      t.globalCompositeOperation = "source-over";
      if (steady) {
        art.atlases.set(e, target);
        cache(target);
      } else {
        art.working = target;
        art.workingEnergy = e;
      }
      return target;
    }

    logoLight(f) {
      var s = f.sample;
      var w = f.w;
      var drive = w.original + w.master > 0.001 ? this.depthPulse : s.bass;
      var h = clamp01(0.58 * drive + 0.3 * s.accent + 0.12 * s.level);
      var d = 1.24 * f.energy + 0.3288 * w.original + 0.14 * w.master;
      return clamp01(d * h + 0.16 * Math.max(0, 1 - d) * (0.5 - 0.5 * Math.cos(2 * f.phase)) + 0.55 * this.playbackFlash);
    }

    drawCentre(ctx, f) {
      ctx.save();
      circle(ctx, 111);
      ctx.clip();
      var vinyl = module("QuorvaneVinyl");
      if (vinyl) vinyl.drawLabel(ctx);
      this.drawLogo(ctx, f);
      ctx.restore();
    }

    drawLogo(ctx, f) {
      var e = f.energy;
      var w = f.w;
      var c = this.logoLight(f);
      var art = this.logoArt;
      var toolkit = kit();
      var self = this;
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      drawSprite(ctx, this.namedSprite("logo-violet", VIOLET, 94), 0, 2, 0.045 + 0.035 * e + 0.065 * c);
      ctx.scale(LOGO_SCALE, LOGO_SCALE);
      ctx.translate(-24, -24);
      var base = ctx.globalAlpha;
      if (art) {
        // The strength stays under 1 (at most 0.98 c), so no stroke's glow was ever held back at 1.
        var strength = clamp01((0.18 + 0.64 * (e + 0.26 * w.original) + 0.16 * w.master) * c);
        ctx.save();
        ctx.translate(-10 + LOGO_SHIFT[0] + LOGO_CELL / 2, -10 + LOGO_SHIFT[1] + LOGO_CELL / 2);
        drawAdded(ctx, imageOf(art.glow), LOGO_CELL / 2, base, 2 * strength);
        ctx.restore();
      }
      ctx.globalAlpha = base;
      ctx.globalCompositeOperation = "source-over";
      var finish = module("QuorvaneMasterFinish");
      if (finish) {
        ctx.save();
        ctx.translate(LOGO_SHIFT[0], LOGO_SHIFT[1]);
        finish.drawLogoFlow(ctx, f.phase, w.master + 0.45 * w.original, f.sample, this.logo);
        ctx.restore();
      }
      var shadowTint = this.shadowColorAt(e);
      // WebKit never uses the context's shadow blur: until its shadow masks are baked (the first
      // picture) the logo is drawn without its shadow there.
      var maskedShadows = !!(toolkit && toolkit.webKit);
      var atlas = maskedShadows ? this.shadowAtlas(e) : null;
      var gradient = kept(ctx, "logo", logoPaint, c);
      ctx.lineCap = "round";
      var shadowOpacity = 0.68 + 0.32 * c;
      this.logo.forEach(function (stroke, i) {
        ctx.save();
        ctx.translate(LOGO_SHIFT[0], LOGO_SHIFT[1]);
        if (atlas) {
          var cell = art.cell;
          ctx.globalAlpha = base * stroke.opacity * shadowOpacity;
          ctx.drawImage(atlas, (i % 2) * cell, Math.floor(i / 2) * cell, cell, cell, -10, -10, LOGO_CELL, LOGO_CELL);
        } else if (!maskedShadows) {
          ctx.shadowColor = rgba(shadowTint, shadowOpacity);
          ctx.shadowBlur = 3 + 4 * e;
        }
        ctx.globalAlpha = base * stroke.opacity;
        ctx.strokeStyle = gradient;
        ctx.lineWidth = stroke.width;
        ctx.stroke(stroke.path);
        ctx.restore();
      });
      ctx.save();
      if (atlas) {
        var cellSize = art.cell;
        ctx.globalAlpha = base;
        ctx.drawImage(atlas, cellSize, cellSize, cellSize, cellSize, -10, -10, LOGO_CELL, LOGO_CELL);
      } else if (!maskedShadows) {
        ctx.shadowColor = "#b4a7ff";
        ctx.shadowBlur = 8 + 6 * e;
      }
      ctx.fillStyle = "#faf7ff";
      circle(ctx, 20 / 7, 24, 24);
      ctx.fill();
      ctx.restore();
      ctx.restore();
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      var iceRadius = 26 + 3 * c;
      var ice = this.namedSprite("logo-ice", ICE, 29, ICE);
      ctx.globalAlpha *= clamp01(0.2 + 0.16 * e + 0.065 * c);
      ctx.drawImage(imageOf(ice.canvas), -iceRadius, -iceRadius, 2 * iceRadius, 2 * iceRadius);
      ctx.restore();
    }

    // A glow sprite of this size, kept with the response glows (dropped by resize).
    namedSprite(key, color, radius, centre) {
      var sprite = this.caches.response.get(key);
      if (!sprite) {
        sprite = glowSprite(color, radius, this.sceneScale(), centre);
        this.caches.response.set(key, sprite);
      }
      return sprite;
    }

    // ------------------------------------------------------------------ developer switch and teardown

    setGpuDisc(renderer) {
      this.gpuDisc = renderer && typeof renderer.draw === "function" ? renderer : null;
    }

    destroy() {
      if (this.destroyed) return;
      this.cancelPrepare();
      if (this.revealArt && this.revealArt.gpu) this.revealArt.gpu.destroy();
      if (this.logoArt && this.logoArt.mixer) this.logoArt.mixer.destroy();
      this.pause();
      if (this.resizeRequest !== null) cancelAnimationFrame(this.resizeRequest);
      this.resizeRequest = null;
      if (this.sizeObserver) this.sizeObserver.disconnect();
      this.stopDensity();
      document.removeEventListener("visibilitychange", this.onVisibility);
      this.destroyed = true;
    }
  }

  QuorvaneEngine.LOOP_SECONDS = LOOP_SECONDS;
  QuorvaneEngine.MODES = Object.freeze(MODES.slice());
  QuorvaneEngine.ENERGY = Object.freeze(Object.assign({}, ENERGY));
  QuorvaneEngine.phaseAt = phaseAt;
  QuorvaneEngine.easeTransition = easeTransition;
  QuorvaneEngine.transitionRevealFrame = transitionRevealFrame;
  QuorvaneEngine.ignitionAt = ignitionAt;
  QuorvaneEngine.shadowLevels = shadowLevels;
  QuorvaneEngine.FILAMENT_HIGHLIGHT = Object.freeze(FILAMENT_HIGHLIGHT.map(function (s) { return Object.freeze(s.slice()); }));
  window.QuorvaneEngine = Object.freeze(QuorvaneEngine);
})();
