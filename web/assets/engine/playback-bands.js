/* QuorvanePlaybackBands: three slow light envelopes (low mids, presence, brilliance) at about 40
   frames per second, computed once per loaded track so that visuals can follow playback without live
   analysis. The same file is the page module and, started as a worker (no document, a message port),
   the worker that answers block requests; in a worker it publishes nothing. */
(function (scope) {
  "use strict";

  var WORKER_URL = "/assets/engine/playback-bands.js?v=20260917-light1";
  var BANDS = [
    { name: "lowMid", low: 500, high: 1000, attack: 0.024, release: 0.19 },
    { name: "presence", low: 1500, high: 4000, attack: 0.018, release: 0.15 },
    { name: "brilliance", low: 5000, high: Infinity, attack: 0.012, release: 0.12 }
  ];
  var WORKER_CHUNK_FRAMES = 40;
  var PAGE_CHUNK_FRAMES = 6;
  var CANCEL_MESSAGE = "Light analysis cancelled";
  var POS_INF = Infinity;
  var NEG_INF = -Infinity;

  var zero = Object.freeze({ lowMid: 0, presence: 0, brilliance: 0 });

  function rnd(x) {
    return Math.floor(x + 0.5);
  }

  function sizes(sampleRate) {
    var size = Math.pow(2, rnd(Math.log2(0.046 * sampleRate)));
    var hop = Math.max(1, rnd(sampleRate / 40));
    return { size: size, hop: hop, frameRate: sampleRate / hop };
  }

  function bandBins(size, sampleRate) {
    return BANDS.map(function (band) {
      var high = band.high === Infinity ? sampleRate / 2 : band.high;
      return {
        from: Math.max(1, Math.ceil(band.low * size / sampleRate)),
        to: Math.min(size / 2, Math.floor(high * size / sampleRate))
      };
    });
  }

  var plan = null;

  function planFor(size) {
    if (plan && plan.size === size) return plan;
    var bits = Math.round(Math.log2(size));
    var reverse = new Uint32Array(size);
    for (var i = 0; i < size; i++) {
      var r = 0;
      for (var b = 0; b < bits; b++) r = (r << 1) | ((i >>> b) & 1);
      reverse[i] = r;
    }
    var window = new Float64Array(size);
    var energy = 0;
    for (var j = 0; j < size; j++) {
      window[j] = 0.5 - 0.5 * Math.cos(2 * Math.PI * j / (size - 1));
      energy += window[j] * window[j];
    }
    var half = size / 2;
    var cos = new Float64Array(half);
    var sin = new Float64Array(half);
    for (var k = 0; k < half; k++) {
      cos[k] = Math.cos(-2 * Math.PI * k / size);
      sin[k] = Math.sin(-2 * Math.PI * k / size);
    }
    plan = { size: size, reverse: reverse, window: window, energy: energy, cos: cos, sin: sin,
      re: new Float64Array(size), im: new Float64Array(size) };
    return plan;
  }

  function fft(p) {
    var re = p.re;
    var im = p.im;
    var cos = p.cos;
    var sin = p.sin;
    var n = p.size;
    for (var len = 2; len <= n; len <<= 1) {
      var half = len >> 1;
      var step = n / len;
      for (var j = 0; j < half; j++) {
        var wr = cos[j * step];
        var wi = sin[j * step];
        for (var a = j; a < n; a += len) {
          var b = a + half;
          var xr = re[b] * wr - im[b] * wi;
          var xi = re[b] * wi + im[b] * wr;
          re[b] = re[a] - xr;
          im[b] = im[a] - xi;
          re[a] += xr;
          im[a] += xi;
        }
      }
    }
  }

  function fillWindow(p, data, first) {
    var re = p.re;
    var im = p.im;
    var reverse = p.reverse;
    var window = p.window;
    var size = p.size;
    var length = data.length;
    for (var i = 0; i < size; i++) {
      var index = first + i;
      var x = index >= 0 && index < length ? +data[index] : 0;
      if (!(x > NEG_INF && x < POS_INF)) x = 0;
      re[reverse[i]] = x * window[i];
      im[i] = 0;
    }
  }

  function bandPower(p, from, to) {
    var re = p.re;
    var im = p.im;
    var sum = 0;
    for (var k = from; k <= to; k++) sum += re[k] * re[k] + im[k] * im[k];
    return sum;
  }

  // Raw band amplitudes for `count` frames from copied samples; outside the copy counts as silence.
  function block(request) {
    var channels = request.channels;
    var size = request.size;
    var hop = request.hop;
    var count = request.count;
    var p = planFor(size);
    var bins = bandBins(size, request.sampleRate);
    var values = [new Float32Array(count), new Float32Array(count), new Float32Array(count)];
    var power = [0, 0, 0];
    for (var f = 0; f < count; f++) {
      var first = rnd((request.start + f) * hop) - size / 2 - request.offset;
      power[0] = power[1] = power[2] = 0;
      for (var c = 0; c < channels.length; c++) {
        fillWindow(p, channels[c], first);
        fft(p);
        for (var band = 0; band < 3; band++) power[band] += bandPower(p, bins[band].from, bins[band].to);
      }
      for (var v = 0; v < 3; v++) {
        values[v][f] = Math.sqrt(2 * power[v] / (size * p.energy * channels.length));
      }
    }
    return values;
  }

  // Raw amplitudes to light values 0..1, in place: absolute dB mapping, smoothstep, one-pole follower.
  function finish(values, frameRate) {
    for (var b = 0; b < 3; b++) {
      var data = values[b];
      var up = Math.exp(-1 / (frameRate * BANDS[b].attack));
      var down = Math.exp(-1 / (frameRate * BANDS[b].release));
      var last = 0;
      for (var i = 0; i < data.length; i++) {
        var level = 20 * Math.log10(Math.max(1e-10, data[i]));
        var n = Math.min(1, Math.max(0, (level + 54) / 40));
        var target = n * n * (3 - 2 * n);
        var k = target > last ? up : down;
        last = target + k * (last - target);
        data[i] = last < 0.0001 ? 0 : last;
      }
    }
    return values;
  }

  function sample(bands, seconds) {
    if (!bands || !bands.values || !(bands.frameRate > 0) || !(seconds >= 0) || !(seconds < bands.duration)) return zero;
    var frames = bands.values[0].length;
    if (frames === 0) return zero;
    var x = seconds * bands.frameRate;
    var f = Math.floor(x);
    var i0 = Math.min(f, frames - 1);
    var i1 = Math.min(f + 1, frames - 1);
    var t = x - f;
    var out = {};
    for (var b = 0; b < 3; b++) {
      var v = bands.values[b];
      out[BANDS[b].name] = v[i0] + (v[i1] - v[i0]) * t;
    }
    return out;
  }

  function abortError() {
    if (typeof DOMException === "function") return new DOMException(CANCEL_MESSAGE, "AbortError");
    var error = new Error(CANCEL_MESSAGE);
    error.name = "AbortError";
    return error;
  }

  // One turn of the event loop without the nested-timer clamp where a message channel exists.
  function yieldToLoop() {
    return new Promise(function (resolve) {
      if (typeof MessageChannel === "function") {
        var channel = new MessageChannel();
        channel.port1.onmessage = function () {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      } else {
        setTimeout(resolve, 0);
      }
    });
  }

  function startWorker() {
    if (typeof Worker !== "function") return null;
    try {
      return new Worker(WORKER_URL);
    } catch (error) {
      return null;
    }
  }

  function askWorker(worker, request, transfer, signal) {
    return new Promise(function (resolve, reject) {
      function done() {
        worker.onmessage = null;
        worker.onerror = null;
        worker.onmessageerror = null;
        if (signal) signal.removeEventListener("abort", onAbort);
      }
      function onAbort() {
        done();
        reject(abortError());
      }
      function fail(message) {
        done();
        var error = new Error(message || "Light worker failed");
        error.workerFailure = true;
        reject(error);
      }
      worker.onmessage = function (event) {
        var data = event.data;
        if (data && Array.isArray(data.values) && data.values.length === 3) {
          done();
          resolve(data.values);
        } else {
          fail(data && data.error);
        }
      };
      worker.onerror = function (event) {
        if (event && typeof event.preventDefault === "function") event.preventDefault();
        fail("Light worker error");
      };
      worker.onmessageerror = function () { fail("Light worker message error"); };
      if (signal) signal.addEventListener("abort", onAbort);
      worker.postMessage(request, transfer);
    });
  }

  function analyze(channels, sampleRate, options) {
    var o = options || {};
    var signal = o.signal || null;
    var cancelled = function () {
      return !!(signal && signal.aborted) || (typeof o.shouldCancel === "function" && o.shouldCancel() === true);
    };
    return new Promise(function (resolve, reject) {
      var list = Array.isArray(channels) ? channels.slice(0, 2) : [];
      if (list.length === 0 || !(sampleRate > 0) || !isFinite(sampleRate)) {
        reject(new Error("Light analysis needs audio samples."));
        return;
      }
      var length = Math.min.apply(null, list.map(function (c) { return c && c.length >= 0 ? c.length : 0; }));
      var s = sizes(sampleRate);
      var frames = Math.ceil(length / s.hop);
      var out = [new Float32Array(frames), new Float32Array(frames), new Float32Array(frames)];
      var worker = startWorker();

      function endWorker() {
        if (worker) worker.terminate();
        worker = null;
      }

      function copies(startFrame, count) {
        var from = Math.max(0, rnd(startFrame * s.hop) - s.size / 2);
        var to = Math.min(length, rnd((startFrame + count - 1) * s.hop) + s.size / 2);
        return {
          offset: from,
          channels: list.map(function (c) {
            if (c instanceof Float32Array) return new Float32Array(c.subarray(from, Math.max(from, to)));
            var copy = new Float32Array(Math.max(0, to - from));
            for (var i = from; i < to; i++) copy[i - from] = c[i];
            return copy;
          })
        };
      }

      async function run() {
        var frame = 0;
        while (frame < frames) {
          if (cancelled()) throw abortError();
          var count = Math.min(worker ? WORKER_CHUNK_FRAMES : PAGE_CHUNK_FRAMES, frames - frame);
          var copy = copies(frame, count);
          var request = {
            channels: copy.channels, sampleRate: sampleRate, size: s.size, hop: s.hop,
            start: frame, count: count, offset: copy.offset
          };
          var values = null;
          if (worker) {
            try {
              values = await askWorker(worker, request, copy.channels.map(function (c) { return c.buffer; }), signal);
            } catch (error) {
              if (!error || !error.workerFailure) throw error;
              endWorker();
              continue; // the same chunk again, on this thread
            }
          } else {
            values = block(request);
          }
          if (cancelled()) throw abortError();
          for (var b = 0; b < 3; b++) out[b].set(values[b].subarray(0, count), frame);
          frame += count;
          if (!worker) await yieldToLoop();
        }
        if (cancelled()) throw abortError();
        finish(out, s.frameRate);
        return { values: out, frameRate: s.frameRate, duration: length / sampleRate };
      }

      run().then(function (result) {
        endWorker();
        resolve(result);
      }, function (error) {
        endWorker();
        reject(error);
      });
    });
  }

  var isWorker = typeof document === "undefined" && typeof scope.postMessage === "function" &&
    typeof scope.importScripts === "function";

  if (isWorker) {
    scope.onmessage = function (event) {
      try {
        var values = block(event.data);
        scope.postMessage({ values: values }, values.map(function (v) { return v.buffer; }));
      } catch (error) {
        scope.postMessage({ error: error && error.message ? error.message : String(error) });
      }
    };
    return;
  }

  scope.QuorvanePlaybackBands = Object.freeze({
    analyze: analyze,
    sample: sample,
    block: block,
    finish: finish,
    sizes: sizes,
    bandBins: bandBins,
    zero: zero
  });
})(typeof window !== "undefined" ? window : self);
