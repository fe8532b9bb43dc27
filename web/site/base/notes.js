/* QuorvaneNotes: note glyphs rising around the disc: a fixed score of 144 slots per 12-second cycle
   (69 of them lit in original playback) and live bursts fired by rising bass in the playing track.
   One live-burst record per drawing context; glows come from cached sprites where the drawing
   scale allows, else straight shadowed strokes. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var LOOP = 12;
  var SLOTS = 144;
  var LIT_COUNT = Math.round(SLOTS * 0.48);
  var LIVE_SECONDS = 0.88;
  var SCORE_SECONDS = 0.72;
  var MAX_ALIVE = 6;
  var SPRITES_PER_FRAME = 4;
  var SPRITE_LIMIT = 640;
  var SPRITE_STEP = 1.25;

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : (x === x ? x : 0); }
  function S(x) { x = clamp01(x); return x * x * (3 - 2 * x); }
  function mod(a, n) { return ((a % n) + n) % n; }

  // Same generator as the disc's dust: the first value is one step after the seed.
  function createRandom(seed) {
    var x = seed >>> 0;
    return function () {
      x = (Math.imul(1664525, x) + 1013904223) >>> 0;
      return x / 4294967296;
    };
  }

  function hash(value) {
    var x = value >>> 0;
    x ^= x >>> 16;
    x = Math.imul(x, 2146121005) >>> 0;
    x ^= x >>> 15;
    x = Math.imul(x, 2221713035) >>> 0;
    x ^= x >>> 16;
    return x >>> 0;
  }

  var SIZES = (function () {
    var random = createRandom(1297437513);
    var list = [];
    for (var i = 0; i < SLOTS; i += 1) {
      var u = random();
      list.push(u < 0.58 ? 0.78 : u < 0.9 ? 1.03 : 1.34);
    }
    return list;
  })();

  var LIT = (function () {
    var order = [];
    for (var i = 0; i < SLOTS; i += 1) order.push({ slot: i, h: hash((i + 1313821765) >>> 0) });
    order.sort(function (a, b) { return a.h - b.h || a.slot - b.slot; });
    var lit = [];
    for (var k = 0; k < SLOTS; k += 1) lit.push(false);
    order.slice(0, LIT_COUNT).forEach(function (entry) { lit[entry.slot] = true; });
    return lit;
  })();

  // ------------------------------------------------------------------ glyphs (glyph units, head at 0,0)

  var BOUNDS = [[-2, -9, 4.2, 2], [-2, -9, 6.5, 2], [-2, -9, 6.5, 2], [-5.2, -9.6, 5.4, 2.6]];

  function head(path, x, y) {
    path.ellipse(x, y, 2.5 / 2 + 0.3, 1.65 / 2 + 0.2, -0.32, 0, TAU);
  }

  var GLYPHS = null;

  function buildGlyphs() {
    if (typeof Path2D !== "function") return [];
    var list = [];
    for (var kind = 0; kind < 4; kind += 1) {
      var fill = new Path2D();
      var line = new Path2D();
      if (kind < 3) {
        head(fill, 0, 0);
        line.moveTo(1.35, -0.35);
        line.lineTo(1.35, -7.6);
        if (kind >= 1) {
          line.moveTo(1.35, -7.6);
          line.bezierCurveTo(2.2, -5.6, 4.6, -5.3, 3.9, -2.9);
        }
        if (kind >= 2) {
          line.moveTo(1.35, -5.8);
          line.bezierCurveTo(2.2, -3.8, 4.6, -3.5, 3.9, -1.1);
        }
      } else {
        head(fill, -3.4, 0.9);
        head(fill, 2.6, 0);
        line.moveTo(-2.05, 0.55);
        line.lineTo(-2.05, -7.4);
        line.moveTo(3.95, -0.35);
        line.lineTo(3.95, -8.3);
        fill.moveTo(-2.6, -7.9);
        fill.lineTo(4.5, -8.8);
        fill.lineTo(4.5, -7.4);
        fill.lineTo(-2.6, -6.5);
        fill.closePath();
      }
      list.push({ fill: fill, line: line, bounds: BOUNDS[kind] });
    }
    return list;
  }

  function paintGlyph(ctx, kind, color) {
    var glyph = GLYPHS[kind];
    ctx.fillStyle = color;
    ctx.strokeStyle = color;
    ctx.fill(glyph.fill);
    ctx.stroke(glyph.line);
  }

  // ------------------------------------------------------------------ glow sprites

  var sprites = new Map();

  // Lets go of every glow sprite; each is made again where next drawn.
  function releaseSprites() {
    if (window.QuorvaneCanvas && window.QuorvaneCanvas.releaseArt) window.QuorvaneCanvas.releaseArt(sprites);
    sprites.clear();
  }
  var madeThisFrame = 0;

  function drawingScale(ctx) {
    if (typeof ctx.getTransform !== "function") return null;
    var m = ctx.getTransform();
    var sx = Math.hypot(m.a, m.b);
    var sy = Math.hypot(m.c, m.d);
    if (!(sx > 0 && sy > 0) || Math.abs(sx - sy) > 0.06 * Math.max(sx, sy)) return null;
    return (sx + sy) / 2;
  }

  // blur: the shadow blur in sprite pixels per glyph unit of scale (glow layers), or, with `fixed`,
  // in device pixels (the base shadow).
  function spriteFor(kind, color, step, blur, fixed) {
    var key = kind + "|" + color + "|" + step + "|" + blur;
    var sprite = sprites.get(key);
    if (sprite || sprite === null) return sprite;
    if (madeThisFrame >= SPRITES_PER_FRAME || typeof document === "undefined") return undefined;
    madeThisFrame += 1;
    if (sprites.size >= SPRITE_LIMIT) releaseSprites();
    var scale = Math.pow(SPRITE_STEP, step);
    var b = GLYPHS[kind].bounds;
    var margin = 0.9 + 7.8 / scale;
    var x0 = b[0] - margin;
    var y0 = b[1] - margin;
    var width = Math.ceil((b[2] - b[0] + 2 * margin) * scale);
    var height = Math.ceil((b[3] - b[1] + 2 * margin) * scale);
    if (width > 600 || height > 600 || width < 1 || height < 1) {
      sprites.set(key, null);
      return null;
    }
    var canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    var ctx = canvas.getContext("2d");
    if (!ctx) {
      sprites.set(key, null);
      return null;
    }
    // Only the blur: the shape is drawn far to the left and its shadow is thrown back in.
    var away = width + 64;
    ctx.setTransform(scale, 0, 0, scale, -x0 * scale - away, -y0 * scale);
    ctx.shadowColor = color;
    ctx.shadowBlur = fixed ? blur : blur * scale;
    ctx.shadowOffsetX = away;
    ctx.lineWidth = 1.05;
    ctx.lineCap = "round";
    paintGlyph(ctx, kind, "#000");
    sprite = { canvas: canvas, x: x0, y: y0, width: width / scale, height: height / scale };
    sprites.set(key, sprite);
    return sprite;
  }

  // One glyph at (x, y) with its glow layers [[colour, weight], ...] and its own colour.
  function drawGlyph(ctx, x, y, kind, scale, opacity, color, glows) {
    if (opacity <= 0 || scale <= 0) return;
    var base = ctx.globalAlpha;
    var device = drawingScale(ctx);
    var step = device ? Math.round(Math.log(device * scale) / Math.log(SPRITE_STEP)) : null;
    var ready = [];
    var missing = device === null;
    for (var i = 0; i < glows.length && !missing; i += 1) {
      if (glows[i][1] <= 1 / 2048) continue;
      var sprite = spriteFor(kind, glows[i][0], step, GLOW_BLUR, false);
      if (!sprite) missing = true;
      else ready.push([sprite, glows[i][1]]);
    }
    // The faint base shadow every glyph carries is a sprite too: a canvas shadow under lighter
    // compositing costs a full-canvas layer per glyph in Chromium.
    if (!missing) {
      var baseShadow = spriteFor(kind, BASE_SHADOW, step, BASE_BLUR, true);
      if (!baseShadow) missing = true;
      else ready.unshift([baseShadow, 1]);
    }
    ctx.save();
    ctx.translate(x, y);
    ctx.scale(scale, scale);
    if (!missing) {
      ready.forEach(function (entry) {
        var sprite = entry[0];
        ctx.globalAlpha = base * clamp01(opacity * entry[1]);
        ctx.drawImage(sprite.canvas, sprite.x, sprite.y, sprite.width, sprite.height);
      });
      ctx.globalAlpha = base * clamp01(opacity);
      paintGlyph(ctx, kind, color);
    } else {
      var b = GLYPHS[kind].bounds;
      var pad = (4 * scale + 14) / scale;
      ctx.beginPath();
      ctx.rect(b[0] - pad, b[1] - pad, b[2] - b[0] + 2 * pad, b[3] - b[1] + 2 * pad);
      ctx.clip();
      var strongest = glows.reduce(function (best, g) { return g[1] > best[1] ? g : best; }, glows[0]);
      ctx.globalAlpha = base * clamp01(opacity);
      ctx.shadowColor = BASE_SHADOW;
      ctx.shadowBlur = BASE_BLUR;
      paintGlyph(ctx, kind, color);
      ctx.shadowColor = strongest[0];
      ctx.shadowBlur = GLOW_BLUR * scale * (device || 1);
      paintGlyph(ctx, kind, color);
    }
    ctx.restore();
  }

  // ------------------------------------------------------------------ live bursts

  var records = new WeakMap();
  var lastRecord = null;

  function sample(phase, layer) {
    if (window.QuorvaneScore) return window.QuorvaneScore.sample(phase, layer);
    if (window.QuorvanePulse) return window.QuorvanePulse.sample(phase);
    return { level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0 };
  }

  function freshRecord(now, source, audioTime, bass) {
    return {
      time: now, source: source, audioTime: audioTime, clock: 0, bass: bass, floor: bass, playing: false,
      lastBurst: -Infinity, armed: true, notes: [], burstCount: 0, emittedNotes: 0, lastStrength: 0
    };
  }

  function playerState() {
    var audio = window.QuorvaneAudio;
    if (!audio || typeof audio.getState !== "function") return null;
    try { return audio.getState(); } catch (error) { return null; }
  }

  // Forward distance from a to b on the 12-second cycle, as -6..6 s: a wrap from 11.9 s to 0.1 s is
  // an advance of 0.2 s, not a jump back.
  function cycleDelta(from, to) {
    var d = mod(to - from, LOOP);
    return d > LOOP / 2 ? d - LOOP : d;
  }

  function update(ctx, phase, amount, original, master, s) {
    var now = mod(phase, TAU) / TAU * LOOP;
    var player = playerState();
    var selected = player ? player.selected : null;
    var source = player ? String(selected) + ":" + String(player.name) + ":" + String(player.duration) : "";
    var audioTime = player && typeof player.currentTime === "number" ? player.currentTime : 0;
    var bass = clamp01(s.bass);
    var record = records.get(ctx);
    var weight = selected === "original" ? original : selected === "master" ? master : 0;
    var idle = amount < 0.001 || original + master < 0.001 || !s.realAudio || s.processing ||
      !player || !player.loaded || (selected !== "original" && selected !== "master") || weight < 0.001 ||
      !(player.duration > 0) || audioTime >= player.duration;
    var reset = !record || idle || record.source !== source || record.time === null;
    var dt = 0;
    if (!reset) {
      dt = cycleDelta(record.time, now);
      var audioStep = audioTime - record.audioTime;
      if (dt < 0 || dt > 0.25 || audioStep < -0.035 || Math.abs(audioStep - dt) > 0.2) reset = true;
    }
    if (reset) {
      record = freshRecord(now, source, audioTime, bass);
      records.set(ctx, record);
      lastRecord = record;
      return record;
    }
    lastRecord = record;
    if (dt <= 0) return record;
    record.time = now;
    record.audioTime = audioTime;
    var playing = !!player.playing;
    if (!playing || !record.playing) {
      record.playing = playing;
      record.bass = bass;
      record.floor = bass;
      return record;
    }
    record.clock += dt;
    record.notes = record.notes.filter(function (note) { return record.clock - note.birth <= LIVE_SECONDS; });
    var rise = (bass - record.bass) / dt;
    record.bass = bass;
    record.floor += (bass - record.floor) * (1 - Math.exp(-dt / 0.24));
    var excess = bass - record.floor;
    if (excess < 0.035) record.armed = true;
    if (record.armed && bass > 0.16 && s.level > 0.025 && excess > 0.075 && rise > 0.65 &&
        record.clock - record.lastBurst >= 0.38) {
      var strength = clamp01(0.6 * (excess - 0.075) / 0.42 + 0.4 * (rise - 0.65) / 7);
      var count = selected === "original" ? 1 : strength > 0.63 ? 3 : strength > 0.26 ? 2 : 1;
      count = Math.min(count, MAX_ALIVE - record.notes.length);
      if (count > 0) {
        for (var i = 0; i < count; i += 1) {
          var e = record.emittedNotes;
          record.notes.push({
            birth: record.clock + 0.023 * i,
            angle: 6 * phase - Math.PI / 2 + 0.12 * (i - (count - 1) / 2),
            size: SIZES[(37 * e + 19) % SLOTS],
            kind: (e + Math.floor(e / 5)) % 4,
            strength: strength
          });
          record.emittedNotes += 1;
        }
        record.armed = false;
        record.lastBurst = record.clock;
        record.burstCount += 1;
        record.lastStrength = strength;
      }
    }
    return record;
  }

  // ------------------------------------------------------------------ drawing

  var GLOW_BLUR = 2.1;
  var BASE_BLUR = 1.2;
  var BASE_SHADOW = "rgba(141,115,209,.15)";
  var VIOLET = "rgba(174,133,245,.28)";
  var BLUE = "rgba(120,180,245,.28)";
  var WHITE = "rgba(233,237,255,.28)";
  var LIVE_VIOLET = "rgba(182,146,255,.30)";
  var LIVE_BLUE = "rgba(131,194,255,.30)";

  function rgb(r, g, b) { return "rgb(" + Math.round(r) + "," + Math.round(g) + "," + Math.round(b) + ")"; }

  function draw(ctx, phase, amount, original, master) {
    var a = clamp01(amount);
    var o = clamp01(original || 0);
    var m = clamp01(master || 0);
    var s = sample(phase, "source");
    var record = update(ctx, phase, a, o, m, s);
    if (a < 0.001) return;
    if (!GLYPHS) GLYPHS = buildGlyphs();
    if (!GLYPHS.length) return;
    madeThisFrame = 0;
    var light = clamp01(0.58 * s.bass + 0.3 * s.accent + 0.12 * s.level);
    var now = mod(phase, TAU) / TAU * LOOP;
    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.lineWidth = 1.05;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    var base = ctx.globalAlpha;
    // Score: only slots whose age can be under 0.72 s, across the wrap.
    var newest = Math.floor(now * SLOTS / LOOP);
    var span = Math.ceil(SCORE_SECONDS * SLOTS / LOOP) + 1;
    for (var back = 0; back <= span; back += 1) {
      var slot = mod(newest - back, SLOTS);
      var slotTime = slot * LOOP / SLOTS;
      var age = mod(now - slotTime, LOOP);
      if (!(age < SCORE_SECONDS)) continue;
      var fadeUnlit = LIT[slot] ? 1 : 1 - o;
      if (fadeUnlit <= 0) continue;
      var h = age / SCORE_SECONDS;
      var fadeIn = S(age / 0.06);
      var fadeOut = S((age - 0.06) / 0.66);
      var opacity = 0.6 * fadeIn * (1 - fadeOut) * fadeUnlit;
      var angle = 6 * (TAU * slotTime / LOOP) - Math.PI / 2;
      var radius = 266 + 28 * S(h);
      var scale = (0.5 + 0.8 * S(h / 0.8)) * SIZES[slot] * (1 + (0.16 + 0.04 * o) * light * fadeIn * (1 - 0.3 * fadeOut)) * (1 - 0.2 * o);
      var k = 0.32 * fadeIn * (1 - fadeOut);
      var T = 0.5 + 0.5 * Math.cos(angle);
      var color = rgb(174 - 54 * T + (233 - 174 + 54 * T) * k, 133 + 47 * T + (237 - 133 - 47 * T) * k, 245 + 10 * k);
      ctx.globalAlpha = base * a;
      drawGlyph(ctx, Math.cos(angle) * radius, Math.sin(angle) * radius, (slot + Math.floor(slot / 16)) % 4, scale, opacity, color,
        [[VIOLET, (1 - k) * (1 - T)], [BLUE, (1 - k) * T], [WHITE, k]]);
    }
    // Live notes.
    record.notes.forEach(function (note) {
      var age = record.clock - note.birth;
      if (!(age > 0 && age < LIVE_SECONDS)) return;
      var n = age / LIVE_SECONDS;
      var opacity = 0.72 * (m + 0.48 * o) * S(age / 0.07) * (1 - S(n)) * (0.76 + 0.24 * note.strength);
      var radius = 267 + 39 * S(n);
      var scale = (0.76 + 0.42 * S(n)) * note.size * (1 + 0.1 * note.strength);
      var T = 0.5 + 0.5 * Math.cos(note.angle);
      ctx.globalAlpha = base * a;
      drawGlyph(ctx, Math.cos(note.angle) * radius, Math.sin(note.angle) * radius, note.kind, scale, opacity,
        rgb(182 - 51 * T, 146 + 48 * T, 255), [[LIVE_VIOLET, 1 - T], [LIVE_BLUE, T]]);
    });
    ctx.restore();
  }

  function getStatus(ctx) {
    var record = ctx ? records.get(ctx) : lastRecord;
    return {
      liveBurstNotes: record ? record.notes.length : 0,
      burstCount: record ? record.burstCount : 0,
      emittedNotes: record ? record.emittedNotes : 0,
      lastBurstStrength: record ? record.lastStrength : 0,
      burstClock: record ? record.clock : 0,
      originalEvents: LIT_COUNT
    };
  }

  function reset(ctx) {
    if (ctx) {
      if (records.get(ctx) === lastRecord) lastRecord = null;
      records.delete(ctx);
      return;
    }
    records = new WeakMap();
    lastRecord = null;
  }

  window.QuorvaneNotes = Object.freeze({
    draw: draw,
    getStatus: getStatus,
    reset: reset,
    release: releaseSprites,
    slotSizes: function () { return SIZES.slice(); },
    litSlots: function () { return LIT.map(function (lit, i) { return lit ? i : -1; }).filter(function (i) { return i >= 0; }); }
  });
})();
