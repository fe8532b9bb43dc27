/* The musical signal every visual layer animates from:
   QuorvanePulse           a synthetic twelve-second score, used when no real audio is available
   QuorvaneEffects         the effect switches
   QuorvaneScore           one musical sample per layer: real audio (processing or playback position) or the pulse
   QuorvaneProcessingMotion smooths the values per layer while the processing clock runs
   QuorvanePlaybackDepth   the bass depth pulse of playback
   Each reads the player (QuorvaneAudio) and the clock (QuorvaneProcessing) at call time and works without them. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var LOOP_SECONDS = 12;
  var LAYER_KEYS = ["level", "bass", "mid", "air", "rim", "accent", "left", "right", "width"];

  // start, length, amplitude, bass, mid, air
  var EVENTS = [
    [0.38, 0.58, 0.42, 0.14, 0.38, 1],
    [1.06, 0.72, 0.78, 0.35, 1, 0.28],
    [1.91, 0.78, 1, 1, 0.58, 0.22],
    [2.55, 0.54, 0.36, 0.1, 0.24, 1],
    [4.28, 0.52, 0.35, 0.18, 1, 0.45],
    [4.86, 0.65, 0.62, 1, 0.32, 0.18],
    [5.49, 0.9, 1, 0.68, 1, 0.56],
    [6.18, 0.48, 0.45, 0.12, 0.37, 1],
    [8.36, 0.64, 0.65, 0.25, 0.62, 1],
    [9.15, 0.58, 0.43, 0.17, 1, 0.38],
    [9.78, 0.95, 1, 1, 0.72, 0.35],
    [10.57, 0.5, 0.32, 0.1, 0.25, 1]
  ];

  var DELAYS = Object.freeze({ source: 0, scan: 0.07, surface: 0.17, rim: 0.29, wall: 0.43, notes: 0.51 });

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp01(value) {
    return finite(value) ? Math.min(1, Math.max(0, value)) : 0;
  }

  function wrap(value, period) {
    var r = value % period;
    return r < 0 ? r + period : r;
  }

  function smoothstep(s) {
    var x = Math.min(1, Math.max(0, s));
    return x * x * (3 - 2 * x);
  }

  function envelope(u, length) {
    if (!(u > 0 && u < length)) return 0;
    var w = u / length;
    return w < 0.18 ? smoothstep(w / 0.18) : 1 - smoothstep((w - 0.18) / 0.82);
  }

  function phaseSeconds(phase) {
    return finite(phase) ? wrap(phase, TAU) / TAU * LOOP_SECONDS : 0;
  }

  function pulseAt(seconds) {
    var out = { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0 };
    for (var i = 0; i < EVENTS.length; i++) {
      var ev = EVENTS[i];
      var u = wrap(seconds - ev[0], LOOP_SECONDS);
      var env = envelope(u, ev[1]);
      var e = env * ev[2];
      out.level += e;
      out.bass += e * ev[3];
      out.mid += e * ev[4];
      out.air += e * ev[5];
      out.accent += e * ev[2] * ev[2];
      out.rim += envelope(u - 0.07, 1.35 * ev[1]) * ev[2];
    }
    for (var key in out) out[key] = Math.min(1, out[key]);
    return out;
  }

  var QuorvanePulse = Object.freeze({
    LOOP_SECONDS: LOOP_SECONDS,
    sample: function (phase) { return pulseAt(phaseSeconds(phase)); }
  });

  var switches = { grooves: true, edge: true, discovery: true, chain: true, polish: true, audio: true, awakening: true };

  var QuorvaneEffects = Object.freeze({
    enabled: function (name) { return switches[name] !== false; },
    set: function (name, on) {
      if (Object.prototype.hasOwnProperty.call(switches, name)) switches[name] = !!on;
    },
    snapshot: function () {
      var copy = {};
      for (var key in switches) copy[key] = switches[key];
      return copy;
    }
  });

  // Per-layer smoothing while processing: one cached object (or array) per layer, stepped by the
  // clock's elapsed time and restarted on a new run, a step back or a gap above 0.25 s. Maps, so
  // that any layer name (even "__proto__" or "constructor") is only ever an entry of its own.
  var motionValues = new Map();
  var motionWaves = new Map();

  function motionStep(entry, clockState) {
    var dt = clockState.elapsed - entry.time;
    var restart = entry.fresh || entry.generation !== clockState.generation || dt < -1e-8 || dt > 0.25;
    return { restart: restart, dt: dt };
  }

  function follow(current, target, dt, rise, fall) {
    var t = clamp01(target);
    var v = current + (t - current) * (1 - Math.exp(-dt / (t > current ? rise : fall)));
    return t === 0 && v < 1e-6 ? 0 : v;
  }

  function clockOf(clockState) {
    return clockState && typeof clockState === "object" && clockState.active && finite(clockState.elapsed) ? clockState : null;
  }

  var QuorvaneProcessingMotion = Object.freeze({
    sample: function (layer, values, clockState) {
      var c = clockOf(clockState);
      if (!c || !values) return values;
      var name = String(layer);
      var entry = motionValues.get(name);
      if (!entry) {
        entry = { values: {}, time: 0, generation: null, fresh: true };
        motionValues.set(name, entry);
      }
      var step = motionStep(entry, c);
      var i;
      if (step.restart) {
        for (i = 0; i < LAYER_KEYS.length; i++) entry.values[LAYER_KEYS[i]] = clamp01(values[LAYER_KEYS[i]]);
      } else if (step.dt < 1e-8) {
        return entry.values;
      } else {
        for (i = 0; i < LAYER_KEYS.length; i++) {
          var key = LAYER_KEYS[i];
          entry.values[key] = follow(entry.values[key], values[key], step.dt, 0.13, 0.3);
        }
      }
      entry.fresh = false;
      entry.time = c.elapsed;
      entry.generation = c.generation;
      return entry.values;
    },
    waveform: function (layer, points, clockState) {
      var c = clockOf(clockState);
      if (!c || !points) return points;
      var name = String(layer);
      var entry = motionWaves.get(name);
      if (!entry || entry.values.length !== points.length) {
        entry = { values: new Float32Array(points.length), time: 0, generation: null, fresh: true };
        motionWaves.set(name, entry);
      }
      var step = motionStep(entry, c);
      var i;
      if (step.restart) {
        for (i = 0; i < points.length; i++) entry.values[i] = clamp01(points[i]);
      } else if (step.dt < 1e-8) {
        return entry.values;
      } else {
        for (i = 0; i < points.length; i++) entry.values[i] = follow(entry.values[i], points[i], step.dt, 0.16, 0.26);
      }
      entry.fresh = false;
      entry.time = c.elapsed;
      entry.generation = c.generation;
      return entry.values;
    },
    reset: function () {
      motionValues.clear();
      motionWaves.clear();
    }
  });

  function bell(f, centre, width) {
    var u = wrap(f - centre, LOOP_SECONDS);
    if (u >= width) return 0;
    var s = Math.sin(Math.PI * u / width);
    return s * s;
  }

  function processingState() {
    var clock = window.QuorvaneProcessing;
    try {
      return clock && typeof clock.getState === "function" ? clock.getState() : null;
    } catch (error) {
      return null;
    }
  }

  function audioState(audio) {
    try {
      return audio && typeof audio.getState === "function" ? audio.getState() : null;
    } catch (error) {
      return null;
    }
  }

  function sampleScore(phase, layer) {
    var name = layer === undefined ? "surface" : layer;
    var delay = QuorvaneEffects.enabled("chain") && Object.prototype.hasOwnProperty.call(DELAYS, name) ? DELAYS[name] : 0;
    var f = wrap(phaseSeconds(phase) - delay, LOOP_SECONDS);

    var clockState = processingState();
    var processing = !!(clockState && clockState.active);
    var audio = window.QuorvaneAudio;
    var state = audio ? audioState(audio) : null;
    var loaded = processing
      ? !!(state && state.sources && state.sources.original && state.sources.original.loaded)
      : !!(state && state.loaded);
    var realAudio = QuorvaneEffects.enabled("audio") && loaded;

    var sourceTime = null;
    if (processing) {
      var base = clockState.demo ? clockState.elapsed * clockState.speed : clockState.sourceTime;
      sourceTime = base - delay * clockState.speed;
    }

    var raw;
    if (realAudio && processing) raw = audio.sampleAt(sourceTime, "original");
    else if (realAudio) raw = audio.sample(delay);
    else raw = pulseAt(f);

    var motion = window.QuorvaneProcessingMotion;
    var smoothed = processing && !!motion && typeof motion.sample === "function";
    var v = smoothed ? motion.sample(name, raw, clockState) : raw;

    var level = clamp01(v.level);
    var mid = clamp01(v.mid);
    var air = clamp01(v.air);
    var accent = clamp01(v.accent);
    var discovery = realAudio
      ? clamp01(0.8 * accent + 0.3 * mid)
      : Math.max(bell(f, 1.4, 1.75), 0.78 * bell(f, 4.78, 2.1), bell(f, 8.7, 1.65));
    return {
      level: level,
      bass: clamp01(v.bass),
      mid: mid,
      air: air,
      rim: clamp01(v.rim),
      accent: accent,
      left: realAudio ? clamp01(v.left) : level,
      right: realAudio ? clamp01(v.right) : level,
      width: realAudio ? clamp01(v.width) : level * (0.25 + 0.35 * air + 0.15 * mid),
      discovery: discovery,
      polish: bell(f, 10.4, 1.3) * (realAudio ? level : 1),
      realAudio: realAudio,
      processing: processing,
      raw: raw,
      smoothed: smoothed,
      sourceTime: sourceTime
    };
  }

  var QuorvaneScore = Object.freeze({
    LOOP_SECONDS: LOOP_SECONDS,
    delays: DELAYS,
    sample: sampleScore
  });

  var NO_DEPTH = Object.freeze({ amount: 0, strength: 0, age: 0, nextIn: 0, duration: 0, available: false });

  var QuorvanePlaybackDepth = Object.freeze({
    sample: function (phase, s) {
      var signal = s && typeof s === "object" ? s : {};
      if (signal.processing) return NO_DEPTH;
      if (signal.realAudio) {
        var state = audioState(window.QuorvaneAudio);
        if (!state || !state.loaded || !state.playing) return NO_DEPTH;
      }
      var bass = signal.bass;
      if (!signal.realAudio && !finite(bass)) bass = pulseAt(phaseSeconds(phase)).bass;
      var x = clamp01((bass - 0.1) / 0.9);
      var amount = x * x * (3 - 2 * x);
      return { amount: amount, strength: amount, age: 0, nextIn: 0, duration: 0, available: !!signal.realAudio };
    },
    project: function (amount, original, master) {
      var depth = clamp01(amount) * (27 * clamp01(original) + 48 * clamp01(master));
      return { depth: depth, scale: 700 / (700 - depth) };
    }
  });

  window.QuorvanePulse = QuorvanePulse;
  window.QuorvaneEffects = QuorvaneEffects;
  window.QuorvaneProcessingMotion = QuorvaneProcessingMotion;
  window.QuorvaneScore = QuorvaneScore;
  window.QuorvanePlaybackDepth = QuorvanePlaybackDepth;
})();
