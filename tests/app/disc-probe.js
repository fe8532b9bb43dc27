// Run by the application's start-up option --page-script in the disc tests: writes to the log,
// every second and at each change of the page's visibility,
// "disc-probe: <frames of the disc's own loop since the script started> <visibility> <reduced motion>
// <running animations> <baked|baking>", the last telling whether the disc's art is all baked.
(function () {
  "use strict";

  var proto = window.QuorvaneEngine.prototype;
  var frame = proto.frame;
  var frames = 0;
  var engine = null;
  proto.frame = function () {
    frames += 1;
    engine = this;
    return frame.apply(this, arguments);
  };

  function report() {
    var running = document.getAnimations().filter(function (a) { return a.playState === "running"; }).length;
    var reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    var baked = engine !== null && engine.prepared === true ? "baked" : "baking";
    window.MasterNative.log("disc-probe: " + frames + " " + document.visibilityState + " " + reduced + " " + running + " " + baked);
  }

  document.addEventListener("visibilitychange", report);
  setInterval(report, 1000);
  report();
})();
