// Run by the application's start-up option --page-script during the disc benchmark's idle
// measurement: counts the disc's drawn frames and the time its drawing calls take, and writes the
// running totals to the application's log each second as
// "idle-frames: <frames> <ms> <page clock ms> <visible|hidden>".
(function () {
  "use strict";
  var proto = window.QuorvaneEngine.prototype;
  var renderAt = proto.renderAt;
  var frames = 0;
  var ms = 0;
  proto.renderAt = function () {
    var started = performance.now();
    try {
      return renderAt.apply(this, arguments);
    } finally {
      if (this.looping) {
        frames += 1;
        ms += performance.now() - started;
      }
    }
  };
  setInterval(function () {
    window.MasterNative.log("idle-frames: " + frames + " " + ms.toFixed(1) + " " + performance.now().toFixed(0) + " " + document.visibilityState);
  }, 1000);
})();
