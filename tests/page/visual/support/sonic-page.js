// Browser helpers for the scanner, overlay and waveform view tests: a bare page with the disc
// canvas ("engine") and the waveform canvas ("track") and the site base script, so the modules are
// driven directly, without the page controller. Pixel helpers run inside the page.
"use strict";

const { openPage, PROFILES } = require("../../support/browser");

function sonicPageHtml({ engine = 720, track = { width: 900, height: 150 } } = {}) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>sonic</title>
<style>html,body{margin:0;background:#050508}canvas{display:block}
#engine{width:${engine}px;height:${engine}px}#track{width:${track.width}px;height:${track.height}px}</style></head>
<body><canvas id="engine"></canvas><canvas id="track"></canvas><script src="/quorvane-base.js"></script>
<script>
// Scene transform of the disc canvas: 900 units on the shorter side, origin at the centre.
window.__scene = (canvas) => {
  const ratio = window.QuorvaneCanvas.pixelRatio;
  canvas.width = Math.round(canvas.clientWidth * ratio);
  canvas.height = Math.round(canvas.clientHeight * ratio);
  const ctx = canvas.getContext("2d");
  const s = Math.min(canvas.width, canvas.height) / 900;
  ctx.setTransform(s, 0, 0, s, canvas.width / 2, canvas.height / 2);
  return ctx;
};
// Pixels of a canvas as {width, height, data} and small readers over them.
window.__pixels = (canvas) => {
  const copy = document.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  const c = copy.getContext("2d");
  c.drawImage(canvas, 0, 0);
  return c.getImageData(0, 0, canvas.width, canvas.height);
};
window.__alphaRows = (image) => {
  const rows = new Array(image.height).fill(0);
  for (let y = 0; y < image.height; y++) for (let x = 0; x < image.width; x++) rows[y] = Math.max(rows[y], image.data[(y * image.width + x) * 4 + 3]);
  return rows;
};
window.__columnAlpha = (image, x0, x1) => {
  let sum = 0;
  for (let y = 0; y < image.height; y++) for (let x = x0; x < x1; x++) sum += image.data[(y * image.width + x) * 4 + 3];
  return sum / Math.max(1, (x1 - x0) * image.height);
};
// 256 samples of one shape.
window.__wave = (fn) => Array.from({ length: 256 }, (_, i) => fn(i / 255, i));
</script></body></html>`;
}

// Options: profile, viewport, deviceScaleFactor is not used (ratio 1), layout {engine, track},
// init (script text run before the page's scripts), ignore (problem patterns).
function openSonicPage(browser, options = {}) {
  const html = sonicPageHtml(options.layout);
  return openPage(browser, {
    profile: options.profile || PROFILES[0],
    viewport: options.viewport || { width: 1000, height: 1000 },
    path: "sonic-test",
    ignore: options.ignore || [],
    setup: async (server, context) => {
      server.route("sonic-test", (rest, req, res) => {
        if (rest !== "") return false;
        res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
        res.end(html);
        return true;
      });
      if (options.init) await context.addInitScript(options.init);
    }
  });
}

module.exports = { openSonicPage, sonicPageHtml, PROFILES };
