// Page script of read-input-delay.js, run by Quorvane Master's --page-script start-up option: times
// every pointer press the benchmark sends (the press's handler start minus the event's own time
// stamp) and the page's 1-s timer, each in the phase it falls in: "idle" before a track comes in,
// "reading" while the journey reads it (its upload label's class "reading"), "after" once it is
// read. Told through the log as "bench: ..." lines.
(function () {
  "use strict";

  var N = window.MasterNative;
  var phases = {};
  var phase = "idle";
  var lastTick = performance.now();

  function reading() {
    var label = document.querySelector("label.file-label");
    return Boolean(label && label.classList.contains("reading"));
  }

  function record(kind, value) {
    var entry = phases[phase] || (phases[phase] = { presses: [], gaps: [] });
    entry[kind].push(value);
  }

  function summary(values) {
    if (!values.length) return "none";
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return "n=" + sorted.length + " median " + sorted[Math.floor(sorted.length / 2)].toFixed(0) + " ms, longest " +
      sorted[sorted.length - 1].toFixed(0) + " ms";
  }

  function follow() {
    var now = reading() ? "reading" : phase === "idle" ? "idle" : "after";
    if (now === phase) return;
    N.log("bench: phase " + now);
    if (phase === "reading") {
      Object.keys(phases).forEach(function (name) {
        N.log("bench: " + name + " presses " + summary(phases[name].presses) + "; 1-s timer gaps " + summary(phases[name].gaps));
      });
    }
    phase = now;
  }

  document.addEventListener("pointerdown", function (event) {
    var delay = performance.now() - event.timeStamp;
    if (delay >= 0 && delay < 600000) record("presses", delay);
    follow();
  }, true);

  setInterval(function () {
    var now = performance.now();
    record("gaps", now - lastTick);
    lastTick = now;
    follow();
  }, 1000);

  new MutationObserver(follow).observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ["class"] });

  (function ready() {
    if (document.body && document.body.getAttribute("data-ready") === "true") N.log("bench: page ready");
    else setTimeout(ready, 100);
  })();
})();
