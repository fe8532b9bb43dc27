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

  // Two channels in one transform: the left samples as the real part, the right as the imaginary.
  function fillPair(p, left, right, first) {
    var re = p.re;
    var im = p.im;
    var reverse = p.reverse;
    var window = p.window;
    var size = p.size;
    var length = Math.min(left.length, right.length);
    for (var i = 0; i < size; i++) {
      var index = first + i;
      var inside = index >= 0 && index < length;
      var a = inside ? +left[index] : 0;
      var b = inside ? +right[index] : 0;
      if (!(a > NEG_INF && a < POS_INF)) a = 0;
      if (!(b > NEG_INF && b < POS_INF)) b = 0;
      re[reverse[i]] = a * window[i];
      im[reverse[i]] = b * window[i];
    }
  }

  // For real a and b transformed together as X = FFT(a + ib): |A_k|^2 + |B_k|^2 = (|X_k|^2 + |X_(N-k)|^2) / 2,
  // the two channels' power at bin k (1 <= k <= N/2).
  function pairPower(p, from, to) {
    var re = p.re;
    var im = p.im;
    var n = p.size;
    var sum = 0;
    for (var k = from; k <= to; k++) {
      var m = n - k;
      sum += re[k] * re[k] + im[k] * im[k] + re[m] * re[m] + im[m] * im[m];
    }
    return sum / 2;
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
      if (channels.length === 2) {
        fillPair(p, channels[0], channels[1], first);
        fft(p);
        for (var pair = 0; pair < 3; pair++) power[pair] = pairPower(p, bins[pair].from, bins[pair].to);
      } else {
        for (var c = 0; c < channels.length; c++) {
          fillWindow(p, channels[c], first);
          fft(p);
          for (var band = 0; band < 3; band++) power[band] += bandPower(p, bins[band].from, bins[band].to);
        }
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

  function workerFailure(message) {
    var error = new Error(message || "Light worker failed");
    error.workerFailure = true;
    return error;
  }

  // Requests to one worker, answered in order; a failure or an abort rejects every open request.
  function workerClient(worker, signal) {
    var waiting = [];
    var broken = null;
    function failAll(error) {
      if (!broken) broken = error;
      var open = waiting;
      waiting = [];
      open.forEach(function (w) { w.reject(broken); });
    }
    function onAbort() {
      failAll(abortError());
    }
    worker.onmessage = function (event) {
      var data = event.data;
      if (data && Array.isArray(data.values) && data.values.length === 3) {
        var next = waiting.shift();
        if (next) next.resolve(data);
      } else {
        failAll(workerFailure(data && data.error));
      }
    };
    worker.onerror = function (event) {
      if (event && typeof event.preventDefault === "function") event.preventDefault();
      failAll(workerFailure("Light worker error"));
    };
    worker.onmessageerror = function () { failAll(workerFailure("Light worker message error")); };
    if (signal) signal.addEventListener("abort", onAbort);
    return {
      send: function (request, transfer) {
        var reply = new Promise(function (resolve, reject) {
          if (broken) {
            reject(broken);
            return;
          }
          waiting.push({ resolve: resolve, reject: reject });
          try {
            worker.postMessage(request, transfer);
          } catch (error) {
            failAll(workerFailure("Light worker refused the samples"));
          }
        });
        reply.catch(noop); // read in order by the caller; an abandoned one must not be reported
        return reply;
      },
      close: function () {
        worker.onmessage = null;
        worker.onerror = null;
        worker.onmessageerror = null;
        if (signal) signal.removeEventListener("abort", onAbort);
      }
    };
  }

  function noop() {}

  function isArrayBuffer(value) {
    return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
  }

  function buffersOf(arrays) {
    var list = [];
    for (var i = 0; i < arrays.length; i++) {
      var b = arrays[i] && arrays[i].buffer;
      if (isArrayBuffer(b) && list.indexOf(b) < 0) list.push(b);
    }
    return list;
  }

  // Copies go to the worker and their buffers come back with its answer, so that a long track passes
  // through the same few blocks of memory: a fresh large array costs far more than the copy into it.
  function copyPool(list) {
    var free = [];
    return {
      read: function (from, to) {
        return list.map(function (c) {
          var n = to - from;
          var copy = null;
          for (var i = 0; i < free.length && !copy; i++) {
            if (free[i].byteLength >= n * 4) copy = new Float32Array(free.splice(i, 1)[0], 0, n);
          }
          if (!copy) copy = new Float32Array(n);
          if (c instanceof Float32Array) copy.set(c.subarray(from, to));
          else for (var k = from; k < to; k++) copy[k - from] = c[k];
          return copy;
        });
      },
      recycle: function (buffers) {
        if (!Array.isArray(buffers)) return;
        buffers.forEach(function (b) {
          if (isArrayBuffer(b) && b.byteLength > 0 && free.length < 4) free.push(b);
        });
      }
    };
  }

  // The whole track in chunks, through the worker where there is one. options: signal, shouldCancel,
  // read(from, to): arrays of samples from..to-1 per channel (or a promise of them, for samples still
  // arriving) that are the caller's to give away, used instead of copying out of `channels` (which then
  // need to carry only their lengths), and recycle(buffers), which gets those arrays' buffers back once
  // the worker or this thread is done.
  function analyze(channels, sampleRate, options) {
    var o = options || {};
    var signal = o.signal || null;
    var read = typeof o.read === "function" ? o.read : null;
    var recycle = typeof o.recycle === "function" ? o.recycle : null;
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

      var source = read ? { read: read, recycle: recycle || noop } : copyPool(list);

      // read() may answer a promise (samples still being decoded).
      async function request(startFrame, count) {
        var from = Math.max(0, rnd(startFrame * s.hop) - s.size / 2);
        var to = Math.min(length, rnd((startFrame + count - 1) * s.hop) + s.size / 2);
        return {
          channels: await source.read(from, Math.max(from, to)), sampleRate: sampleRate, size: s.size, hop: s.hop,
          start: startFrame, count: count, offset: from
        };
      }

      function store(values, frame, count) {
        for (var b = 0; b < 3; b++) out[b].set(values[b].subarray(0, count), frame);
      }

      // With a worker two requests are open at a time, so it never waits for the page between chunks.
      // When it fails, this thread carries on from the first chunk not yet stored.
      async function run() {
        var client = worker ? workerClient(worker, signal) : null;
        var done = 0;
        var next = 0;
        var open = [];
        try {
          while (done < frames) {
            if (cancelled()) throw abortError();
            if (client) {
              while (open.length < 2 && next < frames) {
                var ask = await request(next, Math.min(WORKER_CHUNK_FRAMES, frames - next));
                if (cancelled()) throw abortError();
                open.push({ frame: next, count: ask.count, reply: client.send(ask, buffersOf(ask.channels)) });
                next += ask.count;
              }
              var head = open[0];
              var data;
              try {
                data = await head.reply;
              } catch (error) {
                if (!error || !error.workerFailure) throw error;
                client.close();
                client = null;
                open = [];
                endWorker();
                continue;
              }
              open.shift();
              source.recycle(data.spent);
              if (cancelled()) throw abortError();
              store(data.values, head.frame, head.count);
              done += head.count;
            } else {
              var here = await request(done, Math.min(PAGE_CHUNK_FRAMES, frames - done));
              var values = block(here);
              source.recycle(buffersOf(here.channels));
              if (cancelled()) throw abortError();
              store(values, done, here.count);
              done += here.count;
              await yieldToLoop();
            }
          }
        } finally {
          if (client) client.close();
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
        // The sample buffers go back with the answer, for the page to fill again.
        var spent = buffersOf(event.data.channels);
        scope.postMessage({ values: values, spent: spent }, buffersOf(values).concat(spent));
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
