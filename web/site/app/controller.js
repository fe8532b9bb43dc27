/* The page controller: runs once at load and owns everything around the journey. It creates the
   disc engine and the waveform view, routes the page address, hosts one journey per studio route,
   takes files in (tickets: the newest load or a clear wins), switches the stage mode, drives the
   transport, keyboard seeking and waveform scrubbing, paces the animation by visibility, shows
   messages and writes the body attributes the stylesheet and the layers read. After every
   routing it dispatches "quorvane:route" on the document with {page, path}. */
(function () {
  "use strict";

  if (typeof document === "undefined") return;

  var TICK_MS = 150;
  var HOOK_REFRESH_MS = 150;
  var TOAST_MS = 5000;
  var ERROR_TOAST_MS = 6500;
  var MAX_STEP = 0.3;
  var KEY_STEP = 5;
  var END_GUARD = 0.05;
  var CAPTIONS = {
    idle: ["01 / STANDBY", "Ready for your next track."],
    active: ["02 / ANALYZING", "Every detail gets full attention."],
    original: ["03 / ORIGINAL", "Your track\u2019s original expression."],
    master: ["04 / MASTER", "Depth. Presence. Your music, fully alive."]
  };
  var SCOPES = {
    analyze: "Quorvane mix analysis. Analysing a track uploads it to the Quorvane analysis service only when the user starts it.",
    master: "Quorvane mastering. Mastering, the price, checkout and delivery go through the Quorvane service only when the user starts them."
  };

  var Routes = window.QuorvaneRoutes;
  var MixRule = window.QuorvaneMixRule;
  var player = window.QuorvaneAudio;
  var Session = window.QuorvaneSession;
  var copy = window.QuorvaneCopy || {};
  var strings = copy.STRINGS || {};

  function $(id) {
    return document.getElementById(id);
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function now() {
    return typeof performance !== "undefined" ? performance.now() : Date.now();
  }

  function isAbort(error) {
    return !!(error && error.name === "AbortError");
  }

  function module(name) {
    var value = window[name];
    return value && (typeof value === "object" || typeof value === "function") ? value : null;
  }

  function setText(el, value) {
    if (el && el.textContent !== value) el.textContent = value;
  }

  function setAttr(el, name, value) {
    if (!el) return;
    if (value === null) {
      if (el.hasAttribute(name)) el.removeAttribute(name);
    } else if (el.getAttribute(name) !== value) {
      el.setAttribute(name, value);
    }
  }

  function setHidden(el, hidden) {
    if (el && el.hidden !== !!hidden) el.hidden = !!hidden;
  }

  function setDisabled(el, disabled) {
    if (el && el.disabled !== !!disabled) el.disabled = !!disabled;
  }

  function clock(seconds) {
    return window.QuorvaneClock.length(seconds);
  }

  // ------------------------------------------------------------ state

  var loading = { original: false, master: false };
  // The slot an "Original" or "Master" press asked for while its switch is still to come, and the
  // newest press's number.
  var pressedSlot = null;
  var presses = 0;
  var tickets = { original: 0, master: 0 };
  var routeCounter = 0;
  var modeCounter = 0;
  var currentPage = "home";
  var journey = null;
  var pageListeners = new AbortController();
  var routeListeners = new AbortController();
  var shut = false;
  var visibility = { lpPaint: false, wavePaint: false, documentVisible: true, workNeeded: false };
  var lastWaveform;
  var toastTimer = null;
  var lastHookRefresh = 0;
  var lastHand = null;
  var tickTimer = null;
  var scrub = null;
  var scrubFrame = null;
  var unsubscribe = null;
  var tracker = null;

  var body = document.body;
  var stage = $("track-stage");
  var trackCanvas = $("track");
  var transport = $("transport");
  var interaction = document.querySelector(".wave-interaction");
  var motionQuery = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;

  function playerState() {
    try {
      return player ? player.getState() : null;
    } catch (error) {
      return null;
    }
  }

  function studioRoute() {
    return Routes.isStudio(currentPage);
  }

  function isLoading() {
    return loading.original || loading.master;
  }

  function processingActive() {
    var c = module("QuorvaneProcessing");
    var s = c ? c.getState() : null;
    return !!(s && s.active);
  }

  // ------------------------------------------------------------ messages

  function notify(message) {
    var toast = $("toast");
    setText(toast, String(message));
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { setText($("toast"), ""); }, TOAST_MS);
  }

  function report(error) {
    if (shut || isAbort(error)) return;
    var message = error && error.message ? String(error.message) : String(error);
    var line = $("studio-error");
    if (line) line.textContent = message;
    $("toast").textContent = message;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { setText($("toast"), ""); }, ERROR_TOAST_MS);
  }

  // ------------------------------------------------------------ engine and waveform view

  var Engine = window.QuorvaneEngine;
  var Track = window.QuorvaneTrack;
  var Canvas = module("QuorvaneCanvas");
  var view;
  var engine;

  // The page shows first, the disc with it (its body and logo); the rest of the disc's art and
  // WebKit's warm-up of the master waveform are baked right after, off the way to a usable page.
  (function createVisuals() {
    var wasHidden = stage.hidden;
    stage.hidden = false;
    try {
      view = new Track(trackCanvas);
      view.setPresentationMode("idle");
    } finally {
      stage.hidden = wasHidden;
    }
    engine = new Engine($("engine"), {
      mode: "idle",
      autoplay: false,
      transitionVariant: "portal",
      maxFPS: 60,
      reducedMotion: !!(motionQuery && motionQuery.matches),
      bakeAfterFirstPaint: true
    });
    if (Canvas && Canvas.webKit && typeof Canvas.afterPageShown === "function") Canvas.afterPageShown(warmMasterWaveform);
  })();

  // Whether the disc shows all of its art (baked for its size, after the first picture).
  window.QuorvaneDiscArt = Object.freeze({
    baked: function () { return Boolean(engine && engine.prepared && !engine.destroyed); }
  });

  // WebKit draws the master waveform's first frame slowly: draw one while nobody sees the stage.
  function warmMasterWaveform() {
    if (shut || !stage.hidden || view.presentationMode !== "idle") return;
    stage.hidden = false;
    try {
      view.resize(false);
      view.setPresentationMode("master");
      view.renderAt(0, 1);
    } catch (error) {
      // only a warm-up
    } finally {
      view.setPresentationMode("idle");
      stage.hidden = true;
    }
  }

  function still() {
    if (shut) return;
    try {
      engine.renderAt(engine.time);
    } catch (error) {
      // a frame that cannot draw leaves the last one standing
    }
  }

  function resizeView(render) {
    try {
      view.resize(render);
    } catch (error) {
      // the view keeps its last size
    }
  }

  // Measures the waveform view with its stage shown for this moment.
  function measureView() {
    var wasHidden = stage.hidden;
    stage.hidden = false;
    resizeView(false);
    stage.hidden = wasHidden;
  }

  // ------------------------------------------------------------ animation pacing

  function advanceByHand() {
    var t = now();
    var dt = lastHand === null ? 0 : clamp((t - lastHand) / 1000, 0, MAX_STEP);
    lastHand = t;
    if (shut || engine.running || document.visibilityState === "hidden") return;
    if (!engine.reducedMotion) engine.advance(dt);
    else if (processingActive()) module("QuorvaneProcessing").advance(dt);
  }

  function syncAnimation() {
    if (shut) return;
    var allowed = !engine.reducedMotion;
    var visible = document.visibilityState !== "hidden";
    var run = allowed && visibility.workNeeded && visible;
    if (engine.running && !run && allowed && visible && engine.lastTime !== null) {
      engine.advance(clamp((now() - engine.lastTime) / 1000, 0, MAX_STEP));
    }
    if (!engine.running) advanceByHand();
    if (run) {
      if (!engine.running) {
        engine.play();
        engine.lastTime = now();
      }
    } else if (engine.running) {
      engine.pause();
    }
  }

  function onRender(time, energy) {
    if (shut) return;
    view.reducedMotion = engine.reducedMotion;
    var glow = module("QuorvaneBandGlow");
    if (visibility.lpPaint && glow) glow.draw(engine);
    var effects = module("QuorvaneEffects");
    var awakening = !effects || effects.enabled("awakening");
    view.activation = awakening ? engine.ignitionStrength() : 0;
    view.playbackBlend = engine.modeBlend ? { original: engine.modeBlend.original, master: engine.modeBlend.master } : null;
    view.playbackFlash = engine.playbackFlash;
    if (visibility.wavePaint && !stage.hidden) view.renderAt(time, energy);
    var t = now();
    if (t - lastHookRefresh > HOOK_REFRESH_MS) {
      lastHookRefresh = t;
      refresh();
    }
  }

  function tick() {
    advanceByHand();
    if (shut || engine.running || document.visibilityState === "hidden") return;
    var state = playerState();
    if (processingActive() || (state && state.playing)) refresh();
  }

  // ------------------------------------------------------------ view refresh

  function refresh() {
    if (shut) return;
    var state = playerState();
    if (!state) return;
    var mode = engine.mode;
    var shown = mode === "active" ? "original" : state.selected;
    var waveform = null;
    try {
      waveform = player.getWaveform(shown);
    } catch (error) {
      waveform = null;
    }
    if (waveform !== lastWaveform) {
      lastWaveform = waveform;
      var draw = !stage.hidden; // a hidden stage is drawn when it shows
      try {
        if (waveform) view.setWaveform(waveform, draw);
        else view.clearWaveform(draw);
      } catch (error) {
        view.clearWaveform(draw);
      }
    }

    var source = state.sources && state.sources[shown];
    var name = source && source.loaded ? source.name : "";
    setText($("track-name"), name || "Example waveform \u00b7 no audio file");
    setAttr(trackCanvas, "aria-label", name ? "Real waveform of " + name : "Example waveform. No audio file loaded.");
    setAttr(trackCanvas, "data-wave-source", name ? shown : "example");

    var playable = (mode === "original" || mode === "master") && state.loaded;
    var play = $("audio-play");
    setDisabled(play, !playable);
    setAttr(play, "aria-label", state.playing ? "Pause playback" : "Play " + state.selected);
    // The page's own tip (a native tooltip keeps the text it opened with while the button changes).
    setAttr(play, "data-tip", state.playing ? "Pause" : "Play");
    var seek = $("seek");
    setDisabled(seek, !playable);
    var value = String(state.duration > 0 ? Math.round(clamp(state.currentTime / state.duration, 0, 1) * 1000) : 0);
    if (seek && seek.value !== value) seek.value = value;
    var length = clock(state.duration);
    setText($("time"), clock(state.currentTime) + " / " + length);
    setAttr(seek, "aria-valuetext", clock(state.currentTime) + " of " + length);

    var match = $("level-match");
    setDisabled(match, !state.matchingAvailable);
    if (match && match.checked !== !!state.levelMatched) match.checked = !!state.levelMatched;

    var original = state.sources ? state.sources.original : null;
    var originalLoaded = !!(original && original.loaded);
    var originalName = $("original-name");
    if (originalName) setText(originalName, loading.original ? "Reading your file\u2026" : originalLoaded ? original.name : "No file loaded");
    setDisabled($("original-file"), loading.original);
    setDisabled($("original-clear"), !(loading.original || originalLoaded));

    setAttr(body, "data-mode", mode);
    setAttr(body, "data-playing", state.playing ? "true" : "false");
    setAttr(body, "data-source", state.selected);
    if (journey) journey.refresh();
    showPressed(state);
  }

  // The compare buttons show the slot a press asked for until its switch is done, then the
  // player's own.
  function showPressed(state) {
    var selected = pressedSlot || (state && state.selected) || "original";
    var buttons = document.querySelectorAll("#compare-controls [data-slot]");
    for (var i = 0; i < buttons.length; i++) {
      setAttr(buttons[i], "aria-pressed", buttons[i].getAttribute("data-slot") === selected ? "true" : "false");
    }
  }

  // Runs fn in the task after the next painted frame (a hidden page paints none: a timer stands in).
  function afterNextPaint(fn) {
    if (document.visibilityState === "hidden" || typeof requestAnimationFrame !== "function") {
      setTimeout(fn, 0);
      return;
    }
    requestAnimationFrame(function () { setTimeout(fn, 0); });
  }

  // ------------------------------------------------------------ mode switch

  function writeCaptions(mode) {
    var caption = CAPTIONS[mode] || CAPTIONS.idle;
    var label = mode === "active" && currentPage === "master" ? "02 / MASTERING" : caption[0];
    setText($("brain-state"), label);
    setText($("brain-caption"), caption[1]);
    setText($("wave-mode"), "/ " + (mode === "active" ? "MASTERING" : mode.toUpperCase()));
  }

  async function setMode(mode) {
    if (shut) return;
    if (!CAPTIONS[mode]) throw new RangeError("Unknown animation mode.");
    modeCounter += 1;
    var mine = modeCounter;
    if (mode === "idle" || mode === "active") player.pause();
    var kept = null;
    if (mode !== "idle") {
      var wanted = mode === "master" ? "master" : "original";
      try {
        await player.select(wanted);
      } catch (error) {
        if (mine !== modeCounter) return;
        var after = playerState();
        if (!after || after.selected !== wanted) throw error;
        kept = error;
      }
    }
    if (mine !== modeCounter || shut) return;
    var processing = module("QuorvaneProcessing");
    if (processing) {
      if (mode === "active") processing.enter({ demo: true, duration: 36 });
      else processing.leave();
    }
    view.setPresentationMode(mode);
    setHidden(stage, mode === "idle");
    var state = playerState();
    setHidden(transport, !(studioRoute() && (mode === "original" || mode === "master") && state && state.loaded));
    setHidden($("processing-line"), mode !== "active");
    syncAnimation();
    engine.setMode(mode);
    writeCaptions(mode);
    resizeView(!engine.running);
    refresh();
    still();
    if (kept) report(kept);
  }

  // ------------------------------------------------------------ file intake

  // A refusal names the file it refuses, as the application names a file it does not open.
  function refusalOf(file, error) {
    if (isAbort(error)) return error;
    var message = error && error.message ? String(error.message) : String(error);
    var name = file && file.name ? String(file.name) : "";
    return new Error(name ? "\u201c" + name + "\u201d: " + message : message);
  }

  // What the application and the service refuse is refused here, before the player reads a byte:
  // by name at once, by header once the file is the slot's newest.
  async function loadFile(file, slot) {
    var id = slot === "master" ? "master" : "original";
    if (!file) return false;
    var refusal = MixRule.checkName(file.name);
    if (refusal) {
      report(refusalOf(file, refusal));
      return false;
    }
    if (!(file.size <= MixRule.LIMITS.maxBytes)) {
      report(refusalOf(file, MixRule.TEXT.size));
      return false;
    }
    tickets[id] += 1;
    var mine = tickets[id];
    loading[id] = true;
    setText($("studio-error"), "");
    refresh();
    try {
      refusal = await MixRule.checkContent(file);
      if (shut || mine !== tickets[id]) return false;
      if (refusal) throw new Error(refusal);
      await player.load(file, id);
      if (shut || mine !== tickets[id]) return false;
      if (id === "original") {
        Session.replace(file);
        player.clear("master");
      }
      var waveform = player.getWaveform(id);
      if (waveform) {
        measureView();
        await view.prepareWaveform(waveform);
      }
      if (shut || mine !== tickets[id]) return false;
      if (journey && studioRoute()) journey.fileLoaded();
      refresh();
      still();
      return true;
    } catch (error) {
      if (mine === tickets[id]) report(refusalOf(file, error));
      return false;
    } finally {
      if (mine === tickets[id]) {
        loading[id] = false;
        refresh();
      }
    }
  }

  function clearFile() {
    tickets.original += 1;
    tickets.master += 1;
    loading.original = false;
    loading.master = false;
    Session.reset();
    player.clear();
    if (journey) journey.fileCleared();
    setMode("idle").catch(report);
    refresh();
  }

  async function preparePreview(preview) {
    if (!preview) return;
    var start = Number(preview.sourceStart);
    var range = { start: start, end: start + Number(preview.duration) };
    var slots = ["original", "master"];
    for (var i = 0; i < slots.length; i++) {
      var waveform = player.getWaveform(slots[i], range);
      if (waveform) await view.prepareWaveform(waveform);
    }
  }

  // ------------------------------------------------------------ scrubbing

  function scrubAllowed() {
    if (!studioRoute() || !journey) return false;
    var step = journey.getState().step;
    var state = playerState();
    return step === "results" && (engine.mode === "original" || engine.mode === "master") && !!(state && state.loaded);
  }

  function scrubValid(pointerId) {
    if (!scrub || (pointerId !== undefined && pointerId !== scrub.pointerId)) return false;
    var state = playerState();
    return scrub.route === routeCounter && scrub.revision === Session.revision && !!state &&
      state.selected === scrub.slot && scrubAllowed();
  }

  function endScrub() {
    if (scrubFrame !== null) cancelAnimationFrame(scrubFrame);
    scrubFrame = null;
    if (!scrub) return;
    var pointerId = scrub.pointerId;
    scrub = null;
    setAttr(interaction, "data-scrubbing", null);
    try {
      if (interaction.hasPointerCapture(pointerId)) interaction.releasePointerCapture(pointerId);
    } catch (error) {
      // the capture was already gone
    }
  }

  function seekToPointer(x, final) {
    var state = playerState();
    if (!state) return;
    var rect = trackCanvas.getBoundingClientRect();
    var inset = Math.max(10, rect.width * 0.016);
    var usable = rect.width - 2 * inset;
    if (!(usable > 0)) return;
    var time = clamp((x - rect.left - inset) / usable, 0, 1) * state.duration;
    if (!final && (state.playing || (scrub && scrub.playing))) time = Math.min(time, Math.max(0, state.duration - END_GUARD));
    player.seek(time, { drag: !final });
    still();
  }

  function onScrubDown(event) {
    if (event.button !== 0 || transport.contains(event.target) || !scrubAllowed()) return;
    endScrub();
    var state = playerState();
    scrub = { pointerId: event.pointerId, x: event.clientX, route: routeCounter, revision: Session.revision,
      slot: state.selected, playing: state.playing };
    try {
      interaction.setPointerCapture(event.pointerId);
    } catch (error) {
      // moves outside the element are not seen; release still ends the scrub
    }
    setAttr(interaction, "data-scrubbing", "true");
    event.preventDefault();
    var notes = module("QuorvaneNotes");
    if (notes) notes.reset(engine.ctx);
    seekToPointer(event.clientX, false);
  }

  function onScrubMove(event) {
    if (!scrub || event.pointerId !== scrub.pointerId) return;
    var held = event.pointerType !== "mouse" || (event.buttons & 1) === 1;
    if (!held || !scrubValid(event.pointerId)) {
      endScrub();
      return;
    }
    event.preventDefault();
    scrub.x = event.clientX;
    if (scrubFrame !== null) return;
    scrubFrame = requestAnimationFrame(function () {
      scrubFrame = null;
      if (scrubValid()) seekToPointer(scrub.x, false);
      else endScrub();
    });
  }

  function onScrubUp(event) {
    if (!scrub || event.pointerId !== scrub.pointerId) return;
    if (scrubValid(event.pointerId)) {
      event.preventDefault();
      seekToPointer(event.clientX, true);
    }
    endScrub();
  }

  function onScrubLost(event) {
    if (scrub && event.pointerId === scrub.pointerId) endScrub();
  }

  // ------------------------------------------------------------ router

  function host(key) {
    return {
      container: $("studio-panel"),
      page: key,
      refresh: refresh,
      setMode: setMode,
      report: report,
      notify: notify,
      loadFile: loadFile,
      clearFile: clearFile,
      preparePreview: preparePreview,
      navigate: navigate,
      isLoading: isLoading
    };
  }

  // The press shows at once; the switch of the sound (which may hold the page while the audio
  // elements pause, seek and start) follows once that has been painted. Of presses made meanwhile
  // only the newest switches.
  function playSlot(button) {
    var x = window.scrollX;
    var y = window.scrollY;
    var slot = button.getAttribute("data-slot") === "master" ? "master" : "original";
    var restore = function () { window.scrollTo({ left: x, top: y, behavior: "instant" }); };
    presses += 1;
    var mine = presses;
    pressedSlot = slot;
    showPressed(playerState());
    afterNextPaint(function () {
      if (mine !== presses || shut) return;
      (async function () {
        await setMode(slot);
        var state = playerState();
        if (state && !state.playing) await player.play();
        syncAnimation();
        engine.activatePlayback();
      })().catch(report).then(function () {
        if (mine === presses) pressedSlot = null;
        refresh();
        restore();
      });
    });
    restore();
  }

  function bindRoute(signal) {
    var on = function (target, type, handler, options) {
      var o = { signal: signal };
      if (options) Object.keys(options).forEach(function (k) { o[k] = options[k]; });
      target.addEventListener(type, handler, o);
    };
    var dropZone = function (event) {
      return event.target && event.target.closest ? event.target.closest('[data-drop="original"]') : null;
    };
    on(document, "change", function (event) {
      var input = event.target;
      if (!input || input.id !== "original-file") return;
      var file = input.files && input.files[0];
      input.value = "";
      if (file) loadFile(file, "original");
    });
    on(document, "click", function (event) {
      var target = event.target && event.target.closest ? event.target : null;
      if (!target) return;
      if (target.closest("#original-clear")) {
        clearFile();
        return;
      }
      var slot = target.closest("[data-slot]");
      if (slot && !slot.disabled) playSlot(slot);
    });
    on(document, "pointerdown", function (event) {
      var slot = event.button === 0 && event.target && event.target.closest ? event.target.closest("[data-slot]") : null;
      if (!slot) return;
      event.preventDefault();
      slot.focus({ preventScroll: true });
    });
    on(document, "dragover", function (event) {
      var zone = dropZone(event);
      if (!zone) return;
      event.preventDefault();
      zone.classList.add("dragging");
    });
    on(document, "dragleave", function (event) {
      var zone = dropZone(event);
      if (zone) zone.classList.remove("dragging");
    });
    on(document, "drop", function (event) {
      var zone = dropZone(event);
      if (!zone) return;
      event.preventDefault();
      zone.classList.remove("dragging");
      var files = event.dataTransfer && event.dataTransfer.files;
      if (files && files[0]) loadFile(files[0], "original");
    });
  }

  async function navigate(address, push) {
    var target = Routes.resolve(address, window.location.href);
    if (!target) return false;
    routeCounter += 1;
    var mine = routeCounter;
    endScrub();
    if (journey) {
      var old = journey;
      journey = null;
      old.dispose();
    }
    setAttr(body, "data-step", null);
    routeListeners.abort();
    routeListeners = new AbortController();
    currentPage = target.key;
    var studio = Routes.isStudio(target.key);

    var radial = module("QuorvaneRadialAnalysis");
    engine.analysisRenderer = target.key === "analyze" && radial ? radial.render : null;
    view.analysisRenderer = null;

    if (push !== false) {
      try {
        window.history.pushState(null, "", "/" + target.key + target.search);
      } catch (error) {
        // a web view may refuse history entries for its scheme; the route renders all the same
      }
    }
    setAttr(body, "data-page", target.key);
    var title = Routes.titleOf(target.key);
    if (title && document.title !== title) document.title = title;
    var content = $("page-content");
    if (content && content.firstChild) content.replaceChildren();
    if (studio) setHidden($("experience"), false);
    setHidden($("hero-copy"), studio);
    setHidden($("studio-panel"), !studio);

    if (studio) {
      journey = window.createQuorvaneJourney(host(target.key));
      bindRoute(routeListeners.signal);
    }
    var lights = module("QuorvaneControlLights");
    if (lights) lights.refresh();
    if (studio) await journey.init();
    else await setMode("idle");

    if (mine !== routeCounter || shut) return false;
    try {
      engine.resize();
    } catch (error) {
      // the engine keeps its last size
    }
    resizeView(true);
    refresh();
    window.scrollTo({ left: 0, top: 0, behavior: "instant" });
    document.dispatchEvent(new CustomEvent("quorvane:route", { detail: { page: target.key, path: target.path } }));
    return true;
  }

  // ------------------------------------------------------------ page-wide listeners

  function onLink(event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var anchor = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!anchor || anchor.hasAttribute("target") || anchor.hasAttribute("download")) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    var target = Routes.resolve(anchor.href, window.location.href);
    if (!target || target.hash) return;
    event.preventDefault();
    navigate(anchor.href).catch(report);
  }

  function onPlay() {
    var state = playerState();
    if (state && state.playing) {
      player.pause();
      refresh();
      if (!engine.running) still();
      return;
    }
    (async function () {
      syncAnimation();
      await player.play();
      engine.activatePlayback();
      refresh();
      if (!engine.running) still();
    })().catch(report);
  }

  function resetNotes() {
    var notes = module("QuorvaneNotes");
    if (notes) notes.reset(engine.ctx);
  }

  function onSeekInput(event) {
    var state = playerState();
    if (!state) return;
    resetNotes();
    player.seek(Number(event.target.value) / 1000 * state.duration);
    refresh();
    still();
  }

  function onSeekKey(event) {
    var state = playerState();
    if (!state || !state.loaded) return;
    var time;
    switch (event.key) {
      case "ArrowRight": case "ArrowUp": time = state.currentTime + KEY_STEP; break;
      case "ArrowLeft": case "ArrowDown": time = state.currentTime - KEY_STEP; break;
      case "Home": time = 0; break;
      case "End": time = state.duration; break;
      default: return;
    }
    event.preventDefault();
    time = clamp(time, 0, state.duration);
    event.target.value = String(state.duration > 0 ? Math.round(time / state.duration * 1000) : 0);
    player.seek(time);
    refresh();
    still();
  }

  function onExpand() {
    var done = function () {
      resizeView(true);
      still();
    };
    var refuse = function () { report(new Error("Use your browser\u2019s full-screen view to expand the waveform.")); };
    try {
      var request = document.fullscreenElement ? document.exitFullscreen() : stage.requestFullscreen();
      Promise.resolve(request).then(done, refuse);
    } catch (error) {
      refuse();
    }
  }

  function onMotionChange() {
    if (shut) return;
    var reduced = !!motionQuery.matches;
    engine.reducedMotion = reduced;
    syncAnimation();
    if (reduced) engine.setMode(engine.mode, true);
    refresh();
    still();
  }

  function onPlayerChange() {
    if (shut) return;
    if (scrub && !scrubValid()) endScrub();
    refresh();
    if (!engine.running && !engine.reducedMotion) still();
  }

  function hidePage() {
    if (shut) return;
    endScrub();
    shut = true;
    if (tracker) tracker.dispose();
    modeCounter += 1;
    tickets.original += 1;
    tickets.master += 1;
    clearInterval(tickTimer);
    pageListeners.abort();
    routeListeners.abort();
    if (journey) {
      var old = journey;
      journey = null;
      old.dispose();
    }
    clearTimeout(toastTimer);
    if (unsubscribe) unsubscribe();
    engine.onRender = null;
    engine.destroy();
    view.destroy();
    var processing = module("QuorvaneProcessing");
    if (processing) processing.leave();
    var motion = module("QuorvaneProcessingMotion");
    if (motion) motion.reset();
    player.clear();
  }

  // ------------------------------------------------------------ assistant tools

  function assistantState() {
    var state = playerState() || {};
    var sources = state.sources || {};
    var light = null;
    try {
      light = typeof player.samplePlaybackBands === "function" ? player.samplePlaybackBands(0) : null;
    } catch (error) {
      light = null;
    }
    return {
      page: currentPage,
      mode: engine.mode,
      animationPlaying: !!engine.running,
      audioPlaying: !!state.playing,
      selected: state.selected || "original",
      originalLoaded: !!(sources.original && sources.original.loaded),
      masterLoaded: !!(sources.master && sources.master.loaded),
      currentTime: finite(state.currentTime) ? state.currentTime : 0,
      duration: finite(state.duration) ? state.duration : 0,
      sourceTime: finite(state.sourceTime) ? state.sourceTime : 0,
      preview: state.preview || null,
      frequencyLight: light,
      journey: journey ? journey.getState() : null,
      scope: SCOPES[currentPage] || SCOPES.analyze
    };
  }

  function noParameters(input) {
    if (input && typeof input === "object" && Object.keys(input).length > 0) throw new Error("No parameters expected.");
  }

  function registerTools() {
    var registry = document.modelContext;
    if (!registry || typeof registry.registerTool !== "function") return;
    var tools = [
      {
        name: "get_quorvane_state",
        description: "Read the visible Quorvane page state. Does not upload audio or change anything.",
        inputSchema: { type: "object", properties: {}, additionalProperties: false },
        annotations: { readOnlyHint: true },
        execute: function (input) {
          noParameters(input);
          return assistantState();
        }
      },
      {
        name: "navigate_quorvane",
        description: "Open a page of this Quorvane window. Keeps the audio already loaded.",
        inputSchema: {
          type: "object",
          properties: { page: { type: "string", enum: Routes.KEYS.slice() } },
          required: ["page"],
          additionalProperties: false
        },
        execute: async function (input) {
          var keys = input && typeof input === "object" ? Object.keys(input) : [];
          if (keys.length !== 1 || keys[0] !== "page" || !Routes.isKey(input.page)) throw new Error("Choose a supported Quorvane page.");
          await navigate("/" + (input.page === "home" ? "" : input.page));
          return assistantState();
        }
      }
    ];
    tools.forEach(function (tool) {
      try {
        Promise.resolve(registry.registerTool(tool, { signal: pageListeners.signal })).catch(function () {});
      } catch (error) {
        // the registry refused the tool; the page works without it
      }
    });
  }

  // ------------------------------------------------------------ start-up

  tracker = window.QuorvaneVisibility.create({
    lp: $("engine"),
    wave: trackCanvas,
    onChange: function (state) {
      visibility = state;
      if (shut) return;
      engine.renderEnabled = state.lpPaint;
      syncAnimation();
      if (state.documentVisible) {
        refresh();
        if (!engine.running) still();
      }
    }
  });

  (function bindPage() {
    var signal = pageListeners.signal;
    var on = function (target, type, handler, options) {
      var o = { signal: signal };
      if (options) Object.keys(options).forEach(function (k) { o[k] = options[k]; });
      if (target) target.addEventListener(type, handler, o);
    };
    on(document, "click", onLink);
    on(window, "popstate", function () {
      navigate(window.location.pathname + window.location.search, false).catch(report);
    });
    on($("audio-play"), "click", onPlay);
    on($("seek"), "input", onSeekInput);
    on($("seek"), "keydown", onSeekKey);
    on($("level-match"), "change", function (event) {
      player.setLevelMatch(!!event.target.checked);
      refresh();
    });
    on($("expand-wave"), "click", onExpand);
    if (motionQuery) on(motionQuery, "change", onMotionChange);
    on(interaction, "pointerdown", onScrubDown);
    on(interaction, "pointermove", onScrubMove);
    on(interaction, "pointerup", onScrubUp);
    on(interaction, "pointercancel", onScrubLost);
    on(interaction, "lostpointercapture", onScrubLost);
    on(window, "pointerup", onScrubLost);
    on(window, "blur", endScrub);
    window.addEventListener("pagehide", hidePage);
    window.addEventListener("pageshow", function (event) {
      if (event.persisted && shut) window.location.reload();
    });
    unsubscribe = player.subscribe(onPlayerChange);
    if (interaction && transport && transport.parentNode !== interaction) interaction.appendChild(transport);
    engine.onRender = onRender;
    tickTimer = setInterval(tick, TICK_MS);
    registerTools();
  })();

  navigate(window.location.pathname + window.location.search, false).catch(report).then(function () {
    if (!shut) setAttr(body, "data-ready", "true");
  });
})();
