// Loads page scripts into a fresh vm context with a minimal window, for node's test runner.
//
//   const { loadScripts, plain } = require("./support/load-modules");
//   const win = loadScripts(["site/base/config.js", "site/base/copy.js"]);
//   win.QuorvaneCopy.sliderHint("width", 50);
//
// Paths are relative to web/. Site base modules get their version tokens filled in exactly as
// the assembler does; "site/quorvane-base.js" loads the whole assembled base script.
// The window has timers, console, URL, text coding, abort controllers, crypto and EventTarget,
// but no document: pure logic only (browser tests cover the rest). Add what a module needs with
// `globals`, e.g. { navigator: { userAgent: "..." } }, or pre-set window objects the same way.
//
// Values made inside the context come from another realm: compare them with plain(value)
// (a JSON copy) or assert.deepEqual, not assert.deepStrictEqual on the raw value.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { moduleSource, ROOT } = require("../../../tools/page/assemble.js");

const WEB = path.join(ROOT, "web");

function createWindow(globals = {}) {
  const win = vm.createContext({
    console,
    setTimeout,
    clearTimeout,
    setInterval,
    clearInterval,
    queueMicrotask,
    structuredClone,
    performance,
    URL,
    URLSearchParams,
    TextEncoder,
    TextDecoder,
    AbortController,
    AbortSignal,
    EventTarget,
    Event,
    atob,
    btoa,
    crypto: require("crypto").webcrypto
  });
  win.window = win;
  win.self = win;
  Object.assign(win, globals);
  return win;
}

function scriptSource(relative) {
  if (relative.startsWith("site/base/")) return moduleSource(ROOT, relative);
  return fs.readFileSync(path.join(WEB, relative), "utf8");
}

function loadScripts(paths, { globals, window } = {}) {
  const win = window || createWindow(globals);
  for (const relative of paths) {
    vm.runInContext(scriptSource(relative), win, { filename: path.join(WEB, relative) });
  }
  return win;
}

function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = { createWindow, loadScripts, plain, WEB };
