/* The plug-in page's interface layer: the capture panel and its states, the status pill, the
   buttons that drive QuorvanePlugin and the journey, "Master Now", and the one-screen fit of the
   processing and result views. Publishes QuorvanePluginUI. */
(function () {
  "use strict";

  var plugin = window.QuorvanePlugin;
  function $(id) { return document.getElementById(id); }

  if (!plugin) {
    if (typeof console !== "undefined") console.error("[quorvane-ui] window.QuorvanePlugin saknas (plugin-bridge.js inaktiv?)");
    var hiddenPanel = $("qx-panel");
    if (hiddenPanel) hiddenPanel.hidden = true;
    return;
  }

  var WORDS = window.QuorvanePlatformWords.words(plugin.platform, plugin.host);
  var FIT = { minStage: 110, maxStage: 340, stageRatio: 0.27, stageRatioProcessing: 0.4, minK: 0.8 };
  var SITE_DOMAIN = "quorvane.com";
  var PILL = {
    ready: ["Standby", ""],
    armed: ["Waiting for Play", "work"],
    listening: ["Listening", "live"],
    finishing: ["Saving capture", "work"],
    loading: ["Reading file", "work"],
    captured: ["Mix loaded", "ok"],
    analyzing: ["Analyzing", "work"],
    results: ["Analysis complete", "ok"]
  };

  var current = null;
  var lastFitLine = "";
  var body = document.body;
  var root = document.documentElement;

  function log(text) { plugin.log("ui: " + text); }

  function audioState() {
    try {
      return window.QuorvaneAudio.getState().sources.original || {};
    } catch (error) {
      return {};
    }
  }

  function derive() {
    var state = (plugin.getCaptureStatus() || {}).state;
    if (state === "armed") return "armed";
    if (state === "capturing") return "listening";
    if (state === "finishing") return "finishing";
    // A capture that has ended is shown as taken until the site holds it.
    var handOver = typeof plugin.captureHandOver === "function" ? plugin.captureHandOver() : "";
    if (handOver === "finishing" || handOver === "loading") return handOver;
    var step = body.getAttribute("data-step");
    if (step === "processing") return "analyzing";
    if (step === "results") return "results";
    if (body.classList.contains("qx-restoring")) return "loading";
    if (audioState().loaded) return "captured";
    if (document.querySelector("#upload-stage .upload-button.reading")) return "loading";
    return "ready";
  }

  function two(n) { return (n < 10 ? "0" : "") + n; }

  function clockText(seconds) {
    var whole = Math.max(0, Math.floor(Number(seconds) || 0));
    return two(Math.floor(whole / 60)) + ":" + two(whole % 60);
  }

  function warningText(status) {
    var text = status.warning ? String(status.warning) : "";
    if (status.looping) text += (text ? " " : "") + "Cycle is on: the capture is one long pass.";
    if (status.dropped > 0) text += (text ? " " : "") + "Audio dropped (" + status.dropped + "). This capture will be discarded.";
    return text;
  }

  function drawCapture(state) {
    var status = plugin.getCaptureStatus() || {};
    var clock = $("qx-clock");
    if (clock) clock.textContent = clockText(status.seconds);
    var text = warningText(status);
    [["qx-warn-armed", "armed"], ["qx-warn", "listening"]].forEach(function (pair) {
      var line = $(pair[0]);
      if (!line) return;
      var shown = pair[1] === state && text !== "";
      line.textContent = shown ? text : "";
      line.hidden = !shown;
    });
  }

  function kiloHertz(rate) {
    var k = Number(rate) / 1000;
    if (!isFinite(k) || k <= 0) return "";
    return (Math.round(k) === k ? String(k) : k.toFixed(1)) + " kHz";
  }

  function drawFile() {
    var source = audioState();
    var last = plugin.getLastFile() || null;
    var name = source.name || (last && last.name) || "";
    var sameFile = last && last.name === name;
    var file = $("qx-file");
    if (file) {
      file.textContent = name;
      file.title = name;
    }
    var parts = [];
    var seconds = isFinite(Number(source.duration)) && Number(source.duration) > 0 ? source.duration : sameFile && last.seconds;
    if (isFinite(Number(seconds)) && Number(seconds) > 0) parts.push(window.QuorvaneClock.length(seconds));
    var channels = source.channels || (sameFile && last.channels);
    if (channels) parts.push(Number(channels) === 1 ? "Mono" : "Stereo");
    if (sameFile && last.sampleRate) parts.push(kiloHertz(last.sampleRate));
    var meta = $("qx-meta");
    if (meta) meta.textContent = parts.filter(Boolean).join(" • ");
    var note = $("qx-source");
    if (note) {
      note.textContent = sameFile && last.source === "capture"
        ? "Captured from " + WORDS.host + (last.limitReached ? " (stopped at the size limit)" : "") : "";
    }
    var flow = $("continue-flow");
    var analyze = $("qx-analyze2");
    if (analyze) analyze.disabled = !flow || flow.disabled;
  }

  function brandNextStep() {
    Array.prototype.forEach.call(document.querySelectorAll("#master-same-track"), function (button) {
      if (button.getAttribute("data-qx") === "master-now") return;
      button.setAttribute("data-qx", "master-now");
      button.textContent = "Master Now ";
      var arrow = document.createElement("span");
      arrow.textContent = "↗";
      button.appendChild(arrow);
      button.setAttribute("data-qx-tip", "Opens " + SITE_DOMAIN + "/master in your browser and " + WORDS.showFile);
      button.setAttribute("aria-describedby", "qx-tip");
      var card = button.closest(".rv-next");
      if (card) card.setAttribute("data-qx", "cta");
    });
  }

  function render(force) {
    var state = derive();
    var panel = $("qx-panel");
    if (!panel) return;
    if (state !== current || force) {
      if (state !== current) log("state " + (current || "(start)") + " -> " + state);
      current = state;
      panel.setAttribute("data-qx", state);
      body.setAttribute("data-qx", state);
      panel.hidden = state === "analyzing" || state === "results";
      var pill = $("qx-pill");
      if (pill) {
        if (pill.lastChild) pill.lastChild.textContent = PILL[state][0];
        pill.setAttribute("data-tone", PILL[state][1]);
      }
      if (state === "analyzing" || state === "results") [0, 120, 400, 900, 1800].forEach(function (ms) { setTimeout(fitNow, ms); });
      else fitNow();
    }
    if (state === "armed" || state === "listening" || state === "finishing") drawCapture(state);
    if (state === "captured") drawFile();
    if (state === "results") brandNextStep();
  }

  // ---- tooltips ----------------------------------------------------------------------------------

  // A web view's own tooltip is cut at the plug-in window's edge; the layer draws its own, placed
  // under (or, without room, over) its element and kept inside the window.
  var TIP_MARGIN = 8;
  var tipFor = null;

  function tipElement() {
    var tip = $("qx-tip");
    if (!tip) {
      tip = document.createElement("div");
      tip.id = "qx-tip";
      tip.className = "qx-tip";
      tip.setAttribute("role", "tooltip");
      tip.hidden = true;
      body.appendChild(tip);
    }
    return tip;
  }

  function placeTip(tip, anchor) {
    var W = document.documentElement.clientWidth || window.innerWidth;
    var H = document.documentElement.clientHeight || window.innerHeight;
    var at = anchor.getBoundingClientRect();
    var box = tip.getBoundingClientRect();
    var clamp = function (value, low, high) { return Math.max(low, Math.min(high, value)); };
    var left = clamp(at.left + at.width / 2 - box.width / 2, TIP_MARGIN, W - TIP_MARGIN - box.width);
    var below = at.bottom + TIP_MARGIN;
    var top = below + box.height <= H - TIP_MARGIN ? below : at.top - TIP_MARGIN - box.height;
    top = clamp(top, TIP_MARGIN, H - TIP_MARGIN - box.height);
    tip.style.left = Math.round(Math.max(0, left)) + "px";
    tip.style.top = Math.round(Math.max(0, top)) + "px";
  }

  function showTip(anchor) {
    var text = anchor.getAttribute("data-qx-tip");
    if (!text) return;
    var tip = tipElement();
    tipFor = anchor;
    tip.textContent = text;
    tip.hidden = false;
    placeTip(tip, anchor);
    tip.setAttribute("data-shown", "");
  }

  function hideTip() {
    tipFor = null;
    var tip = $("qx-tip");
    if (!tip) return;
    tip.removeAttribute("data-shown");
    tip.hidden = true;
  }

  function tipAnchor(event) {
    var t = event.target;
    return t && t.closest ? t.closest("[data-qx-tip]") : null;
  }

  document.addEventListener("pointerover", function (event) {
    var anchor = tipAnchor(event);
    if (anchor && anchor !== tipFor) showTip(anchor);
    else if (!anchor && tipFor) hideTip();
  });
  document.addEventListener("pointerleave", hideTip);
  document.addEventListener("focusin", function (event) {
    var anchor = tipAnchor(event);
    if (anchor) showTip(anchor);
  });
  document.addEventListener("focusout", function (event) {
    if (tipAnchor(event) === tipFor) hideTip();
  });
  ["pointerdown", "keydown", "scroll", "quorvane:route"].forEach(function (name) {
    document.addEventListener(name, function () { if (tipFor) hideTip(); }, true);
  });
  window.addEventListener("resize", function () { if (tipFor) hideTip(); });

  // ---- one-screen fit --------------------------------------------------------------------------

  function clearFit() {
    root.style.removeProperty("--qx-stage");
    root.style.removeProperty("--qx-k");
    root.style.removeProperty("--qx-vpad");
    body.removeAttribute("data-qx-density");
    body.removeAttribute("data-qx-expanded");
    lastFitLine = "";
  }

  function overflow(W, H) {
    var doc = document.documentElement;
    return Math.max(doc.scrollHeight - H, doc.scrollWidth - W);
  }

  function fitNow() {
    var step = body.getAttribute("data-step");
    var experience = $("experience");
    if ((step !== "processing" && step !== "results") || !experience) return clearFit();
    if (experience.querySelector('[aria-expanded="true"]')) {
      body.setAttribute("data-qx-expanded", "1");
      return;
    }
    body.removeAttribute("data-qx-expanded");

    var H = window.innerHeight;
    var W = window.innerWidth;
    var ratio = step === "processing" ? FIT.stageRatioProcessing : FIT.stageRatio;
    var stage = Math.round(Math.max(FIT.minStage, Math.min(FIT.maxStage, H * ratio)));
    var density = 0;
    var k = 1;
    var stalled = false;
    var apply = function () {
      root.style.setProperty("--qx-stage", (isFinite(stage) ? stage : 200) + "px");
      root.style.setProperty("--qx-k", String(isFinite(k) ? k : 1));
      body.setAttribute("data-qx-density", String(density));
    };
    root.style.setProperty("--qx-vpad", "0px");
    apply();

    var over = overflow(W, H);
    for (var round = 0; over > 0 && round < 60; round++) {
      if (stage > FIT.minStage && !stalled) {
        var previous = stage;
        stage = Math.max(FIT.minStage, stage - 16);
        apply();
        var now = overflow(W, H);
        if (now >= over) {
          stage = previous;
          apply();
          stalled = true;
        } else {
          over = now;
        }
        continue;
      }
      if (density < 3) {
        density += 1;
      } else if (k > FIT.minK) {
        k = Math.max(FIT.minK, Math.round((k - 0.04) * 100) / 100);
      } else {
        break;
      }
      apply();
      stalled = false;
      over = overflow(W, H);
    }

    var vpad = 0;
    if (k === 1) {
      var space = H - experience.getBoundingClientRect().bottom;
      if (space > 12) {
        vpad = Math.min(140, Math.floor(space / 2));
        root.style.setProperty("--qx-vpad", vpad + "px");
        if (overflow(W, H) > 0) {
          vpad = 0;
          root.style.setProperty("--qx-vpad", "0px");
        }
      }
    }

    var line = "fit: " + step + " " + W + "x" + H + " stage=" + stage + " density=" + density + " k=" + k +
      " overflow=" + Math.max(0, overflow(W, H)) + " vpad=" + vpad;
    if (line !== lastFitLine) {
      lastFitLine = line;
      log(line);
    }
  }

  // ---- one message at a time -------------------------------------------------------------------

  // The journey writes a failure into its error line and into the toast; the toast would only
  // repeat what the error line shows (over or under it), and after the error line is cleared by
  // a new run it would show a failure that is over. So a toast that repeated the error line stays
  // hidden until the toast says something else.
  var echoed = "";
  function echoToast() {
    var toast = $("toast");
    var line = $("studio-error");
    if (!toast) return;
    var text = toast.textContent;
    if (text !== "" && line && line.textContent === text && line.getClientRects().length > 0) echoed = text;
    else if (text !== echoed) echoed = "";
    var echo = text !== "" && text === echoed;
    if (echo !== toast.hasAttribute("data-qx-echo")) {
      if (echo) toast.setAttribute("data-qx-echo", "");
      else toast.removeAttribute("data-qx-echo");
    }
  }

  // ---- buttons ---------------------------------------------------------------------------------

  function onClick(id, action) {
    var button = $(id);
    if (!button) return;
    button.addEventListener("click", function (event) {
      event.preventDefault();
      action(button);
    });
  }

  function arm(button) {
    button.disabled = true;
    plugin.captureArm().then(function () {
      button.disabled = false;
      render(true);
    }, function () {
      button.disabled = false;
      render(true);
    });
  }

  function pick() {
    plugin.pickFile().catch(function (error) { log("pick failed: " + (error && error.message)); });
  }

  function cancel() {
    plugin.captureCancel().then(function () { render(true); }, function () { render(true); });
  }

  onClick("qx-analyze", arm);
  onClick("qx-capture2", arm);
  onClick("qx-choose", pick);
  onClick("qx-choose2", pick);
  onClick("qx-cancel-armed", cancel);
  onClick("qx-cancel", cancel);
  onClick("qx-analyze2", function () {
    var flow = $("continue-flow");
    if (!flow || flow.disabled) return;
    log("analyze clicked");
    flow.click();
  });
  onClick("qx-again", function () {
    var again = $("new-result");
    if (!again) return;
    log("analyze another clicked");
    again.click();
  });

  document.addEventListener("click", function (event) {
    var button = event.target && event.target.closest ? event.target.closest('#master-same-track[data-qx="master-now"]') : null;
    if (!button) return;
    event.preventDefault();
    event.stopPropagation();
    if (button.disabled) return;
    button.disabled = true;
    log("master now clicked");
    plugin.openMastering().catch(function (error) {
      log("master now failed: " + (error && error.message));
    }).then(function () {
      button.disabled = false;
    });
  }, true);

  // ---- triggers --------------------------------------------------------------------------------

  ["quorvane-plugin:capture", "quorvane-plugin:capture-failed", "quorvane-plugin:file", "quorvane:route"].forEach(function (name) {
    document.addEventListener(name, function () { render(true); });
  });
  new MutationObserver(function () { render(false); })
    .observe(body, { attributes: true, attributeFilter: ["data-step", "data-mode", "class"] });
  setInterval(function () {
    render(false);
    echoToast();
  }, 400);

  var toast = $("toast");
  if (toast) new MutationObserver(echoToast).observe(toast, { childList: true, characterData: true, subtree: true });


  var resizeTimer = 0;
  window.addEventListener("resize", function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(fitNow, 80);
  });

  var studio = $("studio-panel");
  if (studio) {
    var later = 0;
    new MutationObserver(function () {
      if (studio.querySelector('[aria-expanded="true"]')) fitNow();
      clearTimeout(later);
      later = setTimeout(fitNow, 700);
    }).observe(studio, { attributes: true, subtree: true, attributeFilter: ["aria-expanded"] });
    // "Analyze my mix" follows the journey's continue button at once, not at the next tick: a
    // click in between would otherwise meet a disabled button and do nothing.
    new MutationObserver(function () { render(false); })
      .observe(studio, { attributes: true, subtree: true, childList: true, attributeFilter: ["disabled", "hidden"] });
  }

  document.addEventListener("transitionend", function (event) {
    var t = event.target;
    if (t && t.closest && t.closest(".rv-reveal, .rv, #processing-stage")) setTimeout(fitNow, 30);
  });
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitNow, function () {});

  window.QuorvanePluginUI = Object.freeze({ fit: fitNow, state: function () { return current; } });

  // Texts of the panel with platform words: "{host}", "{bus}"… in their template.
  Array.prototype.forEach.call(document.querySelectorAll("[data-qx-words]"), function (element) {
    element.textContent = element.getAttribute("data-qx-words").replace(/\{(\w+)\}/g, function (template, key) {
      return Object.prototype.hasOwnProperty.call(WORDS, key) ? WORDS[key] : template;
    });
  });

  render(true);
  log("ready (" + current + ")");
})();
