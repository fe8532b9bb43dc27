// The local stand-in service (tools/standin) for page tests: started on a free port with its test
// controls, and reached from a page through the static server under "standin/", so the page's
// service and site addresses are one origin with the page (as the native hosts arrange it).
//
//   const standin = await startStandin();                 // QUORVANE_STANDIN or build/tools/standin/quorvane-standin
//   proxyStandin(server, standin);                         // page address <origin>/standin/... -> the stand-in
//   await standin.request("POST", "/__test/fault", {...}); // test controls; JSON in, JSON out
//   await standin.close();
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..", "..", "..");
const PREFIX = "standin/";

function standinPath() {
  return process.env.QUORVANE_STANDIN || path.join(ROOT, "build", "tools", "standin", "quorvane-standin");
}

function startStandin(extra = []) {
  const binary = standinPath();
  if (!fs.existsSync(binary)) throw new Error(`no stand-in at ${binary}: build it (scripts/build) or set QUORVANE_STANDIN`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-page-standin-"));
  const child = spawn(binary, ["--port", "0", "--dir", dir, "--test-controls", "--die-with-parent", ...extra],
    { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => { errors = (errors + chunk).slice(-4000); });
  return new Promise((resolve, reject) => {
    let out = "";
    const fail = (why) => reject(new Error(`stand-in did not start: ${why}\n${errors}`));
    child.once("error", fail);
    child.once("exit", (code) => fail(`exit ${code}`));
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (!match) return;
      child.removeAllListeners("exit");
      const port = Number(match[1]);
      resolve({
        port,
        base: `http://127.0.0.1:${port}`,
        request: (method, requestPath, body) => request(port, method, requestPath, body),
        close() {
          return new Promise((done) => {
            const finish = () => {
              fs.rmSync(dir, { recursive: true, force: true });
              done();
            };
            if (child.exitCode !== null || child.signalCode !== null) return finish();
            child.once("exit", finish);
            child.kill("SIGTERM");
            return undefined;
          });
        }
      });
    });
  });
}

function request(port, method, requestPath, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(typeof body === "string" ? body : JSON.stringify(body));
    const headers = { "X-Quorvane-Client": "page-test/0.1" };
    if (data) {
      headers["Content-Type"] = typeof body === "string" ? "application/x-www-form-urlencoded" : "application/json";
      headers["Content-Length"] = String(data.length);
    }
    const req = http.request({ host: "127.0.0.1", port, method, path: requestPath, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        let json = null;
        try {
          json = JSON.parse(text);
        } catch (error) {
          json = null;
        }
        resolve({ status: res.statusCode, headers: res.headers, json, text });
      });
    });
    req.on("error", reject);
    if (data) req.write(data);
    req.end();
  });
}

// Forwards every request under <page origin>/standin/ to the stand-in, bodies streamed both ways.
function proxyStandin(server, standin) {
  server.route(PREFIX, (rest, req, res) => {
    const at = req.url.indexOf(PREFIX);
    const target = "/" + req.url.slice(at + PREFIX.length);
    const headers = { ...req.headers, host: `127.0.0.1:${standin.port}` };
    const upstream = http.request({ host: "127.0.0.1", port: standin.port, method: req.method, path: target, headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on("error", () => {
      if (!res.headersSent) res.writeHead(502, { "Content-Length": "0" });
      res.end();
    });
    req.on("aborted", () => upstream.destroy());
    req.pipe(upstream);
    return true;
  });
}

module.exports = { startStandin, proxyStandin, standinPath, PREFIX };
