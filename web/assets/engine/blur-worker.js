/* QuorvaneBlurKernel: the Gaussian blur of the canvas toolkit (three running box passes per axis on
   premultiplied 32-bit float planes). One file serves both sides so their bytes are equal: the base
   script carries it and publishes the kernel for QuorvaneCanvas.blurredCanvas; started as a worker
   (no document) it answers blur requests {id, width, height, sigma, buffer} with {id, buffer} or
   {id, error} and publishes nothing. */
(function (scope) {
  "use strict";

  // Widths of the three boxes whose repeated average approximates a Gaussian of this sigma.
  function boxWidths(sigma) {
    var ideal = Math.sqrt(4 * sigma * sigma + 1);
    var lower = Math.floor(ideal);
    if (lower % 2 === 0) lower -= 1;
    if (lower < 1) lower = 1;
    var upper = lower + 2;
    var m = Math.round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
    var widths = [];
    for (var k = 0; k < 3; k += 1) widths.push(k < m ? lower : upper);
    return widths;
  }

  // One box pass along rows (horizontal) or columns; outside the image counts as transparent zero.
  function boxPass(src, dst, width, height, radius, horizontal) {
    var lines = horizontal ? height : width;
    var length = horizontal ? width : height;
    var step = horizontal ? 4 : width * 4;
    var scale = 1 / (2 * radius + 1);
    for (var line = 0; line < lines; line += 1) {
      var base = horizontal ? line * width * 4 : line * 4;
      var r = 0, g = 0, b = 0, a = 0;
      var end = Math.min(radius, length - 1);
      for (var i = 0; i <= end; i += 1) {
        var at = base + i * step;
        r += src[at]; g += src[at + 1]; b += src[at + 2]; a += src[at + 3];
      }
      for (var p = 0; p < length; p += 1) {
        var out = base + p * step;
        dst[out] = r * scale; dst[out + 1] = g * scale; dst[out + 2] = b * scale; dst[out + 3] = a * scale;
        var enter = p + radius + 1;
        if (enter < length) {
          var e = base + enter * step;
          r += src[e]; g += src[e + 1]; b += src[e + 2]; a += src[e + 3];
        }
        var leave = p - radius;
        if (leave >= 0) {
          var l = base + leave * step;
          r -= src[l]; g -= src[l + 1]; b -= src[l + 2]; a -= src[l + 3];
        }
      }
    }
  }

  // Blurs straight RGBA bytes in place. A sigma that is not a number above 0 leaves them untouched.
  function blurPixels(data, width, height, sigma) {
    if (!(typeof sigma === "number" && sigma > 0) || width < 1 || height < 1) return data;
    var count = width * height * 4;
    var front = new Float32Array(count);
    var back = new Float32Array(count);
    for (var i = 0; i < count; i += 4) {
      var alpha = data[i + 3];
      var k = alpha / 255;
      front[i] = data[i] * k; front[i + 1] = data[i + 1] * k; front[i + 2] = data[i + 2] * k; front[i + 3] = alpha;
    }
    var widths = boxWidths(sigma);
    for (var pass = 0; pass < 3; pass += 1) {
      var radius = (widths[pass] - 1) / 2;
      boxPass(front, back, width, height, radius, true);
      boxPass(back, front, width, height, radius, false);
    }
    for (var j = 0; j < count; j += 4) {
      var A = Math.max(0, front[j + 3]);
      var factor = A > 0.00001 ? 255 / A : 0;
      data[j] = front[j] * factor; data[j + 1] = front[j + 1] * factor; data[j + 2] = front[j + 2] * factor; data[j + 3] = A;
    }
    return data;
  }

  var kernel = Object.freeze({ boxWidths: boxWidths, blurPixels: blurPixels });

  var isWorker = typeof document === "undefined" && typeof scope.importScripts === "function" &&
    typeof scope.postMessage === "function";

  if (!isWorker) {
    scope.QuorvaneBlurKernel = kernel;
    return;
  }

  function validSide(value) {
    return typeof value === "number" && Math.floor(value) === value && value >= 1;
  }

  scope.onmessage = function (event) {
    var message = event.data && typeof event.data === "object" ? event.data : {};
    var id = message.id;
    try {
      var buffer = message.buffer;
      if (!validSide(message.width) || !validSide(message.height) || Object.prototype.toString.call(buffer) !== "[object ArrayBuffer]" ||
          buffer.byteLength !== message.width * message.height * 4) {
        throw new Error("Invalid blur pixel dimensions.");
      }
      blurPixels(new Uint8ClampedArray(buffer), message.width, message.height, message.sigma);
      scope.postMessage({ id: id, buffer: buffer }, [buffer]);
    } catch (error) {
      var text = error && error.message ? String(error.message) : "Blur worker failed.";
      scope.postMessage({ id: id, error: text });
    }
  };
})(typeof window !== "undefined" ? window : self);
