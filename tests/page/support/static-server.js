// Serves one deliverable's page from web/ the way its native host does: only the files of its
// resource table (resources/MasterWeb.files or QuorvaneWeb.files) at their request paths, the
// page route, and nothing for anything else. Query strings are ignored; paths under api/ get an
// empty 404 (the hosts answer no resource there), as does every unknown path.
//
//   const { startStaticServer } = require("./support/static-server");
//   const server = await startStaticServer({ deliverable: "app" });   // or "plugin"
//   await page.goto(server.pageUrl);                                  // .../master or .../analyze
//   server.route("import/", (rest, req, res) => { ... return true; }); // serve more, e.g. fixtures
//   server.requests;                                                  // every path asked for
//   await server.close();
//
// Run alone to look at a page in a browser: node tests/page/support/static-server.js app [port]
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");

const ROOT = path.resolve(__dirname, "..", "..", "..");

const DELIVERABLES = {
  app: { table: "MasterWeb", page: "index.html", routes: ["", "master"], pagePath: "master" },
  plugin: { table: "QuorvaneWeb", page: "plugin/index.html", routes: ["", "analyze", "index.html"], pagePath: "analyze" }
};

const MIME = {
  html: "text/html",
  css: "text/css",
  js: "text/javascript",
  mjs: "text/javascript",
  json: "application/json",
  svg: "image/svg+xml",
  png: "image/png",
  ico: "image/x-icon",
  wav: "audio/wav",
  flac: "audio/flac",
  mp3: "audio/mpeg",
  woff2: "font/woff2",
  woff: "font/woff",
  txt: "text/plain",
  map: "application/json"
};

function mimeFor(requestPath) {
  const dot = requestPath.lastIndexOf(".");
  const extension = dot < 0 ? "" : requestPath.slice(dot + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(MIME, extension) ? MIME[extension] : "application/octet-stream";
}

// Request path -> file under web/, from the same list the native build embeds.
function readTable(name) {
  const table = new Map();
  const text = fs.readFileSync(path.join(ROOT, "resources", `${name}.files`), "utf8");
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const [request, source] = line.split(/\s+/);
    table.set(request, path.join(ROOT, "web", source));
  }
  return table;
}

// The request path as the hosts see it: no query, no leading or trailing "/", not URI-decoded.
function normalise(url) {
  let p = url;
  const query = p.indexOf("?");
  if (query >= 0) p = p.slice(0, query);
  const hash = p.indexOf("#");
  if (hash >= 0) p = p.slice(0, hash);
  return p.replace(/^\/+/, "").replace(/\/+$/, "");
}

function startStaticServer({ deliverable = "app", host = "127.0.0.1", port = 0 } = {}) {
  const config = DELIVERABLES[deliverable];
  if (!config) throw new Error(`unknown deliverable ${deliverable}: use app or plugin`);
  const table = readTable(config.table);
  const routes = [];
  const requests = [];

  const nothing = (res) => {
    res.writeHead(404, { "Content-Length": "0", "Cache-Control": "no-store" });
    res.end();
  };

  const server = http.createServer((req, res) => {
    const p = normalise(req.url);
    requests.push(p);
    if (p.includes("..")) return nothing(res);
    for (const { prefix, handler } of routes) {
      if (p.startsWith(prefix) && handler(p.slice(prefix.length), req, res)) return undefined;
    }
    if (p.startsWith("api/")) return nothing(res);
    const requestPath = config.routes.includes(p) ? config.page : p;
    const file = table.get(requestPath);
    if (!file || !fs.existsSync(file)) return nothing(res);
    const body = fs.readFileSync(file);
    res.writeHead(200, {
      "Content-Type": mimeFor(requestPath),
      "Content-Length": String(body.length),
      "Cache-Control": "no-store"
    });
    res.end(req.method === "HEAD" ? undefined : body);
    return undefined;
  });

  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      const origin = `http://${host}:${server.address().port}`;
      resolve({
        origin,
        pageUrl: `${origin}/${config.pagePath}`,
        requests,
        route(prefix, handler) {
          routes.push({ prefix, handler });
        },
        close() {
          server.closeAllConnections();
          return new Promise((done) => server.close(() => done()));
        }
      });
    });
  });
}

module.exports = { startStaticServer, mimeFor, normalise, DELIVERABLES };

if (require.main === module) {
  const [deliverable = "app", port = "8080"] = process.argv.slice(2);
  startStaticServer({ deliverable, port: Number(port) }).then((server) => {
    console.log(`${deliverable} page: ${server.pageUrl}`);
  });
}
