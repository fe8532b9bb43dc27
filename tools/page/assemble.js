#!/usr/bin/env node
// Joins the page's generated files from their sources (no bundler, no dependencies):
//   web/site/quorvane.css      the fourteen stylesheet sources in web/site/styles/, one per line, in order
//   web/site/quorvane-base.js  the site base script, the modules listed in web/site/base/ORDER
//   web/site/quorvane-app.js   the site application script, the modules listed in web/site/app/ORDER
//   the report model           web/site/report/report-model.js, copied byte for byte between the
//                              report-model marker lines of both service scripts (the rest of those
//                              files is written by hand)
// The outputs are committed, so the native build never needs Node.
//
//   node tools/page/assemble.js           write the outputs
//   node tools/page/assemble.js --check   exit 1 when a committed output differs from its sources
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");

const ROOT = path.resolve(__dirname, "..", "..");

// The stylesheet's sources in their order; later sources win at equal specificity.
const STYLE_SOURCES = [
  "site.css",
  "controls.css",
  "navigation-light.css",
  "studio-entry.css",
  "refinement.css",
  "journey.css",
  "visibility-work.css",
  "why.css",
  "legal.css",
  "v2.css",
  "report.css",
  "ready.css",
  "process.css",
  "sharp.css"
];

const STYLES_DIR = "web/site/styles";
const BASE_ORDER = "web/site/base/ORDER";
const STYLESHEET = "web/site/quorvane.css";
const BASE_SCRIPT = "web/site/quorvane-base.js";
const APP_ORDER = "web/site/app/ORDER";
const APP_SCRIPT = "web/site/quorvane-app.js";
const REPORT_MODEL = "web/site/report/report-model.js";
const REPORT_CARRIERS = ["web/app/master-backend.js", "web/plugin/backend.js"];
const REPORT_BEGIN = "// report-model: begin";
const REPORT_END = "// report-model: end";

class AssemblyError extends Error {}

function readText(root, relative) {
  const file = path.join(root, relative);
  if (!fs.existsSync(file) || !fs.statSync(file).isFile()) throw new AssemblyError(`missing file ${relative}`);
  return fs.readFileSync(file, "utf8");
}

// A source may be named by itself ("site.css") or with an ordering prefix ("01-site.css").
function findStyleSource(root, name) {
  const dir = path.join(root, STYLES_DIR);
  const entries = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
  const prefixed = new RegExp("^\\d+[-_.]" + name.replace(/[.]/g, "\\.") + "$");
  const matches = entries.filter((entry) => entry === name || prefixed.test(entry)).sort();
  if (matches.length === 0) {
    throw new AssemblyError(`missing stylesheet source ${name}: expected ${STYLES_DIR}/${name} or ${STYLES_DIR}/NN-${name}`);
  }
  if (matches.length > 1) {
    throw new AssemblyError(`stylesheet source ${name} is ambiguous: ${matches.map((m) => STYLES_DIR + "/" + m).join(", ")}`);
  }
  return `${STYLES_DIR}/${matches[0]}`;
}

function isNameChar(c) {
  return c !== undefined && /[A-Za-z0-9_\-\u0080-\uffff]/.test(c);
}

// One source on one line: comments dropped, runs of white space outside strings made one space,
// strings kept as written (a backslash line continuation inside a string is dropped, as CSS does).
function flattenCss(text, label) {
  let out = "";
  let space = false;
  let i = 0;
  const emit = (s) => {
    if (space && out.length > 0) out += " ";
    space = false;
    out += s;
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      if (end < 0) throw new AssemblyError(`${label}: comment not closed`);
      i = end + 2;
      // A comment separates tokens: keep them apart where joining would merge two names.
      if (isNameChar(out[out.length - 1]) && isNameChar(text[i])) space = true;
      continue;
    }
    if (c === '"' || c === "'") {
      let s = c;
      let j = i + 1;
      for (;;) {
        if (j >= text.length || text[j] === "\n") throw new AssemblyError(`${label}: string not closed`);
        if (text[j] === "\\") {
          if (text[j + 1] === "\n") { j += 2; continue; }
          if (text[j + 1] === "\r" && text[j + 2] === "\n") { j += 3; continue; }
          s += text.slice(j, j + 2);
          j += 2;
          continue;
        }
        s += text[j];
        j += 1;
        if (text[j - 1] === c) break;
      }
      emit(s);
      i = j;
      continue;
    }
    if (/\s/.test(c)) {
      space = true;
      i += 1;
      continue;
    }
    emit(c);
    i += 1;
  }
  return out;
}

// A list file beside the sources, when there is one, must name them in the same order.
function checkStyleOrderList(root, sources) {
  const list = `${STYLES_DIR}/ORDER`;
  if (!fs.existsSync(path.join(root, list))) return;
  const named = readText(root, list).split("\n").map((l) => l.trim()).filter((l) => l !== "" && !l.startsWith("#"));
  const found = sources.map((source) => path.posix.basename(source));
  if (named.join("\n") !== found.join("\n")) {
    throw new AssemblyError(`${list} names ${named.join(", ")}; the stylesheet's order is ${found.join(", ")}`);
  }
}

function assembleStylesheet(root) {
  const sources = STYLE_SOURCES.map((name) => findStyleSource(root, name));
  checkStyleOrderList(root, sources);
  const lines = sources.map((source) => flattenCss(readText(root, source), source));
  const header = "/* quorvane.css: generated by tools/page/assemble.js from " + STYLES_DIR +
    "/ (edit those, then run it). One source per line, in order: " + STYLE_SOURCES.join(", ") + ". */";
  return [header].concat(lines).join("\n") + "\n";
}

function readModuleList(root, list = BASE_ORDER) {
  return readText(root, list)
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"));
}

function sha256Prefix(root, relative) {
  const file = path.join(root, "web", relative);
  if (!fs.existsSync(file)) throw new AssemblyError(`version token names a missing file web/${relative}`);
  return crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex").slice(0, 10);
}

// Site modules may carry "{{sha256-10:<path under web/>}}", replaced by that file's version.
// Engine files are carried byte for byte.
function moduleSource(root, relative) {
  const text = readText(root, path.posix.join("web", relative));
  if (relative.startsWith("assets/")) return text;
  return text.replace(/\{\{sha256-10:([^}]+)\}\}/g, (_, file) => sha256Prefix(root, file.trim()));
}

function moduleHeader(relative) {
  return `/* module: ${relative} */\n`;
}

const MODULE_END = "\n;\n";

function assembleModules(root, list, name, what) {
  const modules = readModuleList(root, list);
  if (modules.length === 0) throw new AssemblyError(`${list} lists no module`);
  const header = `/* ${name}: ${what}, generated by tools/page/assemble.js from the modules\n` +
    "   listed in " + list + " (edit those, then run it). Modules, in order:\n" +
    modules.map((m) => "   " + m + "\n").join("") + "*/\n";
  return header + modules.map((m) => moduleHeader(m) + moduleSource(root, m) + MODULE_END).join("");
}

function assembleBaseScript(root) {
  return assembleModules(root, BASE_ORDER, "quorvane-base.js", "the site base script");
}

// The text between the report-model marker lines: [start, end) offsets, or an AssemblyError.
function reportModelRegion(text, label) {
  const begin = text.indexOf(REPORT_BEGIN);
  const end = text.indexOf(REPORT_END);
  const doubled = begin >= 0 && (text.indexOf(REPORT_BEGIN, begin + 1) >= 0 || text.indexOf(REPORT_END, end + 1) >= 0);
  if (begin < 0 || end < begin || doubled) {
    throw new AssemblyError(`${label} must hold one line "${REPORT_BEGIN}" and, after it, one line "${REPORT_END}"`);
  }
  return { start: text.indexOf("\n", begin) + 1, end: text.lastIndexOf("\n", end) + 1 };
}

function carryReportModel(root, carrier, model) {
  const text = readText(root, carrier);
  const region = reportModelRegion(text, carrier);
  return text.slice(0, region.start) + model + text.slice(region.end);
}

// The application script and the report model's copies join the outputs once their sources exist.
function assemble(root = ROOT) {
  const outputs = [
    { path: STYLESHEET, content: assembleStylesheet(root) },
    { path: BASE_SCRIPT, content: assembleBaseScript(root) }
  ];
  if (fs.existsSync(path.join(root, APP_ORDER))) {
    outputs.push({ path: APP_SCRIPT, content: assembleModules(root, APP_ORDER, "quorvane-app.js", "the site application script") });
  }
  if (fs.existsSync(path.join(root, REPORT_MODEL))) {
    const model = readText(root, REPORT_MODEL);
    for (const carrier of REPORT_CARRIERS) outputs.push({ path: carrier, content: carryReportModel(root, carrier, model) });
  }
  return outputs;
}

function staleOutputs(root = ROOT) {
  return assemble(root).filter((output) => {
    const file = path.join(root, output.path);
    return !fs.existsSync(file) || fs.readFileSync(file, "utf8") !== output.content;
  }).map((output) => output.path);
}

function main(argv) {
  const check = argv.includes("--check");
  try {
    if (check) {
      const stale = staleOutputs(ROOT);
      for (const file of stale) console.error(`${file} is stale: run node tools/page/assemble.js`);
      return stale.length === 0 ? 0 : 1;
    }
    for (const output of assemble(ROOT)) {
      const file = path.join(ROOT, output.path);
      const before = fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null;
      if (before !== output.content) fs.writeFileSync(file, output.content);
      console.log(`${output.path}: ${before === output.content ? "unchanged" : "written"}`);
    }
    return 0;
  } catch (error) {
    if (!(error instanceof AssemblyError)) throw error;
    console.error(`assemble: ${error.message}`);
    return 2;
  }
}

module.exports = {
  AssemblyError,
  STYLE_SOURCES,
  assemble,
  findStyleSource,
  flattenCss,
  moduleHeader,
  moduleSource,
  readModuleList,
  reportModelRegion,
  staleOutputs,
  APP_ORDER,
  REPORT_CARRIERS,
  REPORT_MODEL,
  MODULE_END,
  ROOT
};

if (require.main === module) process.exitCode = main(process.argv.slice(2));
