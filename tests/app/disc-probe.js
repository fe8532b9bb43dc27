// Run by the application's start-up option --page-script in the disc tests: writes to the log,
// every second and at each change of the page's visibility,
// "disc-probe: <frames of the disc's own loop since the script started> <visibility> <reduced motion>
// <running animations> <baked|baking>", the last telling whether the disc's art is all baked; and
// once the art is baked, "disc-gl: <the web view's gpuAvailable> <webgl: made|none>
// <the scanner's backend> <plasma: gpu|2d> <logo shadows: gpu|2d|none>": which of the disc's
// WebGL users draw with WebGL.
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

  var glReported = false;

  function reportGl() {
    var values = window.__JUCE__ && window.__JUCE__.initialisationData ? window.__JUCE__.initialisationData.gpuAvailable : undefined;
    var made = window.QuorvaneCanvas.webglContext(document.createElement("canvas")) ? "made" : "none";
    var scanner = window.QuorvaneCoreField ? window.QuorvaneCoreField.getStatus().backend : "missing";
    var plasma = engine.revealArt && engine.revealArt.gpu ? "gpu" : "2d";
    var shadows = !engine.logoArt || !engine.logoArt.masks ? "none" : engine.logoArt.mixer ? "gpu" : "2d";
    window.MasterNative.log("disc-gl: " + JSON.stringify(values === undefined ? null : values) + " " + made + " " + scanner + " " + plasma + " " + shadows);
  }

  function report() {
    var running = document.getAnimations().filter(function (a) { return a.playState === "running"; }).length;
    var reduced = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    var baked = engine !== null && engine.prepared === true ? "baked" : "baking";
    window.MasterNative.log("disc-probe: " + frames + " " + document.visibilityState + " " + reduced + " " + running + " " + baked);
    if (baked === "baked" && !glReported) {
      glReported = true;
      reportGl();
    }
  }

  document.addEventListener("visibilitychange", report);
  setInterval(report, 1000);
  report();
})();
