// Run by the application's start-up option --page-script in the disc tests: writes to the log,
// every second and at each change of the page's visibility,
// "disc-probe: <frames of the disc's own loop since the script started> <visibility> <reduced motion> <running animations>".
(function () {
  "use strict";

  var proto = window.QuorvaneEngine.prototype;
  var frame = proto.frame;
  var frames = 0;
  proto.frame = function () {
    frames += 1;
    return frame.apply(this, arguments);
  };

  function report() {
    var running = document.getAnimations().filter(function (a) { return a.playState === "running"; }).length;
    var reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    window.MasterNative.log("disc-probe: " + frames + " " + document.visibilityState + " " + reduced + " " + running);
  }

  document.addEventListener("visibilitychange", report);
  setInterval(report, 1000);
  report();
})();
