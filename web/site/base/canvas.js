/* QuorvaneCanvas: the canvas utilities every drawing module goes through: the device pixel ratio,
   soft (blurred) copies of static art on the main thread or in the blur worker, cached fast
   drawables of finished canvases, and a 2-D context wrapper that records gradients and, on WebKit,
   bakes the global alpha into gradient stops (WebKit mishandles gradients under a global alpha).

   Gradient placement: a canvas gradient takes the transform in force when it is painted, not the
   one in force when it was created. A record keeps the creation transform, but copies (copyGradient,
   alpha-baked copies) are made with the same arguments, so each lands where the original would
   when painted under the same transform. The transform set while copying changes nothing. */
(function () {
  "use strict";

  var WORKER_URL = "/assets/engine/blur-worker.js?v=20260917-transition1";
  var WORKER_TIMEOUT_MS = 15000;
  var WORKER_IDLE_MS = 2000;
  var MAX_BAKED = 1024;
  var MAX_PARSED_COLOURS = 1024;
  var FRAME_KEEP = 240;
  // Renderers that run WebGL on the processor (Chromium's SwiftShader, Mesa's llvmpipe and
  // softpipe, Windows' basic renderer): there a WebGL picture costs many times the 2-D one.
  var SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|software|basic render/i;

  var userAgent = typeof navigator !== "undefined" && navigator && typeof navigator.userAgent === "string" ? navigator.userAgent : "";
  var webKit = /AppleWebKit\//.test(userAgent) && !/(Chrome|Chromium|Edg|OPR|SamsungBrowser)\//.test(userAgent);
  var supportsFilter = typeof CanvasRenderingContext2D !== "undefined" && "filter" in CanvasRenderingContext2D.prototype;
  var measureFrames = (function () {
    try {
      return typeof location !== "undefined" && new URLSearchParams(location.search).has("measure-frames");
    } catch (error) {
      return false;
    }
  })();

  function kernel() {
    return window.QuorvaneBlurKernel;
  }

  function makeCanvas(width, height) {
    if (typeof document !== "undefined" && document.createElement) {
      var canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      return canvas;
    }
    if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
    return null;
  }

  // ------------------------------------------------------------------ pixel ratio and density

  function devicePixelRatio() {
    var ratio = typeof window.devicePixelRatio === "number" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    return ratio;
  }

  var densityCallbacks = [];
  var densityQuery = null;

  function watchDensity() {
    if (typeof window.matchMedia !== "function") return;
    var query = window.matchMedia("(resolution: " + devicePixelRatio() + "dppx)");
    var onChange = function () {
      if (query.removeEventListener) query.removeEventListener("change", onChange);
      else if (query.removeListener) query.removeListener(onChange);
      watchDensity();
      densityCallbacks.slice().forEach(function (callback) {
        try { callback(); } catch (error) { /* one observer's fault does not stop the others */ }
      });
    };
    if (query.addEventListener) query.addEventListener("change", onChange);
    else if (query.addListener) query.addListener(onChange);
    densityQuery = query;
  }

  function observeDensity(callback) {
    if (typeof callback !== "function") return function () {};
    if (!densityQuery) watchDensity();
    densityCallbacks.push(callback);
    return function () {
      var at = densityCallbacks.indexOf(callback);
      if (at >= 0) densityCallbacks.splice(at, 1);
    };
  }

  // ------------------------------------------------------------------ blur

  function sourceSize(source) {
    var width = Math.max(0, Math.floor(Number(source && source.width) || 0));
    var height = Math.max(0, Math.floor(Number(source && source.height) || 0));
    return { width: width, height: height };
  }

  // A copy of the source and its pixels; an empty source gives an empty copy and no pixels.
  function readCopy(source) {
    var size = sourceSize(source);
    var canvas = makeCanvas(size.width, size.height);
    if (!canvas || size.width === 0 || size.height === 0) return { canvas: canvas, context: null, pixels: null };
    var context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(source, 0, 0);
    return { canvas: canvas, context: context, pixels: context.getImageData(0, 0, size.width, size.height) };
  }

  function blurredCanvas(source, sigma) {
    var copy = readCopy(source);
    if (!copy.pixels || !(typeof sigma === "number" && sigma > 0)) return copy.canvas;
    kernel().blurPixels(copy.pixels.data, copy.pixels.width, copy.pixels.height, sigma);
    copy.context.putImageData(copy.pixels, 0, 0);
    return copy.canvas;
  }

  var worker = null;
  var pending = new Map();
  var nextId = 1;
  var idleTimer = null;

  function failAll(text) {
    if (worker) {
      try { worker.terminate(); } catch (error) { /* already gone */ }
      worker = null;
    }
    pending.forEach(function (entry) {
      clearTimeout(entry.timer);
      entry.reject(new Error(text));
    });
    pending.clear();
  }

  function startWorker() {
    var started = new Worker(WORKER_URL);
    started.onmessage = function (event) {
      var reply = event.data && typeof event.data === "object" ? event.data : {};
      var entry = pending.get(reply.id);
      if (!entry) return;
      pending.delete(reply.id);
      clearTimeout(entry.timer);
      if (Object.prototype.toString.call(reply.buffer) === "[object ArrayBuffer]") entry.resolve(reply.buffer);
      else entry.reject(new Error(typeof reply.error === "string" ? reply.error : "Blur worker failed."));
      if (pending.size === 0) {
        idleTimer = setTimeout(function () {
          idleTimer = null;
          if (pending.size === 0 && worker) {
            worker.terminate();
            worker = null;
          }
        }, WORKER_IDLE_MS);
      }
    };
    started.onerror = function () {
      if (worker === started) failAll("Glow preparation worker unavailable.");
    };
    return started;
  }

  function requestBlur(pixels, sigma) {
    return new Promise(function (resolve, reject) {
      if (idleTimer !== null) {
        clearTimeout(idleTimer);
        idleTimer = null;
      }
      if (!worker) worker = startWorker();
      var id = nextId;
      nextId += 1;
      var timer = setTimeout(function () { failAll("Glow preparation timed out."); }, WORKER_TIMEOUT_MS);
      pending.set(id, { resolve: resolve, reject: reject, timer: timer });
      var buffer = pixels.data.buffer;
      try {
        worker.postMessage({ id: id, width: pixels.width, height: pixels.height, sigma: sigma, buffer: buffer }, [buffer]);
      } catch (error) {
        failAll(error && error.message ? error.message : "Blur worker failed.");
      }
    });
  }

  async function blurredCanvasAsync(source, sigma) {
    if (typeof Worker !== "function") return blurredCanvas(source, sigma);
    var size = sourceSize(source);
    // An empty source has nothing to blur; it never goes to the worker (its pixels cannot be read).
    if (size.width === 0 || size.height === 0) return blurredCanvas(source, sigma);
    try {
      var copy = readCopy(source);
      releaseCanvas(copy.canvas); // its pixels are read: only they go to the worker
      var buffer = await requestBlur(copy.pixels, sigma);
      var result = makeCanvas(size.width, size.height);
      result.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(buffer), size.width, size.height), 0, 0);
      return result;
    } catch (error) {
      return blurredCanvas(source, sigma);
    }
  }

  // ------------------------------------------------------------------ image cache

  var PENDING = {};
  var images = new WeakMap();

  function decodeThroughBlob(canvas) {
    var toBlob = typeof canvas.convertToBlob === "function"
      ? canvas.convertToBlob({ type: "image/png" })
      : new Promise(function (resolve, reject) {
        canvas.toBlob(function (blob) { if (blob) resolve(blob); else reject(new Error("no blob")); }, "image/png");
      });
    return toBlob.then(function (blob) {
      var url = URL.createObjectURL(blob);
      var image = new Image();
      image.src = url;
      var decoded = typeof image.decode === "function" ? image.decode() : new Promise(function (resolve, reject) {
        image.onload = resolve;
        image.onerror = reject;
      });
      return decoded.then(function () { return image; }).finally(function () { URL.revokeObjectURL(url); });
    });
  }

  var RELEASED = {};

  function closeDrawable(drawable) {
    if (drawable && typeof drawable.close === "function") {
      try { drawable.close(); } catch (error) { /* already closed */ }
    }
  }

  function cacheImage(canvas) {
    if (!canvas || images.has(canvas)) return;
    images.set(canvas, PENDING);
    var convert = typeof createImageBitmap === "function"
      ? createImageBitmap(canvas).catch(function () { return decodeThroughBlob(canvas); })
      : Promise.resolve().then(function () { return decodeThroughBlob(canvas); });
    convert.then(function (drawable) {
      // A canvas let go of meanwhile never gets its drawable.
      if (images.get(canvas) === RELEASED) closeDrawable(drawable);
      else images.set(canvas, drawable);
    }, function () { /* stays pending: the canvas is drawn */ });
  }

  function imageSource(canvas) {
    var cached = images.get(canvas);
    return cached && cached !== PENDING && cached !== RELEASED ? cached : canvas;
  }

  // ------------------------------------------------------------------ letting go of art

  function isCanvas(value) {
    return typeof value.getContext === "function" && typeof value.width === "number";
  }

  function isBitmap(value) {
    return typeof ImageBitmap !== "undefined" && value instanceof ImageBitmap;
  }

  // Calls visit with every canvas and image bitmap in value: itself, or held in its arrays, maps,
  // sets and plain objects (other objects are not looked into).
  function eachDrawable(value, visit, seen) {
    if (!value || typeof value !== "object" || seen.has(value)) return;
    seen.add(value);
    if (isCanvas(value) || isBitmap(value)) {
      visit(value);
      return;
    }
    var inner = function (item) { eachDrawable(item, visit, seen); };
    var kind = Object.prototype.toString.call(value);
    if (Array.isArray(value) || kind === "[object Map]" || kind === "[object Set]") {
      value.forEach(inner);
      return;
    }
    // A plain object (of any realm): its prototype is none or an Object.prototype.
    var proto = Object.getPrototypeOf(value);
    if (proto === null || Object.getPrototypeOf(proto) === null) Object.keys(value).forEach(function (key) { inner(value[key]); });
  }

  // A canvas no longer drawn: its fast drawable is closed and its backing store goes (0x0).
  function releaseCanvas(canvas) {
    var cached = images.get(canvas);
    if (cached !== PENDING) closeDrawable(cached);
    images.set(canvas, RELEASED);
    canvas.width = 0;
    canvas.height = 0;
  }

  // Lets go of replaced art at once instead of leaving it to the collector: every canvas and image
  // bitmap in old that is not also in kept (the art that takes its place, which may share pieces).
  function releaseArt(old, kept) {
    if (!old) return;
    var keep = new Set();
    eachDrawable(kept, function (drawable) { keep.add(drawable); }, new Set());
    eachDrawable(old, function (drawable) {
      if (keep.has(drawable)) return;
      if (isBitmap(drawable)) closeDrawable(drawable);
      else releaseCanvas(drawable);
    }, new Set());
  }

  // ------------------------------------------------------------------ frame measurement (developer switch)

  var frames = new Map();
  var frameLine = null;
  var frameShownAt = 0;

  function recordFrame(time, cost, key, options) {
    if (!measureFrames) return;
    var name = String(key || "frame");
    var list = frames.get(name) || [];
    list.push(Number(cost) || 0);
    if (list.length > FRAME_KEEP) list.shift();
    frames.set(name, list);
    if (typeof document === "undefined" || time - frameShownAt < 1000) return;
    frameShownAt = time;
    if (!frameLine) {
      frameLine = document.createElement("pre");
      frameLine.style.cssText = "position:fixed;left:8px;bottom:8px;z-index:99;margin:0;font:11px monospace;color:#cfe;background:rgba(0,0,0,.6);padding:4px;pointer-events:none";
      document.body.appendChild(frameLine);
    }
    var text = [];
    frames.forEach(function (costs, label) {
      var sorted = costs.slice().sort(function (a, b) { return a - b; });
      text.push(label + " median " + sorted[Math.floor(sorted.length / 2)].toFixed(2) + " ms, p95 " +
        sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))].toFixed(2) + " ms");
    });
    frameLine.textContent = text.join("\n");
  }

  // ------------------------------------------------------------------ colours and gradients

  // Colours parsed once: the same few stop colours come back with every gradient a frame makes.
  var parsedColours = new Map();

  function parseColor(text) {
    if (typeof text !== "string") return null;
    var known = parsedColours.get(text);
    if (known !== undefined) return known;
    var parsed = parseColourText(text);
    if (parsedColours.size >= MAX_PARSED_COLOURS) parsedColours.clear();
    parsedColours.set(text, parsed);
    return parsed;
  }

  function parseColourText(text) {
    var value = text.trim().toLowerCase();
    if (value === "transparent") return [0, 0, 0, 0];
    var hex = /^#([0-9a-f]{3,8})$/.exec(value);
    if (hex) {
      var digits = hex[1];
      if (digits.length === 3 || digits.length === 4) {
        digits = digits.split("").map(function (d) { return d + d; }).join("");
      } else if (digits.length !== 6 && digits.length !== 8) {
        return null;
      }
      var channel = function (i) { return parseInt(digits.slice(i * 2, i * 2 + 2), 16); };
      return [channel(0), channel(1), channel(2), digits.length === 8 ? channel(3) / 255 : 1];
    }
    var fn = /^rgba?\(([^()]*)\)$/.exec(value);
    if (!fn) return null;
    var parts = fn[1].split(",").map(function (part) { return part.trim(); });
    if (parts.length < 3 || parts.length > 4) return null;
    var numbers = parts.map(function (part) { return part === "" ? NaN : Number(part); });
    if (!numbers.every(function (n) { return isFinite(n); })) return null;
    var alpha = numbers.length === 4 ? Math.min(1, Math.max(0, numbers[3])) : 1;
    return [numbers[0], numbers[1], numbers[2], alpha];
  }

  function rgba(color, alphaScale) {
    return "rgba(" + color[0] + "," + color[1] + "," + color[2] + "," + color[3] * alphaScale + ")";
  }

  var records = new WeakMap();
  var creators = new WeakMap(); // instrumented context -> its own gradient creation functions

  function matrixOf(context) {
    if (typeof context.getTransform !== "function") return [1, 0, 0, 1, 0, 0];
    var m = context.getTransform();
    return [m.a, m.b, m.c, m.d, m.e, m.f];
  }

  function multiply(m, n) {
    return [
      m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
      m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
      m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]
    ];
  }

  function invert(m) {
    var det = m[0] * m[3] - m[1] * m[2];
    if (!det) return [1, 0, 0, 1, 0, 0];
    return [
      m[3] / det, -m[1] / det, -m[2] / det, m[0] / det,
      (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det
    ];
  }

  // Wraps a gradient's addColorStop so every stop is recorded.
  function trackStops(gradient, record) {
    var addColorStop = gradient.addColorStop;
    gradient.addColorStop = function (offset, color) {
      addColorStop.call(gradient, offset, color);
      var parsed = parseColor(color);
      record.stops.push({ offset: offset, color: parsed });
      if (!parsed) record.supported = false;
      record.key = null;
    };
  }

  function recordGradient(gradient, creator, args, matrix) {
    var record = { creator: creator, args: args, matrix: matrix, stops: [], supported: true, key: null };
    records.set(gradient, record);
    trackStops(gradient, record);
    return record;
  }

  // A gradient like the recorded one on `context`, every stop's alpha times alphaScale; recorded too.
  function makeLike(record, context, matrix, alphaScale) {
    var own = creators.get(context);
    var create = own && own[record.creator] ? own[record.creator] : context[record.creator];
    var made = create.apply(context, record.args);
    var copy = { creator: record.creator, args: record.args, matrix: matrix, stops: [], supported: true, key: null };
    record.stops.forEach(function (stop) {
      made.addColorStop(stop.offset, rgba(stop.color, alphaScale));
      copy.stops.push({ offset: stop.offset, color: stop.color });
    });
    records.set(made, copy);
    return made;
  }

  function copyGradient(gradient, context, reference) {
    var record = gradient && typeof gradient === "object" ? records.get(gradient) : null;
    if (!record || !record.supported) return gradient;
    context.save();
    var matrix = record.matrix;
    if (reference && typeof reference.getTransform === "function") {
      matrix = multiply(multiply(matrixOf(context), invert(matrixOf(reference))), record.matrix);
    }
    if (typeof context.setTransform === "function") context.setTransform(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
    var made = makeLike(record, context, matrix, 1);
    context.restore();
    return made;
  }

  // Alpha-baked copies, shared by every wrapped context and keyed by what a copy is made of (its
  // creator, arguments and stops, and the alpha to the canvas's 8-bit step). A gradient made again
  // each frame with the same arguments, or painted under a slowly changing alpha, finds its copy
  // here instead of leaving a new one behind every frame for the collector. The longest unused
  // copy goes first.
  // A copy's key is a number, its description's number times 256 plus its alpha level: a gradient
  // kept across frames finds its copies without building a text each time it is painted.
  var bakedPaints = new Map();
  var descriptionNumbers = new Map(); // a gradient's description -> its number, never reused
  var nextDescriptionNumber = 1;
  // A hidden page draws nothing: it keeps no copies.
  if (typeof document !== "undefined" && document && typeof document.addEventListener === "function") {
    document.addEventListener("visibilitychange", function () {
      if (!document.hidden) return;
      bakedPaints.clear();
      descriptionNumbers.clear();
    });
  }

  function gradientKey(record) {
    var key = record.creator + "(" + record.args.join(",") + ")";
    for (var i = 0; i < record.stops.length; i += 1) key += record.stops[i].offset + ":" + record.stops[i].color.join(",") + ";";
    return key;
  }

  // Twice as many descriptions as copies are remembered, the longest unasked-for going first: a
  // description forgotten only costs a new copy for a gradient made again after it.
  function descriptionNumber(record) {
    var description = gradientKey(record);
    var number = descriptionNumbers.get(description);
    if (number === undefined) {
      if (descriptionNumbers.size >= 2 * MAX_BAKED) descriptionNumbers.delete(descriptionNumbers.keys().next().value);
      number = nextDescriptionNumber;
      nextDescriptionNumber += 1;
    } else {
      descriptionNumbers.delete(description);
    }
    descriptionNumbers.set(description, number);
    return number;
  }

  function bakedFor(context, style) {
    var record = style && typeof style === "object" ? records.get(style) : null;
    var alpha = context.globalAlpha;
    if (alpha === 1 || !record || !record.supported) return null;
    var level = Math.round(alpha * 255);
    if (record.key === null) record.key = descriptionNumber(record);
    var key = record.key * 256 + level;
    var baked = bakedPaints.get(key);
    if (baked) {
      bakedPaints.delete(key);
    } else {
      baked = makeLike(record, context, record.matrix, level / 255);
      if (bakedPaints.size >= MAX_BAKED) bakedPaints.delete(bakedPaints.keys().next().value);
    }
    bakedPaints.set(key, baked);
    return baked;
  }

  // A paint kept from frame to frame: the gradient make(context, a, b, c) made the last time this
  // context asked for `name` with the same numbers a, b and c (each may be left out), else a new
  // one that replaces it. A gradient made again every frame with the same arguments is garbage for
  // the collector; one kept is not (it takes the transform in force when painted, so the same one
  // serves every frame).
  var keptPaints = new WeakMap(); // context -> Map of name -> { a, b, c, paint }

  function keptPaint(context, name, make, a, b, c) {
    var own = keptPaints.get(context);
    if (!own) {
      own = new Map();
      keptPaints.set(context, own);
    }
    var kept = own.get(name);
    if (kept && kept.a === a && kept.b === b && kept.c === c) return kept.paint;
    var paint = make(context, a, b, c);
    if (!kept) {
      kept = {};
      own.set(name, kept);
    }
    kept.a = a;
    kept.b = b;
    kept.c = c;
    kept.paint = paint;
    return paint;
  }

  // Strokes the current path with the context's own stroke, without the gradient baking: for a
  // caller whose stroke style is a colour, which needs no baked copy (reading a colour style back
  // makes a new text each time).
  function strokeColour(context) {
    Object.getPrototypeOf(context).stroke.call(context);
  }

  function wrapPaint(context, name, styleName) {
    var original = context[name];
    context[name] = function () {
      // Reading a colour style makes a new text: only a global alpha makes the style matter.
      var baked = context.globalAlpha === 1 ? null : bakedFor(context, context[styleName]);
      if (!baked) return original.apply(context, arguments);
      context.save();
      context[styleName] = baked;
      context.globalAlpha = 1;
      try {
        return original.apply(context, arguments);
      } finally {
        context.restore();
      }
    };
  }

  function instrument(context) {
    var own = {};
    creators.set(context, own);
    ["createLinearGradient", "createRadialGradient", "createConicGradient"].forEach(function (creator) {
      var create = context[creator];
      if (typeof create !== "function") return;
      own[creator] = create;
      context[creator] = function () {
        var args = Array.prototype.slice.call(arguments);
        var gradient = create.apply(context, args);
        recordGradient(gradient, creator, args, matrixOf(context));
        return gradient;
      };
    });
    if (webKit) {
      wrapPaint(context, "stroke", "strokeStyle");
      wrapPaint(context, "fill", "fillStyle");
      wrapPaint(context, "fillRect", "fillStyle");
    }
  }

  // Calls fn once the page has loaded and painted: the task after the first animation frame that
  // follows the load event. A hidden page paints no frames, so a timer stands in. Returns a
  // function that cancels the call.
  function afterPageShown(fn) {
    var state = { done: false, frame: null, timers: [] };
    var run = function () {
      if (state.done) return;
      cancel();
      fn();
    };
    var cancel = function () {
      state.done = true;
      if (state.frame !== null && typeof cancelAnimationFrame === "function") cancelAnimationFrame(state.frame);
      state.timers.forEach(clearTimeout);
      window.removeEventListener("load", loaded);
    };
    var loaded = function () {
      window.removeEventListener("load", loaded);
      if (state.done) return;
      state.timers.push(setTimeout(run, 1000));
      if (typeof requestAnimationFrame !== "function") return;
      state.frame = requestAnimationFrame(function () {
        state.frame = null;
        state.timers.push(setTimeout(run, 0));
      });
    };
    if (typeof document === "undefined" || document.readyState === "complete") loaded();
    else window.addEventListener("load", loaded);
    return cancel;
  }

  function context2D(canvas, options) {
    var settings = {};
    var stable = false;
    Object.keys(options || {}).forEach(function (key) {
      if (key === "stableGradients") stable = options[key] === true;
      else settings[key] = options[key];
    });
    var context = canvas && typeof canvas.getContext === "function" ? canvas.getContext("2d", settings) : null;
    if (!context) return context;
    if (creators.has(context)) return context;
    if (stable || canvas.id === "engine" || canvas.id === "track") instrument(context);
    return context;
  }

  // False when the web view hosting the page says WebGL would run on the processor (its start-up
  // value `gpuAvailable`): WebKitGTK without a GPU offers WebGL on Mesa's software rasteriser
  // under a masked renderer name, which neither the caveat nor the name below reveals.
  function hostOffersGpu() {
    var host = window.__JUCE__;
    var values = host && host.initialisationData ? host.initialisationData.gpuAvailable : undefined;
    return !(Array.isArray(values) && values[0] === false);
  }

  // A WebGL 1 context drawn by a graphics processor, or null: none is made where the host says it
  // has no GPU; elsewhere the context is asked for with the major-performance-caveat refusal, and
  // one whose renderer names a software rasteriser (which not every browser counts as a caveat)
  // is given back.
  function webglContext(canvas, attributes) {
    if (!hostOffersGpu()) return null;
    var settings = { failIfMajorPerformanceCaveat: true };
    Object.keys(attributes || {}).forEach(function (key) { if (key !== "failIfMajorPerformanceCaveat") settings[key] = attributes[key]; });
    var gl = null;
    try {
      gl = canvas.getContext("webgl", settings) || canvas.getContext("experimental-webgl", settings);
    } catch (error) {
      gl = null;
    }
    if (!gl) return null;
    var renderer = "";
    try {
      var info = gl.getExtension("WEBGL_debug_renderer_info");
      renderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) || "");
    } catch (error) {
      renderer = "";
    }
    if (!SOFTWARE_RENDERER.test(renderer)) return gl;
    var lose = gl.getExtension("WEBGL_lose_context");
    if (lose) lose.loseContext();
    return null;
  }

  var api = {
    webKit: webKit,
    supportsFilter: supportsFilter,
    measureFrames: measureFrames,
    blurredCanvas: blurredCanvas,
    blurredCanvasAsync: blurredCanvasAsync,
    cacheImage: cacheImage,
    imageSource: imageSource,
    releaseArt: releaseArt,
    observeDensity: observeDensity,
    afterPageShown: afterPageShown,
    recordFrame: recordFrame,
    copyGradient: copyGradient,
    keptPaint: keptPaint,
    strokeColour: strokeColour,
    context2D: context2D,
    webglContext: webglContext
  };
  Object.defineProperty(api, "pixelRatio", {
    enumerable: true,
    get: function () { return Math.min(devicePixelRatio(), 2); }
  });
  window.QuorvaneCanvas = Object.freeze(api);
})();
