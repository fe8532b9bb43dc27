/* QuorvaneProcessing: paces the processing view. Sparse service reports, learned durations and a
   minimum showing time become one smooth progress that never falls while a run is active and never
   completes before finish(). Learned durations live in local storage; configuration is read from
   QuorvaneConfig at each use. */
(function () {
  "use strict";

  var STORAGE_KEY = "quorvane-processing-times";
  var RECORD_LIMIT = 20;
  var LEARN_WINDOW = 5;
  var DEFAULT_DURATION = 36;
  var DEFAULT_MINIMUM = { analyze: 15, master: 27 };
  var DEFAULT_AFTER = { analyze: 0, master: 2 };
  var QUIET_SECONDS = 4;
  var SOURCE_FALLBACK_SECONDS = 180;

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function nowMs() {
    var clock = window.performance;
    return clock && typeof clock.now === "function" ? clock.now() : Date.now();
  }

  function config() {
    var c = window.QuorvaneConfig;
    return c && typeof c === "object" ? c : {};
  }

  function perKind(table, kind) {
    return table && typeof table === "object" && kind ? table[kind] : undefined;
  }

  function minimumFor(kind) {
    var value = perKind(config().minimumSeconds, kind);
    return finite(value) && value >= 0 ? value : DEFAULT_MINIMUM[kind];
  }

  function pacedWhenQuiet() {
    return config().pacedWhenQuiet !== false;
  }

  function readRecords() {
    try {
      var storage = window.localStorage;
      var text = storage ? storage.getItem(STORAGE_KEY) : null;
      var list = text ? JSON.parse(text) : [];
      return Array.isArray(list) ? list.filter(function (r) { return r && typeof r === "object"; }) : [];
    } catch (error) {
      return [];
    }
  }

  function writeRecords(list) {
    try {
      window.localStorage.setItem(STORAGE_KEY, JSON.stringify(list.slice(-RECORD_LIMIT)));
    } catch (error) {
      // Storage may refuse; pacing then keeps its defaults.
    }
  }

  function median(values) {
    var list = values.filter(finite).sort(function (a, b) { return a - b; });
    return list.length ? list[Math.floor(list.length / 2)] : null;
  }

  function recentOfKind(kind, accept) {
    return readRecords().filter(function (r) { return r.kind === kind && accept(r); }).slice(-LEARN_WINDOW);
  }

  function originalDuration() {
    var audio = window.QuorvaneAudio;
    try {
      var source = audio && typeof audio.getState === "function" ? audio.getState().sources.original : null;
      return source && source.loaded && finite(source.duration) && source.duration > 0 ? source.duration : null;
    } catch (error) {
      return null;
    }
  }

  var clock = {
    active: false,
    selfPaced: false,
    loop: false,
    elapsed: 0,
    duration: DEFAULT_DURATION,
    progress: 0,
    ceiling: 0,
    kind: null,
    goal: null,
    character: null,
    start: 0,
    finishing: false,
    etaDeadline: null,
    expected: null,
    lastReport: null,
    rateEstimate: null,
    after: 0,
    engineDoneAt: null,
    minimum: 0,
    pacedSum: 0,
    generation: 0
  };

  function wallSeconds() {
    return (nowMs() - clock.start) / 1000;
  }

  function learnedSeconds() {
    var records = recentOfKind(clock.kind, function (r) { return finite(r.seconds) && r.seconds > 0; });
    if (records.length === 0) return null;
    var length = originalDuration();
    var withAudio = records.filter(function (r) { return finite(r.audio) && r.audio > 0; });
    if (length && withAudio.length) {
      var perSecond = median(withAudio.map(function (r) { return r.seconds / r.audio; }));
      return perSecond === null ? null : perSecond * length;
    }
    return median(records.map(function (r) { return r.seconds; }));
  }

  function estimateSeconds() {
    var learned = clock.kind ? learnedSeconds() : null;
    if (learned !== null && learned > 0) return learned;
    var configured = perKind(config().processingSeconds, clock.kind);
    if (finite(configured) && configured > 0) return configured;
    if (clock.expected !== null) return clock.expected;
    return clock.duration;
  }

  function expectedTotal() {
    if (clock.etaDeadline !== null && clock.etaDeadline > 0) {
      return Math.max(2, clock.minimum, clock.etaDeadline + clock.after);
    }
    var estimate = estimateSeconds();
    var extrapolation = clock.ceiling > 0.16 ? clock.elapsed / clock.ceiling : 0;
    var rate = clock.rateEstimate !== null ? Math.max(clock.rateEstimate + clock.after, 0.5 * estimate) : estimate;
    return Math.max(2, clock.minimum, rate, extrapolation);
  }

  function ease(dt, tau) {
    return 1 - Math.exp(-dt / tau);
  }

  function knee(x) {
    return x < 0.97 ? x : 0.97 + 0.02 * (1 - Math.exp(-(x - 0.97) / 0.03));
  }

  function curve(x) {
    return x < 0.85 ? x : 0.85 + 0.14 * (1 - Math.exp(-(x - 0.85) / 0.35));
  }

  function isQuiet() {
    if (!pacedWhenQuiet() || !clock.kind) return false;
    var last = clock.lastReport;
    if (!last) return true;
    return wallSeconds() - last.t > QUIET_SECONDS && last.p > 0.08 && last.p <= 0.16;
  }

  function enter(options) {
    var o = options && typeof options === "object" ? options : {};
    clock.active = true;
    clock.elapsed = 0;
    clock.progress = 0;
    clock.ceiling = 0;
    clock.finishing = false;
    clock.etaDeadline = null;
    clock.lastReport = null;
    clock.rateEstimate = null;
    clock.kind = o.kind === "analyze" || o.kind === "master" ? o.kind : null;
    clock.goal = finite(o.goal) ? o.goal : null;
    clock.character = typeof o.character === "string" && o.character !== "" ? o.character : null;
    clock.selfPaced = o.demo !== false;
    clock.loop = o.loop !== false;
    clock.start = nowMs();
    clock.duration = finite(o.duration) ? Math.max(1, o.duration) : DEFAULT_DURATION;
    clock.expected = finite(o.expected) && o.expected > 0 ? o.expected : null;
    clock.engineDoneAt = null;
    clock.pacedSum = 0;
    if (clock.kind && !clock.loop) {
      var learned = median(recentOfKind(clock.kind, function (r) { return finite(r.after) && r.after >= 0; })
        .map(function (r) { return r.after; }));
      clock.after = Math.min(20, learned !== null ? learned : DEFAULT_AFTER[clock.kind]);
      clock.minimum = minimumFor(clock.kind);
    } else {
      clock.after = 0;
      clock.minimum = 0;
    }
    clock.generation += 1;
  }

  function leave() {
    clock.active = false;
    clock.finishing = false;
  }

  function advance(dt) {
    if (!clock.active || !finite(dt) || dt <= 0) return;
    var wall = wallSeconds();
    if (clock.selfPaced && !clock.finishing && clock.after === 0) {
      if (clock.loop) clock.elapsed = (clock.elapsed + dt) % (clock.duration + 1.2);
      else clock.elapsed = Math.min(clock.duration, Math.max(clock.elapsed + dt, wall));
      clock.progress = Math.min(1, clock.elapsed / clock.duration);
      return;
    }
    if (clock.selfPaced && !clock.finishing) {
      var total = clock.duration + clock.after;
      clock.pacedSum = Math.max(clock.pacedSum + dt, wall);
      clock.elapsed = Math.min(total, clock.pacedSum);
      var aim = Math.min(clock.engineDoneAt === null ? clock.duration / total : 1, knee(clock.pacedSum / total));
      if (aim > clock.progress) clock.progress += (aim - clock.progress) * ease(dt, 0.35);
      return;
    }
    clock.elapsed = Math.max(clock.elapsed + dt, wall);
    if (clock.selfPaced) clock.elapsed = Math.min(clock.elapsed, clock.duration + clock.after);
    if (clock.finishing) {
      clock.progress = Math.min(1, clock.progress + Math.max(2.4 * dt, (1 - clock.progress) * ease(dt, 0.1)));
      return;
    }
    var quiet = isQuiet();
    var cap = quiet ? Math.max(clock.ceiling, 0.95) : clock.ceiling;
    var paced = curve(clock.elapsed / expectedTotal());
    var target = quiet ? Math.min(cap, Math.max(clock.progress, paced)) : Math.min(cap, paced);
    if (target > clock.progress) clock.progress += (target - clock.progress) * ease(dt, 0.35);
  }

  // A report outside a run (after leave) is dropped instead of reviving the clock.
  function setProgress(p, options) {
    var value = typeof p === "number" ? p : Number(p);
    if (!isFinite(value)) throw new TypeError("Progress must be finite.");
    if (!clock.active) return;
    clock.selfPaced = false;
    var t = Math.max(0, wallSeconds());
    var q = clamp(value, 0, 1);
    var last = clock.lastReport;
    if (q > (last ? last.p : 0)) {
      if (last && t > last.t) {
        var extrapolated = t + (1 - q) * (t - last.t) / (q - last.p);
        clock.rateEstimate = clock.rateEstimate === null ? extrapolated : (clock.rateEstimate + extrapolated) / 2;
      }
      clock.lastReport = { t: t, p: q };
    }
    var eta = options && typeof options === "object" ? options.eta : undefined;
    if (finite(eta) && eta >= 0) clock.etaDeadline = t + eta;
    if (clock.engineDoneAt === null) {
      var factor = clock.after > 0 ? clamp(1 - clock.after / expectedTotal(), 0.75, 1) : 1;
      clock.ceiling = Math.max(clock.ceiling, q * factor);
    }
  }

  function engineDone() {
    if (!clock.active || clock.engineDoneAt !== null) return;
    clock.engineDoneAt = wallSeconds();
    if (clock.after > 0 && !clock.selfPaced) clock.ceiling = Math.max(clock.ceiling, 0.99);
  }

  function holdSeconds() {
    if (!clock.kind || !clock.active || clock.finishing || !(clock.minimum > 0)) return 0;
    return Math.max(0, clock.minimum - wallSeconds());
  }

  function finish() {
    clock.loop = false;
    if (clock.selfPaced && clock.after === 0) {
      clock.progress = 1;
      clock.ceiling = 1;
      clock.elapsed = clock.duration;
      return;
    }
    if (clock.active && !clock.finishing && clock.kind) {
      var reported = !clock.selfPaced;
      var engineArrived = clock.engineDoneAt !== null;
      if ((reported && clock.elapsed > 0.5) || engineArrived) {
        var record = { kind: clock.kind };
        if (reported) record.seconds = Math.round(clock.elapsed * 10) / 10;
        record.audio = originalDuration();
        if (engineArrived) record.after = Math.round(100 * Math.max(0, wallSeconds() - clock.engineDoneAt)) / 100;
        var list = readRecords();
        list.push(record);
        writeRecords(list);
      }
    }
    clock.ceiling = 1;
    clock.finishing = true;
  }

  function getState() {
    var length = originalDuration();
    var sourceDuration = length || SOURCE_FALLBACK_SECONDS;
    return {
      active: clock.active,
      progress: clock.progress,
      elapsed: clock.elapsed,
      duration: clock.duration,
      sourceTime: clock.progress * sourceDuration,
      sourceDuration: sourceDuration,
      complete: clock.progress >= 1,
      demo: clock.selfPaced,
      generation: clock.generation,
      hasSource: length !== null,
      speed: clock.selfPaced ? sourceDuration / (clock.duration + clock.after) : sourceDuration / clock.duration,
      kind: clock.kind,
      goal: clock.goal,
      character: clock.character
    };
  }

  window.QuorvaneProcessing = Object.freeze({
    enter: enter,
    leave: leave,
    advance: advance,
    setProgress: setProgress,
    engineDone: engineDone,
    holdSeconds: holdSeconds,
    finish: finish,
    getState: getState
  });
})();
