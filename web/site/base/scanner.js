/* QuorvaneCoreField: the scanner of the disc. A horizontal read line sweeps down the groove band
   (radii 111..219 of the 900-unit scene), leaving a glowing wake, a grid of data ticks, small VU
   meters and a comb of the waveform at the head. WebGL 1 paints the picture per pixel into a
   separate canvas that is copied into the disc; on any failure or a lost context the same design
   is drawn with the 2-D canvas. Scene units throughout: origin at the disc centre, y downwards. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;
  var INNER = 111;
  var OUTER = 219;
  var HALF = 224;
  var COLS = 104;
  var ROWS = 91;
  var CELL_W = 4.2;
  var CELL_H = 4.8;
  var METER_ROW = 9.6;
  var COMB_STEP = 5.6;
  var COMB_BARS = 80;
  var REASON_LIMIT = 240;

  var RAMP = [
    [0, 126, 48, 211], [0.168, 195, 149, 250], [0.344, 252, 246, 255], [0.456, 236, 237, 255],
    [0.592, 183, 214, 255], [0.8, 67, 140, 244], [1, 126, 48, 211]
  ];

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

  function fract(x) {
    return x - Math.floor(x);
  }

  function wrapPhase(phase) {
    if (!finite(phase)) return 0;
    var p = phase % TAU;
    return p < 0 ? p + TAU : p;
  }

  // ---- Pure geometry (shared by both paths) ----

  // Active sweep: three per 12-second cycle. Idle: one from 1.1 s to 10.9 s, visible inside ±219.
  function activeScan(phase) {
    var q = fract(3 * wrapPhase(phase) / TAU + 0.13);
    return { head: -255 + 560 * q, envelope: S(q / 0.075) * (1 - S((q - 0.88) / 0.12)), wake: 145, q: q };
  }

  function idleScan(phase) {
    var seconds = wrapPhase(phase) / TAU * 12;
    var q = clamp01((seconds - 1.1) / 9.8);
    var head = -265 + 590 * q;
    var visible = head >= -OUTER && head <= OUTER;
    var s = visible ? Math.sin(Math.PI * (head + OUTER) / (2 * OUTER)) : 0;
    return { head: head, envelope: visible ? s * s : 0, wake: 330, q: q, visible: visible };
  }

  function tickSignal(c, r) {
    return 0.5 + 0.22 * Math.sin(0.29 * c + 0.31 * r) + 0.15 * Math.sin(0.73 * c - 0.19 * r) + 0.11 * Math.cos(0.17 * c + 0.53 * r);
  }

  function wakeWeight(behind, wake) {
    return S((behind + 5) / 15) * Math.exp(-Math.max(0, behind) / wake);
  }

  function readZone(behind) {
    return S((behind + 2) / 17) * (1 - S((behind - 42) / 70));
  }

  function voiceOf(bands, group) {
    var voice = group % 3;
    return voice === 0 ? bands.bass : voice === 1 ? bands.mid : bands.air;
  }

  function meterDrive(c, behind, bands) {
    var group = Math.floor(c / 6);
    var sway = Math.sin(1.83 * group + 0.9);
    var shape = S((0.5 + 0.5 * Math.cos(0.82 * ((c % 6) - 2.5)) - 0.12) / 0.73);
    return clamp01((0.22 * clamp01(bands.level) + 0.78 * clamp01(voiceOf(bands, group))) * (0.55 + 0.45 * sway * sway) * shape) * readZone(behind);
  }

  function meterHeight(drive, level, phase, c, r) {
    return 1.4 + 4.45 * Math.sqrt(drive) + 0.18 * Math.sin(54 * phase + 1.37 * c + 0.61 * r) * 4 * level * (1 - level) * drive;
  }

  function combSynthetic(t, phase, idle) {
    var e = 0.5 + 0.24 * Math.sin(0.39 * t + 4 * phase) + 0.16 * Math.sin(0.81 * t - 7 * phase) + 0.09 * Math.cos(0.21 * t + 3 * phase);
    return (3.5 + 17.5 * e * e) * (idle ? 0.65 : 1);
  }

  // Bar t of the comb reads the excerpt (as the 8-bit values uploaded to the texture) with linear interpolation.
  function combValue(bytes, t) {
    var position = 63 * clamp01((t + 0.5) / COMB_BARS);
    var i = Math.min(62, Math.floor(position));
    var f = position - i;
    return (bytes[i] + (bytes[i + 1] - bytes[i]) * f) / 255;
  }

  function rampColour(u) {
    var x = clamp01(u);
    for (var i = 1; i < RAMP.length; i++) {
      if (x <= RAMP[i][0]) {
        var a = RAMP[i - 1];
        var b = RAMP[i];
        var s = S((x - a[0]) / (b[0] - a[0]));
        return [a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s, a[3] + (b[3] - a[3]) * s];
      }
    }
    return [RAMP[0][1], RAMP[0][2], RAMP[0][3]];
  }

  function rampAt(x, phase) {
    return rampColour(fract(0.8 * (x + OUTER) / (2 * OUTER) + wrapPhase(phase) / TAU));
  }

  function quantise(excerpt, bytes) {
    var changed = false;
    for (var i = 0; i < 64; i++) {
      var b = Math.round(255 * clamp01(excerpt ? excerpt[i] : 0));
      if (bytes[i] !== b) { bytes[i] = b; changed = true; }
    }
    return changed;
  }

  // ---- Scanner input ----

  var status = { backend: "uninitialized", resolution: 0, reason: null, waveformSource: "demo", waveformPeak: 0 };
  var zeros = new Float32Array(64);

  function processingState() {
    var clock = window.QuorvaneProcessing;
    try {
      return clock && typeof clock.getState === "function" ? clock.getState() : null;
    } catch (error) {
      return null;
    }
  }

  function scanSample(phase) {
    var score = window.QuorvaneScore;
    if (score && typeof score.sample === "function") return score.sample(phase, "scan");
    var pulse = window.QuorvanePulse;
    var s = pulse && typeof pulse.sample === "function" ? pulse.sample(phase) : { level: 0, bass: 0, mid: 0, air: 0 };
    return { level: s.level, bass: s.bass, mid: s.mid, air: s.air, realAudio: false, processing: false, sourceTime: null };
  }

  function excerptFor(sample) {
    if (!sample.realAudio) return null;
    var audio = window.QuorvaneAudio;
    var clock = sample.processing ? processingState() : null;
    var points = null;
    try {
      if (clock && clock.active && audio && typeof audio.sampleWaveformAt === "function") {
        points = audio.sampleWaveformAt(finite(sample.sourceTime) ? sample.sourceTime : clock.sourceTime, "original");
      } else if (audio && typeof audio.sampleWaveform === "function") {
        points = audio.sampleWaveform(0);
      }
    } catch (error) {
      points = null;
    }
    if (!points || points.length < 64) points = zeros;
    var motion = window.QuorvaneProcessingMotion;
    if (clock && clock.active && motion && typeof motion.waveform === "function") points = motion.waveform("scan", points, clock);
    return points;
  }

  // ---- WebGL path ----

  var VERTEX = [
    "attribute vec2 a_position;",
    "varying vec2 v_scene;",
    "void main() {",
    "  v_scene = vec2(a_position.x, -a_position.y) * 224.0;",
    "  gl_Position = vec4(a_position, 0.0, 1.0);",
    "}"
  ].join("\n");

  var FRAGMENT = [
    "precision highp float;",
    "varying vec2 v_scene;",
    "uniform float u_phase;",
    "uniform float u_idle;",
    "uniform float u_unit;",
    "uniform vec4 u_bands;",
    "uniform float u_real;",
    "uniform sampler2D u_wave;",
    "const float TAU = 6.28318530718;",
    "float S(float x) { x = clamp(x, 0.0, 1.0); return x * x * (3.0 - 2.0 * x); }",
    "float line(float d, float w) { return 1.0 - smoothstep(w, w + u_unit, abs(d)); }",
    "vec3 ramp(float u) {",
    "  vec3 c = vec3(126.0, 48.0, 211.0);",
    "  c = mix(c, vec3(195.0, 149.0, 250.0), smoothstep(0.0, 0.168, u));",
    "  c = mix(c, vec3(252.0, 246.0, 255.0), smoothstep(0.168, 0.344, u));",
    "  c = mix(c, vec3(236.0, 237.0, 255.0), smoothstep(0.344, 0.456, u));",
    "  c = mix(c, vec3(183.0, 214.0, 255.0), smoothstep(0.456, 0.592, u));",
    "  c = mix(c, vec3(67.0, 140.0, 244.0), smoothstep(0.592, 0.8, u));",
    "  c = mix(c, vec3(126.0, 48.0, 211.0), smoothstep(0.8, 1.0, u));",
    "  return c / 255.0;",
    "}",
    "float tick(float c, float r) {",
    "  return 0.5 + 0.22 * sin(0.29 * c + 0.31 * r) + 0.15 * sin(0.73 * c - 0.19 * r) + 0.11 * cos(0.17 * c + 0.53 * r);",
    "}",
    "float voice(float group) {",
    "  float v = mod(group, 3.0);",
    "  return v < 0.5 ? u_bands.y : (v < 1.5 ? u_bands.z : u_bands.w);",
    "}",
    "void main() {",
    "  vec2 p = v_scene;",
    "  float radius = length(p);",
    "  if (radius < 112.0 || radius > 219.0) { gl_FragColor = vec4(0.0); return; }",
    "  float idle = u_idle;",
    "  float head; float env; float wakeLen;",
    "  if (idle > 0.5) {",
    "    float q = clamp((u_phase / TAU * 12.0 - 1.1) / 9.8, 0.0, 1.0);",
    "    head = -265.0 + 590.0 * q;",
    "    float s = sin(3.14159265 * (head + 219.0) / 438.0);",
    "    env = abs(head) <= 219.0 ? s * s : 0.0;",
    "    wakeLen = 330.0;",
    "  } else {",
    "    float q = fract(3.0 * u_phase / TAU + 0.13);",
    "    head = -255.0 + 560.0 * q;",
    "    env = S(q / 0.075) * (1.0 - S((q - 0.88) / 0.12));",
    "    wakeLen = 145.0;",
    "  }",
    "  float behind = head - p.y;",
    "  float edge = smoothstep(112.0, 116.0, radius) * (1.0 - smoothstep(215.0, 219.0, radius));",
    "  float k = idle > 0.5 ? 0.42 : 1.0;",
    "  if (behind < -20.0) {",
    "    float filmOnly = edge * (0.014 + 0.035 * line(mod(radius - 118.0, 4.2) - 2.1, 0.20)) * (1.0 - idle) * k;",
    "    vec3 filmColour = ramp(fract(0.8 * (p.x + 219.0) / 438.0 + u_phase / TAU)) * filmOnly;",
    "    gl_FragColor = vec4(min(filmColour, vec3(filmOnly)), filmOnly);",
    "    return;",
    "  }",
    "  float front = line(behind, 0.42) * env;",
    "  float bloom = exp(-pow(behind / 7.0, 2.0)) * env;",
    "  float leading = exp(-pow(behind / 2.1, 2.0)) * env;",
    "  float wake = smoothstep(-5.0, 10.0, behind) * exp(-max(behind, 0.0) / wakeLen) * env;",
    "  float c = floor((p.x + 219.0) / 4.2);",
    "  float r = floor((p.y + 219.0) / 4.8);",
    "  float lx = p.x - (-219.0 + 4.2 * (c + 0.5));",
    "  float ly = p.y - (-219.0 + 4.8 * (r + 0.5));",
    "  float signal = tick(c, r);",
    "  float datum = line(lx, 0.26) * line(ly, 0.30 + 1.05 * signal);",
    "  float glow = exp(-lx * lx / 0.9) * exp(-ly * ly / (1.5 + 1.2 * signal));",
    "  float grooves = line(mod(radius - 118.0, 4.2) - 2.1, 0.20);",
    "  float film = (0.014 + 0.035 * grooves) * (1.0 - idle);",
    "  float after = wake * (0.045 + 0.36 * datum + 0.09 * glow + 0.06 * grooves) * (idle > 0.5 ? 0.58 : 1.0);",
    "  if (idle < 0.5 && max(max(u_bands.x, u_bands.y), max(u_bands.z, u_bands.w)) > 0.0 && mod(c, 2.0) < 0.5) {",
    "    float mr = floor((p.y + 219.0) / 9.6);",
    "    float foot = -219.0 + 9.6 * (mr + 1.0);",
    "    float footBehind = head - foot;",
    "    if (footBehind >= -2.0 && footBehind <= 112.0) {",
    "      float group = floor(c / 6.0);",
    "      float sw = sin(1.83 * group + 0.9);",
    "      float shape = S((0.5 + 0.5 * cos(0.82 * (mod(c, 6.0) - 2.5)) - 0.12) / 0.73);",
    "      float zone = S((footBehind + 2.0) / 17.0) * (1.0 - S((footBehind - 42.0) / 70.0));",
    "      float drive = clamp((0.22 * u_bands.x + 0.78 * voice(group)) * (0.55 + 0.45 * sw * sw) * shape, 0.0, 1.0) * zone;",
    "      float level = u_bands.x;",
    "      float mh = 1.4 + 4.45 * sqrt(drive) + 0.18 * sin(54.0 * u_phase + 1.37 * c + 0.61 * (2.0 * mr)) * 4.0 * level * (1.0 - level) * drive;",
    "      float h = foot - p.y;",
    "      float body = smoothstep(-0.35, 0.25, h) * (1.0 - smoothstep(mh - 0.25, mh + 0.35, h));",
    "      float core = line(lx, 0.26) * body;",
    "      float halo = exp(-lx * lx / 0.9) * body;",
    "      float cap = line(lx, 0.38) * line(h - mh, 0.16);",
    "      after += wake * (0.44 * core + 0.075 * halo + 0.08 * cap) * drive;",
    "    }",
    "  }",
    "  float t = floor((p.x + 224.0) / 5.6);",
    "  float offset = p.x - (-224.0 + 5.6 * (t + 0.5));",
    "  float height = 0.0;",
    "  if (u_real > 0.5 && idle < 0.5) {",
    "    if (behind > -1.0 && behind < 23.0) {",
    "      float v = texture2D(u_wave, vec2((63.0 * clamp((t + 0.5) / 80.0, 0.0, 1.0) + 0.5) / 64.0, 0.5)).r;",
    "      height = v < 0.00001 ? -10.0 : 21.0 * sqrt(v);",
    "    } else { height = -10.0; }",
    "  } else {",
    "    float e = 0.5 + 0.24 * sin(0.39 * t + 4.0 * u_phase) + 0.16 * sin(0.81 * t - 7.0 * u_phase) + 0.09 * cos(0.21 * t + 3.0 * u_phase);",
    "    height = (3.5 + 17.5 * e * e) * (idle > 0.5 ? 0.65 : 1.0);",
    "  }",
    "  float comb = height < -1.0 ? 0.0 : line(offset, 0.36) * smoothstep(-1.0, 1.5, behind) * (1.0 - smoothstep(height - 1.0, height + 2.0, behind));",
    "  float base = edge * (film + after);",
    "  float scan = edge * (0.55 * front + 0.065 * bloom + 0.12 * leading + 0.31 * env * comb);",
    "  vec3 colour = ramp(fract(0.8 * (p.x + 219.0) / 438.0 + u_phase / TAU));",
    "  vec3 beam = mix(colour, vec3(1.0), 0.1);",
    "  float alpha = min(0.92, (base + scan) * k);",
    "  vec3 rgb = min((colour * base + beam * scan) * k, vec3(alpha));",
    "  gl_FragColor = vec4(rgb, alpha);",
    "}"
  ].join("\n");

  var gl = null;
  var failed = false;
  var drawn = false;

  function cutReason(error) {
    var text = error && error.message ? String(error.message) : String(error || "WebGL failed.");
    return text.length > REASON_LIMIT ? text.slice(0, REASON_LIMIT) : text;
  }

  function fail(reason) {
    failed = true;
    status.backend = "fallback";
    status.reason = cutReason(reason);
  }

  function makeGlCanvas() {
    if (typeof window.OffscreenCanvas === "function") return new window.OffscreenCanvas(512, 512);
    var canvas = window.document.createElement("canvas");
    canvas.width = 512;
    canvas.height = 512;
    return canvas;
  }

  function compile(context, type, source) {
    var shader = context.createShader(type);
    if (!shader) throw new Error("Shader allocation failed.");
    context.shaderSource(shader, source);
    context.compileShader(shader);
    if (!context.getShaderParameter(shader, context.COMPILE_STATUS)) {
      var log = context.getShaderInfoLog(shader);
      context.deleteShader(shader);
      throw new Error(log ? String(log) : "Shader compilation failed.");
    }
    return shader;
  }

  function createSet() {
    var canvas = makeGlCanvas();
    var toolkit = window.QuorvaneCanvas;
    var context = toolkit ? toolkit.webglContext(canvas, { alpha: true, antialias: false, depth: false, stencil: false,
      premultipliedAlpha: true, powerPreference: "high-performance" }) : null;
    if (!context) throw new Error("WebGL 1 is unavailable.");
    var precision = context.getShaderPrecisionFormat(context.FRAGMENT_SHADER, context.HIGH_FLOAT);
    if (!precision || !(precision.precision > 0)) throw new Error("High-precision fragment shaders are unavailable.");
    var vertex = compile(context, context.VERTEX_SHADER, VERTEX);
    var fragment = compile(context, context.FRAGMENT_SHADER, FRAGMENT);
    var program = context.createProgram();
    if (!program) throw new Error("Program allocation failed.");
    context.attachShader(program, vertex);
    context.attachShader(program, fragment);
    context.linkProgram(program);
    if (!context.getProgramParameter(program, context.LINK_STATUS)) {
      var log = context.getProgramInfoLog(program);
      throw new Error(log ? String(log) : "Shader linking failed.");
    }
    var buffer = context.createBuffer();
    if (!buffer) throw new Error("Vertex buffer allocation failed.");
    context.bindBuffer(context.ARRAY_BUFFER, buffer);
    context.bufferData(context.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), context.STATIC_DRAW);
    var texture = context.createTexture();
    if (!texture) throw new Error("Waveform texture allocation failed.");
    context.bindTexture(context.TEXTURE_2D, texture);
    context.pixelStorei(context.UNPACK_ALIGNMENT, 1);
    context.texParameteri(context.TEXTURE_2D, context.TEXTURE_MIN_FILTER, context.LINEAR);
    context.texParameteri(context.TEXTURE_2D, context.TEXTURE_MAG_FILTER, context.LINEAR);
    context.texParameteri(context.TEXTURE_2D, context.TEXTURE_WRAP_S, context.CLAMP_TO_EDGE);
    context.texParameteri(context.TEXTURE_2D, context.TEXTURE_WRAP_T, context.CLAMP_TO_EDGE);
    var bytes = new Uint8Array(64);
    context.texImage2D(context.TEXTURE_2D, 0, context.LUMINANCE, 64, 1, 0, context.LUMINANCE, context.UNSIGNED_BYTE, bytes);
    context.useProgram(program);
    var position = context.getAttribLocation(program, "a_position");
    context.enableVertexAttribArray(position);
    context.vertexAttribPointer(position, 2, context.FLOAT, false, 0, 0);
    var set = {
      canvas: canvas,
      context: context,
      program: program,
      buffer: buffer,
      texture: texture,
      bytes: bytes,
      uniforms: {
        phase: context.getUniformLocation(program, "u_phase"),
        idle: context.getUniformLocation(program, "u_idle"),
        unit: context.getUniformLocation(program, "u_unit"),
        bands: context.getUniformLocation(program, "u_bands"),
        real: context.getUniformLocation(program, "u_real"),
        wave: context.getUniformLocation(program, "u_wave")
      },
      resolution: 0,
      lost: false,
      validated: false
    };
    context.uniform1i(set.uniforms.wave, 0);
    canvas.addEventListener("webglcontextlost", function (event) {
      event.preventDefault();
      set.lost = true;
      if (gl === set) fail("WebGL context lost.");
    });
    canvas.addEventListener("webglcontextrestored", function () {
      if (gl === set) {
        gl = null;
        failed = false;
      }
    });
    return set;
  }

  function largestScale(ctx) {
    if (!ctx || typeof ctx.getTransform !== "function") return 1;
    var m = ctx.getTransform();
    return Math.max(Math.hypot(m.a, m.b), Math.hypot(m.c, m.d));
  }

  function resolutionFor(ctx) {
    var canvas = ctx && ctx.canvas;
    var side = canvas ? Math.min(canvas.width, canvas.height) : 900;
    var s = Math.max(1.08 * side / 900, largestScale(ctx));
    return Math.min(1536, Math.max(512, 64 * Math.ceil(448 * s * 1.1 / 64)));
  }

  // Renders the picture into the WebGL canvas; false when the 2-D path must draw instead.
  function renderGl(ctx, phase, idle, bands, excerpt) {
    if (failed) return false;
    try {
      if (!gl) gl = createSet();
      if (gl.lost || gl.context.isContextLost()) throw new Error("WebGL context lost.");
      var c = gl.context;
      var resolution = resolutionFor(ctx);
      if (gl.resolution !== resolution) {
        gl.canvas.width = resolution;
        gl.canvas.height = resolution;
        gl.resolution = resolution;
      }
      c.viewport(0, 0, resolution, resolution);
      c.useProgram(gl.program);
      c.uniform1f(gl.uniforms.phase, wrapPhase(phase));
      c.uniform1f(gl.uniforms.idle, idle ? 1 : 0);
      c.uniform1f(gl.uniforms.unit, 448 / resolution);
      c.uniform4f(gl.uniforms.bands, clamp01(bands.level), clamp01(bands.bass), clamp01(bands.mid), clamp01(bands.air));
      c.uniform1f(gl.uniforms.real, excerpt ? 1 : 0);
      c.activeTexture(c.TEXTURE0);
      c.bindTexture(c.TEXTURE_2D, gl.texture);
      if (excerpt && quantise(excerpt, gl.bytes)) {
        c.texSubImage2D(c.TEXTURE_2D, 0, 0, 0, 64, 1, c.LUMINANCE, c.UNSIGNED_BYTE, gl.bytes);
      }
      c.clearColor(0, 0, 0, 0);
      c.clear(c.COLOR_BUFFER_BIT);
      c.drawArrays(c.TRIANGLES, 0, 3);
      if (!gl.validated) {
        var code = c.getError();
        if (code !== c.NO_ERROR) throw new Error("WebGL draw failed (" + code + ").");
        gl.validated = true;
      }
      status.backend = "webgl1";
      status.resolution = resolution;
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  }

  function ring(ctx) {
    ctx.beginPath();
    ctx.arc(0, 0, OUTER, 0, TAU);
    ctx.arc(0, 0, INNER, 0, TAU, true);
    ctx.clip("evenodd");
  }

  function copyGl(ctx, amount) {
    ctx.save();
    ring(ctx);
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = clamp01(amount);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(gl.canvas, -HALF, -HALF, 2 * HALF, 2 * HALF);
    ctx.restore();
  }

  // ---- 2-D path ----
  // The picture is composed as white light in one offscreen canvas covering ±224 units (static art
  // baked once per size: the film, the tick grid and the ring mask), masked to the ring, coloured
  // by the drifting ramp in one fill and added to the disc.

  var mono = null;

  function bakeCanvas(size) {
    var canvas = window.document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    return canvas;
  }

  // A context drawing in scene units into a canvas of `size` pixels covering ±224 units.
  function unitContext(canvas, size) {
    var c = canvas.getContext("2d");
    var k = size / (2 * HALF);
    c.setTransform(k, 0, 0, k, size / 2, size / 2);
    return c;
  }

  function bakeMono(size) {
    var set = { size: size, k: size / (2 * HALF), canvas: bakeCanvas(size), film: bakeCanvas(size), ticks: bakeCanvas(size), ring: bakeCanvas(size) };
    var ring = unitContext(set.ring, size);
    ring.fillStyle = "#fff";
    ring.beginPath();
    ring.arc(0, 0, OUTER, 0, TAU);
    ring.arc(0, 0, INNER, 0, TAU, true);
    ring.fill("evenodd");

    var film = unitContext(set.film, size);
    film.fillStyle = "rgba(255,255,255,0.014)";
    film.fillRect(-OUTER, -OUTER, 2 * OUTER, 2 * OUTER);
    film.strokeStyle = "rgba(255,255,255,0.035)";
    film.lineWidth = 0.5;
    film.globalCompositeOperation = "lighter";
    for (var radius = 122; radius <= 218; radius += 4.2) {
      film.beginPath();
      film.arc(0, 0, radius, 0, TAU);
      film.stroke();
    }

    // Every tick at full row weight: the wide stroke at 0.09 and the fine one at 0.36.
    var ticks = unitContext(set.ticks, size);
    ticks.strokeStyle = "#fff";
    ticks.globalCompositeOperation = "lighter";
    ticks.lineCap = "round";
    for (var r = 0; r < ROWS; r++) {
      var y = -OUTER + CELL_H * (r + 0.5);
      ticks.beginPath();
      for (var c = 0; c < COLS; c++) {
        var x = -OUTER + CELL_W * (c + 0.5);
        var half = 0.3 + 1.05 * tickSignal(c, r);
        ticks.moveTo(x, y - half);
        ticks.lineTo(x, y + half);
      }
      ticks.lineWidth = 1.8;
      ticks.globalAlpha = 0.09;
      ticks.stroke();
      ticks.lineWidth = 0.6;
      ticks.globalAlpha = 0.36;
      ticks.stroke();
    }
    return set;
  }

  // One device pixel per pixel of the 448-unit square; kept while the wanted size stays within a
  // quarter of it, so a breathing disc scale never re-bakes the art.
  function monoFor(ctx) {
    var size = Math.max(64, Math.min(2048, Math.ceil(2 * HALF * largestScale(ctx))));
    if (!mono || size > 1.25 * mono.size || size < 0.8 * mono.size) mono = bakeMono(size);
    return mono;
  }

  function rampGradient(ctx, phase) {
    var gradient = ctx.createLinearGradient(-OUTER, 0, OUTER, 0);
    for (var i = 0; i <= 16; i++) {
      var colour = rampAt(-OUTER + 2 * OUTER * i / 16, phase);
      gradient.addColorStop(i / 16, "rgb(" + Math.round(colour[0]) + "," + Math.round(colour[1]) + "," + Math.round(colour[2]) + ")");
    }
    return gradient;
  }

  function draw2d(ctx, phase, amount, idle, scan, bands, excerpt) {
    var set = monoFor(ctx);
    var m = set.canvas.getContext("2d");
    var k = set.k;
    var light = idle ? 0.42 : 1;
    var wakeK = idle ? 0.58 : 1;
    var env = scan.envelope;
    m.setTransform(1, 0, 0, 1, 0, 0);
    m.globalAlpha = 1;
    m.globalCompositeOperation = "source-over";
    m.clearRect(0, 0, set.size, set.size);
    m.globalCompositeOperation = "lighter";
    if (!idle) m.drawImage(set.film, 0, 0);

    // Wake rows and data tick rows, both weighted by their distance behind the head.
    m.setTransform(k, 0, 0, k, set.size / 2, set.size / 2);
    m.fillStyle = "#fff";
    for (var y = Math.max(-OUTER, scan.head - 4 * scan.wake); y < Math.min(OUTER, scan.head + 5); y += 3) {
      var w = env * 0.045 * wakeWeight(scan.head - (y + 1.5), scan.wake) * wakeK * light;
      if (w < 0.0005) continue;
      m.globalAlpha = Math.min(1, w);
      m.fillRect(-OUTER, y, 2 * OUTER, 3);
    }
    m.setTransform(1, 0, 0, 1, 0, 0);
    var band = Math.max(1, Math.round(CELL_H * k));
    for (var r = 0; r < ROWS; r++) {
      var rowY = -OUTER + CELL_H * (r + 0.5);
      var weight = env * wakeWeight(scan.head - rowY, scan.wake) * wakeK * light;
      if (weight < 0.002) continue;
      var top = Math.max(0, Math.round((rowY - CELL_H / 2) * k + set.size / 2));
      var height = Math.min(band, set.size - top);
      if (height <= 0) continue;
      m.globalAlpha = Math.min(1, weight);
      m.drawImage(set.ticks, 0, top, set.size, height, 0, top, set.size, height);
    }
    m.setTransform(k, 0, 0, k, set.size / 2, set.size / 2);
    m.strokeStyle = "#fff";
    m.lineCap = "round";

    // VU meters, batched into four brightness buckets.
    var largest = Math.max(clamp01(bands.bass), clamp01(bands.mid), clamp01(bands.air));
    if (!idle && Math.max(clamp01(bands.level), largest) > 0) {
      var buckets = [new window.Path2D(), new window.Path2D(), new window.Path2D(), new window.Path2D()];
      var level = clamp01(bands.level);
      for (var row = 0; row < 46; row++) {
        var foot = -OUTER + METER_ROW * (row + 1);
        var behind = scan.head - foot;
        if (behind < -2 || behind > 112) continue;
        for (var c = 0; c < COLS; c += 2) {
          var x = -OUTER + CELL_W * (c + 0.5);
          var drive = meterDrive(c, behind, bands);
          if (drive <= 0) continue;
          var rise = meterHeight(drive, level, wrapPhase(phase), c, 2 * row);
          var bucket = Math.min(3, Math.floor(drive * wakeWeight(behind, scan.wake) * 4));
          buckets[bucket].moveTo(x, foot);
          buckets[bucket].lineTo(x, foot - rise);
        }
      }
      for (var b = 0; b < 4; b++) {
        var strength = env * largest * (b + 0.5) / 4;
        m.lineWidth = 1.8;
        m.globalAlpha = Math.min(1, 0.075 * strength);
        m.stroke(buckets[b]);
        m.lineWidth = 0.6;
        m.globalAlpha = Math.min(1, 0.44 * strength);
        m.stroke(buckets[b]);
      }
    }

    // Comb and head line across the chord at the head.
    var chord = OUTER * OUTER - scan.head * scan.head;
    if (chord > 0) {
      var halfChord = Math.sqrt(chord);
      if (excerpt) quantise(excerpt, combBytes);
      m.beginPath();
      for (var t = 0; t < COMB_BARS; t++) {
        var bx = -HALF + COMB_STEP * (t + 0.5);
        if (Math.abs(bx) > halfChord) continue;
        var lift;
        if (excerpt) {
          var value = combValue(combBytes, t);
          if (value < 0.00001) continue;
          lift = 21 * Math.sqrt(value);
        } else {
          lift = combSynthetic(t, wrapPhase(phase), idle);
        }
        m.moveTo(bx, scan.head);
        m.lineTo(bx, scan.head - lift);
      }
      m.lineWidth = 0.72;
      m.globalAlpha = Math.min(1, 0.33 * env * light);
      m.stroke();
      var stack = [[14, 0.02], [4.2, 0.11], [0.85, 0.62]];
      for (var s = 0; s < stack.length; s++) {
        m.lineWidth = stack[s][0];
        m.globalAlpha = Math.min(1, stack[s][1] * env * light);
        m.beginPath();
        m.moveTo(-halfChord, scan.head);
        m.lineTo(halfChord, scan.head);
        m.stroke();
      }
    }

    // Ring mask, then the ramp's colour over the light.
    m.setTransform(1, 0, 0, 1, 0, 0);
    m.globalAlpha = 1;
    m.globalCompositeOperation = "destination-in";
    m.drawImage(set.ring, 0, 0);
    m.setTransform(k, 0, 0, k, set.size / 2, set.size / 2);
    m.globalCompositeOperation = "source-in";
    m.fillStyle = rampGradient(m, phase);
    m.fillRect(-HALF, -HALF, 2 * HALF, 2 * HALF);

    ctx.save();
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = amount;
    ctx.drawImage(set.canvas, -HALF, -HALF, 2 * HALF, 2 * HALF);
    ctx.restore();
  }

  var combBytes = new Uint8Array(64);

  function render(ctx, phase, amount, idle) {
    var a = clamp01(amount);
    if (a < 0.001) return;
    var scan = idle ? idleScan(phase) : activeScan(phase);
    var sample = idle ? { level: 0, bass: 0, mid: 0, air: 0 } : scanSample(phase);
    var excerpt = idle ? null : excerptFor(sample);
    var peak = 0;
    if (excerpt) for (var i = 0; i < 64; i++) peak = Math.max(peak, clamp01(excerpt[i]));
    status.waveformSource = excerpt ? "audio" : "demo";
    status.waveformPeak = peak;
    if (idle && !scan.visible) return;
    if (renderGl(ctx, phase, idle, sample, excerpt)) copyGl(ctx, a);
    else draw2d(ctx, phase, a, idle, scan, sample, excerpt);
  }

  window.QuorvaneCoreField = Object.freeze({
    draw: function (ctx, phase, amount) { render(ctx, phase, amount, false); },
    drawIdle: function (ctx, phase, amount) { render(ctx, phase, amount, true); },
    prepare: function (ctx) {
      renderGl(ctx, 0, false, { level: 0, bass: 0, mid: 0, air: 0 }, null);
    },
    getStatus: function () {
      return { backend: status.backend, resolution: status.resolution, reason: status.reason,
        waveformSource: status.waveformSource, waveformPeak: status.waveformPeak };
    },
    // The pure geometry of the sweep, for callers and tests that place things relative to it.
    geometry: Object.freeze({
      active: activeScan,
      idle: idleScan,
      tickSignal: tickSignal,
      meterDrive: meterDrive,
      meterHeight: meterHeight,
      combValue: combValue,
      combSynthetic: combSynthetic,
      ramp: rampColour,
      resolution: resolutionFor
    })
  });
})();
