// Both pages in headless Chromium, as Chromium and as the WebKit view (user agent, no canvas
// filter, no OffscreenCanvas, no WebGL): they boot without errors, with the skeleton's elements,
// initial states, nesting and script order; the joined stylesheet keeps every rule of its sources;
// the static server answers like the hosts.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { launchBrowser, openPage, PROFILES } = require("./support/browser");

// Served without its native host, the plug-in's page says so once per layer, and its page-view
// beacon finds nothing at the page's origin (as in the plug-in, where nothing answers there).
function outsideHost(deliverable) {
  if (deliverable !== "plugin") return [];
  return [/JUCE backend saknas/, /window\.QuorvanePlugin saknas/, /api\/track\//, /Failed to load resource: .*404/];
}
const { startStaticServer } = require("./support/static-server");
const { ROOT, STYLE_SOURCES, assemble, findStyleSource } = require("../../tools/page/assemble.js");

const DELIVERABLES = {
  app: {
    head: { title: "Quorvane Master", routedTitle: "Quorvane | Master your track", themeColor: "#050508", stylesheets: ["/quorvane.css", "/app/app.css"] },
    scripts: ["/quorvane-base.js", "/app/master-bridge.js", "/app/master-backend.js", "/quorvane-app.js", "/app/app-ui.js"],
    body: ["#qm-top", ".skip", ".header", "#main", ".footer", "#toast"],
    experience: ["#brain", "#track-stage", "#hero-copy", "#studio-panel"],
    layer: ["#qm-top"]
  },
  plugin: {
    head: { title: "Quorvane", routedTitle: "Quorvane | Analyze your mix", themeColor: "#07070e", stylesheets: ["/quorvane.css", "/plugin/plugin.css"] },
    scripts: ["/quorvane-base.js", "/backend.js", "/plugin/plugin-bridge.js", "/quorvane-app.js", "/plugin/plugin-ui.js"],
    body: [".skip", ".header", "#main", ".footer", "#toast"],
    experience: ["#qx-top", "#brain", "#track-stage", "#hero-copy", "#qx-panel", "#studio-panel", "#qx-bottom"],
    layer: ["#qx-top", "#qx-panel", "#qx-bottom"]
  }
};

// [selector, what, expected] in the served markup, before any script changes anything.
const INITIAL = [
  ["body", "data-page", "home"],
  ["body", "data-mode", "idle"],
  ["#experience", "aria-label", "Quorvane Neural Engine"],
  [".brain-label", "hidden", true],
  ["#brain-state", "text", "01 / STANDBY"],
  ["#engine", "role", "img"],
  ["#engine", "aria-label", "The Quorvane brain: a living vinyl record with a glowing three-line logo"],
  [".brain-bottom", "hidden", true],
  ["#brain-caption", "text", "A quiet pulse. Ready for your next track."],
  ["#motion", "aria-label", "Pause animation"],
  ["#motion", "text", "\u2161"],
  ["#track-stage", "hidden", true],
  ["#track-stage", "aria-label", "Sonic Flow"],
  [".sonic-heading", "hidden", true],
  ["#wave-mode", "text", "/ ANALYZE"],
  [".sonic-heading p", "text", "SONIC FLOW / ANALYZE"],
  ["#track-name", "text", "Example waveform"],
  ["#track", "aria-label", "Example waveform"],
  ["#seek", "disabled", true],
  ["#seek", "range", "0 1000 1 0"],
  ["#seek", "aria-label", "Playback position"],
  ["#processing-line", "hidden", true],
  ["#processing-label", "text", "Silent visual demonstration"],
  ["#processing-percent", "text", "0%"],
  ["#audio-play", "disabled", true],
  ["#audio-play", "aria-label", "Play original"],
  ["#audio-play", "symbols", "m9 5 11 7-11 7Z|M7 5h4v14H7zM15 5h4v14h-4z"],
  ["#time", "text", "0:00 / 0:00"],
  ["#expand-wave", "aria-label", "Expand waveform"],
  ["#expand-wave", "text", "\u2922"],
  ["#level-match", "disabled", true],
  [".level-match", "text", " Match level"],
  ["#studio-panel", "hidden", true],
  [".skip", "text", "Skip to content"],
  ["#toast", "text", ""],
  ["#toast", "role", "status"],
  ["#toast", "aria-live", "polite"]
];

// Hidden by both layers for the page's whole life.
const LAYER_HIDDEN = [".skip", ".header", ".footer", "#page-content", ".hero-copy", ".brain-label", ".brain-bottom"];

// Skeleton elements; with the stylesheets and no script only the disc stage shows.
const SKELETON = [".skip", ".header", "#main", "#experience", "#brain", ".brain-label", ".canvas-stage", "#engine", ".brain-bottom",
  "#track-stage", ".sonic-heading", ".wave-interaction", "#track", "#seek", "#processing-line", "#transport", "#audio-play", "#time",
  "#expand-wave", ".level-match", "#hero-copy", "#studio-panel", "#page-content", ".footer", "#toast"];
const SHOWN_WITHOUT_SCRIPTS = ["#main", "#experience", "#brain", ".canvas-stage", "#engine"];

// The page as served, parsed apart from the live document that the scripts have changed.
function readInitial(page, rows) {
  return page.evaluate(async (rows) => {
    const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), "text/html");
    return rows.map(([selector, what]) => {
    const el = served.querySelector(selector);
    if (!el) return "missing";
    switch (what) {
      case "hidden": return el.hidden;
      case "disabled": return el.disabled;
      case "text": return el.textContent;
      case "range": return [el.min, el.max, el.step, el.value].join(" ");
      case "symbols": return [...el.querySelectorAll("svg")].map((svg) => svg.getAttribute("viewBox") === "0 0 24 24" && svg.querySelector("path").getAttribute("d")).join("|");
      default: return el.getAttribute(what);
    }
    });
  }, rows);
}

function readStructure(page) {
  return page.evaluate(async () => {
    const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), "text/html");
    const name = (el) => (el.id ? "#" + el.id : el.classList.length ? "." + el.classList[0] : el.tagName.toLowerCase());
    const children = (selector) => [...served.querySelector(selector).children].map(name);
    const scripts = [];
    let inBlock = false;
    for (const node of served.body.childNodes) {
      if (node.nodeType === Node.COMMENT_NODE) inBlock = node.data === "js" ? true : node.data === "/js" ? false : inBlock;
      if (inBlock && node.nodeName === "SCRIPT") {
        scripts.push({ src: node.getAttribute("src"), plain: !node.async && !node.defer && !node.type && !node.noModule });
      }
    }
    const head = [...served.head.children].map((el) => el.tagName.toLowerCase() + (el.name ? ":" + el.name : ""));
    return {
      doctype: served.doctype && served.doctype.name,
      lang: served.documentElement.lang,
      charset: document.characterSet,
      head,
      viewport: served.querySelector('meta[name="viewport"]').content,
      themeColor: served.querySelector('meta[name="theme-color"]').content,
      title: served.title,
      routedTitle: document.title,
      transportIn: document.getElementById("transport").parentElement.className,
      stylesheets: [...served.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute("href")),
      scripts,
      allScripts: document.scripts.length,
      body: children("body").filter((n) => n !== "script"),
      experience: children("#experience"),
      main: children("#main"),
      brain: children("#brain"),
      stage: children(".canvas-stage"),
      track: children("#track-stage"),
      scrub: children(".wave-interaction"),
      transport: children("#transport"),
      processing: children("#processing-line")
    };
  });
}

// Every element outside the layers' own ones, as tag, id, classes and state, in document order.
function readSkeleton(page, layer) {
  return page.evaluate(async (layer) => {
    const served = new DOMParser().parseFromString(await (await fetch(location.href)).text(), "text/html");
    const skip = new Set(layer.map((s) => served.querySelector(s)));
    const out = [];
    const walk = (el) => {
      for (const child of el.children) {
        if (skip.has(child) || child.tagName === "SCRIPT") continue;
        out.push([child.tagName, child.id, child.className && child.className.baseVal === undefined ? child.className : "",
          child.hidden, child.disabled === true, child.childElementCount ? "" : child.textContent].join(" "));
        walk(child);
      }
    };
    walk(served.body);
    return out;
  }, layer);
}

function rendered(page, selectors) {
  return page.evaluate((selectors) => selectors.filter((s) => {
    const el = document.querySelector(s);
    return el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
  }), selectors);
}

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

for (const [deliverable, expected] of Object.entries(DELIVERABLES)) {
  for (const profile of PROFILES) {
    describe(`${deliverable} page as ${profile.name}`, () => {
      let view;
      // Outside its web view each page's bridge says, as it must, that the native side is missing.
      const ignore = deliverable === "app" ? [/JUCE backend saknas/] : outsideHost(deliverable);
      before(async () => { view = await openPage(browser, { deliverable, profile, ignore }); });
      after(async () => { await view?.close(); });

      test("boots without errors and loads every script", async () => {
        assert.deepEqual(view.problems, []);
        const requested = view.server.requests.filter((p) => p.endsWith(".js")).map((p) => "/" + p);
        assert.deepEqual(requested.sort(), [...expected.scripts].sort());
      });

      test("runs with the profile's browser features", async () => {
        const features = await view.page.evaluate(() => ({
          webKit: /AppleWebKit\//.test(navigator.userAgent) && !/(Chrome|Chromium|Edg|OPR|SamsungBrowser)\//.test(navigator.userAgent),
          filter: "filter" in document.createElement("canvas").getContext("2d"),
          offscreen: typeof OffscreenCanvas !== "undefined",
          webgl: document.createElement("canvas").getContext("webgl") !== null || typeof WebGLRenderingContext !== "undefined"
        }));
        const webKit = profile.name === "webkit";
        assert.equal(features.webKit, webKit);
        if (webKit) assert.deepEqual(features, { webKit, filter: false, offscreen: false, webgl: false });
        else assert.deepEqual([features.filter, features.offscreen], [true, true]);
      });

      test("head, skeleton nesting and the fixed script block", async () => {
        const s = await readStructure(view.page);
        assert.equal(s.doctype, "html");
        assert.equal(s.lang, "en");
        assert.equal(s.charset, "UTF-8");
        assert.deepEqual(s.head, ["meta", "meta:viewport", "meta:theme-color", "title", "link", "link"]);
        assert.equal(s.viewport, "width=device-width,initial-scale=1");
        assert.deepEqual([s.title, s.themeColor, s.stylesheets], [expected.head.title, expected.head.themeColor, expected.head.stylesheets]);
        assert.equal(s.routedTitle, expected.head.routedTitle);
        assert.deepEqual(s.scripts, expected.scripts.map((src) => ({ src, plain: true })));
        assert.equal(s.allScripts, expected.scripts.length);
        assert.deepEqual(s.body, expected.body);
        assert.deepEqual(s.main, ["#experience", "#page-content"]);
        assert.deepEqual(s.experience, expected.experience);
        assert.deepEqual(s.brain, [".brain-label", ".canvas-stage", ".brain-bottom"]);
        assert.deepEqual(s.stage, ["#engine"]);
        assert.deepEqual(s.track, [".sonic-heading", ".wave-interaction", "#processing-line", "#transport"]);
        assert.deepEqual(s.scrub, ["#track", "#seek"]);
        // The page controller lays the transport into the waveform's interaction area.
        assert.equal(s.transportIn, "wave-interaction");
        assert.deepEqual(s.transport, ["#audio-play", "#time", "#expand-wave", ".level-match"]);
        assert.deepEqual(s.processing, ["#processing-label", "#processing-percent", ".processing-rail"]);
      });

      test("initial states", async () => {
        const actual = await readInitial(view.page, INITIAL);
        INITIAL.forEach(([selector, what, value], i) => assert.equal(actual[i], value, `${selector} ${what}`));
      });

      test("the site frame stays hidden", async () => {
        assert.deepEqual(await rendered(view.page, LAYER_HIDDEN), []);
      });

      test("pictures and controls are not selectable; text is", async () => {
        const selectable = await view.page.evaluate(() => {
          const mode = (el) => getComputedStyle(el).userSelect || getComputedStyle(el).webkitUserSelect;
          const named = ["#engine", ".canvas-stage", "#track", ".wave-interaction", "#seek", "#audio-play", "#motion"]
            .map((s) => [s, mode(document.querySelector(s))]);
          const every = (s) => [...document.querySelectorAll(s)].filter((el) => mode(el) !== "none").map((el) => el.id || el.className.baseVal || el.className);
          return { named, buttons: every("button"), canvases: every("canvas"), pictures: every("svg, img, [role=img]"),
            text: mode(document.getElementById("brain-caption")) };
        });
        for (const [selector, value] of selectable.named) assert.equal(value, "none", selector);
        assert.deepEqual([selectable.buttons, selectable.canvases, selectable.pictures], [[], [], []]);
        assert.notEqual(selectable.text, "none");
      });
    });
  }
}

describe("both pages", () => {
  test("share one skeleton besides the layers' own elements", async () => {
    const skeletons = [];
    for (const [deliverable, expected] of Object.entries(DELIVERABLES)) {
      const view = await openPage(browser, { deliverable });
      skeletons.push(await readSkeleton(view.page, expected.layer));
      await view.close();
    }
    assert.deepEqual(skeletons[0], skeletons[1]);
  });

  for (const deliverable of Object.keys(DELIVERABLES)) {
    test(`${deliverable}: with the stylesheets and no script, only the disc stage shows`, async () => {
      const view = await openPage(browser, { deliverable, javaScriptEnabled: false });
      try {
        assert.deepEqual(await rendered(view.page, SKELETON), SHOWN_WITHOUT_SCRIPTS);
        assert.deepEqual(view.problems, []);
      } finally {
        await view.close();
      }
    });
  }
});

describe("joined stylesheet", () => {
  // Values holding var() keep their white space as written, so it is compared collapsed.
  test("parses to the same rules as its sources one after another", async () => {
    const sources = STYLE_SOURCES.map((name) => fs.readFileSync(path.join(ROOT, findStyleSource(ROOT, name)), "utf8"));
    const joined = assemble().find((output) => output.path === "web/site/quorvane.css").content;
    const view = await openPage(browser, { deliverable: "app" });
    try {
      const [expected, actual] = await view.page.evaluate(([sources, joined]) => {
        const rules = (text) => {
          const sheet = new CSSStyleSheet();
          sheet.replaceSync(text);
          return [...sheet.cssRules].map((rule) => rule.cssText.replace(/\s+/g, " "));
        };
        return [sources.flatMap(rules), rules(joined)];
      }, [sources, joined]);
      assert.ok(expected.length > 100);
      assert.deepEqual(actual, expected);
    } finally {
      await view.close();
    }
  });
});

describe("static server", () => {
  // Raw paths, as a web view may send them (fetch would resolve "..").
  const get = (server, p) => new Promise((resolve, reject) => {
    const request = http.get(server.origin + "/", { path: p }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => { body += chunk; });
      response.on("end", () => resolve({ status: response.statusCode, type: response.headers["content-type"] ?? null, body }));
    });
    request.on("error", reject);
  });

  const cases = [
    ["app", "/", 200, "text/html", "<title>Quorvane Master</title>"],
    ["app", "/master/", 200, "text/html", "<title>Quorvane Master</title>"],
    ["app", "/index.html?x=1", 200, "text/html", "<title>Quorvane Master</title>"],
    ["app", "/Quorvane.css", 404, null, ""],
    ["app", "/api/checkout/session", 404, null, ""],
    ["app", "/backend.js", 404, null, ""],
    ["plugin", "/analyze?v=2", 200, "text/html", "<title>Quorvane</title>"],
    ["plugin", "/assets/logo.svg?v=1", 200, "image/svg+xml", "<svg"],
    ["plugin", "/api/events", 404, null, ""],
    ["plugin", "/plugin/../quorvane.css", 404, null, ""],
    ["plugin", "/app/app-ui.js", 404, null, ""]
  ];
  for (const [deliverable, p, status, type, contains] of cases) {
    test(`${deliverable} ${p} answers ${status}`, async () => {
      const server = await startStaticServer({ deliverable });
      try {
        const answer = await get(server, p);
        assert.equal(answer.status, status);
        if (type) assert.equal(answer.type, type);
        if (contains) assert.ok(answer.body.includes(contains));
        else assert.equal(answer.body, "");
      } finally {
        await server.close();
      }
    });
  }

  test("a version query serves the same file as the plain address", async () => {
    const server = await startStaticServer({ deliverable: "app" });
    try {
      const plain = await get(server, "/quorvane-base.js");
      const versioned = await get(server, "/quorvane-base.js?v=0123456789");
      assert.equal(plain.type, "text/javascript");
      assert.ok(plain.body.length > 0);
      assert.equal(versioned.body, plain.body);
    } finally {
      await server.close();
    }
  });
});
