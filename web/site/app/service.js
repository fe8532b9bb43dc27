/* The page's service contract and session.
   QuorvaneService: the service object the layer's script installed as QuorvaneBackend before this
   script, read once here. Its operations (process, quote, checkout, verify, email, download) each
   take one options object with an abort signal; they reject with an Error whose message is the
   sentence to show, or with an AbortError that the page never shows. Methods are looked up on the
   object at each call, so a layer may still wrap one later.
   QuorvaneSession: the one session of the page: the loaded original, its revision, the mastering
   settings (one object edited in place), the accepted run results and the last receipt. */
(function () {
  "use strict";

  var DEFAULT_SETTINGS = { style: "Balanced", target: -14, width: 50, low: 50, clarity: 50 };

  function defaultSettings(into) {
    var settings = into || {};
    Object.keys(DEFAULT_SETTINGS).forEach(function (key) { settings[key] = DEFAULT_SETTINGS[key]; });
    return settings;
  }

  var session = {
    file: null,
    revision: 0,
    settings: defaultSettings(),
    results: { analyze: null, master: null },
    receipt: null,
    // A new original: work started under an older revision is dropped when it completes.
    replace: function (file) {
      session.file = file === undefined ? null : file;
      session.revision += 1;
      session.results = { analyze: null, master: null };
      session.receipt = null;
    },
    // The file was removed: a fresh revision and the default settings, in the same settings object.
    reset: function () {
      session.replace(null);
      defaultSettings(session.settings);
    }
  };

  var backend = window.QuorvaneBackend;
  window.QuorvaneService = backend && typeof backend === "object" ? backend : null;
  if (!window.QuorvaneService && typeof console !== "undefined") {
    console.warn("[quorvane] no service object: the layer's service script did not define QuorvaneBackend");
  }

  // A plain assignment, so that a setter a layer installed on the window receives the session.
  window.QuorvaneSession = session;
})();
