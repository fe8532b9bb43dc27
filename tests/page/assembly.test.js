// The generated page files: committed outputs match their sources, the base script carries the
// engine files byte for byte, and the stylesheet holds one source per line in the fixed order.
"use strict";

const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { after, describe, test } = require("node:test");

const assembler = require("../../tools/page/assemble.js");
const { loadScripts } = require("./support/load-modules");

const { ROOT, STYLE_SOURCES, MODULE_END, flattenCss, moduleHeader, readModuleList, staleOutputs, assemble, AssemblyError } = assembler;
const read = (relative) => fs.readFileSync(path.join(ROOT, relative), "utf8");

describe("committed outputs", () => {
  test("are what the assembler makes of their sources", () => {
    const run = spawnSync(process.execPath, [path.join(ROOT, "tools/page/assemble.js"), "--check"], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
  });

  test("the base script carries each engine file identical to the standalone one", () => {
    const base = read("web/site/quorvane-base.js");
    const carried = readModuleList(ROOT).filter((m) => m.startsWith("assets/engine/"));
    assert.ok(carried.length > 0);
    for (const m of carried) {
      assert.ok(base.includes(moduleHeader(m) + read(path.join("web", m)) + MODULE_END), `${m} differs from its copy`);
    }
  });

  test("the base script defines the asset addresses first and the vocabulary last", () => {
    const modules = readModuleList(ROOT);
    assert.equal(modules[0], "site/base/asset-urls.js");
    assert.deepEqual(modules.slice(-2), ["site/base/config.js", "site/base/copy.js"]);
    const win = loadScripts(["site/quorvane-base.js"]);
    const version = crypto.createHash("sha256").update(fs.readFileSync(path.join(ROOT, "web/assets/engine/audio-reactivity.js"))).digest("hex").slice(0, 10);
    assert.equal(win.QuorvaneAssetURLs.analysis, `/assets/engine/audio-reactivity.js?v=${version}`);
    assert.equal(typeof win.QuorvaneCopy.masterName, "function");
    assert.equal(typeof win.QuorvaneConfig.siteUrl, "string");
  });

  test("the stylesheet is a header naming the fourteen sources, then one line each", () => {
    const lines = read("web/site/quorvane.css").split("\n");
    assert.equal(lines.pop(), "");
    assert.equal(lines.length, 1 + STYLE_SOURCES.length);
    assert.match(lines[0], new RegExp(STYLE_SOURCES.map((s) => s.replace(".", "\\.")).join(", ")));
  });
});

describe("flattening one stylesheet source", () => {
  const cases = [
    ["white space", "a {\n  color: red;\n\n}\n", "a { color: red; }"],
    ["comments", "/* head */\na/* x */{b:c}", "a{b:c}"],
    ["a comment between two names", "1px/**/2px", "1px 2px"],
    ["strings kept as written", 'a::after { content: "  two  /* no */ " }', 'a::after { content: "  two  /* no */ " }'],
    ["quotes inside strings", "a { content: 'it\\'s \"x\"' }", "a { content: 'it\\'s \"x\"' }"],
    ["a line continuation inside a string", 'a { content: "x\\\ny" }', 'a { content: "xy" }']
  ];
  for (const [name, source, expected] of cases) {
    test(name, () => assert.equal(flattenCss(source, "case.css"), expected));
  }

  for (const [name, source] of [["an open comment", "a { } /* x"], ["an open string", 'a { content: "x\n}']]) {
    test(`${name} fails`, () => assert.throws(() => flattenCss(source, "case.css"), AssemblyError));
  }
});

describe("assembling a tree", () => {
  const trees = [];
  after(() => trees.forEach((root) => fs.rmSync(root, { recursive: true, force: true })));

  function makeTree() {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-assemble-"));
    trees.push(root);
    const write = (relative, text) => {
      fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
      fs.writeFileSync(path.join(root, relative), text);
    };
    STYLE_SOURCES.forEach((name, i) => write(`web/site/styles/${String(i + 1).padStart(2, "0")}-${name}`, `.s${i} {\n  order: ${i};\n}\n`));
    write("web/site/base/ORDER", "# modules\nsite/base/a.js\nassets/engine/e.js\n");
    write("web/site/base/a.js", 'var v = "{{sha256-10:assets/engine/e.js}}";\n');
    write("web/assets/engine/e.js", "var e = '{{sha256-10:assets/engine/e.js}}';\n");
    return { root, write };
  }

  test("joins sources in their order and fills version tokens only in site modules", () => {
    const { root } = makeTree();
    const [css, js] = assemble(root);
    assert.deepEqual(css.content.split("\n").slice(1, -1), STYLE_SOURCES.map((_, i) => `.s${i} { order: ${i}; }`));
    const version = crypto.createHash("sha256").update("var e = '{{sha256-10:assets/engine/e.js}}';\n").digest("hex").slice(0, 10);
    assert.ok(js.content.includes(`var v = "${version}";`));
    assert.ok(js.content.includes("var e = '{{sha256-10:assets/engine/e.js}}';"));
  });

  test("reports outputs that no longer match their sources", () => {
    const { root, write } = makeTree();
    for (const output of assemble(root)) write(output.path, output.content);
    assert.deepEqual(staleOutputs(root), []);
    write("web/site/styles/14-sharp.css", ".changed { }\n");
    assert.deepEqual(staleOutputs(root), ["web/site/quorvane.css"]);
    write("web/assets/engine/e.js", "var e = 2;\n");
    assert.deepEqual(staleOutputs(root), ["web/site/quorvane.css", "web/site/quorvane-base.js"]);
  });

  test("names a missing or doubled source", () => {
    const { root, write } = makeTree();
    fs.rmSync(path.join(root, "web/site/styles/06-journey.css"));
    assert.throws(() => assemble(root), /missing stylesheet source journey\.css/);
    write("web/site/styles/journey.css", "");
    write("web/site/styles/6-journey.css", "");
    assert.throws(() => assemble(root), /journey\.css is ambiguous/);
  });
});
