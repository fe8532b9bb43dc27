/* Quorvane Master's bridge object MasterNative: native calls matched by result id over the web
   view's native integration, the masterState and masterOpenFile events, the latest session
   snapshot, waiting for a snapshot that satisfies a condition, and moving dropped files into the
   native import cache in 4 MiB Base64 slices. */
(function () {
  "use strict";

  var CHUNK = 4194304;
  var PREFIX = "[quorvane-master] ";

  var pending = new Map();
  var nextId = 1;
  var listeners = { masterState: [], masterOpenFile: [] };
  var current = { state: "empty", settings: {}, payment: {}, delivery: {} };
  var importIds = new WeakMap();
  // A file handed over while the page's later scripts are still being fetched (native has answered
  // master_getState and announces it): kept for the first one that listens, never dropped.
  var unheardFiles = [];

  function backend() {
    var juce = window.__JUCE__;
    return juce && juce.backend ? juce.backend : null;
  }

  function messageOf(value) {
    return value && value.message !== undefined ? value.message : value;
  }

  function aborted() {
    return new DOMException("Operation cancelled", "AbortError");
  }

  function call(name) {
    var native = backend();
    if (!native) return Promise.reject(new Error("Native bridge missing"));
    var params = Array.prototype.slice.call(arguments, 1);
    var id = nextId++;
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      native.emitEvent("__juce__invoke", { name: name, params: params, resultId: id });
    });
  }

  function log(message) {
    try {
      console.log(PREFIX + message);
    } catch (error) { /* a console that fails is not worth a report */ }
    try {
      call("master_log", String(message)).catch(function () {});
    } catch (error) { /* nothing to tell without a bridge */ }
  }

  function on(event, fn) {
    if (!listeners[event]) listeners[event] = [];
    listeners[event].push(fn);
    if (event !== "masterOpenFile" || !unheardFiles.length) return;
    var waiting = unheardFiles;
    unheardFiles = [];
    Promise.resolve().then(function () {
      waiting.forEach(function (payload) { deliver(event, payload); });
    });
  }

  function off(event, fn) {
    var list = listeners[event];
    if (!list) return;
    var at = list.indexOf(fn);
    if (at >= 0) list.splice(at, 1);
  }

  function deliver(event, payload) {
    if (event === "masterState" && payload) current = payload;
    var list = (listeners[event] || []).slice();
    if (event === "masterOpenFile" && !list.length) {
      unheardFiles.push(payload);
      return;
    }
    for (var i = 0; i < list.length; i++) {
      try {
        list[i](payload);
      } catch (error) {
        log("listener error: " + messageOf(error));
      }
    }
  }

  function complete(message) {
    if (!message || !pending.has(message.promiseId)) return;
    var resolve = pending.get(message.promiseId);
    pending.delete(message.promiseId);
    resolve(message.result);
  }

  function waitFor(predicate, signal) {
    return new Promise(function (resolve, reject) {
      var done = false;
      function finish() {
        done = true;
        off("masterState", check);
        if (signal) signal.removeEventListener("abort", onAbort);
      }
      function onAbort() {
        if (done) return;
        finish();
        reject(aborted());
      }
      function check() {
        if (done) return;
        var value;
        try {
          value = predicate(current);
        } catch (error) {
          finish();
          reject(error);
          return;
        }
        if (value !== undefined) {
          finish();
          resolve(value);
        }
      }
      on("masterState", check);
      if (signal && signal.aborted) {
        onAbort();
        return;
      }
      if (signal) signal.addEventListener("abort", onAbort);
      check();
    });
  }

  function readSlice(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var text = String(reader.result || "");
        var comma = text.indexOf(",");
        resolve(comma < 0 ? "" : text.slice(comma + 1));
      };
      reader.onerror = function () { reject(reader.error || new Error("Import failed while copying")); };
      reader.readAsDataURL(blob);
    });
  }

  async function importViaChunks(file) {
    var begun = await call("master_importBegin", file.name, file.size, file.type || "application/octet-stream");
    if (!begun || !begun.id) throw new Error((begun && begun.error) || "Import failed");
    var id = begun.id;
    // The next slice is read while the current one crosses the bridge; the chunks still go one
    // at a time and in order.
    function sliceAt(offset) {
      if (offset >= file.size) return null;
      var reading = readSlice(file.slice(offset, Math.min(file.size, offset + CHUNK)));
      reading.catch(function () {});
      return reading;
    }
    var next = sliceAt(0);
    for (var offset = 0; offset < file.size; offset += CHUNK) {
      var base64 = await next;
      next = sliceAt(offset + CHUNK);
      var copied = await call("master_importChunk", id, base64);
      if (!copied || copied.ok !== true) throw new Error("Import failed while copying");
    }
    var ended = await call("master_importEnd", id);
    if (!ended || ended.ok !== true) throw new Error((ended && ended.error) || "Import failed");
    log("import via chunks: " + file.name + " " + file.size + " bytes");
    return id;
  }

  function ensureImported(file) {
    var known = importIds.get(file);
    if (known) return known;
    var started = importViaChunks(file);
    importIds.set(file, started);
    started.catch(function () {
      if (importIds.get(file) === started) importIds.delete(file);
    });
    return started;
  }

  function rememberImport(file, id) {
    importIds.set(file, Promise.resolve(id));
  }

  // An import's bytes are fetched into a Blob by a worker: in the web view, turning a whole mix into
  // a Blob on the page's thread (a copy handed to WebKit's blob store) held input for seconds on a
  // busy machine. Without a worker the page fetches it itself.
  var FETCH_WORKER = [
    "onmessage = async function (event) {",
    "  try {",
    "    var response = await fetch(event.data.url);",
    "    if (!response.ok) { postMessage({ ok: false }); return; }",
    "    var blob = await response.blob();",
    "    postMessage({ ok: true, blob: blob, type: response.headers.get('Content-Type') || '' });",
    "  } catch (error) {",
    "    postMessage({ failed: String(error && error.message || error) });",
    "  }",
    "};"
  ].join("\n");
  var fetchWorkerUrl = null;

  function fetchInWorker(address) {
    return new Promise(function (resolve, reject) {
      if (!fetchWorkerUrl) fetchWorkerUrl = URL.createObjectURL(new Blob([FETCH_WORKER], { type: "text/javascript" }));
      var worker = new Worker(fetchWorkerUrl);
      var finish = function (settle, value) {
        worker.terminate();
        settle(value);
      };
      worker.onmessage = function (event) {
        var answer = event.data || {};
        if (answer.ok === false) finish(resolve, null);
        else if (answer.ok === true && answer.blob instanceof Blob) finish(resolve, answer);
        else finish(reject, new Error(answer.failed || "fetch worker failed"));
      };
      worker.onerror = function (event) {
        if (event && typeof event.preventDefault === "function") event.preventDefault();
        finish(reject, new Error("fetch worker failed"));
      };
      worker.postMessage({ url: address });
    });
  }

  async function fetchHere(address) {
    var response = await fetch(address);
    if (!response.ok) return null;
    return { blob: await response.blob(), type: response.headers.get("Content-Type") || "" };
  }

  async function fileFromImport(id, name, mime) {
    var address = new URL("/import/" + encodeURIComponent(id), location.href).href;
    var fetched;
    try {
      fetched = await fetchInWorker(address);
    } catch (error) {
      log("import fetch on the page: " + messageOf(error));
      fetched = await fetchHere(address);
    }
    if (!fetched) throw new Error("Could not read the file.");
    var file = new File([fetched.blob], name, { type: mime || fetched.type });
    rememberImport(file, id);
    return file;
  }

  window.addEventListener("error", function (event) {
    log("js error: " + (event && event.message ? event.message : event));
  });
  window.addEventListener("unhandledrejection", function (event) {
    log("unhandled rejection: " + messageOf(event ? event.reason : event));
  });

  var native = backend();
  if (native) {
    native.addEventListener("__juce__complete", complete);
    native.addEventListener("masterState", function (payload) { deliver("masterState", payload); });
    native.addEventListener("masterOpenFile", function (payload) { deliver("masterOpenFile", payload); });
  } else {
    console.error(PREFIX + "JUCE backend saknas");
  }

  var ready = call("master_getState").then(function (answer) {
    if (answer && answer.session && !current.track) current = answer.session;
    return answer || {};
  }, function () {
    return {};
  });

  // The platform the application runs on ("macos", "linux"), from its start-up values.
  function platform() {
    var juce = window.__JUCE__;
    var value = juce && juce.initialisationData ? juce.initialisationData.masterPlatform : undefined;
    return String((Array.isArray(value) ? value[0] : value) || "");
  }

  window.MasterNative = Object.freeze({
    platform: platform(),
    call: call,
    on: on,
    state: function () { return current; },
    // Calls whose answers are still on their way (an open panel's among them).
    callsWaiting: function () { return pending.size; },
    ready: ready,
    waitFor: waitFor,
    ensureImported: ensureImported,
    fileFromImport: fileFromImport,
    rememberImport: rememberImport,
    log: log
  });
})();
