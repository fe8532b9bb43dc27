/* The helpers of the disc's one-shot reveals and its logo:
   QuorvaneTransitionVariants.portal  the playback reveal's portal overlay (baked body and corona)
   QuorvanePlasmaReveal               WebGL mask of the plasma surface by the reveal's front radius
   QuorvaneShadowMixer                WebGL blend of two logo shadow atlases, tinted
   The WebGL helpers answer nothing (create) or false (render) on any failure, and stay off for good
   after a context loss or restoration; the disc engine then draws the same design in 2-D. */
(function () {
  "use strict";

  var TAU = Math.PI * 2;

  function clamp01(x) { return x < 0 ? 0 : x > 1 ? 1 : (x === x ? x : 0); }
  function Q(x) { x = clamp01(x); return x * x * x * (10 - 15 * x + 6 * x * x); }

  function makeCanvas(width, height) {
    if (typeof document === "undefined" || !document.createElement) return null;
    var canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // A surface that is not made, or is destroyed, leaves no canvas store behind.
  function letGoOf(canvas) {
    canvas.width = 0;
    canvas.height = 0;
    return null;
  }

  function imageOf(canvas) { return window.QuorvaneCanvas ? window.QuorvaneCanvas.imageSource(canvas) : canvas; }
  function release(old) { if (window.QuorvaneCanvas && window.QuorvaneCanvas.releaseArt) window.QuorvaneCanvas.releaseArt(old); }

  function stackStroke(ctx, pairs) {
    pairs.forEach(function (pair) {
      ctx.lineWidth = pair[0];
      ctx.globalAlpha = pair[1];
      ctx.stroke();
    });
    ctx.globalAlpha = 1;
  }

  // ------------------------------------------------------------------ portal overlay

  var WHEEL = [[0, "#62caff"], [0.18, "#687bff"], [0.4, "#b16aff"], [0.55, "#bd78ff"], [0.76, "#6a68ee"], [1, "#62caff"]];
  var portalImages = null;

  function wheel(ctx) {
    var g = typeof ctx.createConicGradient === "function" ? ctx.createConicGradient(0, 0, 0) : ctx.createLinearGradient(262, 0, -262, 0);
    WHEEL.forEach(function (s) { g.addColorStop(s[0], s[1]); });
    return g;
  }

  function annulus(ctx, inner, outer) {
    ctx.beginPath();
    ctx.arc(0, 0, outer, 0, TAU);
    ctx.arc(0, 0, inner, 0, TAU, true);
  }

  // The portal's two images, baked in parts of work (a fill of the whole image or a stack of
  // strokes each) that a caller may spread over several tasks: the body (its dark veil, the wheel's
  // band, the band's shade, the rim line), then the corona (the wheel, then its light profile).
  function portalParts() {
    var work = { body: null, corona: null, failed: false };
    var b = null;
    var c = null;
    var parts = [
      function () {
        work.body = makeCanvas(1408, 1408);
        b = work.body && work.body.getContext("2d");
        if (!b) return false;
        b.setTransform(2, 0, 0, 2, 704, 704);
        var dark = b.createRadialGradient(0, 7, 219, 0, 7, 261);
        [[0, "rgba(2,3,12,.20)"], [0.22, "rgba(2,3,12,.90)"], [0.6, "rgba(3,4,17,.96)"], [0.87, "rgba(8,7,25,.62)"], [1, "rgba(8,7,25,0)"]]
          .forEach(function (s) { dark.addColorStop(s[0], s[1]); });
        b.fillStyle = dark;
        b.fillRect(-352, -352, 704, 704);
        return true;
      },
      function () {
        b.save();
        annulus(b, 234, 262);
        b.clip("evenodd");
        b.globalAlpha = 0.43;
        b.fillStyle = wheel(b);
        b.fillRect(-352, -352, 704, 704);
        b.globalAlpha = 1;
        return true;
      },
      function () {
        var veil = b.createRadialGradient(0, 0, 234, 0, 0, 263);
        [[0, "rgba(2,3,12,.55)"], [0.5, "rgba(2,3,12,.2)"], [1, "rgba(2,3,12,.6)"]].forEach(function (s) { veil.addColorStop(s[0], s[1]); });
        b.fillStyle = veil;
        b.fillRect(-352, -352, 704, 704);
        b.restore();
        return true;
      },
      function () {
        var line = b.createLinearGradient(-255.5, 0, 255.5, 0);
        [[0, "#ab64ed"], [0.45, "#7560ce"], [1, "#5eafed"]].forEach(function (s) { line.addColorStop(s[0], s[1]); });
        b.strokeStyle = line;
        b.beginPath();
        b.arc(0, 0, 255.5, 0, TAU);
        stackStroke(b, [[13, 0.07], [6, 0.14], [1.2, 0.28]]);
        if (window.QuorvaneCanvas) window.QuorvaneCanvas.cacheImage(work.body);
        return true;
      },
      function () {
        work.corona = makeCanvas(1408, 1408);
        c = work.corona && work.corona.getContext("2d");
        if (!c) return false;
        c.setTransform(2, 0, 0, 2, 704, 704);
        c.fillStyle = wheel(c);
        c.fillRect(-352, -352, 704, 704);
        return true;
      },
      function () {
        c.globalCompositeOperation = "destination-in";
        var profile = c.createRadialGradient(0, 0, 219, 0, 0, 335);
        [[0, 0], [0.16, 0.035], [0.3, 0.48], [0.4, 0.32], [0.57, 0.115], [0.78, 0.022], [0.94, 0], [1, 0]]
          .forEach(function (s) { profile.addColorStop(s[0], "rgba(255,255,255," + s[1] + ")"); });
        c.fillStyle = profile;
        c.fillRect(-352, -352, 704, 704);
        if (window.QuorvaneCanvas) window.QuorvaneCanvas.cacheImage(work.corona);
        return true;
      }
    ];
    return { work: work, parts: parts, next: 0 };
  }

  var portalBake = null; // the parts under way

  // Runs the next part; false once none is left (or the bake failed, which prepare then sees).
  function portalNextPart() {
    var bake = portalBake;
    if (!bake || bake.work.failed || bake.next >= bake.parts.length) return false;
    try {
      if (bake.parts[bake.next]() !== true) bake.work.failed = true;
    } catch (error) {
      bake.work.failed = true;
    }
    bake.next += 1;
    return !bake.work.failed;
  }

  // The parts of the bake not done yet, one function each, for a caller that bakes in small
  // pieces; prepare then finishes whatever is left.
  function portalPrepareSteps() {
    if (portalImages) return [];
    if (!portalBake) portalBake = portalParts();
    var left = portalBake.parts.length - portalBake.next;
    var steps = [];
    for (var i = 0; i < left; i += 1) steps.push(portalNextPart);
    return steps;
  }

  function portalPrepare() {
    if (portalImages) return true;
    if (!portalBake) portalBake = portalParts();
    while (portalNextPart()) { /* the parts left */ }
    var work = portalBake.work;
    portalBake = null;
    portalImages = !work.failed && work.body && work.corona ? { body: work.body, corona: work.corona } : null;
    return !!portalImages;
  }

  // Lets go of the portal's images and of a bake under way; prepare bakes them again.
  function portalRelease() {
    release([portalImages, portalBake && portalBake.work]);
    portalImages = null;
    portalBake = null;
  }

  // The squash and opacities of one portal moment; nothing when hidden.
  function portalFrame(t, fade) {
    if (!(t > 0 && t < 1.9) || !(fade > 0)) return null;
    var p = fade * Q(t / 0.15) * (1 - Q((t - 0.94) / 0.96));
    if (p < 1e-7) return null;
    return {
      opacity: p,
      squash: 0.27 + 0.73 * Q((t - 0.055) / 0.56),
      corona: p * (0.78 + 0.22 * Q((t - 0.23) / 0.28) * (1 - Q((t - 0.7) / 0.56)))
    };
  }

  function portalDraw(ctx, options) {
    var o = options || {};
    var frame = portalFrame(Number(o.t), o.fade === undefined ? 1 : Number(o.fade));
    if (!frame || !portalImages) return;
    var scale = o.forwardScale > 0 ? o.forwardScale : 1;
    ctx.save();
    ctx.scale(1 / scale, 1 / scale);
    annulus(ctx, 224.5 * scale + 0.5, 330);
    ctx.clip("evenodd");
    ctx.scale(1, frame.squash);
    var base = ctx.globalAlpha;
    ctx.globalAlpha = base * frame.opacity;
    ctx.drawImage(imageOf(portalImages.body), -352, -352, 704, 704);
    ctx.globalCompositeOperation = "lighter";
    ctx.globalAlpha = base * Math.min(1, frame.corona);
    ctx.drawImage(imageOf(portalImages.corona), -352, -352, 704, 704);
    ctx.restore();
  }

  window.QuorvaneTransitionVariants = Object.freeze({
    portal: Object.freeze({ prepare: portalPrepare, prepareSteps: portalPrepareSteps, draw: portalDraw, frame: portalFrame, release: portalRelease })
  });

  // ------------------------------------------------------------------ WebGL plumbing

  var VERTEX = "attribute vec2 p; varying vec2 uv; void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";

  function glContext(canvas) {
    var options = {
      alpha: true, antialias: false, depth: false, stencil: false, premultipliedAlpha: true,
      preserveDrawingBuffer: true, powerPreference: "high-performance"
    };
    var gl = window.QuorvaneCanvas ? window.QuorvaneCanvas.webglContext(canvas, options) : null;
    if (!gl || gl.isContextLost()) return null;
    var high = gl.getShaderPrecisionFormat ? gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.HIGH_FLOAT) : null;
    if (!high || !(high.precision > 0)) return null;
    return gl;
  }

  function compile(gl, type, source) {
    var shader = gl.createShader(type);
    if (!shader) throw new Error("shader");
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      gl.deleteShader(shader);
      throw new Error("compile");
    }
    return shader;
  }

  // Program, full-screen quad and context-loss watch; throws on any set-up failure.
  function setUp(gl, canvas, fragmentSource) {
    var parts = { gl: gl, canvas: canvas, shaders: [], textures: [], off: false, destroyed: false };
    parts.shaders.push(compile(gl, gl.VERTEX_SHADER, VERTEX));
    parts.shaders.push(compile(gl, gl.FRAGMENT_SHADER, fragmentSource));
    var program = gl.createProgram();
    if (!program) throw new Error("program");
    parts.program = program;
    parts.shaders.forEach(function (shader) { gl.attachShader(program, shader); });
    gl.bindAttribLocation(program, 0, "p");
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error("link");
    gl.useProgram(program);
    var buffer = gl.createBuffer();
    if (!buffer) throw new Error("buffer");
    parts.buffer = buffer;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.viewport(0, 0, canvas.width, canvas.height);
    parts.onLost = function (event) {
      parts.off = true;
      if (event && typeof event.preventDefault === "function") event.preventDefault();
    };
    parts.onRestored = function () { parts.off = true; };
    canvas.addEventListener("webglcontextlost", parts.onLost);
    canvas.addEventListener("webglcontextrestored", parts.onRestored);
    return parts;
  }

  function texture(gl, source) {
    var tex = gl.createTexture();
    if (!tex) throw new Error("texture");
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
    if (gl.getError() !== gl.NO_ERROR) {
      gl.deleteTexture(tex);
      throw new Error("upload");
    }
    return tex;
  }

  function tearDown(parts) {
    if (!parts || parts.destroyed) return;
    parts.destroyed = true;
    parts.canvas.removeEventListener("webglcontextlost", parts.onLost);
    parts.canvas.removeEventListener("webglcontextrestored", parts.onRestored);
    var gl = parts.gl;
    if (gl.isContextLost()) return;
    try {
      parts.textures.forEach(function (tex) { gl.deleteTexture(tex); });
      if (parts.buffer) gl.deleteBuffer(parts.buffer);
      if (parts.program) gl.deleteProgram(parts.program);
      parts.shaders.forEach(function (shader) { gl.deleteShader(shader); });
      var lose = gl.getExtension("WEBGL_lose_context");
      if (lose) lose.loseContext();
    } catch (error) {
      // already gone
    }
  }

  function usable(parts) {
    return parts && !parts.destroyed && !parts.off && !parts.gl.isContextLost();
  }

  // ------------------------------------------------------------------ plasma reveal

  var PLASMA_FRAGMENT = [
    "precision highp float;",
    "varying vec2 uv;",
    "uniform sampler2D surface;",
    "uniform float radius;",
    "void main(){",
    "  vec2 scene = (uv - 0.5) * 512.0;",
    "  vec4 c = texture2D(surface, uv);",
    "  float a = c.a * clamp((length(scene) - radius) / 11.0, 0.0, 1.0);",
    "  gl_FragColor = vec4(c.rgb * a, a);",
    "}"
  ].join("\n");

  function createPlasma(surface) {
    if (typeof document === "undefined" || !surface || surface.width !== 1024 || surface.height !== 1024) return null;
    var canvas = makeCanvas(1024, 1024);
    if (!canvas) return null;
    var gl = glContext(canvas);
    if (!gl) return letGoOf(canvas);
    var parts = null;
    try {
      if (gl.getParameter(gl.MAX_TEXTURE_SIZE) < 1024) return letGoOf(canvas);
      parts = setUp(gl, canvas, PLASMA_FRAGMENT);
      parts.textures.push(texture(gl, surface));
      var radiusAt = gl.getUniformLocation(parts.program, "radius");
      gl.uniform1i(gl.getUniformLocation(parts.program, "surface"), 0);
      var paint = function (radius) {
        gl.clearColor(0, 0, 0, 0);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.activeTexture(gl.TEXTURE0);
        gl.bindTexture(gl.TEXTURE_2D, parts.textures[0]);
        gl.uniform1f(radiusAt, radius);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      };
      paint(112);
      if (gl.getError() !== gl.NO_ERROR || gl.isContextLost()) throw new Error("warm-up");
      return {
        canvas: canvas,
        render: function (radius) {
          if (!usable(parts) || typeof radius !== "number" || !isFinite(radius) || radius < 0) return false;
          try {
            paint(radius);
          } catch (error) {
            return false;
          }
          return !gl.isContextLost();
        },
        destroy: function () {
          tearDown(parts);
          letGoOf(canvas);
        }
      };
    } catch (error) {
      if (parts) tearDown(parts);
      return letGoOf(canvas);
    }
  }

  window.QuorvanePlasmaReveal = Object.freeze({ create: createPlasma });

  // ------------------------------------------------------------------ shadow mixer

  var MIXER_FRAGMENT = [
    "precision highp float;",
    "varying vec2 uv;",
    "uniform sampler2D low;",
    "uniform sampler2D high;",
    "uniform float blend;",
    "uniform vec3 tint;",
    "void main(){",
    "  float coverage = mix(texture2D(low, uv).a, texture2D(high, uv).a, blend);",
    "  vec3 colour = (uv.x >= 0.5 && uv.y < 0.5) ? vec3(180.0, 167.0, 255.0) / 255.0 : tint;",
    "  gl_FragColor = vec4(colour * coverage, coverage);",
    "}"
  ].join("\n");
  var MAX_MASKS = 6;

  function createMixer(size) {
    if (typeof document === "undefined" || typeof size !== "number" || Math.floor(size) !== size || size < 1) return null;
    var canvas = makeCanvas(size, size);
    if (!canvas) return null;
    var gl = glContext(canvas);
    if (!gl) return letGoOf(canvas);
    var parts = null;
    try {
      if (gl.getParameter(gl.MAX_TEXTURE_SIZE) < size) return letGoOf(canvas);
      parts = setUp(gl, canvas, MIXER_FRAGMENT);
      var at = {
        low: gl.getUniformLocation(parts.program, "low"),
        high: gl.getUniformLocation(parts.program, "high"),
        blend: gl.getUniformLocation(parts.program, "blend"),
        tint: gl.getUniformLocation(parts.program, "tint")
      };
      gl.uniform1i(at.low, 0);
      gl.uniform1i(at.high, 1);
      var masks = new Map();
      var textureFor = function (mask) {
        if (masks.has(mask)) return masks.get(mask);
        if (!mask || mask.width !== size || mask.height !== size || masks.size >= MAX_MASKS) return null;
        var tex = texture(gl, mask);
        parts.textures.push(tex);
        masks.set(mask, tex);
        return tex;
      };
      return {
        canvas: canvas,
        render: function (low, high, blend, tint) {
          if (!usable(parts) || typeof blend !== "number" || !isFinite(blend)) return false;
          if (!tint || tint.length !== 3 || !Array.prototype.every.call(tint, function (v) { return typeof v === "number" && isFinite(v); })) return false;
          try {
            var lowTex = textureFor(low);
            var highTex = lowTex && textureFor(high);
            if (!lowTex || !highTex) return false;
            gl.clearColor(0, 0, 0, 0);
            gl.clear(gl.COLOR_BUFFER_BIT);
            gl.activeTexture(gl.TEXTURE0);
            gl.bindTexture(gl.TEXTURE_2D, lowTex);
            gl.activeTexture(gl.TEXTURE1);
            gl.bindTexture(gl.TEXTURE_2D, highTex);
            gl.uniform1f(at.blend, clamp01(blend));
            gl.uniform3f(at.tint, Math.min(255, Math.max(0, tint[0])) / 255, Math.min(255, Math.max(0, tint[1])) / 255, Math.min(255, Math.max(0, tint[2])) / 255);
            gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
          } catch (error) {
            return false;
          }
          return !gl.isContextLost();
        },
        destroy: function () {
          tearDown(parts);
          letGoOf(canvas);
        }
      };
    } catch (error) {
      if (parts) tearDown(parts);
      return letGoOf(canvas);
    }
  }

  window.QuorvaneShadowMixer = Object.freeze({ create: createMixer });
})();
