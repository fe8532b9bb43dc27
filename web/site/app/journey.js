/* createQuorvaneJourney(host): the studio's step-by-step flow for one route, built into the
   studio panel. Analyze: upload → processing → results (a mix report). Master: upload → settings →
   processing → results (a master to compare A/B, then checkout). It runs the service contract,
   paces the processing view with the processing clock, prepares the A/B preview and renders the
   results through the views. Every await of a run is followed by a stale check (disposed, aborted,
   file replaced), so an old run never lands on a new file; cancellation is never shown. */
(function () {
  "use strict";

  var PREVIEW_MISSING = "The master preview is not available yet. Try again.";
  var PREVIEW_TOO_LONG = "The master preview must be a short audio clip.";
  var FINISH_WAIT_MS = 650;

  var HEADINGS = {
    analyze: { upload: "Hear what your mix needs.", processing: "Inside your mix.", results: "Your mix, understood." },
    master: { upload: "Make it release ready.", settings: "Shape your sound.", processing: "Finding the finish.", results: "Your master, ready to explore." }
  };

  var PROMISES = {
    master: [
      "Perceptual processing tuned to your mix, not a one-size chain",
      "Style and loudness goals you control before the final render",
      "The same cinematic engine that powers processing and results"
    ],
    analyze: [
      "Understand loudness, width, and tone with engineer-level clarity",
      "Know exactly what to fix in the mix, and what is already working",
      "Flow straight into mastering the moment your material is ready"
    ]
  };

  var STYLE_ICONS = {
    Balanced: "<path d=\"M12 4v16M5 8h14M5 8l-3 7h6zM19 8l-3 7h6z\"/>",
    Warm: "<circle cx=\"12\" cy=\"12\" r=\"4\"/><path d=\"M12 3v2M12 19v2M3 12h2M19 12h2M5.6 5.6 7 7M17 17l1.4 1.4M5.6 18.4 7 17M17 7l1.4-1.4\"/>",
    Punchy: "<path d=\"M3 14h4l3-9 4 14 3-7h4\"/>",
    Club: "<rect x=\"6\" y=\"3\" width=\"12\" height=\"18\" rx=\"2\"/><circle cx=\"12\" cy=\"14\" r=\"3.5\"/><circle cx=\"12\" cy=\"7\" r=\"1.2\"/>",
    Open: "<path d=\"M3 12h18M3 12l4-4M3 12l4 4M21 12l-4-4M21 12l-4 4\"/>"
  };
  var SIGNAL_ICON = "<path d=\"M3 12h3l2-5 3 10 3-7 2 2h5\"/>";
  var CHECK_ICON = "<path d=\"m5 12.5 4.5 4.5L19 7.5\"/>";
  var SLIDERS = [["width", "width-setting", "width-value", "width-hint"], ["low", "low-setting", "low-value", "low-hint"],
    ["clarity", "clarity-setting", "clarity-value", "clarity-hint"]];

  function esc(value) {
    if (value === null || value === undefined) return "";
    return String(value).replace(/[&<>"']/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&#39;" }[c];
    });
  }

  function icon(body) {
    return "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\" focusable=\"false\">" + body + "</svg>";
  }

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  function signed(value) {
    var n = Number(value);
    return isFinite(n) ? (n < 0 ? "−" : "") + String(Math.abs(n)) : "—";
  }

  function clock(seconds) {
    return window.QuorvaneClock.length(seconds);
  }

  // The track card's word for a file's channels: "Mono", "Stereo", else the count ("8 channels").
  function channelWords(count) {
    var n = Math.floor(Number(count));
    if (!(n >= 1) || n === 2) return "Stereo";
    return n === 1 ? "Mono" : n + " channels";
  }

  function abortError() {
    var text = "Operation cancelled";
    if (typeof DOMException === "function") return new DOMException(text, "AbortError");
    var error = new Error(text);
    error.name = "AbortError";
    return error;
  }

  function isAbort(error) {
    return !!error && error.name === "AbortError";
  }

  // Waits ms milliseconds; an abort of the signal ends the wait with an AbortError.
  function wait(ms, signal) {
    return new Promise(function (resolve, reject) {
      if (signal && signal.aborted) {
        reject(abortError());
        return;
      }
      var timer = setTimeout(function () {
        if (signal) signal.removeEventListener("abort", onAbort);
        resolve();
      }, ms);
      function onAbort() {
        clearTimeout(timer);
        reject(abortError());
      }
      if (signal) signal.addEventListener("abort", onAbort, { once: true });
    });
  }

  function formatMoney(amount, currency) {
    var value = finite(amount) ? amount : 0;
    try {
      return new Intl.NumberFormat("en-US", { style: "currency", currency: currency || "USD" }).format(value);
    } catch (error) {
      return "$" + value.toFixed(2);
    }
  }

  function createQuorvaneJourney(host) {
    var kind = host && host.page === "master" ? "master" : "analyze";
    var isMaster = kind === "master";
    var container = host.container;

    // Read once: the service, the session, the player and the vocabulary.
    var service = window.QuorvaneService || null;
    var session = window.QuorvaneSession;
    var player = window.QuorvaneAudio || null;
    var copy = window.QuorvaneCopy || {};
    var strings = copy.STRINGS || {};
    var phaseRows = copy.PHASES && Array.isArray(copy.PHASES[kind]) ? copy.PHASES[kind] : [];
    var processModel = {
      kind: isMaster ? "Mastering" : "Analysis",
      steps: phaseRows.map(function (row) { return String(row[0]); }),
      details: phaseRows.map(function (row) { return String(row[1] || ""); }),
      hint: strings.processingHint || ""
    };

    var step = "upload";
    var stored = session && session.results ? session.results[kind] || null : null;
    var run = null;
    var checkoutRun = null;
    var confirming = false;
    var discountCode = "";
    var quoteCount = 0;
    var quoteRun = null;
    var lastPhase = -1;
    var lastKey = null;
    var disposed = false;
    var listeners = new AbortController();

    function $(id) {
      return document.getElementById(id);
    }

    function on(target, type, handler, options) {
      if (!target) return;
      var o = { signal: listeners.signal };
      if (options) Object.keys(options).forEach(function (k) { o[k] = options[k]; });
      target.addEventListener(type, handler, o);
    }

    function show(el, visible) {
      if (el && el.hidden === !!visible) el.hidden = !visible;
    }

    function setText(el, value) {
      if (el && el.textContent !== value) el.textContent = value;
    }

    function report(error) {
      if (isAbort(error) || disposed) return;
      if (host && typeof host.report === "function") host.report(error);
    }

    function playerState() {
      try {
        return player && typeof player.getState === "function" ? player.getState() : null;
      } catch (error) {
        return null;
      }
    }

    function original() {
      var state = playerState();
      return state && state.sources ? state.sources.original : { loaded: false, name: "", duration: 0, channels: 0 };
    }

    function clock_() {
      return window.QuorvaneProcessing || null;
    }

    function isPaid() {
      return !!(stored && session.receipt && session.receipt.resultId === stored.id);
    }

    function isCurrent(result) {
      return !!(result && session && result.sourceRevision === session.revision);
    }

    function loading() {
      try {
        return !!(host && typeof host.isLoading === "function" && host.isLoading());
      } catch (error) {
        return false;
      }
    }

    function setMode(mode) {
      try {
        return Promise.resolve(host.setMode(mode));
      } catch (error) {
        return Promise.reject(error);
      }
    }

    // Methods are looked up at each call: a layer may wrap one after the journey was created.
    function callService(name, options) {
      var method = service ? service[name] : null;
      if (typeof method !== "function") return Promise.reject(new Error(strings.analysisFailed || "Analysis failed. Please try again."));
      try {
        return Promise.resolve(method.call(service, options));
      } catch (error) {
        return Promise.reject(error);
      }
    }

    function modeQuietly(mode) {
      setMode(mode).catch(report);
    }

    // ------------------------------------------------------------ markup

    function uploadMarkup() {
      var title = isMaster ? "Add your mix" : "Add your track";
      var continueLabel = isMaster ? "Shape my master" : "<span class=\"continue-icon\">" + icon(SIGNAL_ICON) + "</span>Analyze my mix";
      return "<section id=\"upload-stage\" class=\"flow-stage upload-stage\">" +
        "<ol class=\"upload-steps\" aria-label=\"" + (isMaster ? "Mastering" : "Analysis") + " steps\">" +
        "<li><button id=\"step-upload\" class=\"upload-step\" type=\"button\" aria-current=\"step\"><span class=\"step-number\">1</span><span class=\"step-label\">Upload</span></button></li>" +
        "<li><button id=\"step-settings\" class=\"upload-step\" type=\"button\" disabled><span class=\"step-number\">2</span><span class=\"step-label\">" +
        (isMaster ? "Settings" : "Analyze") + "</span></button></li>" +
        "<li><button id=\"step-master\" class=\"upload-step\" type=\"button\" disabled><span class=\"step-number\">3</span><span class=\"step-label\">" +
        (isMaster ? "Master" : "Results") + "</span></button></li></ol>" +
        "<div class=\"upload-drop\" data-drop=\"original\">" +
        "<label class=\"upload-button file-label\" for=\"original-file\"><span class=\"upload-orbit\"><img src=\"/assets/logo.svg\" alt=\"\" width=\"34\" height=\"34\"></span>" +
        "<span id=\"upload-title\" class=\"upload-title\">" + title + "</span>" +
        "<span id=\"upload-hint\" class=\"upload-hint\">Choose a file or drop it here</span>" +
        "<span class=\"upload-formats\">WAV · AIFF · FLAC · MP3 · M4A · AAC · OGG</span><span class=\"upload-plus\" aria-hidden=\"true\">+</span>" +
        "<input id=\"original-file\" type=\"file\" accept=\"" + esc(strings.acceptList || "audio/*") + "\"></label>" +
        "<div id=\"loaded-track\" class=\"loaded-track\" hidden><span class=\"loaded-check\">" + icon(CHECK_ICON) + "</span>" +
        "<span class=\"loaded-text\"><span id=\"original-name\"></span><span id=\"source-meta\"></span></span>" +
        "<button id=\"original-clear\" class=\"plain-action\" type=\"button\">Remove</button></div></div>" +
        "<div class=\"flow-actions\"><button id=\"continue-flow\" class=\"button primary\" type=\"button\" hidden disabled>" + continueLabel +
        " <span aria-hidden=\"true\">↗</span></button></div>" +
        "<ul id=\"upload-promises\" class=\"upload-promises\">" + PROMISES[kind].map(function (p) { return "<li>" + p + "</li>"; }).join("") +
        "</ul></section>";
    }

    function settingsMarkup() {
      var s = session.settings;
      var styles = Array.isArray(copy.STYLES) ? copy.STYLES : [];
      var targets = Array.isArray(copy.TARGETS) ? copy.TARGETS : [];
      var sliders = copy.SLIDERS || {};
      return "<section id=\"settings-stage\" class=\"flow-surface settings-surface\" hidden>" +
        "<div class=\"settings-file\"><button id=\"back-upload\" class=\"plain-action\" type=\"button\">← Change track</button><span id=\"settings-file-name\"></span></div>" +
        "<fieldset><legend><span class=\"legend-number\">01</span>Choose a character" +
        "<button class=\"guide-button\" type=\"button\" data-guide=\"character\" aria-label=\"About character and loudness\">?</button></legend>" +
        "<div class=\"style-grid\">" + styles.map(function (row) {
          return "<label class=\"style-option\"><input type=\"radio\" name=\"master-style\" value=\"" + esc(row.id) + "\"" +
            (row.id === s.style ? " checked" : "") + ">" + icon(STYLE_ICONS[row.id] || STYLE_ICONS.Balanced) +
            "<span class=\"style-id\">" + esc(row.id) + "</span></label>";
        }).join("") + "</div><p id=\"style-description\"></p><p id=\"style-genres\" class=\"style-genres\"></p></fieldset>" +
        "<fieldset><legend><span class=\"legend-number\">02</span>Set the loudness<span class=\"legend-unit\">LUFS</span></legend>" +
        "<div class=\"target-grid\">" + targets.map(function (row) {
          return "<label class=\"target-choice\"><input type=\"radio\" name=\"loudness-target\" value=\"" + esc(row.value) + "\"" +
            (Number(s.target) === row.value ? " checked" : "") + "><span class=\"target-value\">" + esc(signed(row.value)) + "</span>" +
            "<span class=\"target-label\">" + esc(row.label) + "</span></label>";
        }).join("") + "</div><p id=\"target-hint\"></p></fieldset>" +
        "<div class=\"fine-tune\"><div class=\"tune-heading\"><h3>Fine-tune your sound</h3><span id=\"tune-summary\" class=\"tune-summary\">Optional</span>" +
        "<button class=\"guide-button\" type=\"button\" data-guide=\"tune\" aria-label=\"About fine-tuning your sound\">?</button></div>" +
        "<div class=\"tune-grid\">" + SLIDERS.map(function (ids) {
          var slider = sliders[ids[0]] || {};
          return "<div class=\"tune-row\"><label for=\"" + ids[1] + "\">" + esc(slider.short || ids[0]) + "</label>" +
            "<input id=\"" + ids[1] + "\" type=\"range\" min=\"0\" max=\"100\" step=\"1\" value=\"50\">" +
            "<output id=\"" + ids[2] + "\" for=\"" + ids[1] + "\"></output><p id=\"" + ids[3] + "\" class=\"control-hint\"></p></div>";
        }).join("") + "</div></div>" +
        "<div class=\"settings-submit\"><p>Listen before you export.</p>" +
        "<button id=\"start-mastering\" class=\"button primary\" type=\"button\" disabled>Create my master <span aria-hidden=\"true\">↗</span></button></div></section>";
    }

    function dialogsMarkup() {
      return "<dialog id=\"guide-dialog\" class=\"guide-dialog\" aria-labelledby=\"guide-title\">" +
        "<button id=\"close-guide\" class=\"icon-button\" type=\"button\" aria-label=\"Close\">×</button>" +
        "<p class=\"eyebrow\">A LITTLE GUIDANCE</p><h2 id=\"guide-title\"></h2><div id=\"guide-content\"></div>" +
        "<button id=\"guide-done\" class=\"button primary\" type=\"button\">Got it</button></dialog>" +
        "<dialog id=\"checkout-dialog\" class=\"checkout-dialog\" aria-labelledby=\"checkout-title\">" +
        "<button id=\"close-checkout\" class=\"icon-button\" type=\"button\" aria-label=\"Close checkout\">×</button>" +
        "<span class=\"checkout-chip\">SECURE CHECKOUT</span><h2 id=\"checkout-title\">Your next release.</h2><p id=\"checkout-track\"></p>" +
        "<div class=\"checkout-total\"><span>WAV export</span><span id=\"checkout-price\">…</span></div>" +
        "<details><summary>Have a discount code?</summary><div class=\"discount-row\">" +
        "<input id=\"discount-code\" type=\"text\" placeholder=\"Code\" autocomplete=\"off\" spellcheck=\"false\" aria-label=\"Discount code\">" +
        "<button id=\"apply-code\" class=\"button small\" type=\"button\">Apply</button></div><p id=\"discount-status\" role=\"status\"></p></details>" +
        "<p class=\"checkout-note\">Secure payment. Your full-quality WAV and a download link by email, ready right after.</p>" +
        "<button id=\"confirm-checkout\" class=\"button primary\" type=\"button\">Complete checkout ↗</button>" +
        "<p id=\"checkout-error\" role=\"alert\"></p></dialog>";
    }

    // ------------------------------------------------------------ creation

    var brain = $("brain");
    var trackStage = $("track-stage");
    var heading = document.createElement("h1");
    heading.id = "flow-title";
    heading.className = "sr-only";
    if (brain && brain.parentNode) brain.parentNode.insertBefore(heading, brain.nextSibling);
    var compare = document.createElement("div");
    compare.id = "compare-controls";
    compare.className = "compare-controls";
    compare.hidden = true;
    compare.innerHTML = "<div class=\"compare-switch\" role=\"group\" aria-label=\"Listen and compare\">" +
      "<button id=\"compare-original\" type=\"button\" data-slot=\"original\" aria-pressed=\"true\">▷ Original</button>" +
      "<button id=\"compare-master\" type=\"button\" data-slot=\"master\" aria-pressed=\"false\">▷ Master</button></div><p id=\"ab-note\"></p>";
    if (trackStage && trackStage.parentNode) trackStage.parentNode.insertBefore(compare, trackStage);

    var views = window.QuorvaneProcessViews;
    container.innerHTML = uploadMarkup() + settingsMarkup() +
      views.meters.markup(processModel).replace("<section id=\"processing-stage\" ", "<section id=\"processing-stage\" hidden ") +
      "<section id=\"result-stage\" hidden></section><p id=\"studio-error\" class=\"studio-error\" role=\"alert\"></p>" + dialogsMarkup();

    // ------------------------------------------------------------ settings controls

    function styleRow(id) {
      return typeof copy.style === "function" ? copy.style(id) : { tagline: "", worksWellFor: [] };
    }

    function targetRow(value) {
      return typeof copy.target === "function" ? copy.target(value) : { description: "" };
    }

    function sliderHint(key, value) {
      return typeof copy.sliderHint === "function" ? copy.sliderHint(key, value) : "";
    }

    function showStyle() {
      var row = styleRow(session.settings.style) || {};
      setText($("style-description"), row.tagline || "");
      setText($("style-genres"), "Works well for: " + (Array.isArray(row.worksWellFor) ? row.worksWellFor.join(", ") : ""));
    }

    function showTarget() {
      setText($("target-hint"), (targetRow(session.settings.target) || {}).description || "");
    }

    function showSlider(ids) {
      var value = session.settings[ids[0]];
      var input = $(ids[1]);
      if (input && String(input.value) !== String(value)) input.value = String(value);
      setText($(ids[2]), String(input ? input.value : value) + "%");
      setText($(ids[3]), sliderHint(ids[0], value));
    }

    // Every control from the session settings (at creation and when the track is removed).
    function showSettings() {
      var s = session.settings;
      Array.prototype.forEach.call(container.querySelectorAll("input[name=master-style]"), function (input) {
        input.checked = input.value === s.style;
      });
      Array.prototype.forEach.call(container.querySelectorAll("input[name=loudness-target]"), function (input) {
        input.checked = Number(input.value) === Number(s.target);
      });
      SLIDERS.forEach(showSlider);
      showStyle();
      showTarget();
      var summary = $("tune-summary");
      setText(summary, "Optional");
      if (summary) summary.removeAttribute("data-touched");
    }

    showSettings();

    // ------------------------------------------------------------ steps and layout

    function layout() {
      var transport = $("transport");
      var state = playerState();
      var loaded = !!(state && state.loaded);
      show(trackStage, step === "processing" || step === "results");
      show(transport, step === "results" && loaded);
      show($("processing-line"), false);
      var levelMatch = $("level-match");
      var matchLabel = levelMatch && levelMatch.closest ? levelMatch.closest("label") : null;
      if (matchLabel) show(matchLabel, isMaster);
    }

    function showStep(next, scroll) {
      var experience = $("experience");
      var top = scroll && experience ? experience.getBoundingClientRect().top + window.scrollY : null;
      if (next !== "results" || !isMaster) clearPreviewWindow();
      step = next;
      document.body.setAttribute("data-step", next);
      show($("upload-stage"), next === "upload");
      show($("settings-stage"), next === "settings");
      show($("processing-stage"), next === "processing");
      show($("result-stage"), next === "results");
      setText(heading, HEADINGS[kind][next] || "");
      show(brain, true);
      show(compare, next === "results");
      show($("compare-master"), isMaster);
      show($("page-content"), false);
      layout();
      if (host && typeof host.refresh === "function") host.refresh();
      if (top !== null && typeof window.scrollTo === "function") window.scrollTo({ top: Math.max(0, top - 0), behavior: "instant" });
    }

    function clearPreviewWindow() {
      try {
        if (player && typeof player.clearPreviewWindow === "function") player.clearPreviewWindow();
      } catch (error) {
        // no window to remove
      }
    }

    function showProgress(p) {
      var q = finite(p) ? Math.min(1, Math.max(0, p)) : 0;
      var result = views.meters.update(processModel, q, $("processing-stage"));
      var n = processModel.steps.length;
      var index = Math.min(n, Math.floor(q * n));
      if (index !== lastPhase) {
        lastPhase = index;
        setText($("job-phase"), result.label);
      }
    }

    function clockProgress() {
      var c = clock_();
      var state = c && typeof c.getState === "function" ? c.getState() : null;
      return state && finite(state.progress) ? state.progress : 0;
    }

    function stop() {
      if (run) run.abort();
      run = null;
      if (checkoutRun) checkoutRun.abort();
      checkoutRun = null;
      try {
        if (player && typeof player.pause === "function") player.pause();
      } catch (error) {
        // nothing playing
      }
      var c = clock_();
      if (c && typeof c.leave === "function") c.leave();
    }

    function forget() {
      stored = null;
    }

    // ------------------------------------------------------------ results

    function setPreviewWindow(preview) {
      if (!player || typeof player.setPreviewWindow !== "function" || !preview) return;
      var start = preview.sourceStart;
      var end = preview.sourceStart + preview.duration;
      var state = playerState();
      var now = state ? state.preview : null;
      if (now && now.start === start && now.end === end) return;
      try {
        player.setPreviewWindow({ start: start, end: end, sourceDuration: preview.sourceDuration });
      } catch (error) {
        // a stored preview the player refuses plays the whole original
      }
    }

    function renderResults() {
      var stage = $("result-stage");
      if (!stage || !stored) return;
      var note = $("ab-note");
      if (isMaster) {
        var preview = stored.preview && typeof stored.preview === "object" ? stored.preview : null;
        if (preview && finite(preview.sourceStart) && finite(preview.duration)) {
          setPreviewWindow(preview);
          setText(note, clock(preview.duration) + " preview · " + clock(preview.sourceStart) + "–" +
            clock(preview.sourceStart + preview.duration) + " of your track");
        } else {
          setText(note, "");
        }
        stage.innerHTML = window.QuorvaneReadyViews.master(stored, isPaid());
      } else {
        setText(note, "");
        stage.innerHTML = window.QuorvaneReportViews.orbit({
          result: stored,
          duration: original().duration,
          notes: window.QuorvaneReportViews.notes,
          views: window.QuorvaneIssueSketches ? window.QuorvaneIssueSketches.views : {},
          issueStyle: "stub"
        });
      }
      var lights = window.QuorvaneControlLights;
      if (lights && typeof lights.refresh === "function") {
        try {
          lights.refresh();
        } catch (error) {
          // decoration only
        }
      }
    }

    // ------------------------------------------------------------ a run

    function stale(ticket) {
      return disposed || ticket.controller.signal.aborted || session.revision !== ticket.revision;
    }

    function validPreview(preview) {
      return !!(preview && typeof preview === "object" && preview.audio && finite(preview.sourceStart) && preview.sourceStart >= 0 &&
        finite(preview.duration) && preview.duration > 0 && preview.duration <= 40 && finite(preview.sourceDuration) &&
        preview.sourceStart + preview.duration <= preview.sourceDuration + 0.01);
    }

    async function preparePreview(result, file, signal, clip) {
      var preview = result ? result.preview : null;
      if (!validPreview(preview)) throw new Error(PREVIEW_MISSING);
      await player.load(preview.audio, "master", { signal: signal, sourceOffset: preview.sourceStart });
      if (signal.aborted) throw abortError();
      setPreviewWindow(preview);
      var made = clip ? await clip : null;
      var blob = made && made.blob && made.start === preview.sourceStart && made.duration === preview.duration ? made.blob : null;
      if (!blob) blob = await window.QuorvaneFiles.wav(file, { signal: signal, start: preview.sourceStart, duration: preview.duration });
      if (signal.aborted) throw abortError();
      await player.useClip("original", blob, preview.sourceStart, { signal: signal });
      var state = playerState();
      var length = state && state.sources ? state.sources.master.duration : NaN;
      if (!(length <= 40.01) || Math.abs(length - preview.duration) > 0.1) {
        player.clear("master");
        throw new Error(PREVIEW_TOO_LONG);
      }
      await host.preparePreview(preview);
    }

    async function start() {
      if (loading() || !session.file || run) return;
      stop();
      var controller = new AbortController();
      run = controller;
      var ticket = { controller: controller, revision: session.revision };
      var settings = {};
      Object.keys(session.settings).forEach(function (k) { settings[k] = session.settings[k]; });
      var file = session.file;
      var signal = controller.signal;

      forget();
      session.results[kind] = null;
      if (isMaster) {
        session.receipt = null;
        try {
          if (player) player.clear("master");
        } catch (error) {
          // the master slot was empty
        }
      }
      setText($("studio-error"), "");
      lastPhase = -1;
      showStep("processing", true);

      try {
        await setMode("active");
        if (stale(ticket)) return;
        var c = clock_();
        if (c) c.enter({ demo: false, duration: 36, loop: false, kind: kind, goal: settings.target, character: settings.style });
        showProgress(0);

        var previewWindow = null;
        var clip = null;
        if (isMaster) {
          var suggested = player && typeof player.suggestPreview === "function" ? player.suggestPreview() : null;
          previewWindow = {};
          if (suggested) Object.keys(suggested).forEach(function (k) { previewWindow[k] = suggested[k]; });
          previewWindow.sourceDuration = original().duration;
          var range = { start: previewWindow.start, duration: previewWindow.duration };
          clip = window.QuorvaneFiles.wav(file, { signal: signal, start: range.start, duration: range.duration }).then(
            function (blob) { return { blob: blob, start: range.start, duration: range.duration }; },
            function (error) { return { error: error }; });
        }

        var result = await callService("process", {
          kind: kind,
          file: file,
          settings: settings,
          previewWindow: previewWindow,
          signal: signal,
          onProgress: function (progress) {
            if (stale(ticket) || !progress || typeof progress !== "object") return;
            var value = Number(progress.progress);
            var p = Math.min(0.99, Math.max(0, isFinite(value) ? value : 0));
            var eta = Number(progress.eta);
            var cl = clock_();
            if (cl) cl.setProgress(p, progress.eta !== undefined && progress.eta !== null && isFinite(eta) && eta >= 0 ? { eta: eta } : {});
            if (typeof progress.phase === "string") setText($("job-phase"), progress.phase);
          }
        });
        if (stale(ticket)) return;

        c = clock_();
        if (c) c.engineDone();
        if (isMaster) await preparePreview(result, file, signal, clip);
        if (stale(ticket)) return;

        var hold = c && typeof c.holdSeconds === "function" ? c.holdSeconds() : 0;
        if (hold > 0) await wait(hold * 1000, signal);
        if (stale(ticket)) return;

        if (c) c.finish();
        showProgress(clockProgress());
        await wait(FINISH_WAIT_MS, signal);
        if (stale(ticket)) return;

        var accepted = {};
        Object.keys(result).forEach(function (k) { accepted[k] = result[k]; });
        accepted.settings = settings;
        accepted.sourceRevision = ticket.revision;
        stored = accepted;
        session.results[kind] = accepted;
        run = null;
        renderResults();
        showStep("results", false);
        await setMode(isMaster ? "master" : "original");
        layout();
      } catch (error) {
        if (isAbort(error) || disposed || stale(ticket)) return;
        if (run === controller) run = null;
        var cl2 = clock_();
        if (cl2) cl2.leave();
        modeQuietly("idle");
        showStep(isMaster ? "settings" : "upload", false);
        report(error);
      }
    }

    // ------------------------------------------------------------ refresh

    function refresh() {
      if (disposed) return;
      var state = playerState() || { sources: {} };
      var o = state.sources && state.sources.original ? state.sources.original : {};
      var m = state.sources && state.sources.master ? state.sources.master : {};
      var busy = loading();
      var loaded = !!o.loaded;
      // One state on screen at a time: while a file is read (also once the player holds it and
      // its waveform is still being drawn, or while it replaces a loaded one) nothing says ready.
      var received = loaded && !busy;
      var key = JSON.stringify([loaded, o.name || "", o.duration || 0, o.fileChannels || o.channels || 0, busy, state.selected || "original", !!m.loaded]);
      if (key !== lastKey) {
        lastKey = key;
        show($("loaded-track"), received);
        show($("continue-flow"), received);
        ["continue-flow", "start-mastering"].forEach(function (id) {
          var b = $(id);
          if (b) b.disabled = busy || !loaded;
        });
        var first = $("step-upload");
        if (first) first.disabled = busy;
        ["step-settings", "step-master"].forEach(function (id) {
          var b = $(id);
          if (b) b.disabled = busy || !loaded;
        });
        show($("upload-promises"), !received);
        var title = $("upload-title");
        if (title) {
          if (busy) {
            title.innerHTML = "Reading your track<span class=\"reading-dots\" aria-hidden=\"true\"><i></i><i></i><i></i></span>";
          } else {
            setText(title, loaded ? "Track received" : isMaster ? "Add your mix" : "Add your track");
          }
        }
        var label = container.querySelector(".upload-button");
        if (label) label.classList.toggle("reading", busy);
        setText($("upload-hint"), received ? "Tap to choose a different file" : "Choose a file or drop it here");
        setText($("source-meta"), received ? [clock(o.duration), channelWords(o.fileChannels || o.channels), "Ready to " + (isMaster ? "master" : "analyze")].join(" · ") : "");
        setText($("settings-file-name"), loaded ? o.name || "" : "");
        var selected = state.selected === "master" ? "master" : "original";
        var a = $("compare-original");
        var b2 = $("compare-master");
        if (a) {
          a.setAttribute("aria-pressed", selected === "original" ? "true" : "false");
          a.disabled = !loaded;
        }
        if (b2) {
          b2.setAttribute("aria-pressed", selected === "master" ? "true" : "false");
          b2.disabled = !m.loaded;
        }
      }
      if (step === "processing") showProgress(clockProgress());
      layout();
    }

    // ------------------------------------------------------------ guide dialog

    function guideContent(which) {
      if (which === "tune") {
        var sliders = copy.SLIDERS || {};
        return { title: "Small moves. Your sound.", html: "<p>" + esc(copy.ADVANCED_INTRO || "") + "</p><dl>" +
          ["width", "low", "clarity"].map(function (key) {
            var s = sliders[key] || {};
            var hints = Array.isArray(s.hints) ? s.hints : [];
            return "<div><dt>" + esc(s.label) + "</dt><dd>" + esc(s.description) + "<div class=\"guide-hints\">" +
              ["Low", "Mid", "High"].map(function (name, i) { return "<p><span>" + name + "</span>" + esc(hints[i]) + "</p>"; }).join("") +
              "</div></dd></div>";
          }).join("") + "</dl><p class=\"guide-footnote\">You can return to these settings after listening, without uploading your track again.</p>" };
      }
      var styles = Array.isArray(copy.STYLES) ? copy.STYLES : [];
      var targets = Array.isArray(copy.TARGETS) ? copy.TARGETS : [];
      return { title: "Find your character.", html: "<p>Start with the feeling you want to keep. These choices guide tone, dynamics and space together.</p><dl>" +
        styles.map(function (s) {
          return "<div class=\"preset-row\"><dt><span data-character=\"" + esc(s.id) + "\"></span><span class=\"preset-name\">" + esc(s.id) + "</span></dt>" +
            "<dd><span class=\"preset-meta\">" + esc(s.tagline + " · " + s.intensity) + "</span><p>" + esc(s.summary) + "</p><ul>" +
            (Array.isArray(s.details) ? s.details : []).map(function (d) { return "<li>" + esc(d) + "</li>"; }).join("") + "</ul>" +
            "<p class=\"preset-genres\">Works well for " + esc((s.worksWellFor || []).join(", ")) + "</p></dd></div>";
        }).join("") + "</dl><h3>Choose a loudness goal</h3><p>" + esc(copy.TARGET_INTRO || "") + "</p><dl>" +
        targets.map(function (t) {
          return "<div><dt>" + esc(t.label) + " <span class=\"preset-meta\">" + esc(signed(t.value) + " LUFS") + "</span></dt><dd>" + esc(t.description) + "</dd></div>";
        }).join("") + "</dl><p class=\"guide-footnote\">These are creative targets, not a guarantee of platform playback volume.</p>" };
    }

    function openDialog(dialog) {
      if (!dialog) return;
      if (typeof dialog.showModal === "function") {
        if (!dialog.open) dialog.showModal();
      } else {
        dialog.setAttribute("open", "");
      }
    }

    function closeDialog(dialog) {
      if (!dialog) return;
      if (typeof dialog.close === "function") {
        if (dialog.open) dialog.close();
      } else {
        dialog.removeAttribute("open");
      }
    }

    // ------------------------------------------------------------ checkout

    async function refreshQuote() {
      quoteCount += 1;
      var mine = quoteCount;
      if (quoteRun) quoteRun.abort();
      var controller = new AbortController();
      quoteRun = controller;
      try {
        var quote = await callService("quote", { resultId: stored ? stored.id : null, discountCode: discountCode, signal: controller.signal });
        if (disposed || mine !== quoteCount) return undefined;
        var q = quote && typeof quote === "object" ? quote : {};
        var amount = Number(q.amount);
        setText($("checkout-price"), formatMoney(q.free ? 0 : amount, q.currency));
        setText($("confirm-checkout"), q.free ? strings.continueFree || "Continue, free" : "Complete checkout ↗");
        return q;
      } catch (error) {
        if (isAbort(error) || disposed || mine !== quoteCount) return undefined;
        throw error;
      }
    }

    // What the field holds is the code: a code applied and then edited or cleared is no code any
    // more, and the price and status go back to the price without it.
    function typedCode() {
      var input = $("discount-code");
      return input ? input.value.trim().toUpperCase() : "";
    }

    function dropCodeNoLongerTyped() {
      if (discountCode === "" || typedCode() === discountCode) return false;
      discountCode = "";
      setText($("discount-status"), "");
      return true;
    }

    function openCheckout() {
      if (!stored) return;
      dropCodeNoLongerTyped();
      setText($("checkout-track"), stored.name || "");
      setText($("checkout-error"), "");
      openDialog($("checkout-dialog"));
      refreshQuote().catch(function (error) {
        if (disposed || isAbort(error)) return;
        setText($("checkout-error"), error && error.message ? error.message : strings.checkoutFailed || "");
      });
    }

    async function applyCode() {
      var code = typedCode();
      var status = $("discount-status");
      if (!code) {
        discountCode = "";
        setText(status, strings.enterCode || "");
        refreshQuote().catch(function () {});
        return;
      }
      setText(status, strings.applyingCode || "");
      discountCode = code;
      try {
        var quote = await refreshQuote();
        if (!quote) return;
        var zero = formatMoney(0, quote.currency);
        setText(status, typeof quote.label === "string" && quote.label !== "" ? quote.label
          : quote.free ? "Free code applied · " + zero : "Code applied · " + formatMoney(Number(quote.amount), quote.currency));
      } catch (error) {
        if (disposed || discountCode !== code) return;
        discountCode = "";
        setText(status, error && error.message ? error.message : strings.invalidCode || "");
        refreshQuote().catch(function () {});
      }
    }

    async function confirmCheckout() {
      if (confirming || !stored) return;
      confirming = true;
      var button = $("confirm-checkout");
      if (button) button.disabled = true;
      var result = stored;
      if (dropCodeNoLongerTyped()) refreshQuote().catch(function () {});
      var controller = new AbortController();
      checkoutRun = controller;
      try {
        var receipt = await callService("checkout", { resultId: result.id, discountCode: discountCode, signal: controller.signal });
        if (disposed || controller.signal.aborted || stored !== result || result.sourceRevision !== session.revision) return;
        session.receipt = receipt;
        closeDialog($("checkout-dialog"));
        renderResults();
        setText($("export-status"), strings.exportReady || "");
      } catch (error) {
        if (!isAbort(error) && !disposed) setText($("checkout-error"), error && error.message ? error.message : strings.checkoutFailed || "");
      } finally {
        confirming = false;
        if (checkoutRun === controller) checkoutRun = null;
        if (!disposed && button) button.disabled = false;
      }
    }

    // ------------------------------------------------------------ details of the results

    function toggleRegion(toggle) {
      var id = toggle.getAttribute("aria-controls");
      return id ? document.getElementById(id) : null;
    }

    function setExpanded(toggle, open) {
      toggle.setAttribute("aria-expanded", open ? "true" : "false");
      var region = toggleRegion(toggle);
      if (region) {
        if (open) region.removeAttribute("inert");
        else region.setAttribute("inert", "");
      }
    }

    function expandedToggles() {
      return Array.prototype.slice.call(container.querySelectorAll("#result-stage .rv-toggle[aria-expanded=\"true\"]"));
    }

    function onDetailToggle(toggle) {
      var open = toggle.getAttribute("aria-expanded") !== "true";
      if (open && toggle.closest(".metric-card")) {
        expandedToggles().forEach(function (other) {
          if (other !== toggle && other.closest(".metric-card")) setExpanded(other, false);
        });
      }
      setExpanded(toggle, open);
    }

    // ------------------------------------------------------------ slider grabbing

    function bindSlider(input) {
      var grab = null;
      function valueAt(event) {
        var rect = input.getBoundingClientRect();
        var min = Number(input.min) || 0;
        var max = Number(input.max) || 100;
        var fraction = rect.width > 0 ? Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width)) : 0;
        return Math.round(min + (max - min) * fraction);
      }
      function setFrom(event) {
        var v = String(valueAt(event));
        if (input.value !== v) {
          input.value = v;
          input.dispatchEvent(new Event("input", { bubbles: true }));
        }
      }
      on(input, "pointerdown", function (event) {
        if (event.pointerType === "mouse" && event.button !== 0) return;
        grab = event.pointerId;
        try {
          input.setPointerCapture(event.pointerId);
        } catch (error) {
          // capture is a nicety
        }
        input.focus({ preventScroll: true });
        event.preventDefault();
        setFrom(event);
      });
      on(input, "pointermove", function (event) {
        if (grab === event.pointerId) setFrom(event);
      });
      function end(event) {
        if (grab !== event.pointerId) return;
        grab = null;
        try {
          input.releasePointerCapture(event.pointerId);
        } catch (error) {
          // already released
        }
        input.dispatchEvent(new Event("change", { bubbles: true }));
      }
      on(input, "pointerup", end);
      on(input, "pointercancel", end);
    }

    // ------------------------------------------------------------ listeners

    function clickFileInput() {
      var input = $("original-file");
      if (input && !loading()) input.click();
    }

    function toSettings() {
      modeQuietly("idle");
      showStep("settings", true);
    }

    on($("continue-flow"), "click", function () {
      if (isMaster) toSettings();
      else start();
    });
    on($("step-upload"), "click", function () {
      if (!loading()) clickFileInput();
    });
    on($("step-settings"), "click", function () {
      if (!original().loaded || loading()) return;
      if (isMaster) toSettings();
      else start();
    });
    on($("step-master"), "click", function () {
      if (original().loaded && !loading()) start();
    });
    on($("back-upload"), "click", function () {
      showStep("upload", true);
      modeQuietly("idle");
    });
    on($("start-mastering"), "click", function () { start(); });
    on($("cancel-flow"), "click", function () {
      stop();
      modeQuietly("idle");
      showStep(isMaster ? "settings" : "upload", false);
    });

    on(container, "change", function (event) {
      var t = event.target;
      if (!t || t.type !== "radio") return;
      if (t.name === "master-style") {
        session.settings.style = t.value;
        showStyle();
      } else if (t.name === "loudness-target") {
        session.settings.target = Number(t.value);
        showTarget();
      }
    });
    SLIDERS.forEach(function (ids) {
      var input = $(ids[1]);
      if (!input) return;
      on(input, "input", function () {
        session.settings[ids[0]] = Number(input.value);
        showSlider(ids);
        var summary = $("tune-summary");
        setText(summary, "Customized");
        if (summary) summary.setAttribute("data-touched", "true");
      });
      bindSlider(input);
    });

    on(container, "click", function (event) {
      var t = event.target && event.target.closest ? event.target : null;
      if (!t) return;
      var guide = t.closest("[data-guide]");
      if (guide) {
        var content = guideContent(guide.getAttribute("data-guide"));
        setText($("guide-title"), content.title);
        $("guide-content").innerHTML = content.html;
        openDialog($("guide-dialog"));
        return;
      }
      if (t.closest("#close-guide") || t.closest("#guide-done")) {
        closeDialog($("guide-dialog"));
        return;
      }
      var toggle = t.closest("#result-stage .rv-toggle");
      if (toggle) {
        onDetailToggle(toggle);
        return;
      }
      if (t.closest("#adjust-result")) {
        try {
          if (player) player.pause();
        } catch (error) {
          // nothing playing
        }
        modeQuietly("idle");
        showStep("settings", true);
      } else if (t.closest("#new-result")) {
        stop();
        forget();
        if (typeof host.clearFile === "function") host.clearFile();
        showStep("upload", true);
        modeQuietly("idle");
      } else if (t.closest("#checkout-open")) {
        openCheckout();
      } else if (t.closest("#apply-code")) {
        applyCode();
      } else if (t.closest("#confirm-checkout")) {
        confirmCheckout();
      } else if (t.closest("#close-checkout")) {
        if (checkoutRun) checkoutRun.abort();
        closeDialog($("checkout-dialog"));
      }
    });
    on($("discount-code"), "input", function () {
      if (dropCodeNoLongerTyped()) refreshQuote().catch(function () {});
    });
    on($("checkout-dialog"), "cancel", function () {
      if (checkoutRun) checkoutRun.abort();
    });

    on(document, "click", function (event) {
      var t = event.target;
      if (t && t.closest && (t.closest(".metric-card") || t.closest(".sound-insight"))) return;
      expandedToggles().forEach(function (toggle) { setExpanded(toggle, false); });
    });
    on(document, "keydown", function (event) {
      if (event.key !== "Escape") return;
      var active = document.activeElement;
      expandedToggles().forEach(function (toggle) {
        var region = toggleRegion(toggle);
        var held = region && active && region.contains(active);
        setExpanded(toggle, false);
        if (held) toggle.focus();
      });
    });

    // ------------------------------------------------------------ the journey's operations

    showStep("upload", false);

    function fileLoaded() {
      if (disposed) return;
      stop();
      forget();
      showStep("upload", false);
      modeQuietly("idle");
    }

    function fileCleared() {
      if (disposed) return;
      stop();
      forget();
      showSettings();
      showStep("upload", false);
    }

    async function init() {
      if (disposed) return;
      var query = new URLSearchParams(window.location.search);
      if (isMaster && session.file && query.get("step") === "settings") {
        showStep("settings", false);
        await setMode("idle");
      } else if (isCurrent(stored)) {
        renderResults();
        showStep("results", false);
        await setMode(isMaster ? "master" : "original");
      } else {
        await setMode("idle");
      }
      if (!disposed) layout();
    }

    function dispose() {
      if (disposed) return;
      disposed = true;
      stop();
      if (quoteRun) quoteRun.abort();
      clearPreviewWindow();
      listeners.abort();
      closeDialog($("guide-dialog"));
      closeDialog($("checkout-dialog"));
      if (heading.parentNode) heading.parentNode.removeChild(heading);
      if (compare.parentNode) compare.parentNode.removeChild(compare);
      show(brain, true);
      show($("page-content"), true);
    }

    function getState() {
      var settings = {};
      Object.keys(session.settings).forEach(function (k) { settings[k] = session.settings[k]; });
      return {
        step: step,
        engineDemo: false,
        resultId: stored ? stored.id : null,
        style: session.settings.style,
        loudnessTarget: session.settings.target,
        settings: settings,
        sourceRevision: session.revision,
        testPaid: isPaid()
      };
    }

    return {
      start: start,
      refresh: refresh,
      init: init,
      fileLoaded: fileLoaded,
      fileCleared: fileCleared,
      dispose: dispose,
      getState: getState
    };
  }

  window.createQuorvaneJourney = createQuorvaneJourney;
})();
