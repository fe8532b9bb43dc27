/* QuorvaneSonicAnalysis: the read-out over the waveform while processing. A small plate beside the
   readhead traces the 64-point excerpt under it, with band meters below; short measurements
   (peak, RMS, loudness target and others) type on over the waveform and settle on their values.
   Drawn by the waveform view in CSS pixels with the view's geometry. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var MINUS = "\u2212";
  var NO_VALUE = MINUS + "\u221e";
  var FONT = "600 8px ui-monospace, SFMono-Regular, Menlo, monospace";
  var CURSOR = ["0", "1", "\u258c"];
  var EVENT_SECONDS = 3.6;
  var SHOWN_SECONDS = 1.7;
  var STAGGER = 1.12;

  var GROUPS = {
    analyze: [["PEAK", "RMS", "CREST"], ["WIDTH", "BAL"], ["BASS", "MID", "AIR"], ["LEVEL", "RMS"], ["TRANSIENT", "PEAK"], ["TIME", "CH", "RMS"]],
    master: [["RMS", "PEAK"], ["BASS", "MID", "AIR"], ["CREST", "PEAK"], ["WIDTH", "BAL"], ["TARGET", "CHARACTER"]]
  };

  // digits, unit, span of the labels that read a number
  var NUMBERS = {
    BASS: [1, " dBFS", 6], MID: [1, " dBFS", 6], AIR: [1, " dBFS", 6], PEAK: [1, " dBFS", 6], LEVEL: [1, " dBFS", 6],
    RMS: [1, " dBFS", 6], CREST: [1, " dB", 5], WIDTH: [0, " %", 20], TRANSIENT: [0, " %", 20], TARGET: [0, " LUFS", 4]
  };

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp01(value) {
    return finite(value) ? Math.min(1, Math.max(0, value)) : 0;
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function S(x) {
    var t = clamp01(x);
    return t * t * (3 - 2 * t);
  }

  function fract(x) {
    return x - Math.floor(x);
  }

  function seeded(y) {
    return fract(43758.5453 * Math.sin(12.9898 * y + 78.233));
  }

  function dbfs(value) {
    return finite(value) && value > 1e-7 ? 20 * Math.log10(value) : null;
  }

  // ---- Pure formatting ----

  function labelGroup(kind, progress) {
    var groups = GROUPS[kind];
    if (!groups) return null;
    return groups[Math.max(0, Math.min(groups.length - 1, Math.floor(clamp01(progress) * groups.length)))];
  }

  function signed(value, digits) {
    var text = Math.abs(value).toFixed(digits);
    return value < 0 && Number(text) !== 0 ? MINUS + text : text;
  }

  function numberText(label, value) {
    var spec = NUMBERS[label];
    return label + " " + (finite(value) ? signed(value, spec[0]) : NO_VALUE) + spec[1];
  }

  function clockText(seconds) {
    return window.QuorvaneClock.length(seconds);
  }

  // A reading: { label, value (a number or null), text (the settled text), span, weight }; null
  // when the label shows nothing (BAL with no level on either side).
  function formatReading(label, m) {
    var r = { label: label, value: null, text: "", span: 0, weight: finite(m.weight) ? m.weight : 0 };
    var override = m.readings && finite(m.readings[label]) ? m.readings[label] : null;
    if (NUMBERS[label]) {
      var value;
      switch (label) {
        case "BASS": value = dbfs(m.bass); break;
        case "MID": value = dbfs(m.mid); break;
        case "AIR": value = dbfs(m.air); break;
        case "PEAK": value = dbfs(m.peak); break;
        case "LEVEL": value = dbfs(m.level); break;
        case "RMS": value = finite(m.rmsDbFS) ? m.rmsDbFS : null; break;
        case "CREST": value = dbfs(m.peak) !== null && dbfs(m.level) !== null ? dbfs(m.peak) - dbfs(m.level) : null; break;
        case "WIDTH": value = finite(m.width) ? 100 * m.width : null; break;
        case "TRANSIENT": value = finite(m.accent) ? 100 * m.accent : null; break;
        case "TARGET": value = finite(m.goal) ? m.goal : null; break;
      }
      if (override !== null) value = override;
      r.value = finite(value) ? value : null;
      r.span = NUMBERS[label][2];
      r.text = numberText(label, r.value);
      return r;
    }
    if (label === "BAL") {
      var left = finite(m.left) ? Math.max(0, m.left) : 0;
      var right = finite(m.right) ? Math.max(0, m.right) : 0;
      if (left + right <= 0) return null;
      var share = Math.round(100 * left / (left + right));
      r.text = "BAL " + share + " / " + (100 - share);
      return r;
    }
    if (label === "TIME") {
      r.text = clockText(m.time) + " / " + clockText(m.duration);
      return r;
    }
    if (label === "CH") {
      r.text = (finite(m.channels) ? m.channels : 0) + " CH";
      return r;
    }
    if (label === "CHARACTER") {
      r.text = String(m.character || "").toUpperCase();
      return r.text ? r : null;
    }
    return null;
  }

  // The text of a reading at an age: typed on for 0.3 s, then the number settles on its value.
  function textAt(reading, age, seed) {
    var final = reading.text;
    if (age < 0.3) {
      var count = Math.floor(final.length * Math.max(0, age) / 0.3);
      return final.slice(0, count) + CURSOR[Math.floor(Math.max(0, age) * 23) % 3];
    }
    if (reading.value === null || !reading.span) return final;
    var e = 1 - Math.pow(1 - clamp01((age - 0.3) / 0.46), 3);
    if (e >= 1) return final;
    var direction = seeded(seed + 11) < 0.5 ? -1 : 1;
    var shown = reading.value + direction * reading.span * (0.45 + 0.55 * seeded(seed + 3)) * (1 - e);
    var text = numberText(reading.label, shown);
    while (text.length < final.length) text = " " + text;
    return text;
  }

  function labelOpacity(amount, weight, displayPeak, age) {
    return 0.84 * amount * Math.sqrt(Math.max(0, weight)) * Math.min(1, Math.sqrt(16 * Math.max(0, displayPeak))) *
      S(age / 0.1) * (1 - S((age - 1.16) / 0.54));
  }

  // Slot t shows event f for 1.7 s of every 3.6 s, slots staggered by 1.12 s.
  function slotEvent(v, t) {
    var f = Math.floor((v - STAGGER * t) / EVENT_SECONDS);
    return { event: f, age: v - STAGGER * t - EVENT_SECONDS * f };
  }

  // ---- State ----

  var excerpt = new Float32Array(64);
  var slotReadings = {};
  var meters = { bass: 0, mid: 0, air: 0, time: 0, generation: null, kind: null, fresh: true };
  var status = emptyStatus();

  function emptyStatus() {
    return { active: false, source: "example", sourceTime: null, peak: 0, displayPeak: 0, smoothing: false, points: 64,
      amount: 0, metersSource: "demo", meterUnits: "dBFS", meterPanels: 0, meterAnnotations: 0, metersSmoothing: false,
      metersRms: { bass: 0, mid: 0, air: 0 }, metersDbFS: { bass: null, mid: null, air: null } };
  }

  function audio() {
    return window.QuorvaneAudio || null;
  }

  function call(fn) {
    try {
      return fn();
    } catch (error) {
      return null;
    }
  }

  function edgeAt(geometry, u, edge) {
    var at = clamp01(u) * 255;
    var i = Math.min(254, Math.floor(at));
    var f = at - i;
    return geometry.bars[i][edge] + (geometry.bars[i + 1][edge] - geometry.bars[i][edge]) * f;
  }

  function takeExcerpt(geometry, frame, clock) {
    var a = audio();
    var source = "example";
    if (frame.hasSource) {
      var points = a && typeof a.sampleWaveformAt === "function" ? call(function () { return a.sampleWaveformAt(frame.sourceTime, "original"); }) : null;
      source = points && points.length >= 64 ? "audio" : "unavailable";
      for (var i = 0; i < 64; i++) excerpt[i] = source === "audio" ? clamp01(points[i]) : 0;
    } else {
      for (var k = 0; k < 64; k++) {
        var u = clamp01(frame.readheadU + 0.16 * (k / 63 - 0.5));
        excerpt[k] = clamp01((edgeAt(geometry, u, "bottom") - edgeAt(geometry, u, "top")) / (2 * geometry.scale));
      }
    }
    var values = excerpt;
    var motion = window.QuorvaneProcessingMotion;
    var smoothing = !!(clock && clock.active && motion && typeof motion.waveform === "function");
    if (smoothing) values = motion.waveform("sonic", excerpt, clock);
    var peak = 0;
    for (var j = 0; j < 64; j++) peak = Math.max(peak, clamp01(values[j]));
    return { values: values, source: source, smoothing: smoothing, peak: peak };
  }

  function follow(current, target, dt) {
    return current + (target - current) * (1 - Math.exp(-dt / (target > current ? 0.1 : 0.28)));
  }

  function readMeters(frame, clock) {
    var source = "demo";
    var raw = { bass: 0, mid: 0, air: 0, level: 0 };
    if (frame.hasSource) {
      var a = audio();
      var m = a && typeof a.sampleMetersAt === "function" ? call(function () { return a.sampleMetersAt(frame.sourceTime, "original"); }) : null;
      if (m && (m.level > 0 || m.bass > 0 || m.mid > 0 || m.air > 0)) {
        source = "audio";
        raw = { bass: Math.max(0, m.bass || 0), mid: Math.max(0, m.mid || 0), air: Math.max(0, m.air || 0), level: Math.max(0, m.level || 0) };
      } else {
        source = "unavailable";
      }
    } else if (frame.score) {
      raw = { bass: clamp01(frame.score.bass), mid: clamp01(frame.score.mid), air: clamp01(frame.score.air), level: clamp01(frame.score.level) };
    }
    var processing = !!(clock && clock.active && finite(clock.elapsed));
    var dt = processing ? clock.elapsed - meters.time : 0;
    var restart = !processing || meters.fresh || meters.kind !== source || meters.generation !== clock.generation || dt < -1e-8 || dt > 0.25;
    if (restart) {
      meters.bass = raw.bass;
      meters.mid = raw.mid;
      meters.air = raw.air;
    } else if (dt >= 1e-8) {
      meters.bass = follow(meters.bass, raw.bass, dt);
      meters.mid = follow(meters.mid, raw.mid, dt);
      meters.air = follow(meters.air, raw.air, dt);
    }
    meters.fresh = !processing;
    meters.kind = source;
    meters.time = processing ? clock.elapsed : 0;
    meters.generation = processing ? clock.generation : null;
    return { source: source, level: raw.level, bass: meters.bass, mid: meters.mid, air: meters.air, smoothing: processing };
  }

  // Reads a label's values at a source time, once per slot and event.
  function measure(label, time, frame, band) {
    var a = audio();
    var state = a && typeof a.getState === "function" ? call(function () { return a.getState(); }) : null;
    var original = state && state.sources && state.sources.original ? state.sources.original : {};
    var clock = frame.processingState || {};
    var m = { readings: clock.readings, goal: clock.goal, character: clock.character, time: time, duration: frame.sourceDuration,
      channels: original.channels, rmsDbFS: original.rmsDbFS };
    if (frame.hasSource && a) {
      var mt = typeof a.sampleMetersAt === "function" ? call(function () { return a.sampleMetersAt(time, "original"); }) : null;
      var s = typeof a.sampleAt === "function" ? call(function () { return a.sampleAt(time, "original"); }) : null;
      var points = typeof a.sampleWaveformAt === "function" ? call(function () { return a.sampleWaveformAt(time, "original"); }) : null;
      var peak = 0;
      if (points) for (var i = 0; i < points.length; i++) peak = Math.max(peak, points[i]);
      mt = mt || {};
      s = s || {};
      m.level = mt.level; m.bass = mt.bass; m.mid = mt.mid; m.air = mt.air; m.peak = peak;
      m.width = s.width; m.accent = s.accent; m.left = s.left; m.right = s.right;
    } else {
      var sc = frame.score || {};
      m.level = band.level; m.bass = band.bass; m.mid = band.mid; m.air = band.air; m.peak = 0;
      m.width = sc.width; m.accent = sc.accent; m.left = sc.left; m.right = sc.right;
    }
    m.weight = label === "BASS" ? m.bass : label === "MID" ? m.mid : label === "AIR" ? m.air : m.level;
    return formatReading(label, m);
  }

  // ---- Drawing ----

  function bevelPath(ctx, x, y, w, h, z) {
    ctx.beginPath();
    ctx.moveTo(x + z, y);
    ctx.lineTo(x + w - z, y);
    ctx.lineTo(x + w, y + z);
    ctx.lineTo(x + w, y + h - z);
    ctx.lineTo(x + w - z, y + h);
    ctx.lineTo(x + z, y + h);
    ctx.lineTo(x, y + h - z);
    ctx.lineTo(x, y + z);
    ctx.closePath();
  }

  function stroke(ctx, width, alpha) {
    ctx.lineWidth = width;
    ctx.globalAlpha = clamp01(alpha);
    ctx.stroke();
  }

  function drawPlate(ctx, geometry, frame, ex, band, plate) {
    var left = plate.left;
    var I = plate.width;
    var H = plate.baseline;
    var th = plate.traceHeight;
    var z = plate.bevel;
    var amount = frame.amount;
    var top = H - th - 5;
    var back = ctx.createLinearGradient(left, 0, left + I, 0);
    back.addColorStop(0, "rgba(4,9,22,0)");
    back.addColorStop(0.12, "rgba(4,9,22,.62)");
    back.addColorStop(0.86, "rgba(4,9,22,.62)");
    back.addColorStop(1, "rgba(4,9,22,0)");
    var light = ctx.createLinearGradient(left, 0, left + I, 0);
    light.addColorStop(0, "rgba(133,80,239,0)");
    light.addColorStop(0.12, "rgba(176,111,255,.68)");
    light.addColorStop(0.44, "rgba(202,180,255,1)");
    light.addColorStop(0.64, "rgba(208,240,255,1)");
    light.addColorStop(0.89, "rgba(91,179,255,.85)");
    light.addColorStop(1, "rgba(79,155,246,0)");
    ctx.globalCompositeOperation = "source-over";
    ctx.fillStyle = back;
    ctx.globalAlpha = clamp01(amount);
    bevelPath(ctx, left, top, I, th + 9, z);
    ctx.fill();
    ctx.strokeStyle = light;
    stroke(ctx, 0.6, 0.3 * amount);

    ctx.globalCompositeOperation = "lighter";
    ctx.strokeStyle = light;
    ctx.fillStyle = light;
    var px = function (k) { return left + I * k / 63; };
    var py = function (k) { return H - th * clamp01(ex[k]); };
    // Leader lines down to the moments on the waveform's top edge.
    ctx.beginPath();
    var leaders = [7, 19, 31, 43, 55];
    for (var l = 0; l < leaders.length; l++) {
      var k = leaders[l];
      var u = frame.hasSource && frame.sourceDuration > 0 && frame.peakRate > 0
        ? (frame.sourceTime + (k - 31.5) / frame.peakRate) / frame.sourceDuration
        : frame.readheadU + 0.16 * (k / 63 - 0.5);
      u = clamp01(u);
      ctx.moveTo(px(k), py(k));
      ctx.lineTo(geometry.pad + geometry.usable * u, edgeAt(geometry, u, "top"));
    }
    stroke(ctx, 0.65, amount * (0.17 + 0.17 * band.mid));
    // Guides and ticks.
    ctx.beginPath();
    for (var g = 0; g < 3; g++) {
      ctx.moveTo(left, H - th * g / 2);
      ctx.lineTo(left + I, H - th * g / 2);
    }
    for (var t = 0; t < 64; t += 8) {
      ctx.moveTo(px(t), H);
      ctx.lineTo(px(t), H + 2);
    }
    stroke(ctx, 0.5, amount * 0.16);
    // The trace three times in depth, back to front.
    var lift = 0.52 * z * (1 + 0.12 * (0.65 + 0.35 * Math.sin(frame.phase)));
    var passes = [[2, 0.85, 0.13], [1, 0.85, 0.26], [0, 1.3, 0.78 + 0.18 * band.air]];
    for (var p = 0; p < passes.length; p++) {
      var step = passes[p][0];
      ctx.beginPath();
      for (var i = 0; i < 64; i++) {
        var x = px(i) + 0.7 * z * step;
        var y = py(i) - lift * step;
        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      }
      if (step === 0) stroke(ctx, 3.8, amount * 0.11);
      stroke(ctx, passes[p][1], amount * passes[p][2]);
    }
    // Stems from the baseline.
    ctx.beginPath();
    for (var s = 0; s < 64; s++) {
      ctx.moveTo(px(s), H);
      ctx.lineTo(px(s), py(s));
    }
    stroke(ctx, 0.5, amount * (0.13 + 0.16 * band.bass));
    // Scan highlight.
    var position = fract(frame.phase / TAU + 0.13);
    var hx = left + I * position;
    var sweep = Math.sin(Math.PI * position);
    var glow = ctx.createLinearGradient(hx - 0.11 * I, 0, hx + 0.11 * I, 0);
    glow.addColorStop(0, "rgba(208,240,255,0)");
    glow.addColorStop(0.5, "rgba(208,240,255,.5)");
    glow.addColorStop(1, "rgba(208,240,255,0)");
    ctx.fillStyle = glow;
    ctx.globalAlpha = clamp01(amount * (0.4 + 0.36 * band.mid) * sweep * sweep);
    ctx.fillRect(hx - 0.11 * I, top, 0.22 * I, th + 9);
    // Dots on every eighth point.
    ctx.fillStyle = light;
    ctx.globalAlpha = clamp01(amount * (0.49 + 0.25 * band.air));
    for (var d = 7; d < 64; d += 8) {
      ctx.beginPath();
      ctx.arc(px(d), py(d), 1.25, 0, TAU);
      ctx.fill();
    }
    // Band bars under the plate.
    var bars = [band.bass, band.mid, band.air];
    var at = [0.12, 0.39, 0.66];
    ctx.strokeStyle = light;
    for (var b = 0; b < 3; b++) {
      var x0 = left + I * at[b];
      ctx.beginPath();
      ctx.moveTo(x0, H + 6);
      ctx.lineTo(x0 + 0.18 * I, H + 6);
      stroke(ctx, 0.6, amount * 0.2);
      ctx.beginPath();
      ctx.moveTo(x0, H + 6);
      ctx.lineTo(x0 + 0.18 * I * clamp01(Math.sqrt(bars[b])), H + 6);
      stroke(ctx, 1.2, amount * 0.7);
    }
  }

  function drawLabel(ctx, geometry, plate, text, opacity, weight, seed) {
    ctx.font = FONT;
    var boxW = ctx.measureText(text).width + 12;
    var lo = plate.left - 0.16 * plate.width;
    var hi = plate.left + 1.1 * plate.width - boxW;
    var x = lo + (hi - lo) * seeded(seed + 7);
    x = Math.max(geometry.pad + 8, Math.min(geometry.pad + geometry.usable - 8 - boxW, x));
    var u = clamp01((x + boxW / 2 - geometry.pad) / geometry.usable);
    var inside = edgeAt(geometry, u, "top") + 7;
    var room = edgeAt(geometry, u, "bottom") - 7 - inside - 10;
    if (room < 2) return false;
    var y = inside + room * (0.14 + 0.72 * seeded(seed + 5));
    var cx = x + boxW / 2;
    ctx.globalAlpha = clamp01(opacity);
    ctx.strokeStyle = "#fcf6ff";
    ctx.fillStyle = "#fcf6ff";
    ctx.lineWidth = 0.7;
    ctx.beginPath();
    ctx.moveTo(cx, y - 6);
    ctx.lineTo(cx, y);
    ctx.stroke();
    var mid = y + 5;
    ctx.beginPath();
    ctx.moveTo(x + 3, mid - 4); ctx.lineTo(x, mid - 4); ctx.lineTo(x, mid - 1);
    ctx.moveTo(x, mid + 1); ctx.lineTo(x, mid + 4); ctx.lineTo(x + 3, mid + 4);
    ctx.moveTo(x + boxW - 3, mid - 4); ctx.lineTo(x + boxW, mid - 4); ctx.lineTo(x + boxW, mid - 1);
    ctx.moveTo(x + boxW, mid + 1); ctx.lineTo(x + boxW, mid + 4); ctx.lineTo(x + boxW - 3, mid + 4);
    ctx.stroke();
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, cx, mid);
    ctx.beginPath();
    ctx.moveTo(cx - 3 * weight, mid + 6);
    ctx.lineTo(cx + 3 * weight, mid + 6);
    ctx.stroke();
    return true;
  }

  function drawAnnotations(ctx, geometry, frame, band, plate, displayPeak) {
    if (geometry.usable < 120 || !(displayPeak > 0)) return 0;
    var clock = frame.processingState || {};
    var processing = !!clock.active;
    var slots = geometry.usable >= 300 ? 3 : 2;
    var group = processing ? labelGroup(clock.kind, clock.progress) : null;
    var v = processing && finite(clock.elapsed) ? clock.elapsed : ((frame.phase / TAU) * 12);
    var shown = 0;
    for (var s = 0; s < slots; s++) {
      var t = slots === 2 && s === 1 && !group ? 2 : s;
      var ev = slotEvent(v, t);
      if (ev.age >= SHOWN_SECONDS || ev.age < 0) continue;
      var seed = 7 * ev.event + 19 * t + 1;
      var cached = slotReadings[t];
      if (!cached || cached.event !== ev.event || cached.group !== group) {
        var reading;
        if (group) {
          var label = group[(t + ev.event) % group.length];
          var time = Math.max(0, (EVENT_SECONDS * ev.event + STAGGER * t) * (finite(clock.speed) ? clock.speed : 1));
          reading = measure(label, time, frame, band);
        } else {
          var name = ["BASS", "MID", "AIR"][t % 3];
          var key = name.toLowerCase();
          reading = band.source === "audio"
            ? formatReading(name, { bass: band.bass, mid: band.mid, air: band.air, weight: band[key] })
            : { label: name, value: null, text: name, span: 0, weight: band[key] };
        }
        cached = slotReadings[t] = { event: ev.event, group: group, reading: reading };
      }
      var r = cached.reading;
      if (!r || !(r.weight > 0)) continue;
      var opacity = labelOpacity(frame.amount, r.weight, displayPeak, ev.age);
      if (opacity <= 0) continue;
      if (drawLabel(ctx, geometry, plate, textAt(r, ev.age, seed), opacity, r.weight, seed)) shown++;
    }
    return shown;
  }

  function draw(ctx, geometry, frame) {
    var f = frame || {};
    var amount = finite(f.amount) ? f.amount : 0;
    var active = amount > 0.00001 && !!geometry && Array.isArray(geometry.bars) && geometry.bars.length === 256;
    status = emptyStatus();
    status.amount = amount;
    if (!active) return;
    var clock = f.processingState && f.processingState.active ? f.processingState : null;
    var view = {
      phase: finite(f.phase) ? f.phase : 0,
      amount: amount,
      readheadU: clamp01(f.readheadU),
      score: f.score || null,
      processingState: f.processingState || null,
      hasSource: !!f.hasSource,
      sourceDuration: finite(f.sourceDuration) ? f.sourceDuration : 0,
      sourceTime: finite(f.sourceTime) ? f.sourceTime : 0,
      peakRate: finite(f.peakRate) ? f.peakRate : 0
    };
    var ex = takeExcerpt(geometry, view, clock);
    var band = readMeters(view, clock);
    var I = 0.275 * geometry.usable;
    var readheadX = geometry.pad + geometry.usable * view.readheadU;
    var baseline = Math.min(34, Math.max(25, geometry.middle - geometry.scale - 5));
    var plate = {
      width: I,
      left: clamp(readheadX - 0.72 * I, geometry.pad, geometry.pad + geometry.usable - I),
      baseline: baseline,
      traceHeight: Math.min(21, baseline - 8),
      bevel: clamp(0.026 * geometry.height, 3.5, 5.8)
    };
    ctx.save();
    ctx.beginPath();
    ctx.rect(geometry.pad, 0, geometry.usable, geometry.height);
    ctx.clip();
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    drawPlate(ctx, geometry, view, ex.values, band, plate);
    var annotations = drawAnnotations(ctx, geometry, view, band, plate, ex.peak);
    ctx.restore();

    status.active = true;
    status.source = ex.source;
    status.sourceTime = view.hasSource ? view.sourceTime : null;
    status.peak = ex.peak;
    status.displayPeak = ex.peak;
    status.smoothing = ex.smoothing;
    status.metersSource = band.source;
    status.meterPanels = 1;
    status.meterAnnotations = annotations;
    status.metersSmoothing = band.smoothing;
    status.metersRms = { bass: band.bass, mid: band.mid, air: band.air };
    status.metersDbFS = band.source === "audio"
      ? { bass: band.bass > 0 ? dbfs(band.bass) : null, mid: band.mid > 0 ? dbfs(band.mid) : null, air: band.air > 0 ? dbfs(band.air) : null }
      : { bass: null, mid: null, air: null };
  }

  function copyStatus() {
    var s = status;
    return {
      active: s.active, source: s.source, sourceTime: s.sourceTime, peak: s.peak, displayPeak: s.displayPeak, smoothing: s.smoothing,
      points: s.points, amount: s.amount, metersSource: s.metersSource, meterUnits: s.meterUnits, meterPanels: s.meterPanels,
      meterAnnotations: s.meterAnnotations, metersSmoothing: s.metersSmoothing,
      metersRms: { bass: s.metersRms.bass, mid: s.metersRms.mid, air: s.metersRms.air },
      metersDbFS: { bass: s.metersDbFS.bass, mid: s.metersDbFS.mid, air: s.metersDbFS.air }
    };
  }

  window.QuorvaneSonicAnalysis = Object.freeze({
    draw: draw,
    getStatus: copyStatus,
    // Pure helpers of the measurement labels.
    labels: Object.freeze({
      group: labelGroup,
      reading: formatReading,
      textAt: textAt,
      opacity: labelOpacity,
      slotEvent: slotEvent,
      seeded: seeded,
      dbfs: dbfs
    })
  });
})();
