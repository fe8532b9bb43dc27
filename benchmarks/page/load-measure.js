/* The page side of the loading benchmark, shared by the Chromium runner (analysis-benchmark.js) and
   the WebKitGTK view runner (LoadWebViewBenchmark.cpp): the whole QuorvaneAudio.load of one file,
   best of `runs`, and the main thread's longest tasks while loading. Where the engine reports long
   tasks ('longtask' entries, Chromium) those are kept; elsewhere a 0 ms timer's gaps stand in for
   them (a gap is the task that held the thread plus the timer's own clamp of about 4 ms). */
(function () {
  "use strict";

  function watchTasks() {
    var supported = typeof PerformanceObserver === "function" &&
      (PerformanceObserver.supportedEntryTypes || []).indexOf("longtask") >= 0;
    var tasks = [];
    var began = 0;
    var on = false;
    if (supported) {
      new PerformanceObserver(function (list) {
        list.getEntries().forEach(function (entry) {
          if (on) tasks.push({ ms: entry.duration, at: entry.startTime - began });
        });
      }).observe({ type: "longtask" });
    }
    var last = 0;
    var tick = function () {
      if (!on) return;
      var now = performance.now();
      if (now - last >= 50) tasks.push({ ms: now - last, at: last - began });
      last = now;
      setTimeout(tick, 0);
    };
    return {
      how: supported ? "longtask entries" : "gaps of a 0 ms timer",
      start: function () {
        tasks.length = 0;
        began = last = performance.now();
        on = true;
        if (!supported) setTimeout(tick, 0);
      },
      stop: function () {
        on = false;
        return tasks.slice();
      }
    };
  }

  function settle(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Which decoder the engine takes for an MP3: WebCodecs in a worker in Blink where it has MP3.
  async function mp3Decoder() {
    if (!/\b(Headless)?Chrom(e|ium)\//.test(navigator.userAgent)) return "decodeAudioData (WebKit keeps it)";
    if (typeof AudioDecoder !== "function") return "decodeAudioData (no WebCodecs AudioDecoder)";
    try {
      var support = await AudioDecoder.isConfigSupported({ codec: "mp3", sampleRate: 44100, numberOfChannels: 2 });
      return support.supported ? "WebCodecs AudioDecoder in a worker" : "decodeAudioData (AudioDecoder without MP3)";
    } catch (error) {
      return "decodeAudioData (AudioDecoder failed: " + error.message + ")";
    }
  }

  window.runLoadBenchmark = async function (options) {
    var watch = watchTasks();
    var response = await fetch(options.url);
    if (!response.ok) throw new Error("no file at " + options.url);
    var file = new File([await response.blob()], options.name);
    var best = Infinity;
    var tasks = [];
    var loaded = null;
    for (var run = 0; run < options.runs; run++) {
      await settle(300);
      watch.start();
      var t = performance.now();
      loaded = await window.QuorvaneAudio.load(file);
      best = Math.min(best, performance.now() - t);
      await settle(300);
      tasks = tasks.concat(watch.stop());
      if (run + 1 < options.runs) window.QuorvaneAudio.clear();
    }
    var source = window.QuorvaneAudio.getState().sources.original;
    window.QuorvaneAudio.clear();
    return {
      ms: best,
      duration: loaded.duration,
      tasks: tasks,
      tasksBy: watch.how,
      decoder: /\.mp3$/i.test(options.name) ? await mp3Decoder() : "its own PCM reader",
      loudness: source.profile.loudness,
      peakDb: source.profile.peakDb
    };
  };
})();
