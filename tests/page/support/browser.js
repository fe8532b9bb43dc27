// Real-browser page tests: playwright-core driving Debian's Chromium headless (never a downloaded
// browser), against the static server of ./static-server.js.
//
//   const { launchBrowser, openPage, PROFILES } = require("./support/browser");
//   const browser = await launchBrowser();
//   for (const profile of PROFILES) {
//     const view = await openPage(browser, { deliverable: "plugin", profile });
//     ... view.page (a playwright Page), view.problems (console errors, page errors, failed loads)
//     await view.close();
//   }
//   await browser.close();
//
// Profiles: "chromium" as it is, and "webkit": the user-agent string of macOS's WebKit view, with
// the canvas `filter`, `OffscreenCanvas` and WebGL removed before any page script runs, so the
// paths the shipping WebKit view takes are the ones exercised.
"use strict";

const { chromium } = require("playwright-core");
const { startStaticServer } = require("./static-server");

const CHROMIUM = "/usr/bin/chromium";

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-dev-shm-usage",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--autoplay-policy=no-user-gesture-required"
];

const WEBKIT_USER_AGENT = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// Runs in every frame before the page's own scripts.
const WEBKIT_FEATURES = `(() => {
  const remove = (owner, name) => { try { delete owner[name]; } catch (e) {} };
  if (typeof CanvasRenderingContext2D !== "undefined") remove(CanvasRenderingContext2D.prototype, "filter");
  for (const name of ["OffscreenCanvas", "OffscreenCanvasRenderingContext2D", "WebGLRenderingContext", "WebGL2RenderingContext"]) remove(window, name);
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    if (/^(webgl2?|experimental-webgl)$/i.test(String(type))) return null;
    return getContext.call(this, type, ...rest);
  };
  remove(HTMLCanvasElement.prototype, "transferControlToOffscreen");
  remove(Navigator.prototype, "userAgentData");
  Object.defineProperty(Navigator.prototype, "vendor", { get: () => "Apple Computer, Inc.", configurable: true });
})();`;

// Runs before the page's scripts: WebGL names a graphics processor as its renderer. Chromium here
// draws WebGL with SwiftShader on the processor, which the page refuses; tests of the page's WebGL
// paths stand a GPU's name in for it.
const GPU_RENDERER = `(() => {
  const getParameter = WebGLRenderingContext.prototype.getParameter;
  WebGLRenderingContext.prototype.getParameter = function (name) {
    return name === 0x9246 ? "Test GPU" : getParameter.call(this, name); // UNMASKED_RENDERER_WEBGL
  };
})();`;

const PROFILES = [
  { name: "chromium", userAgent: undefined, initScript: null },
  { name: "webkit", userAgent: WEBKIT_USER_AGENT, initScript: WEBKIT_FEATURES }
];

// The most any page action or wait of a test waits by default (playwright's own is 30 s): far
// above what they take, seconds at most, even with every core of the machine busy.
const WAIT_LIMIT_MS = 120000;

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

// Opens a deliverable's page in a fresh context and server. Options: deliverable ("app" or
// "plugin"), profile (an entry of PROFILES), viewport, deviceScaleFactor, javaScriptEnabled, path (instead of the
// page route), wait (load state, default "load"), ignore (regular expressions of problems that
// are expected), setup(server, context) to add routes or init scripts before the page loads,
// reducedMotion ("reduce") for the media query from before the page loads.
async function openPage(browser, options = {}) {
  const {
    deliverable = "app",
    profile = PROFILES[0],
    viewport = { width: 1440, height: 900 },
    javaScriptEnabled = true,
    path,
    wait = "load",
    ignore = [],
    setup,
    deviceScaleFactor,
    reducedMotion
  } = options;

  const server = await startStaticServer({ deliverable });
  const context = await browser.newContext({ viewport, userAgent: profile.userAgent, javaScriptEnabled, deviceScaleFactor, reducedMotion });
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  if (profile.initScript) await context.addInitScript(profile.initScript);
  // Chromium asks for a favicon by itself; the web views of the deliverables never do.
  await context.route(/\/favicon\.ico$/, (route) => route.fulfill({ status: 204, body: "" }));
  if (setup) await setup(server, context);

  const page = await context.newPage();
  const problems = [];
  const note = (text) => {
    if (!ignore.some((pattern) => pattern.test(text))) problems.push(text);
  };
  page.on("console", (message) => {
    if (message.type() === "error") note(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => note(`page error: ${error.message}`));
  page.on("requestfailed", (request) => {
    const why = request.failure()?.errorText ?? "";
    // An audio element that has read what its preload asks for ends its own request.
    if (request.resourceType() === "media" && why === "net::ERR_ABORTED") return;
    note(`request failed: ${request.url()} ${why}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) note(`HTTP ${response.status()}: ${response.url()}`);
  });

  const url = path === undefined ? server.pageUrl : `${server.origin}/${path.replace(/^\/+/, "")}`;
  await page.goto(url, { waitUntil: wait });

  return {
    page,
    context,
    server,
    problems,
    async close() {
      await context.close();
      await server.close();
    }
  };
}

module.exports = { launchBrowser, openPage, PROFILES, WAIT_LIMIT_MS, WEBKIT_USER_AGENT, CHROMIUM_FLAGS, GPU_RENDERER };
