// Page side of the visual frame benchmark, loaded after the site base script by both runners
// (sonic-benchmark.js in Chromium, SonicFrameBenchmark in our WebKitGTK view). It makes the disc
// canvas (900x900 CSS pixels) and the waveform canvas (1440x200) and offers
//   window.__sonicBench(subject, frames, warmup) -> Promise of { subject, fill: {median, p95}, canvas, scanner }
// Each frame ends with a one-pixel read-back so that the canvas is rasterised inside the measured
// time; the reference is a plain full-canvas fill of the same canvas, interleaved frame by frame.
(function () {
  "use strict";

  function canvas(id, width, height) {
    var c = document.createElement("canvas");
    c.id = id;
    c.style.cssText = "display:block;width:" + width + "px;height:" + height + "px";
    document.body.appendChild(c);
    return c;
  }

  var engine = canvas("bench-engine", 900, 900);
  var track = canvas("track", 1440, 200);

  function stats(ms) {
    var s = ms.slice().sort(function (a, b) { return a - b; });
    var at = function (q) { return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
    return { median: at(0.5), p95: at(0.95) };
  }

  // Removes WebGL before the scanner's first draw, so it draws its 2-D picture.
  function withoutWebGL() {
    var owners = [window.HTMLCanvasElement, window.OffscreenCanvas].filter(Boolean);
    owners.forEach(function (C) {
      var get = C.prototype.getContext;
      C.prototype.getContext = function (type) {
        if (/webgl/i.test(String(type))) return null;
        return get.apply(this, arguments);
      };
    });
  }

  function wave() {
    var out = [];
    for (var i = 0; i < 256; i++) {
      var u = i / 255;
      out.push({ top: 0.35 + 0.4 * Math.abs(Math.sin(7 * u + i / 13)), bottom: 0.3 + 0.35 * Math.abs(Math.cos(5 * u)) });
    }
    return out;
  }

  var view = null;

  async function subjectFor(name) {
    if (name.indexOf("waveform") === 0) {
      if (!view) {
        view = new window.QuorvaneTrack(track);
        view.setWaveform(wave(), false);
        await window.QuorvaneContourField.prepareAsync(view.prepareGeometry());
      }
      if (name === "waveform active") {
        view.setPresentationMode("active");
        window.QuorvaneProcessing.enter({ demo: true, duration: 36, kind: "analyze" });
      } else {
        window.QuorvaneProcessing.leave();
        view.setPresentationMode("master");
      }
      var t = 3;
      return { canvas: track, run: function () {
        window.QuorvaneProcessing.advance(1 / 60);
        t += 1 / 60;
        view.renderAt(t, 1);
      } };
    }
    if (name === "scanner active") withoutWebGL();
    var ratio = window.QuorvaneCanvas.pixelRatio;
    engine.width = Math.round(900 * ratio);
    engine.height = Math.round(900 * ratio);
    var ctx = engine.getContext("2d");
    var s = Math.min(engine.width, engine.height) / 900;
    var phase = 0.2;
    return { canvas: engine, run: function () {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, engine.width, engine.height);
      ctx.setTransform(s, 0, 0, s, engine.width / 2, engine.height / 2);
      phase = (phase + 0.01) % (2 * Math.PI);
      window.QuorvaneCoreField.draw(ctx, phase, 1);
    } };
  }

  window.__sonicBench = async function (name, frames, warmup) {
    var subject = await subjectFor(name);
    var c = subject.canvas;
    var plain = c.getContext("2d");
    var hue = 0;
    var fill = function () {
      plain.save();
      plain.setTransform(1, 0, 0, 1, 0, 0);
      hue = (hue + 7) % 360;
      plain.fillStyle = "hsl(" + hue + ",40%,20%)";
      plain.fillRect(0, 0, c.width, c.height);
      plain.restore();
    };
    var flush = function () { plain.getImageData(0, 0, 1, 1); };
    var subjectMs = [];
    var fillMs = [];
    for (var i = 0; i < warmup + frames; i++) {
      var start = performance.now();
      subject.run();
      flush();
      var a = performance.now() - start;
      start = performance.now();
      fill();
      flush();
      var b = performance.now() - start;
      if (i >= warmup) { subjectMs.push(a); fillMs.push(b); }
    }
    return { subject: stats(subjectMs), fill: stats(fillMs), canvas: [c.width, c.height],
      scanner: window.QuorvaneCoreField.getStatus().backend };
  };
})();
