/* QuorvaneFiles.wav: cuts [start, start + duration) seconds of an audio file into a 16-bit PCM WAV
   Blob (at most two channels, the first two), for the master comparison's original clip. A PCM WAV or
   AIFF is read from its own bytes (QuorvaneAudio.readWavRange), only the range: WebKit's decoder fails
   on or ends its process over files of many channels. Works in blocks and yields to the page after each,
   so a long file never freezes it; the signal cancels it between blocks. */
(function () {
  "use strict";

  var HEADER_BYTES = 44;
  var LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

  function abortError() {
    var text = "Operation cancelled";
    if (typeof DOMException === "function") return new DOMException(text, "AbortError");
    var error = new Error(text);
    error.name = "AbortError";
    return error;
  }

  function checkSignal(signal) {
    if (signal && signal.aborted) throw abortError();
  }

  // One zero-length timer; an abort meanwhile ends the wait with an AbortError.
  function yieldToPage(signal) {
    return new Promise(function (resolve, reject) {
      var timer = setTimeout(function () {
        if (signal) signal.removeEventListener("abort", onAbort);
        resolve();
      }, 0);
      function onAbort() {
        clearTimeout(timer);
        reject(abortError());
      }
      if (signal) signal.addEventListener("abort", onAbort, { once: true });
    });
  }

  function decode(context, bytes) {
    return new Promise(function (resolve, reject) {
      var promise = context.decodeAudioData(bytes, resolve, reject);
      if (promise && typeof promise.then === "function") promise.then(resolve, reject);
    });
  }

  // Clamped to [-1, 1]; negative values scale by 32768, others by 32767; halves round up.
  function toInt16(sample) {
    var s = sample > -Infinity && sample < Infinity ? sample : 0;
    s = s < -1 ? -1 : s > 1 ? 1 : s;
    return Math.floor((s < 0 ? s * 32768 : s * 32767) + 0.5);
  }

  function writeHeader(view, channels, rate, dataBytes) {
    var text = function (offset, value) {
      for (var i = 0; i < value.length; i++) view.setUint8(offset + i, value.charCodeAt(i));
    };
    text(0, "RIFF");
    view.setUint32(4, 36 + dataBytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, channels, true);
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * channels * 2, true);
    view.setUint16(32, channels * 2, true);
    view.setUint16(34, 16, true);
    text(36, "data");
    view.setUint32(40, dataBytes, true);
  }

  function closeContext(context) {
    try {
      var closing = context.close();
      if (closing && typeof closing.catch === "function") closing.catch(function () {});
    } catch (error) {
      // already closed
    }
  }

  // The range's samples: {rate, data (channel arrays), first, count}. A PCM WAV or AIFF is read from
  // its own bytes, only the range; anything else is decoded whole by the browser.
  async function rangeOf(file, start, duration, signal) {
    var audio = window.QuorvaneAudio;
    var pcm = audio && typeof audio.readWavRange === "function" ? await audio.readWavRange(file, start, duration, signal) : null;
    checkSignal(signal);
    if (pcm) return { rate: pcm.sampleRate, data: pcm.channels, first: 0, count: pcm.channels.length ? pcm.channels[0].length : 0 };

    var Context = window.AudioContext || window.webkitAudioContext;
    if (typeof Context !== "function") throw new Error("Your browser cannot read this audio file.");
    var context = new Context();
    try {
      var buffer = await decode(context, await file.arrayBuffer()).catch(function (error) {
        // WebKit rejects some files with nothing at all.
        throw error || new Error("The file contains no readable audio.");
      });
      checkSignal(signal);
      var rate = buffer.sampleRate;
      var length = buffer.length;
      var first = Math.min(length, Math.max(0, Math.floor(start * rate + 0.5)));
      var data = [];
      for (var c = 0; c < Math.min(2, buffer.numberOfChannels); c++) data.push(buffer.getChannelData(c));
      return { rate: rate, data: data, first: first, count: Math.min(length - first, Math.max(0, Math.floor(duration * rate))) };
    } finally {
      closeContext(context);
    }
  }

  async function wav(file, options) {
    var o = options || {};
    var signal = o.signal || null;
    var start = typeof o.start === "number" && isFinite(o.start) ? o.start : 0;
    var duration = o.duration === undefined || o.duration === null ? Infinity : Number(o.duration);
    var range = await rangeOf(file, start, duration, signal);
    var data = range.data;
    var channels = data.length;
    var rate = range.rate;
    var first = range.first;
    var count = range.count;
    if (!(count > 0) || !(channels > 0)) throw new Error("The selected preview contains no audio.");

    var dataBytes = count * channels * 2;
    var out = new ArrayBuffer(HEADER_BYTES + dataBytes);
    var view = new DataView(out);
    writeHeader(view, channels, rate, dataBytes);
    var pcm = LITTLE_ENDIAN ? new Int16Array(out, HEADER_BYTES, count * channels) : null;
    var block = LITTLE_ENDIAN ? Math.max(1, Math.floor(4 * rate)) : 32768;

    for (var done = 0; done < count; done += block) {
      checkSignal(signal);
      var end = Math.min(count, done + block);
      for (var f = done; f < end; f++) {
        for (var k = 0; k < channels; k++) {
          var value = toInt16(data[k][first + f]);
          if (pcm) pcm[f * channels + k] = value;
          else view.setInt16(HEADER_BYTES + (f * channels + k) * 2, value, true);
        }
      }
      await yieldToPage(signal);
    }
    return new Blob([out], { type: "audio/wav" });
  }

  window.QuorvaneFiles = { wav: wav };
})();
