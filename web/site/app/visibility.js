/* QuorvaneVisibility: tells the page controller whether the disc canvas and the waveform canvas are
   worth painting (document visible, no modal dialog open and the element near the viewport), pauses
   decorative CSS animations (data-visibility-paused="true") while the document is hidden or the
   decoration is off screen, giving each decoration its own earlier attribute back when it stops
   being tracked, and holds every animation a modal dialog covers still while it is open
   (data-dialog-covered="true" on what lies beside the dialog). */
(function () {
  "use strict";

  var ATTR = "data-visibility-paused";
  var COVERED = "data-dialog-covered";
  var DECORATIONS = "[data-visibility-effect],.cta-compositor,.header nav a,.hero-copy h1 span," +
    ".sound-comparison td:last-child>span,.job-checklist,.sound-sketch,.score-ring,.guide-dialog .preset-name," +
    "#continue-flow,#compare-master,#audio-play,.neural-bridge";

  function restore(el, earlier) {
    if (earlier === null) {
      if (el.hasAttribute(ATTR)) el.removeAttribute(ATTR);
    } else if (el.getAttribute(ATTR) !== earlier) {
      el.setAttribute(ATTR, earlier);
    }
  }

  function create(options) {
    if (typeof document === "undefined" || !document || !document.documentElement) {
      throw new Error("Visibility tracking needs a document.");
    }
    var o = options || {};
    var lp = o.lp || null;
    var wave = o.wave || null;
    var onChange = typeof o.onChange === "function" ? o.onChange : null;
    var rootMargin = typeof o.rootMargin === "string" && o.rootMargin ? o.rootMargin : "80px";
    var canObserve = typeof IntersectionObserver === "function";
    var seen = { lp: true, wave: true };
    var state = null;
    var disposed = false;
    var decorations = new Map();

    function documentVisible() {
      return document.visibilityState !== "hidden";
    }

    // A modal dialog covers the page: the canvases under it draw nothing new while one is open,
    // and everything beside it holds its animations still.
    function modalDialog() {
      try {
        return document.querySelector("dialog:modal");
      } catch (error) {
        return document.querySelector("dialog[open]");
      }
    }

    function coveredByDialog() {
      return !!modalDialog();
    }

    // Marks every element beside the open modal dialog and beside each of its ancestors (so the
    // dialog's own content goes on moving), and takes the mark off what it no longer covers.
    var covered = [];
    function holdCovered() {
      var dialog = disposed ? null : modalDialog();
      var now = [];
      for (var node = dialog; node && node !== document.body && node.parentElement; node = node.parentElement) {
        Array.prototype.forEach.call(node.parentElement.children, function (sibling) {
          if (sibling !== node) now.push(sibling);
        });
      }
      covered.forEach(function (el) {
        if (now.indexOf(el) < 0) el.removeAttribute(COVERED);
      });
      now.forEach(function (el) {
        if (el.getAttribute(COVERED) !== "true") el.setAttribute(COVERED, "true");
      });
      covered = now;
    }

    function evaluate() {
      holdCovered();
      if (disposed) return;
      var visible = documentVisible();
      var shown = visible && !coveredByDialog();
      var lpPaint = shown && !!lp && seen.lp;
      var wavePaint = shown && !!wave && seen.wave;
      if (state && state.lpPaint === lpPaint && state.wavePaint === wavePaint && state.documentVisible === visible) return;
      state = Object.freeze({ lpPaint: lpPaint, wavePaint: wavePaint, documentVisible: visible, workNeeded: lpPaint || wavePaint });
      if (onChange) onChange(state);
    }

    var canvases = canObserve ? new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (entry.target === lp) seen.lp = entry.isIntersecting;
        if (entry.target === wave) seen.wave = entry.isIntersecting;
      });
      evaluate();
    }, { rootMargin: rootMargin }) : null;

    function apply(el, record) {
      if (!documentVisible() || !record.onScreen) {
        if (el.getAttribute(ATTR) !== "true") el.setAttribute(ATTR, "true");
      } else if (el.hasAttribute(ATTR)) {
        el.removeAttribute(ATTR);
      }
    }

    var decorationObserver = canObserve ? new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        var record = decorations.get(entry.target);
        if (!record) return;
        record.onScreen = entry.isIntersecting;
        apply(entry.target, record);
      });
    }, { rootMargin: rootMargin }) : null;

    function track(el) {
      if (decorations.has(el)) return;
      var record = { earlier: el.getAttribute(ATTR), onScreen: true };
      decorations.set(el, record);
      if (decorationObserver) decorationObserver.observe(el);
      apply(el, record);
    }

    function forget(el) {
      var record = decorations.get(el);
      if (!record) return;
      decorations.delete(el);
      if (decorationObserver) decorationObserver.unobserve(el);
      restore(el, record.earlier);
    }

    function scan(root) {
      if (disposed || !root || root.nodeType !== 1) return;
      if (root.matches(DECORATIONS)) track(root);
      Array.prototype.forEach.call(root.querySelectorAll(DECORATIONS), track);
    }

    var mutations = typeof MutationObserver === "function" ? new MutationObserver(function (records) {
      if (covered.length) holdCovered();
      records.forEach(function (record) {
        Array.prototype.forEach.call(record.removedNodes, function (node) {
          if (node.nodeType !== 1) return;
          Array.from(decorations.keys()).forEach(function (el) {
            if (el === node || (node.contains(el) && !el.isConnected)) forget(el);
          });
        });
        Array.prototype.forEach.call(record.addedNodes, scan);
      });
    }) : null;

    function onVisibility() {
      decorations.forEach(function (record, el) { apply(el, record); });
      evaluate();
    }

    if (canvases) {
      if (lp) canvases.observe(lp);
      if (wave) canvases.observe(wave);
    }
    if (mutations) mutations.observe(document.documentElement, { childList: true, subtree: true });
    var dialogs = typeof MutationObserver === "function" ? new MutationObserver(evaluate) : null;
    if (dialogs) dialogs.observe(document.documentElement, { attributes: true, attributeFilter: ["open"], subtree: true });
    document.addEventListener("visibilitychange", onVisibility);
    scan(document.documentElement);
    evaluate();

    function dispose() {
      if (disposed) return;
      disposed = true;
      if (canvases) canvases.disconnect();
      if (decorationObserver) decorationObserver.disconnect();
      if (mutations) mutations.disconnect();
      if (dialogs) dialogs.disconnect();
      holdCovered();
      document.removeEventListener("visibilitychange", onVisibility);
      decorations.forEach(function (record, el) { restore(el, record.earlier); });
      decorations.clear();
    }

    return Object.freeze({
      getState: function () { return state; },
      refreshDecorations: function (root) { scan(root || document.documentElement); },
      dispose: dispose
    });
  }

  window.QuorvaneVisibility = Object.freeze({ create: create });
})();
