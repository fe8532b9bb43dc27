/* In-page part of the disc benchmark, shared by the Chromium and WebKitGTK runs: drives the disc
   engine directly on a canvas filling the window, one mode at a time, and times each frame with a
   1-pixel read so the raster work is inside the measurement; next to it, one plain full-canvas
   fill timed the same way. window.runDiscBenchmark({frames, warmUp}) resolves to
   {ratio, width, height, rows: [{what, median, p95}]}. */
(function () {
  "use strict";

  function stats(samples) {
    var sorted = samples.slice().sort(function (a, b) { return a - b; });
    var at = function (q) { return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; };
    return { median: at(0.5), p95: at(0.95) };
  }

  window.runDiscBenchmark = function (options) {
    var o = options || {};
    var frames = o.frames || 120;
    var warmUp = o.warmUp || 30;
    var canvas = document.getElementById("engine");
    var engine = new window.QuorvaneEngine(canvas, { autoplay: false, transitionVariant: "portal", maxFPS: 60 });
    var ctx = canvas.getContext("2d");
    var probe = function () { ctx.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1); };
    var rows = [];
    var time = function (fn) {
      var samples = [];
      for (var i = 0; i < warmUp + frames; i += 1) {
        var start = performance.now();
        fn(i);
        probe();
        var cost = performance.now() - start;
        if (i >= warmUp) samples.push(cost);
      }
      return samples;
    };
    var fill = time(function (i) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = i % 2 ? "#101020" : "#201010";
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    });
    rows.push(Object.assign({ what: "plain full-canvas fill" }, stats(fill)));
    ["idle", "active", "original", "master"].forEach(function (mode) {
      engine.setMode(mode, true);
      var samples = time(function () {
        engine.advance(1 / 60);
        engine.renderAt(engine.time, engine.energy);
      });
      rows.push(Object.assign({ what: "disc " + mode }, stats(samples)));
    });
    var result = { ratio: engine.dpr, width: canvas.width, height: canvas.height, rows: rows };
    engine.destroy();
    return Promise.resolve(result);
  };
})();
