// The stand-in's peak memory (VmHWM) and wall time while it takes uploads of the largest body it
// accepts (104 MiB) at once that never finish their multipart framing: the file part's end never
// comes (the reference), the first part's head never ends, the opening delimiter never comes.
// Each shape goes to a fresh stand-in process, all of its uploads at once.
//
//   node benchmarks/standin/unended-bodies.js [--standin PATH] [--uploads 16] [--mib 104]
"use strict";

const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { option, withFreshStandin } = require("../support/standin-bench.js");

const ROOT = path.resolve(__dirname, "..", "..");
const STANDIN = option("--standin", path.join(ROOT, "build", "tools", "standin", "quorvane-standin"));
const UPLOADS = Number(option("--uploads", "16"));
const BYTES = Math.min(109051904, Number(option("--mib", "104")) * 1048576);
const BOUNDARY = "unendedBodies7f3a";

const fileHead = `--${BOUNDARY}\r\nContent-Disposition: form-data; name="file"; filename="mix.wav"\r\n`;
const shapes = [
  { name: "reference: the file part's end never comes", head: fileHead + "\r\nRIFF" },
  { name: "the first part's head never ends", head: fileHead + "X-Pad: " },
  { name: "the opening delimiter never comes", head: "" }
];
const filler = Buffer.alloc(BYTES, "x");

// Sends one body of BYTES bytes (the shape's head, then filler) and waits for the answer.
function post(port, head) {
  return new Promise((resolve) => {
    const request = http.request({ host: "127.0.0.1", port, path: "/upload", method: "POST", headers: {
      "Content-Type": `multipart/form-data; boundary=${BOUNDARY}`, "Content-Length": BYTES, "X-Quorvane-Client": "benchmark" } }, (answer) => {
      const parts = [];
      answer.on("data", (part) => parts.push(part));
      answer.on("end", () => {
        let said = "";
        try { said = JSON.parse(Buffer.concat(parts).toString("utf8")).error || ""; } catch (e) { said = "(not JSON)"; }
        resolve({ status: answer.statusCode, said });
      });
    });
    request.on("error", (error) => resolve({ status: 0, said: error.code || String(error) }));
    const headBytes = Buffer.from(head, "latin1");
    request.write(headBytes);
    request.end(filler.subarray(0, BYTES - headBytes.length));
  });
}

async function run(shape) {
  const { answer: answers, seconds, peak } = await withFreshStandin(STANDIN, (port) =>
    Promise.all(Array.from({ length: UPLOADS }, () => post(port, shape.head))));
  const kinds = {};
  for (const a of answers) kinds[`${a.status} ${a.said}`] = (kinds[`${a.status} ${a.said}`] || 0) + 1;
  return { seconds, peak, answers: Object.entries(kinds).map(([k, n]) => `${n}x ${k}`).join("; ") };
}

(async () => {
  const load = () => os.loadavg()[0].toFixed(1);
  console.log(`stand-in: ${STANDIN}; ${UPLOADS} uploads of ${(BYTES / 1048576).toFixed(1)} MiB at once; load ${load()} on ${os.cpus().length} cores`);
  let reference = null;
  for (const shape of shapes) {
    const r = await run(shape);
    if (reference === null) reference = r;
    console.log(`${shape.name}: ${r.answers} | ${r.seconds.toFixed(2)} s (${(r.seconds / reference.seconds).toFixed(2)}x the reference)` +
      ` | peak ${r.peak.toFixed(1)} MiB (${(r.peak / reference.peak).toFixed(2)}x the reference) | load ${load()}`);
  }
})();
