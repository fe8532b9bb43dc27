/* The page side of the loading benchmark, shared by the Chromium runner (analysis-benchmark.js) and
   the WebKitGTK view runner (LoadWebViewBenchmark.cpp): the whole QuorvaneAudio.load of one file,
   best of `runs`, the time until its player element can start (its metadata, which the load does not
   wait for), the main thread's longest tasks from the load's start until 300 ms after the element
   could start, and the best run's steps (workers, decoder, element) with those tasks among them.
   Where the engine reports long tasks ('longtask' entries, Chromium) those are kept; elsewhere a
   0 ms timer's gaps stand in for them (a gap is the task that held the thread plus the timer's own
   clamp of about 4 ms). */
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

  // What the load does and when, seen from outside the engine: every worker it starts (by script,
  // with its first and last message and how many it sent), the browser's decoder, and the player
  // element's source, metadata and errors. Times are milliseconds from the load's start.
  function watchSteps() {
    var steps = [];
    var lastElement = null;
    var began = 0;
    var on = false;
    var mark = function (what) { if (on) steps.push({ at: performance.now() - began, what: what }); };
    var BaseWorker = window.Worker;
    if (typeof BaseWorker === "function") {
      var workers = 0;
      window.Worker = function (url, options) {
        var worker = new BaseWorker(url, options);
        var name = String(url).split("?")[0].split("/").pop() + "#" + (++workers);
        var counts = {};
        var last = null;
        mark(name + " started");
        worker.addEventListener("message", function (event) {
          var type = event.data && event.data.type ? event.data.type : (event.data && event.data.values ? "values" : "message");
          if (!counts[type]) mark(name + " first " + type);
          counts[type] = (counts[type] || 0) + 1;
          last = type;
        });
        var terminate = worker.terminate;
        worker.terminate = function () {
          mark(name + " ended after " + Object.keys(counts).map(function (k) { return counts[k] + " " + k; }).join(", ") +
            (last ? " (last " + last + ")" : ""));
          return terminate.call(worker);
        };
        return worker;
      };
      window.Worker.prototype = BaseWorker.prototype;
    }
    var Context = window.BaseAudioContext || window.AudioContext || window.webkitAudioContext;
    if (Context && Context.prototype.decodeAudioData) {
      var decode = Context.prototype.decodeAudioData;
      Context.prototype.decodeAudioData = function (bytes, ok, fail) {
        mark("decodeAudioData of " + (bytes.byteLength / 1048576).toFixed(1) + " MB at " + this.sampleRate + " Hz" +
          (window.OfflineAudioContext && this instanceof window.OfflineAudioContext ? " (offline)" : ""));
        var promise = decode.call(this, bytes, ok, fail);
        if (promise && promise.then) promise.then(function () { mark("decodeAudioData done"); }, function () { mark("decodeAudioData failed"); });
        return promise;
      };
    }
    var media = window.HTMLMediaElement && Object.getOwnPropertyDescriptor(window.HTMLMediaElement.prototype, "src");
    if (media && media.set) {
      Object.defineProperty(window.HTMLMediaElement.prototype, "src", {
        configurable: true,
        get: media.get,
        set: function (value) {
          var el = this;
          if (value && !el.__watched) {
            el.__watched = true;
            ["loadstart", "loadedmetadata", "canplay", "error"].forEach(function (type) {
              el.addEventListener(type, function () {
                mark("element " + type + (type === "error" && el.error ? " " + el.error.code + " " + (el.error.message || "") : ""));
              }, { once: true });
            });
          }
          if (value) {
            mark("element src set");
            lastElement = el;
          }
          var t = performance.now();
          media.set.call(el, value);
          if (value && performance.now() - t >= 5) mark("element src setter took " + (performance.now() - t).toFixed(0) + " ms");
        }
      });
    }
    return {
      start: function () { steps.length = 0; lastElement = null; began = performance.now(); on = true; },
      element: function () { return lastElement; },
      mark: mark,
      stop: function () { on = false; return steps.slice(); }
    };
  }

  // Until the player's element has its metadata (it can start), or has failed.
  function untilPlayable(el) {
    return new Promise(function (resolve) {
      if (!el || el.readyState >= 1 || el.error) {
        resolve(!!el && !el.error);
        return;
      }
      var done = function (event) {
        el.removeEventListener("loadedmetadata", done);
        el.removeEventListener("error", done);
        resolve(event.type === "loadedmetadata");
      };
      el.addEventListener("loadedmetadata", done);
      el.addEventListener("error", done);
    });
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
    var trace = watchSteps();
    var lastSteps = [];
    var best = Infinity;
    var playable = Infinity;
    var failures = [];
    var response = await fetch(options.url);
    if (!response.ok) throw new Error("no file at " + options.url);
    var file = new File([await response.blob()], options.name);
    var tasks = [];
    var loaded = null;
    for (var run = 0; run < options.runs; run++) {
      await settle(300);
      watch.start();
      trace.start();
      var t = performance.now();
      loaded = await window.QuorvaneAudio.load(file);
      var ms = performance.now() - t;
      trace.mark("load resolved");
      var el = trace.element();
      var canPlay = await untilPlayable(el);
      var ready = canPlay ? performance.now() - t : Infinity;
      if (canPlay) trace.mark("element can play");
      else failures.push(el && el.error ? "media error " + el.error.code + (el.error.message ? " (" + el.error.message + ")" : "") : "no element");
      var runSteps = trace.stop();
      await settle(300);
      var runTasks = watch.stop();
      tasks = tasks.concat(runTasks);
      if (ms < best || run === 0) {
        // The best run's steps with its stalls among them, in time order.
        lastSteps = runSteps.concat(runTasks.map(function (task) {
          return { at: task.at, what: "main thread held " + task.ms.toFixed(0) + " ms" };
        })).sort(function (a, b) { return a.at - b.at; });
      }
      best = Math.min(best, ms);
      playable = Math.min(playable, ready);
      if (run + 1 < options.runs) window.QuorvaneAudio.clear();
    }
    var source = window.QuorvaneAudio.getState().sources.original;
    window.QuorvaneAudio.clear();
    return {
      ms: best,
      playableMs: Number.isFinite(playable) ? playable : null,
      elementFailures: failures,
      duration: loaded.duration,
      tasks: tasks,
      steps: lastSteps,
      tasksBy: watch.how,
      decoder: /\.mp3$/i.test(options.name) ? await mp3Decoder() : "its own PCM reader",
      loudness: source.profile.loudness,
      peakDb: source.profile.peakDb
    };
  };
})();
