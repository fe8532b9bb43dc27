/* QuorvaneAudio: local decoding and analysis of a track (envelopes, fine peaks, overview, metrics and
   sound profile), the two-slot A/B preview player ("original", "master") and the samplers the visuals
   read. The same file is its own analysis worker: started with no document, it answers the page's
   "analyze" request, pulling the samples in bounded chunks, and publishes nothing.
   Start-up touches no DOM, audio context or worker; all of that happens on first use. */
(function (scope) {
  "use strict";

  var MAX_BYTES = 104857600;
  var MAX_SECONDS = 1200;
  var CHUNK_BYTES = 524288;
  var WATCHDOG_MS = 15000;
  var METADATA_MS = 20000;
  var PAGE_TICK_MS = 250;
  var SOURCE_RETRIES = 1;
  var SLICE_MS = 8;
  var PREVIEW_SECONDS = 40;
  var PREVIEW_LIMIT = 40.001;
  var SWAP_MS = 12;
  var STEP_TOLERANCE = 0.003;
  var STEP_MS = 250;
  var PARTNER_CHECK_MS = 90;
  var STOP_MIN_MS = 5;
  var OVERVIEW_POINTS = 256;
  var EXCERPT_POINTS = 64;
  var SILENT = 1e-7;
  var DEFAULT_WORKER_URL = "/assets/engine/audio-reactivity.js";
  var POS_INF = Infinity;
  var NEG_INF = -Infinity;

  var ENVELOPE_KEYS = ["level", "bass", "mid", "air", "rim", "accent", "left", "right", "width"];
  var METER_KEYS = ["level", "bass", "mid", "air"];
  var SLOT_IDS = ["original", "master"];
  var MEDIA_EVENTS = ["play", "playing", "pause", "ended", "timeupdate", "seeking", "seeked", "ratechange", "error"];

  var TEXT = {
    noFile: "Choose an audio file from your device.",
    tooLarge: "Choose an audio file up to 100 MiB.",
    empty: "This file is empty. Choose another file.",
    noWebAudio: "Your browser cannot read this audio file.",
    unreadable: "The file contains no readable audio.",
    tooLong: "Choose a track no longer than 20 minutes.",
    cancelled: "Audio loading was cancelled.",
    generic: "Could not read this audio file. Try a WAV or MP3 file.",
    workerFailed: "Audio analysis worker was unavailable.",
    badSlot: "Choose original or master.",
    noSlot: "Choose an audio file first.",
    noElement: "Your browser cannot play audio here.",
    unplayable: "This file could be read but cannot be played by your browser.",
    silent: "Upload is silent: there is nothing to measure.",
    badWindow: "The preview must contain at most 40 seconds.",
    seekFailed: "Could not seek in this audio. Try again.",
    startFailed: "Audio could not start. Press Play again."
  };
  var USER_PREFIXES = ["Choose ", "This file ", "The file ", "Your browser ", TEXT.silent];

  // ---------------------------------------------------------------- helpers

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function clamp01(value) {
    return value > 0 ? (value < 1 ? value : 1) : 0;
  }

  function rnd(x) {
    return Math.floor(x + 0.5);
  }

  function nowMs() {
    var clock = scope.performance;
    return clock && typeof clock.now === "function" ? clock.now() : Date.now();
  }

  function abortError(message) {
    var text = message || TEXT.cancelled;
    if (typeof DOMException === "function") return new DOMException(text, "AbortError");
    var error = new Error(text);
    error.name = "AbortError";
    return error;
  }

  function isAbort(error) {
    return !!error && error.name === "AbortError";
  }

  // One turn of the event loop. A message-channel turn where there is one: nested zero-delay timers
  // are clamped to 4 ms, which would add half again to an analysis that pauses every 8 ms.
  function pause() {
    return new Promise(function (resolve) {
      if (typeof MessageChannel !== "function") {
        setTimeout(resolve, 0);
        return;
      }
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  function noop() {}

  function isArrayBuffer(value) {
    return Object.prototype.toString.call(value) === "[object ArrayBuffer]";
  }

  // ---------------------------------------------------------------- analysis

  function lowpass(frequency, sampleRate) {
    var f = Math.min(frequency, 0.45 * sampleRate);
    var w = 2 * Math.PI * f / sampleRate;
    var c = Math.cos(w);
    var alpha = Math.sin(w) / Math.SQRT2;
    var a0 = 1 + alpha;
    return { b0: (1 - c) / (2 * a0), b1: (1 - c) / a0, b2: (1 - c) / (2 * a0), a1: -2 * c / a0, a2: (1 - alpha) / a0 };
  }

  // 95th percentile by a 1024-bin histogram of the values above the silence floor.
  function p95(values) {
    var max = 0;
    var count = 0;
    var i;
    for (i = 0; i < values.length; i++) {
      if (values[i] > SILENT) {
        count++;
        if (values[i] > max) max = values[i];
      }
    }
    if (count === 0) return 0;
    var bins = new Uint32Array(1024);
    for (i = 0; i < values.length; i++) {
      var v = values[i];
      if (v > SILENT) bins[Math.min(1023, Math.floor(v / max * 1023))]++;
    }
    var need = Math.ceil(0.95 * count);
    var running = 0;
    for (i = 0; i < 1024; i++) {
      running += bins[i];
      if (running >= need) return max * (i + 1) / 1024;
    }
    return max;
  }

  function spread(sum, sumSquares, count) {
    if (count < 2) return 0;
    var mean = sum / count;
    return Math.sqrt(Math.max(0, sumSquares / count - mean * mean));
  }

  // Indexes where each of the 256 overview bins starts: bin(i) = min(255, floor(i / length * 256)).
  function overviewStarts(length) {
    var bin = function (i) { return Math.min(OVERVIEW_POINTS - 1, Math.floor(i / length * OVERVIEW_POINTS)); };
    var starts = new Float64Array(OVERVIEW_POINTS + 1);
    for (var b = 1; b < OVERVIEW_POINTS; b++) {
      var g = Math.ceil(b * length / OVERVIEW_POINTS);
      while (g > 0 && bin(g - 1) >= b) g--;
      while (g < length && bin(g) < b) g++;
      starts[b] = g;
    }
    starts[OVERVIEW_POINTS] = Infinity;
    return starts;
  }

  // Per-track scan state, all numbers in typed arrays so the sample loop stays unboxed.
  function makeScan(count, sampleRate, length, peakBin) {
    var bass = lowpass(180, sampleRate);
    var mid = lowpass(3500, sampleRate);
    return {
      count: count,
      peakBin: peakBin,
      coefficients: new Float64Array([bass.b0, bass.b1, bass.b2, bass.a1, bass.a2, mid.b0, mid.b1, mid.b2, mid.a1, mid.a2]),
      filters: new Float64Array(8),
      frame: new Float64Array(6),
      peak: new Float64Array(1),
      peaks: new Float32Array(Math.ceil(length / peakBin)),
      top: new Float64Array(OVERVIEW_POINTS),
      bottom: new Float64Array(OVERVIEW_POINTS),
      starts: overviewStarts(length)
    };
  }

  function overviewBinAt(starts, i) {
    var lo = 0;
    var hi = OVERVIEW_POINTS - 1;
    while (lo < hi) {
      var m = (lo + hi + 1) >> 1;
      if (starts[m] <= i) lo = m;
      else hi = m - 1;
    }
    return lo;
  }

  // One frame, samples from..to-1 of every channel (data[c][i - offset]); leaves the frame's sums in
  // scan.frame: level, bass, low-mid, left square, right square, cross.
  function scanFrame(scan, data, offset, from, to) {
    var k = scan.coefficients;
    var bb0 = k[0], bb1 = k[1], bb2 = k[2], ba1 = k[3], ba2 = k[4];
    var mb0 = k[5], mb1 = k[6], mb2 = k[7], ma1 = k[8], ma2 = k[9];
    var peaks = scan.peaks;
    var top = scan.top;
    var bottom = scan.bottom;
    var starts = scan.starts;
    var peakBin = scan.peakBin;
    var peak = scan.peak[0];
    var levelSum = 0;
    var bassSum = 0;
    var lowMidSum = 0;
    var leftSq = 0;
    var rightSq = 0;
    var cross = 0;
    for (var c = 0; c < scan.count; c++) {
      var d = data[c];
      var d0 = data[0];
      var f = scan.filters;
      var bs1 = f[c * 4], bs2 = f[c * 4 + 1], ms1 = f[c * 4 + 2], ms2 = f[c * 4 + 3];
      var pi = Math.floor(from / peakBin);
      var piEnd = (pi + 1) * peakBin;
      var ob = overviewBinAt(starts, from);
      var obEnd = starts[ob + 1];
      var channelSq = 0;
      var channelCross = 0;
      for (var i = from; i < to; i++) {
        var x = +d[i - offset];
        if (!(x > NEG_INF && x < POS_INF)) x = 0;
        else if (x > 1) x = 1;
        else if (x < -1) x = -1;
        var ax = x < 0 ? -x : x;
        if (i >= piEnd) {
          pi++;
          piEnd += peakBin;
        }
        if (ax > peaks[pi]) peaks[pi] = ax;
        if (ax > peak) peak = ax;
        if (i >= obEnd) {
          ob++;
          obEnd = starts[ob + 1];
        }
        if (x > top[ob]) top[ob] = x;
        if (-x > bottom[ob]) bottom[ob] = -x;
        var yb = bb0 * x + bs1;
        bs1 = bb1 * x - ba1 * yb + bs2;
        bs2 = bb2 * x - ba2 * yb;
        var ym = mb0 * x + ms1;
        ms1 = mb1 * x - ma1 * ym + ms2;
        ms2 = mb2 * x - ma2 * ym;
        var x2 = x * x;
        levelSum += x2;
        bassSum += yb * yb;
        lowMidSum += ym * ym;
        channelSq += x2;
        if (c === 1) {
          var x0 = +d0[i - offset];
          if (!(x0 > NEG_INF && x0 < POS_INF)) x0 = 0;
          else if (x0 > 1) x0 = 1;
          else if (x0 < -1) x0 = -1;
          channelCross += x * x0;
        }
      }
      f[c * 4] = bs1;
      f[c * 4 + 1] = bs2;
      f[c * 4 + 2] = ms1;
      f[c * 4 + 3] = ms2;
      if (c === 0) leftSq = channelSq;
      else {
        rightSq = channelSq;
        cross = channelCross;
      }
    }
    scan.peak[0] = peak;
    var out = scan.frame;
    out[0] = levelSum;
    out[1] = bassSum;
    out[2] = lowMidSum;
    out[3] = leftSq;
    out[4] = rightSq;
    out[5] = cross;
  }

  function soundProfile(raw, env, frames, frameRate, metrics, stereo) {
    var window = Math.max(1, rnd(3 * frameRate));
    var hop = Math.max(1, rnd(0.5 * frameRate));
    var prefix = new Float64Array(frames + 1);
    var f;
    for (f = 0; f < frames; f++) prefix[f + 1] = prefix[f] + raw.level[f] * raw.level[f];
    var blocks = [];
    for (var s = 0; s + window <= frames; s += hop) {
      var r = Math.sqrt(Math.max(0, prefix[s + window] - prefix[s]) / window);
      if (r > 1e-5) blocks.push(20 * Math.log10(r));
    }
    if (blocks.length === 0 && metrics.rms > 1e-5) blocks.push(20 * Math.log10(metrics.rms));
    blocks.sort(function (a, b) { return a - b; });
    var gated = blocks.length ? blocks.filter(function (v) { return v > blocks[blocks.length - 1] - 20; }) : [];
    var percentile = function (p) { return gated[Math.min(gated.length - 1, Math.floor(p * gated.length))]; };

    var loudness = metrics.rmsDbFS;
    var range = 0;
    var movement = 0;
    if (gated.length) {
      var power = 0;
      var sum = 0;
      var squares = 0;
      gated.forEach(function (v) {
        power += Math.pow(10, v / 10);
        sum += v;
        squares += v * v;
      });
      loudness = 10 * Math.log10(power / gated.length);
      if (gated.length >= 2) {
        range = percentile(0.95) - percentile(0.1);
        movement = clamp01(spread(sum, squares, gated.length) / 6);
      }
    }

    var active = 0;
    var accent = 0;
    var widthSum = 0;
    var widthSquares = 0;
    var bass = 0;
    var mid = 0;
    var air = 0;
    var shareSum = 0;
    var shareSquares = 0;
    for (f = 0; f < frames; f++) {
      if (!(raw.level[f] > 1e-4)) continue;
      active++;
      accent += env.accent[f];
      widthSum += raw.width[f];
      widthSquares += raw.width[f] * raw.width[f];
      bass += raw.bass[f];
      mid += raw.mid[f];
      air += raw.air[f];
      var share = raw.bass[f] / ((raw.bass[f] + raw.mid[f] + raw.air[f]) || 1e-9);
      shareSum += share;
      shareSquares += share * share;
    }
    var total = (bass + mid + air) || 1e-9;
    var peakDb = metrics.peak > 1e-6 ? 20 * Math.log10(metrics.peak) : null;
    return {
      loudness: finite(loudness) ? loudness : null,
      peakDb: peakDb,
      crest: peakDb !== null && metrics.rmsDbFS !== null ? peakDb - metrics.rmsDbFS : null,
      range: range,
      movement: movement,
      accent: active ? accent / active : 0,
      width: metrics.width,
      widthSpread: stereo ? spread(widthSum, widthSquares, active) : 0,
      bassShare: bass / total,
      midShare: mid / total,
      airShare: air / total,
      bassSpread: spread(shareSum, shareSquares, active),
      channels: stereo ? 2 : 1,
      frames: active
    };
  }

  function storeFrame(raw, totals, sums, f, n, count) {
    var levelSum = sums[0];
    var bassSum = sums[1];
    var lowMidSum = sums[2];
    var leftSq = sums[3];
    var rightSq = count === 2 ? sums[4] : leftSq;
    var cross = count === 2 ? sums[5] : leftSq;
    var divisor = n * count;
    raw.level[f] = Math.sqrt(levelSum / divisor);
    raw.bass[f] = Math.sqrt(bassSum / divisor);
    raw.mid[f] = Math.sqrt(Math.max(0, lowMidSum - bassSum) / divisor);
    raw.air[f] = Math.sqrt(Math.max(0, levelSum - lowMidSum) / divisor);
    raw.left[f] = Math.sqrt(leftSq / n);
    raw.right[f] = Math.sqrt(rightSq / n);
    var power = leftSq + rightSq;
    raw.width[f] = power > 1e-14 ? Math.sqrt(clamp01((power - 2 * cross) / (2 * power))) : 0;
    if (raw.left[f] > totals[3]) totals[3] = raw.left[f];
    if (raw.right[f] > totals[3]) totals[3] = raw.right[f];
    totals[0] += leftSq;
    totals[1] += rightSq;
    totals[2] += cross;
  }

  // The analysis of one track. With options.readChunk the samples are pulled in bounded chunks
  // (the worker); otherwise `channels` hold them. Both paths run the same arithmetic in the same order.
  async function analyzeChannels(channels, sampleRate, options) {
    var o = options || {};
    var shouldCancel = typeof o.shouldCancel === "function" ? o.shouldCancel : null;
    var readChunk = typeof o.readChunk === "function" ? o.readChunk : null;
    var check = function () {
      if (shouldCancel && shouldCancel() === true) throw abortError();
    };

    if (!Array.isArray(channels) || channels.length === 0 || !finite(sampleRate) || sampleRate <= 0) {
      throw new Error(TEXT.unreadable);
    }
    var used = channels.slice(0, 2);
    var length = Infinity;
    used.forEach(function (c) {
      if (!c || !finite(c.length) || c.length < 1) throw new Error(TEXT.unreadable);
      length = Math.min(length, c.length);
    });
    if (length / sampleRate > MAX_SECONDS) throw new Error(TEXT.tooLong);

    var count = used.length;
    var stereo = count === 2;
    var frameSize = Math.max(1, rnd(sampleRate / 60));
    var frameRate = sampleRate / frameSize;
    var frames = Math.ceil(length / frameSize);
    var peakBin = Math.max(1, Math.ceil(sampleRate * 4 / 1000));
    var scan = makeScan(count, sampleRate, length, peakBin);
    var raw = {
      level: new Float64Array(frames), bass: new Float64Array(frames), mid: new Float64Array(frames),
      air: new Float64Array(frames), left: new Float64Array(frames), right: new Float64Array(frames),
      width: new Float64Array(frames)
    };
    var totals = new Float64Array(4); // left square, right square, cross, stereo reference
    totals[3] = 0.00001;
    var framesPerChunk = Math.max(1, Math.floor(CHUNK_BYTES / (count * 4 * frameSize)));
    var data = readChunk ? null : used;
    var chunkStart = 0;
    var chunkEnd = readChunk ? 0 : length;
    var lastPause = nowMs();

    for (var f = 0; f < frames; f++) {
      var from = f * frameSize;
      var to = Math.min(length, from + frameSize);
      if (readChunk && from >= chunkEnd) {
        var end = Math.min(length, from + framesPerChunk * frameSize);
        var got = await readChunk(from, end);
        if (!Array.isArray(got) || got.length !== count) throw new Error(TEXT.unreadable);
        for (var g = 0; g < count; g++) {
          if (!got[g] || got[g].length !== end - from) throw new Error(TEXT.unreadable);
        }
        data = got;
        chunkStart = from;
        chunkEnd = end;
      }
      scanFrame(scan, data, chunkStart, from, to);
      storeFrame(raw, totals, scan.frame, f, to - from, count);
      if ((f + 1) % 8 === 0 && nowMs() - lastPause >= SLICE_MS) {
        check();
        await pause();
        check();
        lastPause = nowMs();
      }
    }
    var peaks = scan.peaks;
    var peak = scan.peak[0];
    var sumL = totals[0];
    var sumR = totals[1];
    var sumLR = totals[2];
    var stereoRef = totals[3];
    check();
    await pause();
    check();
    for (var k = 0; k < peaks.length; k++) if (peaks[k] <= SILENT) peaks[k] = 0;

    var levelRef = Math.max(0.00001, p95(raw.level));
    var refs = [levelRef, Math.max(0.52 * levelRef, p95(raw.bass)), Math.max(0.52 * levelRef, p95(raw.mid)),
      Math.max(0.52 * levelRef, p95(raw.air))];
    var env = {};
    ENVELOPE_KEYS.forEach(function (key) { env[key] = new Float32Array(frames); });
    var attack = [0.032, 0.04, 0.025, 0.018].map(function (s) { return Math.exp(-1 / (frameRate * s)); });
    var release = [0.15, 0.17, 0.12, 0.095].map(function (s) { return Math.exp(-1 / (frameRate * s)); });
    var weights = [3.5, 0.5, 1.4, 0.8];
    var accentRelease = Math.exp(-1 / (frameRate * 0.14));
    var bandRaw = [raw.level, raw.bass, raw.mid, raw.air];
    var bandValue = [0, 0, 0, 0];
    var accent = 0;
    var left = 0;
    var right = 0;
    var width = 0;
    lastPause = nowMs();
    for (var e = 0; e < frames; e++) {
      if (raw.level[e] <= SILENT) {
        bandValue[0] = bandValue[1] = bandValue[2] = bandValue[3] = 0;
        accent = left = right = width = 0;
      } else {
        var onset = 0;
        for (var b = 0; b < 4; b++) {
          var target = clamp01(Math.pow(bandRaw[b][e] / refs[b], 0.9));
          var previous = bandValue[b];
          var value = target + (target > previous ? attack[b] : release[b]) * (previous - target);
          onset += Math.max(0, value - previous) * weights[b];
          bandValue[b] = value;
        }
        accent = Math.max(clamp01(onset), accent * accentRelease);
        var nextLeft = raw.left[e] / stereoRef;
        var nextRight = raw.right[e] / stereoRef;
        var kk = Math.max(nextLeft, nextRight) > Math.max(left, right) ? attack[0] : release[0];
        left = nextLeft + kk * (left - nextLeft);
        right = nextRight + kk * (right - nextRight);
        width = stereo ? raw.width[e] + attack[0] * (width - raw.width[e]) : 0;
      }
      env.level[e] = clamp01(bandValue[0]);
      env.bass[e] = clamp01(bandValue[1]);
      env.mid[e] = clamp01(bandValue[2]);
      env.air[e] = clamp01(bandValue[3]);
      env.left[e] = clamp01(left);
      env.right[e] = clamp01(right);
      env.width[e] = clamp01(width);
      env.accent[e] = clamp01(accent);
      env.rim[e] = clamp01(0.55 * env.level[e] + 0.3 * env.bass[e] + 0.35 * env.accent[e]);
      if ((e + 1) % 1024 === 0 && nowMs() - lastPause >= SLICE_MS) {
        check();
        await pause();
        check();
        lastPause = nowMs();
      }
    }

    var rms = Math.sqrt((sumL + sumR) / (2 * length));
    var metrics = {
      rms: rms,
      rmsLeft: Math.sqrt(sumL / length),
      rmsRight: Math.sqrt(sumR / length),
      peak: peak,
      rmsDbFS: rms > 0 ? 20 * Math.log10(rms) : null,
      width: !stereo || sumL + sumR <= 1e-14 ? 0 : Math.sqrt(clamp01((sumL + sumR - 2 * sumLR) / (2 * (sumL + sumR)))),
      channels: count,
      profile: null
    };
    metrics.profile = soundProfile(raw, env, frames, frameRate, metrics, stereo);

    var waveform = [];
    for (var w = 0; w < OVERVIEW_POINTS; w++) waveform.push({ top: scan.top[w], bottom: scan.bottom[w] });
    var meters = {};
    METER_KEYS.forEach(function (key) { meters[key] = Float32Array.from(raw[key]); });
    return {
      waveform: waveform,
      envelopes: env,
      frameRate: frameRate,
      peaks: peaks,
      peakRate: sampleRate / peakBin,
      duration: length / sampleRate,
      metrics: metrics,
      channelsAnalyzed: count,
      meters: meters
    };
  }

  function resultBuffers(result) {
    var buffers = [result.peaks.buffer];
    ENVELOPE_KEYS.forEach(function (key) { buffers.push(result.envelopes[key].buffer); });
    METER_KEYS.forEach(function (key) { buffers.push(result.meters[key].buffer); });
    return buffers;
  }

  // ---------------------------------------------------------------- MP3 frames

  // MPEG audio layer III, read frame by frame so that a worker can decode it piece by piece through
  // WebCodecs. Only files whose frames chain cleanly from the first one are taken; free-format
  // streams and anything else go to the browser's decoder.
  var MP3_RATES = [[11025, 12000, 8000], [null, null, null], [22050, 24000, 16000], [44100, 48000, 32000]];
  var MP3_KBPS_V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
  var MP3_KBPS_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
  var MP3_DECODER_DELAY = 529;
  var MP3_CHAIN = 3;

  // The frame whose header starts at `at`: {size, samples, sampleRate, channels, version}, or null.
  function mp3Frame(bytes, at) {
    if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return null;
    var version = (bytes[at + 1] >> 3) & 3;
    var layer = (bytes[at + 1] >> 1) & 3;
    var rateIndex = (bytes[at + 2] >> 2) & 3;
    var bitrateIndex = bytes[at + 2] >> 4;
    if (version === 1 || layer !== 1 || rateIndex === 3 || bitrateIndex === 0 || bitrateIndex === 15) return null;
    var mpeg1 = version === 3;
    var sampleRate = MP3_RATES[version][rateIndex];
    var kbps = (mpeg1 ? MP3_KBPS_V1 : MP3_KBPS_V2)[bitrateIndex];
    var padding = (bytes[at + 2] >> 1) & 1;
    return {
      size: Math.floor((mpeg1 ? 144000 : 72000) * kbps / sampleRate) + padding,
      samples: mpeg1 ? 1152 : 576,
      sampleRate: sampleRate,
      channels: (bytes[at + 3] >> 6) === 3 ? 1 : 2,
      version: version
    };
  }

  function sameStream(a, b) {
    return !!a && !!b && a.version === b.version && a.sampleRate === b.sampleRate && a.channels === b.channels;
  }

  // Bytes taken by an ID3v2 tag at the start (0 without one).
  function id3Size(bytes) {
    if (bytes.length < 10 || bytes[0] !== 0x49 || bytes[1] !== 0x44 || bytes[2] !== 0x33) return 0;
    if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) return 0;
    var size = (bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9];
    return 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
  }

  // The encoder's Info/Xing frame, if `frame` at `at` is one: {gapless, delay, padding}, the
  // priming and padding as its LAME extension (also libavcodec's) states them.
  function mp3InfoTag(bytes, at, frame) {
    var side = frame.version === 3 ? (frame.channels === 1 ? 17 : 32) : (frame.channels === 1 ? 9 : 17);
    var p = at + 4 + side;
    if (p + 8 > bytes.length || p + 8 > at + frame.size) return null;
    var id = String.fromCharCode(bytes[p], bytes[p + 1], bytes[p + 2], bytes[p + 3]);
    if (id !== "Xing" && id !== "Info") return null;
    var flags = bytes[p + 7];
    var q = p + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    var encoder = q + 24 <= bytes.length && q + 24 <= at + frame.size ? String.fromCharCode(bytes[q], bytes[q + 1], bytes[q + 2], bytes[q + 3]) : "";
    if (encoder !== "LAME" && encoder !== "Lavc" && encoder !== "Lavf") return { gapless: false, delay: 0, padding: 0 };
    var delay = (bytes[q + 21] << 4) | (bytes[q + 22] >> 4);
    var padding = ((bytes[q + 22] & 0x0f) << 8) | bytes[q + 23];
    return { gapless: true, delay: delay, padding: padding };
  }

  // Where a run of MP3_CHAIN + 1 frames of one stream starts (or of fewer that end the file), at
  // `from` or within MP3_SEEK bytes after it (taggers leave stray bytes behind a tag), or -1.
  var MP3_SEEK = 4096;

  function chainStart(bytes, from) {
    for (var at = from; at <= from + MP3_SEEK && at + 4 <= bytes.length; at++) {
      var frame = mp3Frame(bytes, at);
      var next = at;
      for (var n = 0, current = frame; current && n < MP3_CHAIN; n++) {
        next += current.size;
        if (next === bytes.length) break;
        current = mp3Frame(bytes, next);
        if (!sameStream(frame, current)) current = null;
      }
      if (frame && current) return at;
    }
    return -1;
  }

  // The layout of an MP3 file from its first bytes (after any ID3v2 tag): {sampleRate, channels,
  // firstFrame (offset of the first audio frame in `bytes`), delay, padding}, or null.
  function mp3Layout(bytes) {
    var at = chainStart(bytes, id3Size(bytes));
    if (at < 0) return null;
    var frame = mp3Frame(bytes, at);
    var tag = mp3InfoTag(bytes, at, frame);
    return {
      sampleRate: frame.sampleRate,
      channels: frame.channels,
      firstFrame: tag ? at + frame.size : at,
      gapless: !!tag && tag.gapless,
      delay: tag ? tag.delay : 0,
      padding: tag ? tag.padding : 0,
      samplesPerFrame: frame.samples
    };
  }

  // The decoded samples that are the mix, {first, count}, out of `decoded`: the stated length, what
  // the frames decode to less the encoder's priming and padding as the tag states them, read after the
  // decoder's own delay and that priming; without a tag, after the decoder's delay and LAME's usual
  // priming, the padding kept (less than a frame). The application and the service count the same.
  var MP3_USUAL_ENCODER_DELAY = 576;

  function mp3MixFrames(layout, decoded) {
    var priming = layout.gapless ? layout.delay : MP3_USUAL_ENCODER_DELAY;
    var first = MP3_DECODER_DELAY + priming;
    return { first: first, count: layout.gapless ? decoded - priming - layout.padding : decoded - first };
  }

  // An MP3 file's stated length from its bytes: {sampleRate, first, count} (mp3MixFrames), or null.
  function mp3Stated(bytes) {
    var own = bytes.subarray(id3Size(bytes));
    var layout = mp3Layout(own);
    if (!layout) return null;
    var frames = mp3Frames(own, layout).starts.length;
    var mix = mp3MixFrames(layout, frames * layout.samplesPerFrame);
    return { sampleRate: layout.sampleRate, first: mix.first, count: mix.count };
  }

  // Offsets and sizes of the audio frames from `layout.firstFrame` until the chain ends (a trailing
  // ID3v1 or APE tag, a truncated last frame).
  function mp3Frames(bytes, layout) {
    var starts = [];
    var sizes = [];
    var reference = mp3Frame(bytes, layout.firstFrame);
    for (var at = layout.firstFrame; at < bytes.length;) {
      var frame = mp3Frame(bytes, at);
      if (!sameStream(reference, frame) || at + frame.size > bytes.length) break;
      starts.push(at);
      sizes.push(frame.size);
      at += frame.size;
    }
    return { starts: starts, sizes: sizes };
  }

  // ---------------------------------------------------------------- MP3 decoding in a worker

  // Decoded samples travel in planar pieces of DECODED_PIECE frames per channel, each transferred.
  var DECODED_PIECE = 262144;
  var DECODE_QUEUE = 48;

  function decodeError(message) {
    var error = new Error(message || TEXT.unreadable);
    error.decodeFailure = true;
    return error;
  }

  // Decodes a whole MP3 file through WebCodecs and hands its samples to send(channels) in pieces,
  // without the encoder's delay and padding where the file's Info tag states them. The length is known
  // from the frames before any is decoded: announce({sampleRate, count, length}) gets it first, and
  // exactly that many samples follow (silence makes up for frames the decoder drops).
  async function decodeMp3(file, send, announce) {
    if (typeof scope.AudioDecoder !== "function" || typeof scope.EncodedAudioChunk !== "function") {
      throw decodeError("no audio decoder");
    }
    var bytes = new Uint8Array(await file.arrayBuffer());
    var layout = mp3Layout(bytes);
    if (!layout) throw decodeError();
    var frames = mp3Frames(bytes, layout);
    if (!frames.starts.length) throw decodeError();
    var config = { codec: "mp3", sampleRate: layout.sampleRate, numberOfChannels: layout.channels };
    var support = await scope.AudioDecoder.isConfigSupported(config);
    if (!support || !support.supported) throw decodeError("no MP3 decoder");

    var count = Math.min(2, layout.channels);
    var mix = mp3MixFrames(layout, frames.starts.length * layout.samplesPerFrame);
    var skip = mix.first;
    var wanted = mix.count;
    if (wanted < 1 || wanted / layout.sampleRate > MAX_SECONDS) throw decodeError(wanted < 1 ? TEXT.unreadable : TEXT.tooLong);
    announce({ sampleRate: layout.sampleRate, count: count, length: wanted });
    var seen = 0;
    var kept = 0;
    var piece = null;
    var filled = 0;
    var planes = [];
    var failure = null;
    var flushPiece = function () {
      if (!piece || filled === 0) return;
      send(piece.map(function (c) { return filled === c.length ? c : c.slice(0, filled); }));
      piece = null;
      filled = 0;
    };
    var take = function (data) {
      var n = data.numberOfFrames;
      var from = Math.max(0, skip - seen);
      var to = Math.min(n, skip + wanted - seen);
      seen += n;
      if (to <= from) return;
      for (var c = 0; c < count; c++) {
        if (!planes[c] || planes[c].length < n) planes[c] = new Float32Array(n);
        data.copyTo(planes[c], { planeIndex: Math.min(c, data.numberOfChannels - 1), format: "f32-planar" });
      }
      for (var at = from; at < to;) {
        if (!piece) piece = [new Float32Array(DECODED_PIECE), new Float32Array(DECODED_PIECE)].slice(0, count);
        var m = Math.min(to - at, DECODED_PIECE - filled);
        for (c = 0; c < count; c++) piece[c].set(planes[c].subarray(at, at + m), filled);
        filled += m;
        kept += m;
        at += m;
        if (filled === DECODED_PIECE) flushPiece();
      }
    };
    var waiting = null;
    var decoder = new scope.AudioDecoder({
      output: function (data) {
        try {
          if (!failure) take(data);
        } catch (error) {
          failure = error;
        } finally {
          data.close();
        }
      },
      error: function (error) {
        failure = failure || decodeError(error && error.message);
        if (waiting) waiting();
      }
    });
    decoder.addEventListener("dequeue", function () { if (waiting) waiting(); });
    // Room in the decoder's queue: its "dequeue" event, or a short poll where an engine has none.
    var room = function () {
      return new Promise(function (resolve) {
        var poll = setTimeout(function () { if (waiting) waiting(); }, 20);
        waiting = function () {
          waiting = null;
          clearTimeout(poll);
          resolve();
        };
      });
    };
    try {
      decoder.configure(config);
      var us = 1e6 / layout.sampleRate;
      for (var i = 0; i < frames.starts.length && !failure; i++) {
        while (decoder.decodeQueueSize >= DECODE_QUEUE && !failure) await room();
        if (failure) break;
        decoder.decode(new scope.EncodedAudioChunk({
          type: "key",
          timestamp: Math.round(i * layout.samplesPerFrame * us),
          data: bytes.subarray(frames.starts[i], frames.starts[i] + frames.sizes[i])
        }));
      }
      if (!failure) await decoder.flush();
    } catch (error) {
      failure = failure || decodeError(error && error.message);
    } finally {
      if (decoder.state !== "closed") decoder.close();
    }
    if (failure) throw failure;
    while (kept < wanted) {
      if (!piece) piece = [new Float32Array(DECODED_PIECE), new Float32Array(DECODED_PIECE)].slice(0, count);
      var silent = Math.min(wanted - kept, DECODED_PIECE - filled);
      filled += silent;
      kept += silent;
      if (filled === DECODED_PIECE) flushPiece();
    }
    flushPiece();
    return { length: kept };
  }

  // A file's byte ranges [from, to] read one after another, each handed to the page as it comes.
  async function readRanges(file, ranges) {
    for (var i = 0; i < ranges.length; i++) {
      var bytes = await file.slice(ranges[i][0], ranges[i][1]).arrayBuffer();
      scope.postMessage({ type: "piece", bytes: bytes }, [bytes]);
    }
  }

  // ---------------------------------------------------------------- worker side

  var isWorker = typeof document === "undefined" && typeof scope.importScripts === "function" &&
    typeof scope.postMessage === "function";

  if (isWorker) {
    var running = false;
    var awaiting = [];
    // The page answers chunk requests in order. While one chunk is analysed the next one of the same
    // size is already asked for, so copying on the page overlaps the work here.
    var requestChunk = function (start, end, spent) {
      var buffers = [];
      if (Array.isArray(spent)) {
        spent.forEach(function (c) { if (c && isArrayBuffer(c.buffer) && buffers.indexOf(c.buffer) < 0) buffers.push(c.buffer); });
      }
      return new Promise(function (resolve) {
        awaiting.push(resolve);
        if (buffers.length) scope.postMessage({ type: "chunk", start: start, end: end, spent: buffers }, buffers);
        else scope.postMessage({ type: "chunk", start: start, end: end });
      });
    };
    // A call for the next chunk means the analysis is done with the one before: its buffers go back to
    // the page with the next request, for the page to fill again.
    var chunkReader = function (length) {
      var ahead = null;
      var held = null;
      return function (start, end) {
        var spent = held;
        held = null;
        var next;
        if (ahead && ahead.start === start && ahead.end === end) {
          next = ahead.chunk;
        } else {
          next = requestChunk(start, end, spent);
          spent = null;
        }
        ahead = null;
        if (end < length) {
          var following = Math.min(length, end + (end - start));
          ahead = { start: end, end: following, chunk: requestChunk(end, following, spent) };
        }
        return next.then(function (chunk) {
          held = chunk;
          return chunk;
        });
      };
    };
    scope.onmessage = function (event) {
      var message = event.data && typeof event.data === "object" ? event.data : {};
      if (message.type === "decode" && !running) {
        running = true;
        decodeMp3(message.file, function (channels) {
          scope.postMessage({ type: "piece", channels: channels }, channels.map(function (c) { return c.buffer; }));
        }, function (stream) {
          scope.postMessage({ type: "length", sampleRate: stream.sampleRate, count: stream.count, length: stream.length });
        }).then(function (done) {
          scope.postMessage({ type: "decoded", length: done.length });
        }, function (error) {
          scope.postMessage({ type: "error", name: error && error.name, message: error && error.message });
        });
        return;
      }
      if (message.type === "read" && !running) {
        running = true;
        readRanges(message.file, message.ranges).then(function () {
          scope.postMessage({ type: "decoded" });
        }, function (error) {
          scope.postMessage({ type: "error", name: error && error.name, message: error && error.message });
        });
        return;
      }
      if (message.type === "chunk") {
        var deliver = awaiting.shift();
        if (deliver) deliver(message.channels);
        return;
      }
      if (message.type !== "analyze" || running) return;
      running = true;
      var placeholders = [];
      var channelCount = finite(message.channelCount) ? Math.min(2, Math.floor(message.channelCount)) : 0;
      for (var c = 0; c < channelCount; c++) placeholders.push({ length: message.length });
      analyzeChannels(placeholders, message.sampleRate, {
        readChunk: chunkReader(finite(message.length) ? message.length : 0)
      }).then(function (result) {
        scope.postMessage({ type: "result", result: result }, resultBuffers(result));
      }, function (error) {
        scope.postMessage({ type: "error", name: error && error.name, message: error && error.message });
      }).then(function () {
        running = false;
      });
    };
    return;
  }

  // ---------------------------------------------------------------- PCM WAV and AIFF straight from their bytes

  // Integer and float PCM WAV and AIFF (AIFF-C uncompressed, little-endian 'sowt' and 32-bit float)
  // are read here, at the file's own rate: exact samples (a full-scale click stays at full scale), no
  // decoder pass, and no channel count the browser's decoder refuses (WebKitGTK's fails on, or ends
  // its process over, many channels). Anything else, or a header this reader does not trust, goes to
  // the browser's decoder.
  var PCM_RATES = { low: 3000, high: 768000 };
  var SUBFORMAT_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

  function fourcc(view, at) {
    return String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2), view.getUint8(at + 3));
  }

  function pcmFormat(view, body, size) {
    var tag = view.getUint16(body, true);
    if (tag === 0xfffe) {
      if (size < 40) return null;
      for (var i = 0; i < SUBFORMAT_TAIL.length; i++) {
        if (view.getUint8(body + 26 + i) !== SUBFORMAT_TAIL[i]) return null;
      }
      tag = view.getUint16(body + 24, true);
    }
    var channels = view.getUint16(body + 2, true);
    var rate = view.getUint32(body + 4, true);
    var blockAlign = view.getUint16(body + 12, true);
    var bits = view.getUint16(body + 14, true);
    var float = tag === 3;
    var known = (tag === 1 && (bits === 8 || bits === 16 || bits === 24 || bits === 32)) || (float && bits === 32);
    if (!known || channels < 1 || blockAlign !== channels * bits / 8) return null;
    if (rate < PCM_RATES.low || rate > PCM_RATES.high) return null;
    return { float: float, bits: bits, channels: channels, sampleRate: rate, blockAlign: blockAlign };
  }

  // An 80-bit IEEE extended number (AIFF's sample rate).
  function extended(view, at) {
    var exponent = view.getUint16(at, false);
    var mantissa = view.getUint32(at + 2, false) * 4294967296 + view.getUint32(at + 6, false);
    if ((exponent & 0x7fff) === 0 || (exponent & 0x7fff) === 0x7fff) return 0;
    return (exponent & 0x8000 ? -1 : 1) * mantissa * Math.pow(2, (exponent & 0x7fff) - 16383 - 63);
  }

  // AIFF-C compression types read here: big-endian integers, little-endian integers, 32- and 64-bit
  // float.
  var AIFC_PCM = { NONE: "big", twos: "big", sowt: "little", fl32: "float", FL32: "float", fl64: "double", FL64: "double" };

  // The layout of an AIFF or AIFF-C file from its first bytes: its COMM and the start of its SSND
  // must lie in them. Samples are big-endian (`bigEndian`) unless the compression says otherwise; 8-bit
  // samples are signed (`signedBytes`).
  function aiffLayout(view, size, fileSize) {
    var kind = fourcc(view, 8);
    if (kind !== "AIFF" && kind !== "AIFC") return null;
    var format = null;
    var data = null;
    for (var at = 12; at + 8 <= size && !(format && data);) {
      var id = fourcc(view, at);
      var length = view.getUint32(at + 4, false);
      var body = at + 8;
      if (id === "COMM") {
        if (length < 18 || body + Math.min(length, 22) > size) return null;
        var encoding = kind === "AIFC" ? (length >= 22 ? AIFC_PCM[fourcc(view, body + 18)] : null) : "big";
        if (!encoding) return null;
        var channels = view.getUint16(body, false);
        var bits = view.getUint16(body + 6, false);
        var rate = extended(view, body + 8);
        if (encoding === "float" ? bits !== 32 : encoding === "double" ? bits !== 64 : !(bits === 8 || bits === 16 || bits === 24 || bits === 32)) {
          return null;
        }
        if (channels < 1 || !(rate >= PCM_RATES.low && rate <= PCM_RATES.high) || rate !== Math.round(rate)) return null;
        format = {
          float: encoding === "float" || encoding === "double", bits: bits, channels: channels, sampleRate: rate,
          blockAlign: channels * bits / 8, bigEndian: encoding !== "little", signedBytes: true, aiff: true,
          commFrames: view.getUint32(body + 2, false)
        };
      } else if (id === "SSND") {
        if (body + 8 > size) return null;
        data = { start: body + 8 + view.getUint32(body, false), end: body + length };
      }
      at = body + length + (length & 1);
    }
    if (!format || !data) return null;
    var frames = Math.min(format.commFrames, Math.floor((Math.min(data.end, fileSize) - data.start) / format.blockAlign));
    if (!(frames >= 1)) return null;
    format.dataOffset = data.start;
    format.frames = frames;
    return format;
  }

  // The layout of a PCM WAV or AIFF file from its first bytes (`head`), or null; a header that does
  // not fit in them is left to the browser. The data chunk is bounded by the file's real size.
  function pcmLayout(head, fileSize) {
    var size = head.byteLength;
    var view = new DataView(head);
    if (size >= 12 && fourcc(view, 0) === "FORM") return aiffLayout(view, size, fileSize);
    if (size < 12 || fourcc(view, 0) !== "RIFF" || fourcc(view, 8) !== "WAVE") return null;
    var format = null;
    for (var at = 12; at + 8 <= size;) {
      var id = fourcc(view, at);
      var length = view.getUint32(at + 4, true);
      var body = at + 8;
      if (id === "fmt ") {
        if (length < 16 || body + Math.max(16, Math.min(length, 40)) > size) return null;
        format = pcmFormat(view, body, length);
        if (!format) return null;
      } else if (id === "data") {
        if (!format) return null;
        var frames = Math.floor(Math.min(length, fileSize - body) / format.blockAlign);
        if (frames < 1) return null;
        format.dataOffset = body;
        format.frames = frames;
        return format;
      }
      at = body + length + (length & 1);
    }
    return null;
  }

  var LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

  // One channel out of interleaved samples, each loop on a single array type so that it stays fast.
  function takeInt16(samples, channel, stride, into, scale) {
    for (var i = 0, p = channel; i < into.length; i++, p += stride) into[i] = samples[p] * scale;
  }

  function takeInt32(samples, channel, stride, into, scale) {
    for (var i = 0, p = channel; i < into.length; i++, p += stride) into[i] = samples[p] * scale;
  }

  function takeFloat32(samples, channel, stride, into) {
    for (var i = 0, p = channel; i < into.length; i++, p += stride) into[i] = samples[p];
  }

  function takeBytes(bytes, layout, channel, into) {
    var width = layout.bits / 8;
    var step = layout.blockAlign;
    var p = channel * width;
    var i;
    if (width === 1 && layout.signedBytes) {
      for (i = 0; i < into.length; i++, p += step) into[i] = (bytes[p] << 24 >> 24) / 128;
    } else if (width === 1) {
      for (i = 0; i < into.length; i++, p += step) into[i] = (bytes[p] - 128) / 128;
    } else if (width === 3) {
      for (i = 0; i < into.length; i++, p += step) into[i] = ((bytes[p] | bytes[p + 1] << 8 | bytes[p + 2] << 16) << 8 >> 8) / 8388608;
    } else if (width === 2) {
      for (i = 0; i < into.length; i++, p += step) into[i] = ((bytes[p] | bytes[p + 1] << 8) << 16 >> 16) / 32768;
    } else {
      var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (i = 0; i < into.length; i++, p += step) into[i] = layout.float ? view.getFloat32(p, true) : view.getInt32(p, true) / 2147483648;
    }
  }

  // As takeBytes, for big-endian samples (AIFF).
  function takeBytesBigEndian(bytes, layout, channel, into) {
    var width = layout.bits / 8;
    var step = layout.blockAlign;
    var p = channel * width;
    var i;
    if (width === 1) {
      for (i = 0; i < into.length; i++, p += step) into[i] = (bytes[p] << 24 >> 24) / 128;
    } else if (width === 2) {
      for (i = 0; i < into.length; i++, p += step) into[i] = ((bytes[p] << 8 | bytes[p + 1]) << 16 >> 16) / 32768;
    } else if (width === 3) {
      for (i = 0; i < into.length; i++, p += step) into[i] = ((bytes[p] << 16 | bytes[p + 1] << 8 | bytes[p + 2]) << 8 >> 8) / 8388608;
    } else if (width === 8) {
      var doubles = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (i = 0; i < into.length; i++, p += step) into[i] = doubles.getFloat64(p, false);
    } else {
      var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (i = 0; i < into.length; i++, p += step) into[i] = layout.float ? view.getFloat32(p, false) : view.getInt32(p, false) / 2147483648;
    }
  }

  // One channel's frames from one piece of data (whole frames, starting at the piece's first byte, so
  // typed views of it are aligned) into `into`, through a typed view where the platform allows one.
  function decodeFrames(piece, first, n, layout, channel, into) {
    var width = layout.bits / 8;
    var from = first * layout.blockAlign;
    var length = n * layout.channels;
    if (layout.bigEndian) takeBytesBigEndian(new Uint8Array(piece, from, n * layout.blockAlign), layout, channel, into);
    else if (!LITTLE_ENDIAN || width === 1 || width === 3) takeBytes(new Uint8Array(piece, from, n * layout.blockAlign), layout, channel, into);
    else if (layout.float) takeFloat32(new Float32Array(piece, from, length), channel, layout.channels, into);
    else if (width === 2) takeInt16(new Int16Array(piece, from, length), channel, layout.channels, into, 1 / 32768);
    else takeInt32(new Int32Array(piece, from, length), channel, layout.channels, into, 1 / 2147483648);
  }

  // Samples start..end-1 of the first two channels into arrays from take(n) (transferable, nobody
  // else's), read from the data's pieces of `layout.pieceFrames` frames each.
  function readPcm(pieces, layout, start, end, take) {
    var count = Math.min(2, layout.channels);
    var out = [];
    for (var c = 0; c < count; c++) {
      var into = take(end - start);
      for (var at = start; at < end;) {
        var index = Math.floor(at / layout.pieceFrames);
        var first = at - index * layout.pieceFrames;
        var n = Math.min(end - at, layout.pieceFrames - first);
        decodeFrames(pieces[index], first, n, layout, c, into.subarray(at - start, at - start + n));
        at += n;
      }
      out.push(into);
    }
    return out;
  }

  // ---------------------------------------------------------------- page side: worker, decoding

  var ownAddress = (function () {
    try {
      var current = typeof document !== "undefined" ? document.currentScript : null;
      var src = current && current.src ? String(current.src) : "";
      var path = src.split("#")[0].split("?")[0];
      return /(^|\/)audio-reactivity\.js$/.test(path) ? src : null;
    } catch (error) {
      return null;
    }
  })();

  function workerAddress() {
    if (ownAddress) return ownAddress;
    var urls = scope.QuorvaneAssetURLs;
    return urls && typeof urls.analysis === "string" && urls.analysis ? urls.analysis : DEFAULT_WORKER_URL;
  }

  function workerFailure() {
    var error = new Error(TEXT.workerFailed);
    error.workerFailure = true;
    return error;
  }

  function validResult(result) {
    return !!result && typeof result === "object" && result.peaks instanceof Float32Array &&
      !!result.envelopes && !!result.meters && !!result.metrics && Array.isArray(result.waveform);
  }

  // Chunk buffers go to a worker and come back with its next message, so that a long track passes
  // through the same few blocks of memory: a fresh large array costs far more than the copy into it.
  var POOL_BUFFERS = 4;

  function chunkPool() {
    var free = [];
    return {
      take: function (length) {
        for (var i = 0; i < free.length; i++) {
          if (free[i].byteLength >= length * 4) return new Float32Array(free.splice(i, 1)[0], 0, length);
        }
        return new Float32Array(length);
      },
      give: function (buffers) {
        if (!Array.isArray(buffers)) return;
        for (var i = 0; i < buffers.length; i++) {
          var b = buffers[i];
          if (isArrayBuffer(b) && b.byteLength > 0 && free.length < POOL_BUFFERS) free.push(b);
        }
      }
    };
  }

  // Placeholders that carry only a length: the analysis then pulls its samples through readChunk.
  function lengthsOf(track) {
    var list = [];
    for (var c = 0; c < track.count; c++) list.push({ length: track.length });
    return list;
  }

  // The worker pulls bounded chunks; each answer is a fresh array made for it and transferred.
  function analyzeThroughWorker(track, load) {
    return new Promise(function (resolve, reject) {
      load.check();
      var worker;
      try {
        worker = new Worker(workerAddress());
      } catch (error) {
        reject(workerFailure());
        return;
      }
      var length = track.length;
      var count = track.count;
      var reader = track.reader();
      var timer = null;
      var settled = false;
      var answering = Promise.resolve();
      var removeAborter = noop;
      function settle(error, result) {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        removeAborter();
        worker.onmessage = null;
        worker.onerror = null;
        worker.onmessageerror = null;
        worker.terminate();
        if (error) reject(error);
        else resolve(result);
      }
      function arm() {
        clearTimeout(timer);
        timer = setTimeout(function () { settle(workerFailure()); }, WATCHDOG_MS);
      }
      worker.onmessage = function (event) {
        if (!load.isCurrent()) {
          settle(abortError());
          return;
        }
        arm();
        var message = event.data;
        if (!message || typeof message !== "object") {
          settle(workerFailure());
        } else if (message.type === "chunk") {
          var start = message.start;
          var end = message.end;
          var bounded = Number.isInteger(start) && Number.isInteger(end) && start >= 0 && start < end &&
            end <= length && (end - start) * count * 4 <= CHUNK_BYTES;
          if (!bounded) {
            settle(workerFailure());
            return;
          }
          reader.recycle(message.spent);
          // Reads of samples still being decoded answer later; the worker takes its chunks in order.
          answering = answering.then(function () {
            if (settled) return;
            return Promise.resolve(reader.read(start, end)).then(function (chunk) {
              if (!settled) worker.postMessage({ type: "chunk", channels: chunk }, chunk.map(function (c) { return c.buffer; }));
            });
          }).catch(function (error) {
            settle(isAbort(error) ? abortError() : workerFailure());
          });
        } else if (message.type === "result" && validResult(message.result)) {
          settle(null, message.result);
        } else {
          settle(workerFailure());
        }
      };
      worker.onerror = function (event) {
        if (event && typeof event.preventDefault === "function") event.preventDefault();
        settle(workerFailure());
      };
      worker.onmessageerror = function () { settle(workerFailure()); };
      removeAborter = load.addAborter(function () { settle(abortError()); });
      arm();
      try {
        worker.postMessage({ type: "analyze", sampleRate: track.sampleRate, length: length, channelCount: count });
      } catch (error) {
        settle(workerFailure());
      }
    });
  }

  // The worker's failure is never the user's: the same analysis then runs here, from the same samples
  // (the decoded channels as they are, or the WAV's bytes read chunk by chunk).
  function analyzeForLoad(track, load) {
    return analyzeThroughWorker(track, load).catch(function (error) {
      if (isAbort(error) || !load.isCurrent()) throw abortError();
      var cancelled = function () { return !load.isCurrent(); };
      if (track.channels) return analyzeChannels(track.channels, track.sampleRate, { shouldCancel: cancelled });
      var reader = track.reader();
      return analyzeChannels(lengthsOf(track), track.sampleRate, {
        shouldCancel: cancelled,
        readChunk: function (start, end) { return Promise.resolve(reader.read(start, end)); }
      });
    });
  }

  function decodeWith(context, bytes) {
    return new Promise(function (resolve, reject) {
      var promise = context.decodeAudioData(bytes, resolve, reject);
      if (promise && typeof promise.then === "function") promise.then(resolve, reject);
    });
  }

  function closeContext(context) {
    try {
      var closing = context.close();
      if (closing && typeof closing.catch === "function") closing.catch(noop);
    } catch (error) {
      // already closed, or an offline context (nothing to close)
    }
  }

  // Pieces of a track that arrive in order while the analysis already reads: a read of frames that
  // have not arrived answers a promise, settled as the pieces come (or with the failure).
  function arrivals() {
    var waiters = [];
    var store = { pieces: [], received: 0, failure: null };
    function wake() {
      var still = [];
      waiters.forEach(function (waiter) {
        if (store.failure || store.received >= waiter.end) waiter.done();
        else still.push(waiter);
      });
      waiters = still;
    }
    store.add = function (piece, frames) {
      store.pieces.push(piece);
      store.received += frames;
      wake();
    };
    store.fail = function (error) {
      if (!store.failure) store.failure = error;
      wake();
    };
    // answer() once frames up to `end` are here.
    store.when = function (end, answer) {
      if (store.received >= end) return answer();
      if (store.failure) return Promise.reject(store.failure);
      return new Promise(function (resolve, reject) {
        waiters.push({
          end: end,
          done: function () {
            if (store.received < end) {
              reject(store.failure);
              return;
            }
            try {
              resolve(answer());
            } catch (error) {
              reject(error);
            }
          }
        });
      });
    };
    return store;
  }

  // A PCM WAV's data is read in pieces of whole frames (about 1 MiB each) and kept as they come: one
  // read of a whole large file lands on the page's thread as one long task, and copying the pieces
  // into one buffer would cost more than the read. A worker reads them where there is one, so that the
  // page's thread only files them; it reads on where the worker stops.
  var HEAD_BYTES = 65536;
  var READ_PIECE = 1048576;

  function readPieces(file, layout, load) {
    layout.pieceFrames = Math.max(1, Math.floor(READ_PIECE / layout.blockAlign));
    var store = arrivals();
    var ranges = [];
    for (var first = 0; first < layout.frames; first += layout.pieceFrames) {
      ranges.push([layout.dataOffset + first * layout.blockAlign,
        layout.dataOffset + Math.min(layout.frames, first + layout.pieceFrames) * layout.blockAlign]);
    }
    var framesOf = function (index) { return (ranges[index][1] - ranges[index][0]) / layout.blockAlign; };
    var worker = null;
    var timer = null;
    var removeAborter = noop;
    function stopWorker() {
      clearTimeout(timer);
      if (!worker) return;
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
      worker = null;
    }
    function done(error) {
      stopWorker();
      removeAborter();
      if (error) store.fail(isAbort(error) || !load.isCurrent() ? abortError() : new Error(TEXT.unreadable));
    }
    async function readHere() {
      stopWorker();
      try {
        for (var i = store.pieces.length; i < ranges.length; i++) {
          var piece = await load.wait(file.slice(ranges[i][0], ranges[i][1]).arrayBuffer());
          if (piece.byteLength !== ranges[i][1] - ranges[i][0]) throw new Error(TEXT.unreadable);
          store.add(piece, framesOf(i));
        }
        done(null);
      } catch (error) {
        done(error);
      }
    }
    function arm() {
      clearTimeout(timer);
      timer = setTimeout(readHere, WATCHDOG_MS);
    }
    removeAborter = load.addAborter(function () { done(abortError()); });
    try {
      worker = typeof Worker === "function" ? new Worker(workerAddress()) : null;
    } catch (error) {
      worker = null;
    }
    if (!worker) {
      readHere();
      return store;
    }
    worker.onmessage = function (event) {
      if (!load.isCurrent()) {
        done(abortError());
        return;
      }
      var message = event.data && typeof event.data === "object" ? event.data : {};
      var index = store.pieces.length;
      if (message.type === "piece" && index < ranges.length && isArrayBuffer(message.bytes) &&
          message.bytes.byteLength === ranges[index][1] - ranges[index][0]) {
        arm();
        store.add(message.bytes, framesOf(index));
      } else if (message.type === "decoded" && index === ranges.length) {
        done(null);
      } else {
        readHere();
      }
    };
    worker.onerror = function (event) {
      if (event && typeof event.preventDefault === "function") event.preventDefault();
      readHere();
    };
    worker.onmessageerror = readHere;
    arm();
    try {
      worker.postMessage({ type: "read", file: file, ranges: ranges });
    } catch (error) {
      readHere();
    }
    return store;
  }

  // Seconds [start, start + duration) of a PCM WAV's or AIFF's first two channels, read from its bytes in pieces
  // without the browser's decoder (which fails on, or ends its process over, many channels and reads a
  // whole file to cut a part): {sampleRate, channels}. Null when the file is no PCM WAV this reader
  // takes; an aborted signal rejects with an AbortError.
  async function readWavRange(file, start, duration, signal) {
    var check = function () { if (signal && signal.aborted) throw abortError(); };
    if (!file || typeof file.slice !== "function" || !finite(file.size)) return null;
    var head = await file.slice(0, Math.min(file.size, HEAD_BYTES)).arrayBuffer();
    check();
    var layout = pcmLayout(head, file.size);
    if (!layout) return null;
    var rate = layout.sampleRate;
    var first = Math.min(layout.frames, Math.max(0, Math.floor((finite(start) ? start : 0) * rate + 0.5)));
    var wanted = duration === undefined || duration === null ? Infinity : Number(duration);
    var count = Math.min(layout.frames - first, Math.max(0, Math.floor(wanted * rate)));
    var channels = [];
    for (var c = 0; c < Math.min(2, layout.channels); c++) channels.push(new Float32Array(Math.max(0, count)));
    var pieceFrames = Math.max(1, Math.floor(READ_PIECE / layout.blockAlign));
    for (var done = 0; done < count; done += pieceFrames) {
      var n = Math.min(pieceFrames, count - done);
      var from = layout.dataOffset + (first + done) * layout.blockAlign;
      var piece = await file.slice(from, from + n * layout.blockAlign).arrayBuffer();
      check();
      if (piece.byteLength !== n * layout.blockAlign) throw new Error(TEXT.unreadable);
      for (var k = 0; k < channels.length; k++) decodeFrames(piece, 0, n, layout, k, channels[k].subarray(done, done + n));
    }
    return { sampleRate: rate, channels: channels };
  }

  // All of a file's bytes for the browser's decoder, read in pieces: WebKit reads a whole large file
  // in one task on the page's thread.
  async function readWhole(file, load) {
    if (typeof file.slice !== "function") return load.wait(file.arrayBuffer());
    var whole = new Uint8Array(file.size);
    for (var at = 0; at < file.size; at += READ_PIECE) {
      var end = Math.min(file.size, at + READ_PIECE);
      var piece = await load.wait(file.slice(at, end).arrayBuffer());
      if (piece.byteLength !== end - at) throw new Error(TEXT.unreadable);
      whole.set(new Uint8Array(piece), at);
    }
    return whole.buffer;
  }

  // A track ready for analysis: {sampleRate, length (shortest analysed channel), count (1 or 2),
  // channels, reader}. reader() makes a reader of its own: read(start, end) answers arrays of samples
  // start..end-1 that the caller may transfer, recycle(buffers) takes such arrays' buffers back. A PCM
  // WAV keeps only its bytes (channels null) and is read from them at its own rate; anything else is
  // decoded by the browser, whose decoded channels stay untouched here; once its bytes are read,
  // bytesRead() is called (the player element may read the file then, while the browser decodes).
  async function openTrack(file, load, bytesRead) {
    if (!file || typeof file !== "object" || typeof file.arrayBuffer !== "function" || !finite(file.size)) {
      throw new Error(TEXT.noFile);
    }
    if (file.size > MAX_BYTES) throw new Error(TEXT.tooLarge);
    if (file.size <= 0) throw new Error(TEXT.empty);
    var Context = scope.AudioContext || scope.webkitAudioContext;
    if (typeof Context !== "function") throw new Error(TEXT.noWebAudio);
    var track = null;
    var layout = null;
    var head = null;
    if (typeof file.slice === "function") {
      head = await load.wait(file.slice(0, Math.min(file.size, HEAD_BYTES)).arrayBuffer());
      layout = pcmLayout(head, file.size);
    }
    if (!layout && head && await looksLikeMp3(file, head, load)) track = await decodeThroughWorker(file, load);
    if (layout) {
      if (layout.frames / layout.sampleRate > MAX_SECONDS) throw new Error(TEXT.tooLong);
      var pieces = readPieces(file, layout, load);
      track = {
        sampleRate: layout.sampleRate,
        length: layout.frames,
        count: Math.min(2, layout.channels),
        fileChannels: layout.channels,
        channels: null,
        // WebKitGTK's AIFF reader places at most 8 channels and refuses the file beyond them.
        playsItself: !(layout.aiff && layout.channels > ELEMENT_AIFF_CHANNELS),
        bits: layout.bits,
        reader: function () {
          var pool = chunkPool();
          return {
            read: function (start, end) {
              return pieces.when(end, function () { return readPcm(pieces.pieces, layout, start, end, pool.take); });
            },
            recycle: pool.give
          };
        }
      };
    } else if (!track) {
      var mp3 = head ? await mp3Head(file, head, load) : null;
      var bytes = await readWhole(file, load);
      if (bytesRead) bytesRead();
      // An MP3's length is its stated length, whatever the browser's decoder keeps of its priming
      // and padding: what it decoded beyond that is taken off the front up to the priming.
      var stated = mp3 ? mp3Stated(new Uint8Array(bytes)) : null;
      if (stated && stated.count < 1) throw new Error(TEXT.unreadable);
      if (stated && stated.count / stated.sampleRate > MAX_SECONDS) throw new Error(TEXT.tooLong);
      var buffer = await decodeBytes(Context, bytes, load, mp3 ? mp3.sampleRate : 0, !!stated);
      bytes = null;
      var kept = stated ? Math.min(buffer.length, stated.count) : buffer.length;
      var from = stated ? Math.min(stated.first, buffer.length - kept) : 0;
      var channels = [];
      for (var c = 0; c < Math.min(2, buffer.numberOfChannels); c++) channels.push(buffer.getChannelData(c).subarray(from, from + kept));
      track = {
        sampleRate: buffer.sampleRate,
        length: Math.min.apply(null, channels.map(function (d) { return d.length; })),
        count: channels.length,
        fileChannels: buffer.numberOfChannels,
        channels: channels,
        reader: function () {
          var pool = chunkPool();
          return {
            read: function (start, end) {
              return channels.map(function (d) {
                var copy = pool.take(end - start);
                copy.set(d.subarray(start, end));
                return copy;
              });
            },
            recycle: pool.give
          };
        }
      };
    }
    if (!(track.count >= 1) || !(track.length >= 1)) throw new Error(TEXT.unreadable);
    if (track.length / track.sampleRate > MAX_SECONDS) throw new Error(TEXT.tooLong);
    return track;
  }

  var ELEMENT_AIFF_CHANNELS = 8;
  var SILENT_PEAK = 1e-4;
  var STAND_IN_BLOCK = 262144;

  // What the player element plays of a track it cannot play itself: a WAV of its analysed channels
  // at its own rate, made from the samples read here (16-bit where the file holds no more, else
  // 32-bit float), a block at a time.
  async function standInWav(track, load) {
    var reader = track.reader();
    var count = track.count;
    var width = track.bits <= 16 ? 2 : 4;
    var header = new DataView(new ArrayBuffer(44));
    var dataBytes = track.length * count * width;
    [[0, "RIFF"], [8, "WAVE"], [12, "fmt "], [36, "data"]].forEach(function (mark) {
      for (var i = 0; i < 4; i++) header.setUint8(mark[0] + i, mark[1].charCodeAt(i));
    });
    header.setUint32(4, 36 + dataBytes, true);
    header.setUint32(16, 16, true);
    header.setUint16(20, width === 2 ? 1 : 3, true);
    header.setUint16(22, count, true);
    header.setUint32(24, track.sampleRate, true);
    header.setUint32(28, track.sampleRate * count * width, true);
    header.setUint16(32, count * width, true);
    header.setUint16(34, width * 8, true);
    header.setUint32(40, dataBytes, true);
    var parts = [header.buffer];
    for (var start = 0; start < track.length; start += STAND_IN_BLOCK) {
      var n = Math.min(STAND_IN_BLOCK, track.length - start);
      var channels = await load.wait(reader.read(start, start + n));
      var block = new DataView(new ArrayBuffer(n * count * width));
      for (var c = 0; c < count; c++) {
        var from = channels[c];
        for (var i = 0, p = c * width; i < n; i++, p += count * width) {
          var x = Math.max(-1, Math.min(1, from[i]));
          if (width === 2) block.setInt16(p, Math.min(32767, Math.round(x * 32768)), true);
          else block.setFloat32(p, x, true);
        }
      }
      reader.recycle(channels.map(function (c) { return c.buffer; }));
      parts.push(block.buffer);
    }
    return new Blob(parts, { type: "audio/wav" });
  }

  // An MP3 whose first frames chain cleanly, where this browser decodes MP3 through WebCodecs; the
  // frames are looked for after any ID3v2 tag, however long.
  // WebKitGTK's WebCodecs audio decoder has ended its web process on MP3 here: only Blink decodes MP3
  // in the worker, WebKit keeps its decodeAudioData.
  function blink() {
    var agent = scope.navigator && typeof scope.navigator.userAgent === "string" ? scope.navigator.userAgent : "";
    return /\b(Headless)?Chrom(e|ium)\//.test(agent);
  }

  async function looksLikeMp3(file, head, load) {
    // "in", not typeof: reading the constructor starts the browser's codec support, a long task.
    if (typeof Worker !== "function" || !("AudioDecoder" in scope) || !blink()) return false;
    return !!await mp3Head(file, head, load);
  }

  // The MP3 layout of a file's first frames, or null.
  async function mp3Head(file, head, load) {
    var bytes = new Uint8Array(head);
    var tag = id3Size(bytes);
    if (tag + HEAD_BYTES > bytes.length && tag > 0 && tag < file.size) {
      bytes = new Uint8Array(await load.wait(file.slice(tag, Math.min(file.size, tag + HEAD_BYTES)).arrayBuffer()));
    } else if (tag > 0) {
      bytes = bytes.subarray(tag);
    }
    return mp3Layout(bytes);
  }

  // Samples start..end-1 of `count` channels held as planar pieces of DECODED_PIECE frames.
  function readDecoded(pieces, count, start, end, take) {
    var out = [];
    for (var c = 0; c < count; c++) {
      var into = take(end - start);
      for (var at = start; at < end;) {
        var index = Math.floor(at / DECODED_PIECE);
        var first = at - index * DECODED_PIECE;
        var n = Math.min(end - at, DECODED_PIECE - first);
        into.set(pieces[index][c].subarray(first, first + n), at - start);
        at += n;
      }
      out.push(into);
    }
    return out;
  }

  // An MP3 decoded by a worker of its own (WebCodecs), which reads the file itself. The track is
  // answered as soon as the worker knows its length, so that the analysis runs while the rest is
  // decoded; the samples arrive as transferred pieces that the page's thread only files. Null when the
  // worker cannot decode this file: the browser's own decoder then has its turn.
  function decodeThroughWorker(file, load) {
    return new Promise(function (resolve, reject) {
      load.check();
      var worker;
      try {
        worker = new Worker(workerAddress());
      } catch (error) {
        resolve(null);
        return;
      }
      var store = arrivals();
      var track = null;
      var timer = null;
      var finished = false;
      var removeAborter = noop;
      function end(error) {
        if (finished) return;
        finished = true;
        clearTimeout(timer);
        removeAborter();
        worker.onmessage = null;
        worker.onerror = null;
        worker.onmessageerror = null;
        worker.terminate();
        if (!track) {
          if (error && isAbort(error)) reject(error);
          else resolve(null);
        } else if (error) {
          store.fail(isAbort(error) ? error : new Error(TEXT.unreadable));
        }
      }
      function arm() {
        clearTimeout(timer);
        timer = setTimeout(function () { end(workerFailure()); }, WATCHDOG_MS);
      }
      function filePiece(channels) {
        var size = channels.length ? channels[0].length : 0;
        var whole = channels.length === track.count && channels.every(function (c) {
          return c instanceof Float32Array && c.length === size;
        }) && size > 0 && (size === DECODED_PIECE || store.received + size === track.length) && store.received + size <= track.length;
        if (whole) store.add(channels, size);
        return whole;
      }
      worker.onmessage = function (event) {
        if (!load.isCurrent()) {
          end(abortError());
          return;
        }
        arm();
        var message = event.data && typeof event.data === "object" ? event.data : {};
        if (message.type === "length" && !track) {
          var count = message.count;
          var length = message.length;
          if (!((count === 1 || count === 2) && Number.isInteger(length) && length >= 1 && finite(message.sampleRate) && message.sampleRate > 0)) {
            end(workerFailure());
            return;
          }
          track = {
            sampleRate: message.sampleRate,
            length: length,
            count: count,
            fileChannels: count,
            channels: null,
            reader: function () {
              var pool = chunkPool();
              return {
                read: function (start, end) {
                  return store.when(end, function () { return readDecoded(store.pieces, count, start, end, pool.take); });
                },
                recycle: pool.give
              };
            }
          };
          resolve(track);
        } else if (message.type === "piece" && track && Array.isArray(message.channels)) {
          if (!filePiece(message.channels)) end(workerFailure());
        } else if (message.type === "decoded" && track && store.received === track.length) {
          end(null);
        } else {
          end(workerFailure());
        }
      };
      worker.onerror = function (event) {
        if (event && typeof event.preventDefault === "function") event.preventDefault();
        end(workerFailure());
      };
      worker.onmessageerror = function () { end(workerFailure()); };
      removeAborter = load.addAborter(function () { end(abortError()); });
      arm();
      try {
        worker.postMessage({ type: "decode", file: file });
      } catch (error) {
        end(workerFailure());
      }
    });
  }

  // An MP3 is decoded by an offline context at the stream's own rate: no resampling, and no output
  // device to open (a real context's start and close held WebKitGTK's page thread for up to 0.2 s);
  // other files by a real context at the device's rate.
  async function decodeBytes(Context, bytes, load, ownRate, lengthStated) {
    var Offline = scope.OfflineAudioContext || scope.webkitOfflineAudioContext;
    var context = null;
    if (ownRate > 0 && typeof Offline === "function") {
      try {
        context = new Offline(2, 1, ownRate);
      } catch (error) {
        context = null;
      }
    }
    if (!context) context = new Context();
    load.decoders.push(context);
    var buffer;
    try {
      buffer = await load.wait(decodeWith(context, bytes));
    } finally {
      var at = load.decoders.indexOf(context);
      if (at >= 0) load.decoders.splice(at, 1);
      closeContext(context);
    }
    load.check();
    if (!buffer || !finite(buffer.duration) || buffer.duration <= 0) throw new Error(TEXT.unreadable);
    if (!lengthStated && buffer.duration > MAX_SECONDS) throw new Error(TEXT.tooLong);
    return buffer;
  }

  // ---------------------------------------------------------------- player state

  function makeSlot(id) {
    return {
      id: id,
      generation: 0,
      analysis: null,
      player: null,
      url: null,
      name: "",
      pendingSeek: null,
      sourceOffset: 0,
      full: null,
      playerOffset: 0,
      mix: id === "original" ? 1 : 0,
      decoders: [],
      aborters: [],
      previewWaves: [],
      previewRms: null
    };
  }

  var slots = { original: makeSlot("original"), master: makeSlot("master") };
  var selected = "original";
  var transport = 0;
  var wantsPlayback = false;
  var levelMatched = false;
  var previewWindow = null;
  var dragWaiting = false;
  var stopTimer = null;
  var stepTimer = null;
  var ramp = null;
  var listeners = [];
  var dualTakeSupport = null;

  var ZERO = Object.freeze({ level: 0, bass: 0, mid: 0, air: 0, rim: 0, accent: 0, left: 0, right: 0, width: 0 });
  var ZERO_METERS = Object.freeze({ level: 0, bass: 0, mid: 0, air: 0 });
  var ZERO_EXCERPT = Object.freeze(new Array(EXCERPT_POINTS).fill(0));
  var excerptPlaying = new Float32Array(EXCERPT_POINTS);
  var excerptAt = new Float32Array(EXCERPT_POINTS);

  function slotOf(id) {
    if (SLOT_IDS.indexOf(id) < 0) throw new RangeError(TEXT.badSlot);
    return slots[id];
  }

  function other(slot) {
    return slots[slot.id === "original" ? "master" : "original"];
  }

  function current() {
    return slots[selected];
  }

  function dualTake() {
    if (dualTakeSupport !== null) return dualTakeSupport;
    var volumeWorks = false;
    try {
      var probe = new scope.Audio();
      probe.volume = 0.5;
      volumeWorks = Math.abs(probe.volume - 0.5) <= 0.01;
    } catch (error) {
      volumeWorks = false;
    }
    var nav = scope.navigator || {};
    var mobile = /iPhone|iPad|iPod|Android/i.test(String(nav.userAgent || "")) ||
      (nav.platform === "MacIntel" && nav.maxTouchPoints > 1);
    dualTakeSupport = volumeWorks && !mobile;
    return dualTakeSupport;
  }

  function slotDuration(slot) {
    return slot.analysis ? slot.analysis.duration : 0;
  }

  function position(slot) {
    if (!slot.analysis) return 0;
    var t = slot.pendingSeek !== null ? slot.pendingSeek
      : slot.player ? (slot.player.currentTime || 0) + slot.playerOffset : 0;
    return clamp(finite(t) ? t : 0, 0, slotDuration(slot));
  }

  function rangeFor(slot, win) {
    var d = slotDuration(slot);
    if (!win) return { start: 0, end: d };
    var start = clamp(win.start - slot.sourceOffset, 0, d);
    return { start: start, end: Math.max(start, clamp(win.end - slot.sourceOffset, 0, d)) };
  }

  function playableRange(slot) {
    return rangeFor(slot, previewWindow);
  }

  function partnerOf(slot) {
    var p = other(slot);
    return p.analysis && p.player ? p : null;
  }

  function isPlaying(slot) {
    return !!(slot && slot.player && slot.analysis && !slot.player.paused && !slot.player.ended);
  }

  function sourceTimeOf(slot) {
    return position(slot) + slot.sourceOffset;
  }

  // ---------------------------------------------------------------- levels

  function levelReference(slot) {
    var a = slot.analysis;
    if (!a) return 0;
    if (!previewWindow) return a.metrics.rms;
    if (slot.previewRms !== null) return slot.previewRms;
    var range = playableRange(slot);
    var level = a.meters.level;
    var startFrame = range.start * a.frameRate;
    var endFrame = range.end * a.frameRate;
    var sum = 0;
    var total = 0;
    for (var f = Math.floor(startFrame); f < Math.min(level.length, Math.ceil(endFrame)); f++) {
      var overlap = Math.max(0, Math.min(endFrame, f + 1) - Math.max(startFrame, f));
      sum += level[f] * level[f] * overlap;
      total += overlap;
    }
    slot.previewRms = Math.sqrt(sum / Math.max(1, total));
    return slot.previewRms;
  }

  function gainOf(slot) {
    if (!levelMatched || !slot.analysis) return 1;
    var a = levelReference(slots.original);
    var b = levelReference(slots.master);
    if (!(a > SILENT && b > SILENT)) return 1;
    return clamp01(Math.min(a, b) / levelReference(slot));
  }

  function applyGains() {
    SLOT_IDS.forEach(function (id) {
      var slot = slots[id];
      if (!slot.player) return;
      try {
        slot.player.volume = clamp01(gainOf(slot) * slot.mix);
      } catch (error) {
        // an element that refuses a volume keeps its own
      }
    });
  }

  function stopRamp() {
    if (!ramp) return;
    ramp.stopped = true;
    try {
      ramp.port.close();
    } catch (error) {
      // closed
    }
    ramp = null;
  }

  function setMixesNow() {
    stopRamp();
    slots.original.mix = selected === "original" ? 1 : 0;
    slots.master.mix = selected === "master" ? 1 : 0;
    applyGains();
  }

  // A 12 ms raised-cosine crossfade between the two takes, stepped through a message channel.
  function rampToSelection() {
    stopRamp();
    var from = { original: slots.original.mix, master: slots.master.mix };
    var to = { original: selected === "original" ? 1 : 0, master: selected === "master" ? 1 : 0 };
    var moves = Math.abs(to.original - from.original) > 0.0001 || Math.abs(to.master - from.master) > 0.0001;
    var clock = scope.performance;
    if (!moves || typeof MessageChannel !== "function" || !clock || typeof clock.now !== "function") {
      setMixesNow();
      return;
    }
    var channel = new MessageChannel();
    var run = { stopped: false, port: channel.port1 };
    var started = clock.now();
    ramp = run;
    channel.port1.onmessage = function () {
      if (run.stopped) return;
      var a = Math.min(1, (clock.now() - started) / SWAP_MS);
      var shape = 0.5 - 0.5 * Math.cos(Math.PI * a);
      SLOT_IDS.forEach(function (id) { slots[id].mix = from[id] + (to[id] - from[id]) * shape; });
      applyGains();
      if (a < 1) {
        channel.port2.postMessage(null);
      } else {
        ramp = null;
        channel.port1.close();
        slots.original.mix = to.original;
        slots.master.mix = to.master;
        applyGains();
      }
    };
    channel.port2.postMessage(null);
  }

  // ---------------------------------------------------------------- listeners and state

  function slotSummary(slot) {
    var a = slot.analysis;
    return {
      loaded: !!a,
      name: a ? slot.name : "",
      duration: a ? a.duration : 0,
      rms: a ? a.metrics.rms : 0,
      rmsDbFS: a ? a.metrics.rmsDbFS : null,
      profile: a ? a.metrics.profile : null,
      channels: a ? a.channelsAnalyzed : 0,
      fileChannels: a ? a.fileChannels || a.channelsAnalyzed : 0,
      peakRate: a ? a.peakRate : 0,
      outputGain: gainOf(slot)
    };
  }

  function selectedPlaying() {
    var slot = current();
    var el = slot.player;
    return !!(el && slot.analysis && !el.paused && !el.ended && !(el.currentTime >= el.duration));
  }

  function getState() {
    var slot = current();
    var range = playableRange(slot);
    var length = range.end - range.start;
    return {
      loaded: !!slot.analysis,
      playing: selectedPlaying(),
      currentTime: clamp(position(slot) - range.start, 0, length),
      duration: length,
      sourceTime: position(slot) + slot.sourceOffset,
      sourceDuration: previewWindow ? previewWindow.sourceDuration : slotDuration(slot),
      preview: previewWindow,
      name: slot.analysis ? slot.name : "",
      selected: selected,
      sources: { original: slotSummary(slots.original), master: slotSummary(slots.master) },
      levelMatched: levelMatched,
      outputGain: gainOf(slot),
      canCompare: !!(slots.original.analysis && slots.master.analysis),
      matchingAvailable: levelReference(slots.original) > SILENT && levelReference(slots.master) > SILENT
    };
  }

  function notify() {
    listeners.slice().forEach(function (listener) {
      try {
        listener(getState());
      } catch (error) {
        // one listener never breaks the others
      }
    });
  }

  function subscribe(listener) {
    if (typeof listener !== "function") return noop;
    listeners.push(listener);
    try {
      listener(getState());
    } catch (error) {
      // swallowed like every notification
    }
    return function () {
      var at = listeners.indexOf(listener);
      if (at >= 0) listeners.splice(at, 1);
    };
  }

  // ---------------------------------------------------------------- transport

  function applySeek(slot) {
    if (slot.pendingSeek === null || !slot.player) return true;
    // Without metadata an element may not keep a position: the seek waits for its loadedmetadata.
    if (!(slot.player.readyState >= 1)) return true;
    try {
      slot.player.currentTime = Math.max(0, slot.pendingSeek - slot.playerOffset);
    } catch (error) {
      return false;
    }
    slot.pendingSeek = null;
    return true;
  }

  function pauseElements() {
    SLOT_IDS.forEach(function (id) {
      var el = slots[id].player;
      if (el && !el.paused) {
        try {
          el.pause();
        } catch (error) {
          // nothing to stop
        }
      }
    });
  }

  function cancelStepTimer() {
    clearTimeout(stepTimer);
    stepTimer = null;
  }

  function cancelStopTimer() {
    clearTimeout(stopTimer);
    stopTimer = null;
  }

  function stopSound() {
    transport++;
    wantsPlayback = false;
    cancelStepTimer();
    pauseElements();
  }

  function align(slot, sourceTime) {
    if (!slot || !slot.player || !slot.analysis) return;
    var range = playableRange(slot);
    var wanted = clamp(sourceTime - slot.sourceOffset, range.start, range.end);
    if (Math.abs(position(slot) - wanted) < STEP_TOLERANCE) return;
    slot.pendingSeek = wanted;
    applySeek(slot);
  }

  function applyDragSeek() {
    if (!dragWaiting) return;
    dragWaiting = false;
    var slot = current();
    applySeek(slot);
    var partner = partnerOf(slot);
    if (isPlaying(partner)) align(partner, sourceTimeOf(slot));
  }

  function enforcePreview() {
    cancelStopTimer();
    var slot = current();
    var el = slot.player;
    if (!previewWindow || !el || !slot.analysis) return;
    var range = playableRange(slot);
    var heard = dragWaiting ? (el.currentTime || 0) + slot.playerOffset : position(slot);
    if (dragWaiting && heard >= range.end) {
      stopSound();
      return;
    }
    var pos = position(slot);
    if (pos < range.start) {
      slot.pendingSeek = range.start;
      applySeek(slot);
    } else if (pos >= range.end) {
      stopSound();
      if (pos !== range.end) {
        slot.pendingSeek = range.end;
        applySeek(slot);
      }
      return;
    }
    if (isPlaying(slot)) {
      var rate = Math.max(0.1, el.playbackRate || 1);
      var wait = Math.max(STOP_MIN_MS, (range.end - heard) / rate * 1000);
      stopTimer = setTimeout(function () {
        stopTimer = null;
        enforcePreview();
        notify();
      }, wait);
    }
  }

  function stepCheck() {
    cancelStepTimer();
    if (!dualTake() || dragWaiting) return;
    var slot = current();
    var partner = partnerOf(slot);
    if (!partner || !isPlaying(slot) || !isPlaying(partner)) return;
    align(partner, sourceTimeOf(slot));
    stepTimer = setTimeout(stepCheck, STEP_MS);
  }

  function startPartner(slot, ticket) {
    var partner = partnerOf(slot);
    if (!dualTake() || !partner || !wantsPlayback || ticket !== transport) return;
    align(partner, sourceTimeOf(slot));
    try {
      var started = partner.player.play();
      if (started && typeof started.catch === "function") started.catch(noop);
    } catch (error) {
      // a refused partner is restarted on the next switch instead
    }
    cancelStepTimer();
    stepTimer = setTimeout(stepCheck, PARTNER_CHECK_MS);
  }

  async function startPlayer(slot, ticket) {
    var el = slot.player;
    await Promise.resolve();
    var isCurrent = function () {
      return ticket === transport && current() === slot && slot.player === el && wantsPlayback;
    };
    if (!isCurrent() || !el) throw abortError();
    if (!applySeek(slot)) {
      wantsPlayback = false;
      notify();
      throw new Error(TEXT.seekFailed);
    }
    try {
      await el.play();
    } catch (error) {
      if (!isCurrent()) throw abortError();
      wantsPlayback = false;
      notify();
      throw new Error(TEXT.startFailed);
    }
    if (!isCurrent()) {
      if (current().player !== el || !wantsPlayback) {
        try {
          el.pause();
        } catch (error) {
          // already stopped
        }
      }
      throw abortError();
    }
    enforcePreview();
    notify();
    startPartner(slot, ticket);
  }

  function play() {
    var slot = current();
    if (!slot.analysis || !slot.player) return Promise.reject(new Error(TEXT.noSlot));
    applyDragSeek();
    var ticket = ++transport;
    var range = playableRange(slot);
    var pos = position(slot);
    if (slot.player.ended || pos < range.start || pos >= range.end) slot.pendingSeek = range.start;
    wantsPlayback = true;
    setMixesNow();
    return startPlayer(slot, ticket);
  }

  function pausePlayback() {
    applyDragSeek();
    cancelStopTimer();
    stopRamp();
    cancelStepTimer();
    transport++;
    wantsPlayback = false;
    pauseElements();
    setMixesNow();
    notify();
  }

  async function select(id) {
    var target = slotOf(id);
    if (id === selected) return getState();
    applyDragSeek();
    var from = current();

    if (!target.analysis) {
      transport++;
      wantsPlayback = false;
      cancelStepTimer();
      cancelStopTimer();
      pauseElements();
      selected = id;
      target.pendingSeek = null;
      setMixesNow();
      notify();
      return getState();
    }

    if (dualTake() && isPlaying(from) && isPlaying(target)) {
      align(target, sourceTimeOf(from));
      selected = id;
      rampToSelection();
      align(from, sourceTimeOf(target));
      enforcePreview();
      notify();
      stepCheck();
      return getState();
    }

    var wanted = sourceTimeOf(from) - target.sourceOffset;
    var resume = wantsPlayback || isPlaying(from);
    var ticket = ++transport;
    cancelStepTimer();
    cancelStopTimer();
    pauseElements();
    selected = id;
    setMixesNow();
    var range = playableRange(target);
    var t = clamp(wanted, range.start, range.end);
    target.pendingSeek = t;
    wantsPlayback = resume && t < range.end;
    applySeek(target);
    applyGains();
    notify();
    if (wantsPlayback) await startPlayer(target, ticket);
    return getState();
  }

  function seek(seconds, options) {
    var slot = current();
    if (!slot.analysis || !slot.player) return;
    var range = playableRange(slot);
    var target = clamp(range.start + (finite(seconds) ? seconds : 0), range.start, range.end);
    slot.pendingSeek = target;
    if (target >= range.end) stopSound();
    if (options && options.drag === true && target < range.end) {
      dragWaiting = true;
    } else {
      dragWaiting = false;
      applySeek(slot);
      var partner = partnerOf(slot);
      if (isPlaying(partner)) align(partner, sourceTimeOf(slot));
    }
    enforcePreview();
    notify();
    stepCheck();
  }

  function setLevelMatch(on) {
    levelMatched = !!on;
    applyGains();
    notify();
    return levelMatched;
  }

  // ---------------------------------------------------------------- elements, clips, windows

  function disposeElement(el, url) {
    var record = readinessOf(el);
    if (record) record.stop();
    if (el) {
      try {
        el.pause();
        el.removeAttribute("src");
        el.load();
      } catch (error) {
        // an element that cannot be reset is simply dropped
      }
    }
    if (url && scope.URL && typeof scope.URL.revokeObjectURL === "function") scope.URL.revokeObjectURL(url);
  }

  function createElement(slot) {
    var el = null;
    if (typeof scope.Audio === "function") el = new scope.Audio();
    else if (typeof document !== "undefined" && document.createElement) el = document.createElement("audio");
    if (!el || typeof el.play !== "function") throw new Error(TEXT.noElement);
    // "metadata", not "auto": WebKitGTK's media player fetches the whole of an "auto" source before
    // it reports its metadata (16 s for a 100-MB WAV on a quiet machine, past the limit on a busy
    // one); the rest is read as the take plays.
    el.preload = "metadata";
    var onEvent = function (event) {
      if (slot.player !== el) return;
      if (event.type === "ended" && selected === slot.id) wantsPlayback = false;
      if (selected === slot.id) enforcePreview();
      notify();
    };
    MEDIA_EVENTS.forEach(function (name) { el.addEventListener(name, onEvent); });
    el.addEventListener("loadedmetadata", function () {
      if (slot.player !== el) return;
      applySeek(slot);
      notify();
    });
    return el;
  }

  // Calls back once the page has run for `ms`; returns the cancel. A tick that comes late counts as
  // at most two: while the page's thread is held (on a busy machine the web view sets up a media
  // player on it for seconds) no answer could have been heard, so that time is not waiting.
  function afterPageTime(ms, callback) {
    var left = ms;
    var last = Date.now();
    var timer = setTimeout(tick, PAGE_TICK_MS);
    function tick() {
      var now = Date.now();
      left -= Math.min(Math.max(0, now - last), 2 * PAGE_TICK_MS);
      last = now;
      if (left <= 0) callback();
      else timer = setTimeout(tick, PAGE_TICK_MS);
    }
    return function () { clearTimeout(timer); };
  }

  // An element's readiness for its source: "loading" until its metadata ("ready"), an error after
  // one more try of the source, or METADATA_MS of the page's time without metadata and without any
  // bytes arriving ("failed"): a large source on a busy machine is still being read. A load or a
  // clip waits for it, and disposing of the element stops the watch.
  var readiness = typeof WeakMap === "function" ? new WeakMap() : null;

  function watchReadiness(el, url) {
    var record = { state: "loading", stop: noop, settled: null };
    record.settled = new Promise(function (resolve) {
      var cancelLimit = noop;
      var retries = SOURCE_RETRIES;
      function finish(state) {
        if (record.state !== "loading") return;
        record.state = state;
        cancelLimit();
        el.removeEventListener("loadedmetadata", ready);
        el.removeEventListener("error", failed);
        el.removeEventListener("progress", startLimit);
        resolve(state === "ready");
      }
      function startLimit() {
        cancelLimit();
        // The metadata may have come in the same turn as the limit, its event not yet handled.
        cancelLimit = afterPageTime(METADATA_MS, function () {
          if (el.readyState >= 1) ready();
          else failed();
        });
      }
      function ready() { finish("ready"); }
      function failed(event) {
        // WebKitGTK's media player sometimes fails a blob: source (a range asked for past its end)
        // that it reads on another try: the element is pointed at it again, within the time-out.
        if (event && event.type === "error" && retries > 0 && record.state === "loading") {
          retries -= 1;
          el.removeAttribute("src");
          el.src = url;
          return;
        }
        finish("failed");
      }
      record.stop = function () { finish("stopped"); };
      el.addEventListener("loadedmetadata", ready);
      el.addEventListener("error", failed);
      el.src = url;
      if (el.readyState >= 1) ready();
      else {
        startLimit();
        el.addEventListener("progress", startLimit);
      }
    });
    if (readiness) readiness.set(el, record);
    return record;
  }

  function readinessOf(el) {
    return readiness && el ? readiness.get(el) || null : null;
  }

  // Resolves once a watched element has its metadata; fails when it cannot play.
  function metadataOf(record, load) {
    var removeAborter = load.addAborter(record.stop);
    return load.wait(record.settled.then(function (ready) {
      removeAborter();
      if (!ready) throw new Error(TEXT.unplayable);
    }));
  }

  // A clip's element is waited for before it stands in (with the same second try of its source).
  function waitForMetadata(el, url, load) {
    return metadataOf(watchReadiness(el, url), load);
  }

  function dropClip(slot) {
    if (!slot.full) return;
    var pos = position(slot);
    disposeElement(slot.player, slot.url);
    slot.player = slot.full.player;
    slot.url = slot.full.url;
    slot.full = null;
    slot.playerOffset = 0;
    slot.pendingSeek = pos;
    applySeek(slot);
  }

  function clearCaches(slot) {
    slot.previewWaves = [];
    slot.previewRms = null;
  }

  function removeWindow() {
    previewWindow = null;
    SLOT_IDS.forEach(function (id) {
      dropClip(slots[id]);
      slots[id].previewRms = null;
    });
  }

  function clearPreviewWindow() {
    if (!previewWindow && !slots.original.full && !slots.master.full) return;
    pausePlayback();
    removeWindow();
    applyGains();
    notify();
  }

  function setPreviewWindow(win) {
    pausePlayback();
    var w = win && typeof win === "object" ? win : {};
    if (!finite(w.start) || !finite(w.end) || w.start < 0 || w.end <= w.start || w.end - w.start > PREVIEW_LIMIT) {
      throw new Error(TEXT.badWindow);
    }
    var original = slots.original.analysis;
    previewWindow = Object.freeze({
      start: w.start,
      end: w.end,
      sourceDuration: finite(w.sourceDuration) ? w.sourceDuration : original ? original.duration : w.end
    });
    SLOT_IDS.forEach(function (id) {
      var slot = slots[id];
      dropClip(slot);
      if (!slot.analysis) return;
      slot.previewRms = null;
      slot.pendingSeek = playableRange(slot).start;
      applySeek(slot);
    });
    applyGains();
    notify();
    return previewWindow;
  }

  // ---------------------------------------------------------------- loading

  function cancelLoad(slot) {
    slot.generation++;
    var hooks = slot.aborters;
    var decoders = slot.decoders;
    slot.aborters = [];
    slot.decoders = [];
    hooks.forEach(function (hook) {
      try {
        hook();
      } catch (error) {
        // a hook only releases a wait
      }
    });
    decoders.forEach(closeContext);
  }

  function beginLoad(slot, signal) {
    var ticket = slot.generation;
    var load = {
      decoders: slot.decoders,
      isCurrent: function () { return slot.generation === ticket && !(signal && signal.aborted); },
      check: function () { if (!load.isCurrent()) throw abortError(); },
      addAborter: function (hook) {
        if (slot.generation !== ticket) {
          hook();
          return noop;
        }
        slot.aborters.push(hook);
        return function () {
          var at = slot.aborters.indexOf(hook);
          if (at >= 0) slot.aborters.splice(at, 1);
        };
      },
      wait: function (promise) {
        return new Promise(function (resolve, reject) {
          var remove = load.addAborter(function () { reject(abortError()); });
          Promise.resolve(promise).then(function (value) {
            remove();
            if (load.isCurrent()) resolve(value);
            else reject(abortError());
          }, function (error) {
            remove();
            reject(load.isCurrent() ? error : abortError());
          });
        });
      }
    };
    return load;
  }

  function userError(error) {
    var message = error && typeof error.message === "string" ? error.message : "";
    for (var i = 0; i < USER_PREFIXES.length; i++) {
      if (message.indexOf(USER_PREFIXES[i]) === 0) return new Error(message);
    }
    return new Error(TEXT.generic);
  }

  // An aborted signal cancels the slot's work while that work is still the slot's newest.
  function withSignal(slot, signal) {
    if (!signal || typeof signal.addEventListener !== "function") return noop;
    var owner = slot.generation;
    var onAbort = function () {
      if (slot.generation === owner) cancelLoad(slot);
    };
    signal.addEventListener("abort", onAbort);
    return function () { signal.removeEventListener("abort", onAbort); };
  }

  // The analysis and the band light side by side, each in its own worker. When one fails the other is
  // stopped; a band light that ends early never outlives the load.
  function analyzeWithLights(track, load) {
    var bands = scope.QuorvanePlaybackBands;
    var analysis = analyzeForLoad(track, load);
    if (!bands || typeof bands.analyze !== "function") return analysis;
    var stop = typeof AbortController === "function" ? new AbortController() : null;
    var removeAborter = load.addAborter(function () { if (stop) stop.abort(); });
    var reader = track.reader();
    var lights = bands.analyze(track.channels || lengthsOf(track), track.sampleRate, {
      signal: stop ? stop.signal : undefined,
      shouldCancel: function () { return !load.isCurrent(); },
      read: reader.read,
      recycle: reader.recycle
    });
    return Promise.all([analysis, lights]).then(function (both) {
      removeAborter();
      both[0].playbackBands = both[1];
      return both[0];
    }, function (error) {
      removeAborter();
      if (stop) stop.abort();
      throw error;
    });
  }

  async function load(file, id, options) {
    var slotId = id === undefined || id === null ? "original" : id;
    var slot = slotOf(slotId);
    var o = options || {};
    var signal = o.signal || null;
    if (signal && signal.aborted) throw abortError();
    cancelLoad(slot);
    var job = beginLoad(slot, signal);
    var release = withSignal(slot, signal);
    var el = null;
    var url = null;
    try {
      // The element reads the file only once nothing else here does: its reading would compete with
      // the analysis's (in WebKitGTK a blob: source of a long WAV is read about three times over).
      // The load then waits for its metadata; an analysis error still comes before an element error.
      var elementError = null;
      var elementReady = null;
      var startElement = function (source) {
        if (el || elementError) return;
        try {
          if (!scope.URL || typeof scope.URL.createObjectURL !== "function") throw new Error(TEXT.noElement);
          el = createElement(slot);
          url = scope.URL.createObjectURL(source || file);
          elementReady = watchReadiness(el, url);
        } catch (error) {
          elementError = error;
        }
      };
      var track = await openTrack(file, job, startElement);
      var analysis = await job.wait(analyzeWithLights(track, job));
      // The file's own channel count (the analysis reads at most the first two).
      analysis.fileChannels = track.fileChannels;
      // An original silent in every channel holds nothing the service could measure: below
      // −80 dBFS no 400-ms block of one or two channels reaches the −70 LUFS gate.
      if (slotId === "original" && track.count >= track.fileChannels && !(analysis.metrics.peak > SILENT_PEAK)) throw new Error(TEXT.silent);
      var source = track.playsItself === false ? await standInWav(track, job) : file;
      track = null;
      job.check();
      startElement(source);
      if (elementError) throw elementError;
      await metadataOf(elementReady, job);
      job.check();

      // Commit: only now does the slot give up its previous source. A new original stops playback.
      dropClip(slot);
      if (selected === slotId || slotId === "original") stopSound();
      var old = { player: slot.player, url: slot.url };
      slot.player = el;
      slot.url = url;
      slot.analysis = analysis;
      slot.pendingSeek = null;
      el = null;
      url = null;
      if (slotId === "original") {
        if (previewWindow || slots.master.full) pausePlayback();
        removeWindow();
      }
      var offset = Number(o.sourceOffset);
      slot.sourceOffset = Math.max(0, isFinite(offset) ? offset : 0);
      clearCaches(slot);
      slot.name = file.name ? String(file.name) : "Your track";
      disposeElement(old.player, old.url);
      applyGains();
      notify();
      return { waveform: analysis.waveform, name: slot.name, duration: analysis.duration, slot: slotId };
    } catch (error) {
      disposeElement(el, url);
      if (!job.isCurrent() || isAbort(error)) throw abortError();
      throw userError(error);
    } finally {
      release();
    }
  }

  async function useClip(id, file, start, options) {
    var slot = slotOf(id);
    if (!slot.analysis || !slot.player) throw new Error(TEXT.noSlot);
    var signal = options && options.signal ? options.signal : null;
    if (signal && signal.aborted) throw abortError();
    var job = beginLoad(slot, signal);
    var release = withSignal(slot, signal);
    var el = null;
    var url = null;
    try {
      el = createElement(slot);
      url = scope.URL.createObjectURL(file);
      await waitForMetadata(el, url, job);
      job.check();
      dropClip(slot);
      var pos = position(slot);
      if (selected === slot.id) stopSound();
      try {
        slot.player.pause();
      } catch (error) {
        // already paused
      }
      slot.full = { player: slot.player, url: slot.url };
      slot.player = el;
      slot.url = url;
      slot.playerOffset = Math.max(0, finite(start) ? start : 0);
      el = null;
      url = null;
      slot.pendingSeek = pos;
      applySeek(slot);
      applyGains();
      notify();
    } catch (error) {
      disposeElement(el, url);
      if (!job.isCurrent() || isAbort(error)) throw abortError();
      throw userError(error);
    } finally {
      release();
    }
  }

  function clear(id) {
    var ids = id === undefined || id === null ? SLOT_IDS.slice() : [slotOf(id).id];
    dragWaiting = false;
    cancelStopTimer();
    if (ids.indexOf("original") >= 0 && (previewWindow || slots.master.full)) removeWindow();
    if (ids.indexOf(selected) >= 0) stopSound();
    ids.forEach(function (slotId) {
      var slot = slots[slotId];
      cancelLoad(slot);
      disposeElement(slot.player, slot.url);
      if (slot.full) disposeElement(slot.full.player, slot.full.url);
      var fresh = makeSlot(slotId);
      fresh.generation = slot.generation;
      fresh.mix = selected === slotId ? 1 : 0;
      slots[slotId] = fresh;
    });
    if (ids.length === 2) {
      selected = "original";
      setMixesNow();
    }
    applyGains();
    notify();
  }

  // ---------------------------------------------------------------- preview suggestion

  function choosePreview(analysis) {
    var d = analysis && finite(analysis.duration) ? analysis.duration : 0;
    var length = Math.min(PREVIEW_SECONDS, d);
    if (d <= PREVIEW_SECONDS) return { start: 0, end: d, duration: d, cueTime: 0, method: "short-track" };
    var rate = analysis.frameRate > 0 ? analysis.frameRate : 60;
    var meters = analysis.meters || {};
    var level = meters.level || [];
    var bass = meters.bass || [];
    var count = Math.ceil(2 * d);
    var levelSums = new Float64Array(count + 1);
    var bassSums = new Float64Array(count + 1);
    for (var b = 0; b < count; b++) {
      var first = Math.floor(b * rate / 2);
      var last = Math.floor((b + 1) * rate / 2) - 1;
      var lv = 0;
      var bs = 0;
      var n = 0;
      for (var f = first; f <= last && f < level.length; f++) {
        var l = level[f];
        var s = bass[f];
        lv += finite(l) ? l * l : 0;
        bs += finite(s) ? s * s : 0;
        n++;
      }
      levelSums[b + 1] = levelSums[b] + (n ? lv / n : 0);
      bassSums[b + 1] = bassSums[b] + (n ? bs / n : 0);
    }
    var mean = function (sums, from, to) {
      var hi = Math.min(count, Math.ceil(2 * to));
      var lo = Math.max(0, Math.floor(2 * from));
      return (sums[hi] - sums[lo]) / Math.max(1, hi - lo);
    };
    var average = levelSums[count] / count;
    if (!(average > 1e-12)) return { start: 0, end: length, duration: length, cueTime: 0, method: "silence" };

    var mostSustained = -Infinity;
    var sustainedAt = 5;
    var bestScore = -Infinity;
    var winner = null;
    for (var k = 0; 5 + k * 0.5 <= d - 8; k++) {
      var t = 5 + k * 0.5;
      var before = mean(levelSums, t - 5, t);
      var after = mean(levelSums, t, t + 2);
      var sustained = Math.min(after, mean(levelSums, t + 2, t + 4), mean(levelSums, t + 4, t + 6), mean(levelSums, t + 6, t + 8));
      var entry = Math.max(0, after - before);
      var bassEntry = Math.max(0, mean(bassSums, t, t + 2) - mean(bassSums, t - 5, t));
      var score = (entry + 0.35 * bassEntry) * Math.min(1, sustained / Math.max(after, 1e-12)) + 0.12 * sustained -
        0.025 * average * t / d;
      if (sustained > mostSustained) {
        mostSustained = sustained;
        sustainedAt = t;
      }
      if (entry > 0.16 * average && sustained > 0.45 * average && score > bestScore) {
        bestScore = score;
        winner = t;
      }
    }
    var cue = winner !== null ? winner : sustainedAt;
    var start = Math.max(0, Math.min(d - length, cue - 5));
    return { start: start, end: start + length, duration: length, cueTime: cue, method: winner !== null ? "energy-entry" : "sustained-section" };
  }

  // Without an original this is choosePreview's answer for an empty track: {0, 0, 0, 0, "short-track"}.
  function suggestPreview() {
    return choosePreview(slots.original.analysis);
  }

  // ---------------------------------------------------------------- samplers

  // Each named series read at the fractional frame x, linearly between neighbours; the last
  // frame holds. Null when the series are empty.
  function framesAt(series, keys, x, shape) {
    var frames = series[keys[0]].length;
    if (frames === 0) return null;
    var f = Math.floor(x);
    var i0 = Math.min(f, frames - 1);
    var i1 = Math.min(f + 1, frames - 1);
    var u = x - f;
    var out = {};
    for (var k = 0; k < keys.length; k++) {
      var v = series[keys[k]];
      out[keys[k]] = shape(v[i0] + (v[i1] - v[i0]) * u);
    }
    return out;
  }

  function nonNegative(value) {
    return Math.max(0, value);
  }

  function envelopeAt(slot, t) {
    var a = slot.analysis;
    if (!a || !finite(t) || t < 0 || t >= a.duration) return ZERO;
    return framesAt(a.envelopes, ENVELOPE_KEYS, t * a.frameRate, clamp01) || ZERO;
  }

  function playingTime(slot, delay) {
    var el = slot.player;
    if (!el || !slot.analysis || el.paused || el.ended) return null;
    return (el.currentTime || 0) + slot.playerOffset - Math.max(0, finite(delay) ? delay : 0);
  }

  function sample(delay) {
    var slot = current();
    var t = playingTime(slot, delay);
    return t === null ? ZERO : envelopeAt(slot, t);
  }

  function sampleAt(seconds, id) {
    var slot = slotOf(id === undefined ? "original" : id);
    return envelopeAt(slot, seconds - slot.sourceOffset);
  }

  function sampleMetersAt(seconds, id) {
    var slot = slotOf(id === undefined ? "original" : id);
    var a = slot.analysis;
    var t = seconds - slot.sourceOffset;
    if (!a || !finite(t) || t < 0 || t >= a.duration) return ZERO_METERS;
    var out = framesAt(a.meters, METER_KEYS, t * a.frameRate, nonNegative);
    return !out || out.level <= SILENT ? ZERO_METERS : out;
  }

  function peakAt(peaks, x) {
    var i = Math.floor(x);
    var u = x - i;
    var a = i >= 0 && i < peaks.length ? peaks[i] : 0;
    var b = i + 1 >= 0 && i + 1 < peaks.length ? peaks[i + 1] : 0;
    return a + (b - a) * u;
  }

  function excerpt(slot, t, into) {
    var a = slot.analysis;
    if (!a || !finite(t) || t < 0 || t >= a.duration) return ZERO_EXCERPT;
    var centre = t * a.peakRate - 0.5;
    if (peakAt(a.peaks, centre) <= SILENT) return ZERO_EXCERPT;
    for (var i = 0; i < EXCERPT_POINTS; i++) into[i] = clamp01(peakAt(a.peaks, centre + i - 31.5));
    return into;
  }

  function sampleWaveform(delay) {
    var slot = current();
    var t = playingTime(slot, delay);
    return t === null ? ZERO_EXCERPT : excerpt(slot, t, excerptPlaying);
  }

  function sampleWaveformAt(seconds, id) {
    var slot = slotOf(id === undefined ? "original" : id);
    return excerpt(slot, seconds - slot.sourceOffset, excerptAt);
  }

  function getWaveform(id, win) {
    var slot = slotOf(id === undefined || id === null ? selected : id);
    var a = slot.analysis;
    if (!a) return null;
    var w = win === undefined ? previewWindow : win;
    if (!w) return a.waveform;
    var range = rangeFor(slot, w);
    var key = range.start + ":" + range.end;
    for (var c = 0; c < slot.previewWaves.length; c++) {
      if (slot.previewWaves[c].key === key) return slot.previewWaves[c].points;
    }
    var points = [];
    var from = range.start * a.peakRate;
    var span = (range.end - range.start) * a.peakRate;
    for (var i = 0; i < OVERVIEW_POINTS; i++) {
      var lo = Math.floor(from + span * i / OVERVIEW_POINTS);
      var hi = Math.max(lo + 1, Math.ceil(from + span * (i + 1) / OVERVIEW_POINTS));
      var v = 0;
      for (var k = Math.max(0, lo); k < Math.min(a.peaks.length, hi); k++) if (a.peaks[k] > v) v = a.peaks[k];
      points.push({ top: v, bottom: v });
    }
    slot.previewWaves.push({ key: key, points: points });
    if (slot.previewWaves.length > 3) slot.previewWaves.shift();
    return points;
  }

  function samplePlaybackBands(delay) {
    var bandsModule = scope.QuorvanePlaybackBands;
    var none = bandsModule && bandsModule.zero ? bandsModule.zero : Object.freeze({ lowMid: 0, presence: 0, brilliance: 0 });
    if (!bandsModule || !selectedPlaying()) return none;
    var slot = current();
    var t = Math.max(0, position(slot) - Math.max(0, finite(delay) ? delay : 0));
    return bandsModule.sample(slot.analysis.playbackBands, t);
  }

  function historyValue(values, rate, duration, t, range) {
    if (!values || !(t >= range.start) || !(t <= range.end) || !(t < duration) || t < 0) return 0;
    var frames = values.length;
    if (frames === 0) return 0;
    var x = t * rate;
    var f = Math.floor(x);
    var i0 = Math.min(f, frames - 1);
    var i1 = Math.min(f + 1, frames - 1);
    return clamp01(values[i0] + (values[i1] - values[i0]) * (x - f));
  }

  function sampleStringBands(levels, history, sourceSeconds, id) {
    var fillable = function (list) { return list && typeof list.length === "number" && typeof list.fill === "function"; };
    if (fillable(levels)) levels.fill(0);
    if (fillable(history)) history.fill(0);
    var slot = slotOf(id === undefined || id === null ? selected : id);
    var a = slot.analysis;
    if (!a || !fillable(levels) || levels.length !== 3 || !fillable(history) || history.length !== 99) return false;
    var t = finite(sourceSeconds) ? sourceSeconds - slot.sourceOffset : position(slot);
    var range = playableRange(slot);
    if (!(t >= range.start && t <= range.end)) return false;
    var bands = a.playbackBands;
    var sources = [
      { values: a.envelopes.bass, rate: a.frameRate, span: 2.4, duration: a.duration },
      { values: bands ? bands.values[1] : null, rate: bands ? bands.frameRate : 0, span: 1.8, duration: bands ? bands.duration : 0 },
      { values: bands ? bands.values[2] : null, rate: bands ? bands.frameRate : 0, span: 1.2, duration: bands ? bands.duration : 0 }
    ];
    for (var b = 0; b < 3; b++) {
      var s = sources[b];
      for (var i = 0; i < 33; i++) {
        var at = t - (1 - i / 32) * s.span;
        history[b * 33 + i] = historyValue(s.values, s.rate, s.duration, at, range);
      }
      levels[b] = history[b * 33 + 32];
    }
    return true;
  }

  scope.QuorvaneAudio = Object.freeze({
    load: load,
    useClip: useClip,
    choosePreview: choosePreview,
    suggestPreview: suggestPreview,
    setPreviewWindow: setPreviewWindow,
    clearPreviewWindow: clearPreviewWindow,
    select: select,
    play: play,
    pause: pausePlayback,
    seek: seek,
    clear: clear,
    setLevelMatch: setLevelMatch,
    getState: getState,
    subscribe: subscribe,
    getWaveform: getWaveform,
    sample: sample,
    sampleAt: sampleAt,
    sampleMetersAt: sampleMetersAt,
    sampleWaveform: sampleWaveform,
    sampleWaveformAt: sampleWaveformAt,
    samplePlaybackBands: samplePlaybackBands,
    sampleStringBands: sampleStringBands,
    analyzeChannels: analyzeChannels,
    readWavRange: readWavRange,
    mp3Stated: mp3Stated
  });
})(typeof window !== "undefined" ? window : self);
