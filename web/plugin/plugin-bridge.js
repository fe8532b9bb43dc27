/* The plug-in page's bridge: native calls and events, copies of the site's files in the native
   import cache, the analysis upload rerouted to the native upload, saved analyses and captures put
   back into the journey, and navigation kept inside the page. Publishes QuorvanePlugin. */
(function () {
  "use strict";

  var juce = window.__JUCE__;
  if (!juce || !juce.backend) {
    if (typeof console !== "undefined") console.error("[quorvane-plugin] JUCE backend saknas, bryggan inaktiv");
    return;
  }
  var backend = juce.backend;
  var init = juce.initialisationData || {};

  function first(name) {
    var value = init[name];
    return Array.isArray(value) ? value[0] : value;
  }

  var BUILT_IN_API = "https://api.quorvane.com";
  var API = String(first("quorvaneApiBase") || BUILT_IN_API).replace(/\/+$/, "");
  var CHUNK = 4194304;
  var VERSION = first("quorvaneVersion") == null ? "" : String(first("quorvaneVersion"));
  var pending = new Map();
  var nextId = 1;
  var importIds = new WeakMap();
  var lastFile = null;
  var captureStatus = first("quorvaneCaptureState") || { state: "standby" };
  var restored = null;
  var lastImport = first("quorvaneLastImport") || null;
  var pendingCapture = first("quorvanePendingCapture") || null;
  var lastPct = -1;
  var originalFetch = window.fetch ? window.fetch.bind(window) : null;
  var RENEW_KEY = "quorvane:renewed";
  var RENEW_SETTLE_MS = 1500;

  function $(id) { return document.getElementById(id); }

  function log(text) {
    try {
      if (typeof console !== "undefined") console.log("[quorvane-plugin] " + text);
    } catch (error) { /* never throws */ }
    try {
      native("quorvane_log", String(text));
    } catch (error) { /* never throws */ }
  }

  function native(name) {
    var params = Array.prototype.slice.call(arguments, 1);
    var id = nextId++;
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      backend.emitEvent("__juce__invoke", { name: name, params: params, resultId: id });
    });
  }

  function dispatch(name, detail) {
    try {
      document.dispatchEvent(new CustomEvent(name, { detail: detail }));
    } catch (error) { /* guarded */ }
  }

  function showError(text) {
    var line = $("studio-error");
    if (line) line.textContent = text || "";
  }

  function abortError() {
    try {
      return new DOMException("Aborted", "AbortError");
    } catch (error) {
      var e = new Error("Aborted");
      e.name = "AbortError";
      return e;
    }
  }

  function wait(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

  // Polls until the test holds or the time is up; resolves to whether it held.
  function waitUntil(test, timeoutMs, everyMs) {
    var started = Date.now();
    return new Promise(function (resolve) {
      (function check() {
        var ok = false;
        try { ok = !!test(); } catch (error) { ok = false; }
        if (ok) return resolve(true);
        if (Date.now() - started >= timeoutMs) return resolve(false);
        setTimeout(check, everyMs);
      })();
    });
  }

  // Resolves to true as soon as the original slot has loaded (checked at each change of the audio
  // module's state), or to false when the time is up.
  function whenOriginalLoaded(timeoutMs) {
    var audio = window.QuorvaneAudio;
    if (!audio || typeof audio.subscribe !== "function") return waitUntil(originalLoaded, timeoutMs, 200);
    return new Promise(function (resolve) {
      var done = false;
      var stop = null;
      var timer = null;
      var finish = function (value) {
        if (done) return;
        done = true;
        clearTimeout(timer);
        if (stop) stop();
        resolve(value);
      };
      timer = setTimeout(function () { finish(originalLoaded()); }, timeoutMs);
      try {
        stop = audio.subscribe(function () { if (originalLoaded()) finish(true); });
      } catch (error) {
        stop = null;
      }
      if (done && stop) stop();
      if (originalLoaded()) finish(true);
    });
  }

  function originalLoaded() {
    try {
      return !!window.QuorvaneAudio.getState().sources.original.loaded;
    } catch (error) {
      return false;
    }
  }

  backend.addEventListener("__juce__complete", function (message) {
    var id = message && message.promiseId;
    if (!pending.has(id)) return;
    var resolve = pending.get(id);
    pending.delete(id);
    resolve(message.result);
  });

  window.addEventListener("error", function (event) {
    log("js error: " + (event && event.message ? event.message : String(event)));
  });
  window.addEventListener("unhandledrejection", function (event) {
    var reason = event ? event.reason : undefined;
    log("unhandled rejection: " + (reason && reason.message ? reason.message : String(reason)));
  });

  // ---- imports ---------------------------------------------------------------------------------

  function readSliceBase64(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var text = String(reader.result || "");
        var comma = text.indexOf(",");
        resolve(comma >= 0 ? text.slice(comma + 1) : "");
      };
      reader.onerror = function () { reject(reader.error || new Error("Import failed while copying")); };
      reader.readAsDataURL(blob);
    });
  }

  function importViaChunks(file) {
    var started = Date.now();
    return native("quorvane_importBegin", file.name, file.size, file.type || "application/octet-stream").then(function (begin) {
      if (!begin || !begin.id) throw new Error((begin && begin.error) || "Import failed");
      var id = begin.id;
      var offset = 0;
      function next() {
        if (offset >= file.size) return Promise.resolve();
        var slice = file.slice(offset, Math.min(file.size, offset + CHUNK));
        offset += CHUNK;
        return readSliceBase64(slice).then(function (text) {
          return native("quorvane_importChunk", id, text);
        }).then(function (answer) {
          if (!answer || !answer.ok) throw new Error("Import failed while copying");
          return next();
        });
      }
      return next().then(function () {
        return native("quorvane_importEnd", id);
      }).then(function (end) {
        if (!end || !end.ok) throw new Error((end && end.error) || "Import failed");
        log("import via chunks: " + file.name + " " + file.size + " bytes in " + Math.round(Date.now() - started) + " ms");
        return id;
      });
    });
  }

  function ensureImported(file) {
    if (!importIds.has(file)) {
      var promise = importViaChunks(file);
      importIds.set(file, promise);
      promise.catch(function () {
        if (importIds.get(file) === promise) importIds.delete(file);
      });
    }
    return importIds.get(file);
  }

  function fileFromImport(id, name, mime) {
    return (originalFetch || fetch)("/import/" + id).then(function (response) {
      if (!response.ok) throw new Error("import fetch " + response.status);
      return response.blob();
    }).then(function (blob) {
      var file = new File([blob], name, { type: mime || blob.type });
      importIds.set(file, Promise.resolve(id));
      return file;
    });
  }

  function importNow(file) {
    if (!file || importIds.has(file)) return;
    ensureImported(file).catch(function (error) { log("import error: " + (error && error.message)); });
  }

  document.addEventListener("change", function (event) {
    var input = event.target;
    if (input && input.id === "original-file" && input.files && input.files[0]) importNow(input.files[0]);
  }, true);

  document.addEventListener("drop", function (event) {
    var files = event.dataTransfer && event.dataTransfer.files;
    if (files && files[0]) importNow(files[0]);
  }, true);

  function handToSite(file, extra) {
    var input = $("original-file");
    if (!input) return false;
    var record = Object.assign({ name: file.name, size: file.size, source: "file" }, extra || {});
    lastFile = record;
    ensureImported(file).then(function (id) {
      if (lastFile && lastFile.name === record.name) lastFile.id = id;
    }).catch(function (error) { log("import error: " + (error && error.message)); });
    dispatch("quorvane-plugin:file", lastFile);
    try {
      var transfer = new DataTransfer();
      transfer.items.add(file);
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      return true;
    } catch (error) {
      log("input.files assignment failed: " + (error && error.message));
      var zone = document.querySelector('[data-drop="original"]');
      if (!zone) return false;
      var drop = new Event("drop", { bubbles: true, cancelable: true });
      drop.dataTransfer = { files: [file], types: ["Files"] };
      zone.dispatchEvent(drop);
      return true;
    }
  }

  function hasFiles(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    return !!types && Array.prototype.indexOf.call(types, "Files") >= 0;
  }

  window.addEventListener("dragover", function (event) {
    if (!hasFiles(event)) return;
    event.preventDefault();
    document.body.classList.add("qx-dragging");
  });
  window.addEventListener("dragleave", function (event) {
    if (!event.relatedTarget) document.body.classList.remove("qx-dragging");
  });
  window.addEventListener("drop", function (event) {
    document.body.classList.remove("qx-dragging");
    var files = event.dataTransfer && event.dataTransfer.files;
    if (!files || !files[0]) return;
    if (event.target && event.target.closest && event.target.closest('[data-drop="original"]')) return;
    event.preventDefault();
    if (document.body.getAttribute("data-step") === "processing") return;
    log("drop: " + files[0].name + " " + files[0].size + " bytes");
    handToSite(files[0]);
  });

  var picking = 0;

  function pickFile() {
    picking += 1;
    return native("quorvane_pickFile").then(function (answer) {
      picking -= 1;
      if (!answer || answer.cancelled) return null;
      if (answer.error) {
        showError(answer.error);
        return null;
      }
      return fileFromImport(answer.id, answer.name, answer.mime).then(function (file) {
        log("pickFile: " + answer.name + " " + answer.size + " bytes (id " + answer.id + ")");
        handToSite(file);
        return file;
      });
    }).catch(function (error) {
      log("pickFile error: " + (error && error.message));
      return null;
    });
  }

  document.addEventListener("click", function (event) {
    var target = event.target;
    if (!target || !target.closest) return;
    if (target.closest("label.file-label") || target.id === "original-file") {
      event.preventDefault();
      event.stopPropagation();
      pickFile();
    }
  }, true);

  // ---- the upload reroute ----------------------------------------------------------------------

  function requestUrl(input) {
    if (typeof input === "string") return input;
    if (input && typeof input.url === "string") return input.url;
    return String(input);
  }

  function logServer(body) {
    try {
      var d = JSON.parse(body);
      if (!d || typeof d !== "object") return;
      log("server: lufs=" + d.lufs + " dynamicRange=" + d.dynamicRange + " stereoWidth=" + d.stereoWidth +
        " bassWeight=" + d.bassWeight + " brightness=" + d.brightness + " energy=" + d.energy +
        " mixQuality=" + d.mixQuality + " score=" + d.score);
    } catch (error) { /* not JSON */ }
  }

  function nativeUpload(init) {
    var body = init && init.body;
    var file = body && typeof body.get === "function" ? body.get("file") : null;
    if (!(file instanceof Blob)) return Promise.reject(new TypeError("No file in upload"));
    var signal = init && init.signal;
    var started = Date.now();
    return ensureImported(file).then(function (id) {
      if (signal && signal.aborted) throw abortError();
      var cancelled = false;
      var onAbort = function () {
        if (cancelled) return;
        cancelled = true;
        native("quorvane_cancelUpload");
      };
      if (signal) signal.addEventListener("abort", onAbort);
      return native("quorvane_upload", id).then(function (answer) {
        if (signal) signal.removeEventListener("abort", onAbort);
        if (signal && signal.aborted) throw abortError();
        var a = answer || {};
        log("upload result status=" + a.status + " upload=" + a.uploadSeconds + "s total=" + a.totalSeconds +
          "s roundtrip=" + Math.round(Date.now() - started) + "ms");
        if (!a.status) throw new TypeError(a.error || "Network error");
        logServer(a.body);
        return new Response(a.body == null ? "" : String(a.body), {
          status: a.status,
          headers: { "Content-Type": "application/json" }
        });
      });
    });
  }

  if (originalFetch) {
    window.fetch = function (input, init) {
      var url = requestUrl(input);
      if (url.indexOf(API) !== 0) return originalFetch(input, init);
      var path = url.slice(API.length);
      if (path.indexOf("/upload") === 0 && init && typeof FormData !== "undefined" && init.body instanceof FormData) {
        return nativeUpload(init);
      }
      log("unexpected Railway fetch blocked: " + path);
      return Promise.reject(new TypeError("Not supported in plugin"));
    };
  }

  if (window.XMLHttpRequest && window.XMLHttpRequest.prototype) {
    var open = window.XMLHttpRequest.prototype.open;
    window.XMLHttpRequest.prototype.open = function (method, url) {
      if (String(url).indexOf(API) === 0) log("WARNING: XHR to Railway (not intercepted): " + url);
      return open.apply(this, arguments);
    };
  }

  backend.addEventListener("quorvaneUploadProgress", function (event) {
    if (!event || !(event.total > 0)) return;
    var step = Math.floor(100 * event.sent / event.total / 10) * 10;
    if (step === lastPct) return;
    lastPct = step;
    log("upload " + step + "% (" + event.sent + "/" + event.total + ")");
  });

  // ---- saved results ---------------------------------------------------------------------------

  var service = window.QuorvaneBackend;
  if (service && typeof service.process === "function") {
    var process = service.process;
    service.process = function (options) {
      return process.apply(service, arguments).then(function (result) {
        if (options && options.kind === "analyze" && result) {
          var idPromise = options.file && importIds.has(options.file) ? importIds.get(options.file) : Promise.resolve("");
          idPromise.catch(function () { return ""; }).then(function (id) {
            return native("quorvane_saveResult", JSON.stringify(result), result.name || "", id || "");
          }).then(function (answer) {
            if (!answer || !answer.ok) return;
            freshReport = result;
            considerRenewal();
          });
          logAnalysis(result);
        }
        return result;
      });
    };
  } else {
    log("WARNING: window.QuorvaneBackend saknas, är backend.js laddad före bryggan?");
  }

  function logAnalysis(result) {
    try {
      var a = result.analysis || {};
      var parts = ["readiness " + a.readiness];
      (a.metrics || []).forEach(function (m) { parts.push(m.label + "=" + m.value + " (" + m.detail + ")"); });
      (a.insights || []).forEach(function (i) { parts.push("insight " + i.title + " +" + i.gain); });
      parts.push("summary: " + a.summary);
      log("analysis: " + parts.join("; "));
    } catch (error) { /* guarded */ }
  }

  // ---- captures --------------------------------------------------------------------------------

  // From the moment a capture ends until the site holds it (or it failed), the page shows it as
  // taken: "finishing" while native closes the file and reports it, "loading" while the page reads
  // it back and the site reads it. Native reports the engine's standby before the capture itself.
  var handOver = "";
  var handOverTicket = 0;

  function setHandOver(phase) {
    if (handOver === phase) return;
    handOver = phase;
    dispatch("quorvane-plugin:capture", captureStatus);
  }

  function setStatus(status) {
    var before = captureStatus.state;
    captureStatus = status && typeof status === "object" ? status : { state: "standby" };
    if (!captureStatus.state) captureStatus.state = "standby";
    if (captureStatus.state !== "standby") {
      if (handOver === "finishing") handOver = "";
    } else if ((before === "capturing" || before === "finishing") && !handOver) {
      handOver = "finishing";
    }
    dispatch("quorvane-plugin:capture", captureStatus);
  }

  function captureArm() {
    return native("quorvane_captureArm").then(function (answer) {
      if (!answer || !answer.ok) {
        showError((answer && answer.error) || "Could not start capture.");
        return false;
      }
      showError("");
      log("capture armed");
      setStatus(answer);
      return true;
    });
  }

  function captureCancel() {
    return native("quorvane_captureCancel").then(function (answer) {
      log("capture cancelled by user");
      setStatus(answer || { state: "standby" });
      return captureStatus;
    });
  }

  function siteReading() {
    return !!document.querySelector("#upload-stage .upload-button.reading");
  }

  // Resolves once the site is done with the file handed to it: true when the player holds it
  // (a file loaded before does not count), false when the site stopped reading without it or the
  // time is up. Checked at each change of the player and of the site's reading mark.
  function whenSiteHolds(file, timeoutMs) {
    var holds = function () {
      try {
        var original = window.QuorvaneAudio.getState().sources.original;
        return !!original.loaded && original.name === file.name && !siteReading();
      } catch (error) {
        return false;
      }
    };
    return new Promise(function (resolve) {
      var done = false;
      var stops = [];
      var finish = function (value) {
        if (done) return;
        done = true;
        stops.forEach(function (stop) { try { stop(); } catch (error) { /* gone */ } });
        resolve(value);
      };
      var check = function () {
        if (holds()) finish(true);
        else if (!siteReading()) finish(false);
      };
      var timer = setTimeout(function () { finish(holds()); }, timeoutMs);
      var poll = setInterval(check, 200);
      stops.push(function () { clearTimeout(timer); clearInterval(poll); });
      try {
        var audio = window.QuorvaneAudio;
        if (audio && typeof audio.subscribe === "function") stops.push(audio.subscribe(check));
      } catch (error) { /* polled */ }
      try {
        var observer = new MutationObserver(check);
        observer.observe(document.getElementById("upload-stage") || document.body, { attributes: true, subtree: true, attributeFilter: ["class"] });
        stops.push(function () { observer.disconnect(); });
      } catch (error) { /* polled */ }
      check();
    });
  }

  function useCapturedFile(result) {
    log("capture done: " + [result.name, result.seconds + "s", result.sampleRate + "Hz", result.channels + "ch",
      result.size + " bytes (id " + result.id + ")"].join(" ") + (result.limitReached ? " [limit reached]" : ""));
    var ticket = ++handOverTicket;
    setHandOver("loading");
    var started = Date.now();
    var failed = function () {
      // The site's own refusal of the file, when it gave one, says more than ours.
      var line = $("studio-error");
      if (!line || !line.textContent) showError("Could not load the captured audio. Please try again.");
    };
    return fileFromImport(result.id, result.name, result.mime || "audio/wav").then(function (file) {
      handToSite(file, {
        source: "capture",
        seconds: result.seconds,
        sampleRate: result.sampleRate,
        channels: result.channels,
        limitReached: result.limitReached
      });
      return whenSiteHolds(file, 90000);
    }).then(function (loaded) {
      log("capture handed to site: loaded=" + loaded + " after " + Math.round(Date.now() - started) + " ms");
      if (!loaded) failed();
    }).catch(function (error) {
      log("capture hand-off failed: " + (error && error.message));
      failed();
    }).then(function () {
      if (ticket === handOverTicket) setHandOver("");
    });
  }

  backend.addEventListener("quorvaneCaptureStatus", function (status) { setStatus(status); });
  backend.addEventListener("quorvaneCaptureDone", function (result) {
    if (result && result.ok && result.id) {
      handOver = "loading";
      setStatus({ state: "standby" });
      return useCapturedFile(result);
    }
    handOver = ""; // nothing to hand over: the engine is back in standby
    captureStatus = { state: "standby" };
    dispatch("quorvane-plugin:capture", captureStatus);
    var error = (result && result.error) || "Capture failed.";
    log("capture failed: " + error);
    showError(error);
    dispatch("quorvane-plugin:capture-failed", { error: error });
  });

  // ---- links -----------------------------------------------------------------------------------

  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (/^https?:/i.test(href)) {
      event.preventDefault();
      native("quorvane_openExternal", link.href || href);
    } else if (href.charAt(0) === "/" && href !== "/analyze") {
      event.preventDefault();
      log("internal link blocked: " + href);
    }
  }, true);

  function siteBase() {
    var configured = window.QuorvaneConfig && window.QuorvaneConfig.siteUrl;
    return String(configured || "https://quorvane.com").replace(/\/+$/, "");
  }

  function openMastering() {
    var url = siteBase() + "/master?from=plugin";
    var reveal = lastFile && lastFile.id ? native("quorvane_revealImport", lastFile.id) : Promise.resolve({ ok: false });
    return reveal.then(function (answer) {
      var revealed = !!(answer && answer.ok);
      return native("quorvane_openExternal", url).then(function () {
        log("master now: opened " + url + ", file revealed=" + revealed + (lastFile ? " (" + lastFile.name + ")" : ""));
        return { url: url, revealed: revealed };
      });
    });
  }

  // ---- restoring the last analysis -------------------------------------------------------------

  function parseSaved(text) {
    if (!text) return null;
    try {
      return JSON.parse(text);
    } catch (error) {
      log("could not parse saved result: " + error.message);
      return null;
    }
  }

  // A page loaded again at its own request (below) reads what it shows from native: this
  // opening's start-up values are older than the report it saved.
  var renewal = takeRenewalMark() ? native("quorvane_renewedPage") : null;
  var capturePending = false;

  function takeStartValues() {
    restored = parseSaved(first("quorvaneLastResult"));
    capturePending = !!(pendingCapture && pendingCapture.ok && pendingCapture.id);
    if (capturePending) handOver = "loading"; // handed over at the first route
    if (restored && capturePending) {
      log("pending capture found, skipping restore of previous result");
      restored = null;
    }
  }
  if (!renewal) takeStartValues();

  function session() { return window.QuorvaneSession; }

  function restoreWithAudio() {
    var started = Date.now();
    var body = document.body;
    log("saved result found: " + restored.name + " (readiness " + (restored.analysis && restored.analysis.readiness) + ")");
    body.classList.add("qx-restoring");
    var noted = (session() && session().revision) || 0;
    var audio = false;
    var withAudio = lastImport && lastImport.available && lastImport.id;
    if (withAudio) log("audio reload started: " + lastImport.name);
    return (withAudio ? fileFromImport(lastImport.id, lastImport.name, lastImport.mime) : Promise.resolve(null)).then(function (file) {
      if (!file) return undefined;
      handToSite(file, { source: "restore" });
      var t0 = Date.now();
      return whenOriginalLoaded(90000).then(function (loaded) {
        log("audio loaded: " + (loaded ? "OK" : "TIMEOUT") + " after " + (Date.now() - t0) + " ms");
        audio = loaded;
        if (!loaded) return undefined;
        var t1 = Date.now();
        // The site is done with the file once its continue button is shown and enabled: it stays
        // disabled while the site still prepares the file (the waveform), and the site's end of
        // that preparation resets the journey, which would drop a result put back before it.
        return waitUntil(function () {
          var flow = $("continue-flow");
          return session() && session().revision > noted && flow && !flow.hidden && !flow.disabled;
        }, 30000, 150).then(function (done) {
          log("site finished with file: " + (done ? "OK" : "TIMEOUT") + " (revision " + (session() && session().revision) + ") after " + (Date.now() - t1) + " ms");
        });
      });
    }).catch(function (error) {
      log("audio reload failed: " + (error && error.message));
    }).then(function () {
      var attempt = 0;
      function tryOnce() {
        attempt += 1;
        var s = session();
        if (s) {
          s.results.analyze = Object.assign({}, restored, { sourceRevision: s.revision });
        }
        window.dispatchEvent(new PopStateEvent("popstate", { state: history.state }));
        return wait(400).then(function () {
          var step = body.getAttribute("data-step");
          var current = session();
          var stuck = current && current.results && current.results.analyze;
          if (step === "results" && stuck && stuck.sourceRevision === current.revision) {
            log("saved result restored (attempt " + attempt + ", audio " + (audio ? "on" : "off") + ", step=" + step +
              ", revision " + current.revision + ") after " + (Date.now() - started) + " ms");
            return undefined;
          }
          if (attempt >= 8) {
            log("saved result NOT restored after 8 attempts");
            return undefined;
          }
          log("restore attempt " + attempt + " did not stick (step=" + step + ", revision " + (current && current.revision) + "), retrying");
          return tryOnce();
        });
      }
      return tryOnce();
    }).then(function () {
      body.classList.remove("qx-restoring");
    }, function () {
      body.classList.remove("qx-restoring");
    });
  }

  var withAudio = restored && lastImport && lastImport.available && lastImport.id;
  // A page that puts back what the plug-in holds reads as doing so from its first frame: the
  // panel never offers to analyse a mix while a saved report is on its way back.
  if (renewal || restored) document.body.classList.add("qx-restoring");
  if (!renewal && restored && !withAudio) {
    // No audio to put back: the result waits in the session the site is about to create.
    var saved = restored;
    Object.defineProperty(window, "QuorvaneSession", {
      configurable: true,
      get: function () { return undefined; },
      set: function (value) {
        Object.defineProperty(window, "QuorvaneSession", { value: value, writable: true, configurable: true, enumerable: true });
        try {
          value.results.analyze = Object.assign({}, saved, { sourceRevision: value.revision });
          log("restored saved analysis: " + saved.name);
        } catch (error) {
          log("restore failed: " + (error && error.message));
        }
      }
    });
  }

  var firstRoute = true;
  document.addEventListener("quorvane:route", function () {
    if (!firstRoute) return;
    firstRoute = false;
    if (renewal) renewal.then(takeRenewal);
    else if (withAudio) restoreWithAudio();
    else if (capturePending) useCapturedFile(pendingCapture);
    else document.body.classList.remove("qx-restoring"); // a saved report without audio is shown by this route
  });

  // ---- a new web process for a report left hidden -----------------------------------------------
  // A report analysed here leaves WebKit holding what reading and analysing the mix took (media
  // pipelines, decoder heaps) in the page's web process, whatever the page lets go of: about twice
  // what the same report restored holds. And any report on screen draws its disc all the time,
  // whose leftovers WebKit collects in waves of several hundred MiB, kept while the page is hidden.
  // Once the saved report has been on screen and the person hides the window (closed in a host
  // that keeps it, minimised, covered), with nothing under way, the page asks native to load it
  // again in a new web process; the new page puts the saved report and its audio back as at an
  // opening, unseen, and asks again only after it has been on screen itself.

  var freshReport = null; // the report this page analysed and saved
  var renewing = false;
  var renewCheck = null;
  var onScreenSinceLoad = document.visibilityState !== "hidden";
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState !== "hidden") onScreenSinceLoad = true;
  });

  function takeRenewalMark() {
    try {
      var text = window.sessionStorage.getItem(RENEW_KEY);
      window.sessionStorage.removeItem(RENEW_KEY);
      return text ? JSON.parse(text) : null;
    } catch (error) {
      return null;
    }
  }

  function markRenewal(value) {
    try {
      if (value) window.sessionStorage.setItem(RENEW_KEY, JSON.stringify(value));
      else window.sessionStorage.removeItem(RENEW_KEY);
    } catch (error) { /* no session storage: the new page shows this opening's values */ }
  }

  function playing() {
    try {
      return !!window.QuorvaneAudio.getState().playing;
    } catch (error) {
      return false;
    }
  }

  // The report shown is the one saved: analysed here and saved, or restored and on screen since
  // this page loaded.
  function savedReportShown() {
    var s = session();
    var shown = s && s.results && s.results.analyze;
    if (!shown || shown.id == null || document.body.getAttribute("data-step") !== "results") return false;
    if (freshReport) return shown.id === freshReport.id;
    return onScreenSinceLoad && !!restored && shown.id === restored.id;
  }

  // The saved report shown, the window hidden, nothing read, picked, captured, played or
  // restored, and no question open.
  function quietForRenewal() {
    var body = document.body;
    return savedReportShown() && !renewing && document.visibilityState === "hidden" && captureStatus.state === "standby"
      && picking === 0 && !playing() && !body.classList.contains("qx-restoring")
      && !document.querySelector("#upload-stage .upload-button.reading") && !document.querySelector("dialog[open]");
  }

  function considerRenewal() {
    if (renewCheck !== null) {
      clearTimeout(renewCheck);
      renewCheck = null;
    }
    if (renewing || document.visibilityState !== "hidden" || !savedReportShown()) return;
    if (!quietForRenewal()) {
      // Hidden but busy (playing, reading): looked at again while the window stays hidden.
      renewCheck = setTimeout(considerRenewal, 1000);
      return;
    }
    // Marked ahead of the request: WebKit hands session storage on to its other processes a
    // little later, and this page's process ends soon after native answers.
    renewing = true;
    markRenewal({ askedAt: Date.now() });
    setTimeout(function () {
      renewing = false;
      if (!quietForRenewal()) {
        markRenewal(null);
        considerRenewal();
        return;
      }
      renewing = true;
      native("quorvane_renewPage").then(function (answer) {
        if (answer && answer.renewed) return;
        renewing = false;
        markRenewal(null);
      });
    }, RENEW_SETTLE_MS);
  }

  document.addEventListener("visibilitychange", considerRenewal);

  function takeRenewal(answer) {
    if (answer && answer.renewed) {
      log("page loaded again in a new web process");
      restored = parseSaved(answer.lastResult);
      lastImport = answer.lastImport || null;
      pendingCapture = null; // offered to this opening's first page already
      setStatus(answer.captureState);
      if (restored) restoreWithAudio();
      else document.body.classList.remove("qx-restoring");
      return;
    }
    // A mark left by a page whose request went unanswered: this opening's values hold.
    takeStartValues();
    if (restored) restoreWithAudio();
    else {
      document.body.classList.remove("qx-restoring");
      if (capturePending) useCapturedFile(pendingCapture);
    }
  }

  // ---- start -----------------------------------------------------------------------------------

  window.QuorvanePlugin = Object.freeze({
    version: VERSION,
    platform: String(first("quorvanePlatform") || ""),
    host: String(first("quorvaneHost") || ""),
    log: log,
    native: native,
    pickFile: pickFile,
    handToSite: handToSite,
    captureArm: captureArm,
    captureCancel: captureCancel,
    openMastering: openMastering,
    getCaptureStatus: function () { return captureStatus; },
    getLastFile: function () { return lastFile; },
    hasPendingCapture: function () { return capturePending; },
    captureHandOver: function () { return handOver; },
    hasSavedResult: function () { return !!restored; }
  });

  function probeWorker() {
    try {
      var worker = new Worker("/assets/engine/blur-worker.js");
      var done = false;
      var end = function () {
        done = true;
        try { worker.terminate(); } catch (error) { /* ended */ }
      };
      worker.onmessage = function () {
        if (done) return;
        log("worker probe: OK");
        end();
      };
      worker.onerror = function (event) {
        if (done) return;
        log("worker probe: ERROR " + ((event && event.message) || "unknown"));
        end();
      };
      setTimeout(function () {
        if (done) return;
        log("worker probe: no answer in 3 s");
        end();
      }, 3000);
      worker.postMessage({ id: 0, width: 2, height: 2, sigma: 1, buffer: new ArrayBuffer(16) });
    } catch (error) {
      log("worker probe: EXCEPTION " + (error && error.message));
    }
  }

  // WebGL as the canvas toolkit would give it to the disc: none without a GPU (no context is made
  // then); a context it gives for the probe is let go of at once.
  function features() {
    var webgl = false;
    var kit = window.QuorvaneCanvas;
    try {
      var gl = kit && typeof kit.webglContext === "function" ? kit.webglContext(document.createElement("canvas")) : null;
      webgl = !!gl;
      var lose = gl ? gl.getExtension("WEBGL_lose_context") : null;
      if (lose) lose.loseContext();
    } catch (error) {
      webgl = false;
    }
    var storage = "blocked";
    try {
      localStorage.setItem("quorvane:probe", "1");
      localStorage.removeItem("quorvane:probe");
      storage = "ok";
    } catch (error) {
      storage = "blocked";
    }
    return "features: webgl=" + webgl + " Worker=" + typeof Worker + " OffscreenCanvas=" + typeof OffscreenCanvas + " localStorage=" + storage;
  }

  log("bridge ready v" + VERSION + " install=" + first("quorvaneInstallId") + " ua=" + navigator.userAgent);
  // The diagnostics probes (a worker, a WebGL context) wait until the page has loaded and painted.
  var canvasKit = window.QuorvaneCanvas;
  var probe = function () {
    probeWorker();
    log(features());
  };
  if (canvasKit && typeof canvasKit.afterPageShown === "function") canvasKit.afterPageShown(probe);
  else setTimeout(probe, 0);
})();
