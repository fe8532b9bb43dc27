// Browser helpers for the visual engine tests: a bare page holding the disc canvas (id "engine")
// and the site base script, so the modules are driven directly, without the page controller.
"use strict";

const { openPage, PROFILES } = require("../../support/browser");

// Canvas sizes are CSS lengths (numbers are pixels).
function visualPageHtml({ width = 720, height = 720 } = {}) {
  const css = (v) => (typeof v === "number" ? `${v}px` : String(v));
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>visual</title>
<style>html,body{margin:0;background:#050508}canvas{display:block;width:${css(width)};height:${css(height)}}</style></head>
<body><canvas id="engine"></canvas><script src="/quorvane-base.js"></script></body></html>`;
}

// Options: profile, viewport, deviceScaleFactor, canvas {width, height} (CSS pixels), init (script
// text run before the page's scripts), ignore (problem patterns).
function openVisualPage(browser, options = {}) {
  const html = visualPageHtml(options.canvas);
  return openPage(browser, {
    profile: options.profile || PROFILES[0],
    deviceScaleFactor: options.deviceScaleFactor,
    viewport: options.viewport || { width: 800, height: 800 },
    path: "visual-test",
    ignore: options.ignore || [],
    setup: async (server, context) => {
      server.route("visual-test", (rest, req, res) => {
        if (rest !== "") return false;
        res.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
        res.end(html);
        return true;
      });
      if (options.init) await context.addInitScript(options.init);
    }
  });
}

module.exports = { openVisualPage, visualPageHtml };
