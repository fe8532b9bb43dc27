// A differential check of the three doors a mix comes in by: seed files of every kind (the table of
// hostile files and files made by sox and ffmpeg), each mutated many ways (bytes flipped, a chunk's
// size set to 0, 0xFFFFFFFF or another, eight zero bytes or a junk byte put in, a chunk doubled,
// the file cut short), and every file judged by the page's rule, the import probe and the
// stand-in's POST /upload. It prints the files on which the doors' verdicts differ, by kind of
// difference, and the stand-in's peak memory; it is a check to run by hand, not a test.
//
//   node benchmarks/session/doors-differential.js [--build build] [--mutations 40] [--seed 1] [--keep DIR]
//
// Verdicts are compared as classes: taken, not audio (the probe's rejectUpload, the stand-in's
// "no readable audio", the page's type text), channels, sampleRate, chunks, twice, and the texts
// of audio this build cannot play, long. Where only the stand-in refuses what it measures (too short,
// silent), only the native readers refuse a chunk past the end (the page leaves that to its
// player), or the native doors refuse a length (the page's rule judges none: its decoders do, as
// page_hostile_audio checks for MP3), the difference is counted apart.
"use strict";

const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { option, peakMib, startStandin } = require("../support/standin-bench.js");

const ROOT = path.resolve(__dirname, "..", "..");
const BUILD = path.resolve(option("--build", path.join(ROOT, "build")));
const MUTATIONS = Number(option("--mutations", "40"));
let random = Number(option("--seed", "1")) >>> 0 || 1;
const KEEP = option("--keep", "");

const { loadScripts } = require(path.join(ROOT, "tests", "page", "support", "load-modules.js"));
const { QuorvaneMixRule: rule, QuorvaneCopy: copy } = loadScripts(["site/quorvane-base.js"]);

function next(n) {
  random ^= random << 13; random >>>= 0;
  random ^= random >>> 17;
  random ^= random << 5; random >>>= 0;
  return random % n;
}

// Seeds: the hostile table as its program writes it, and files of every kind.
function seeds(folder) {
  const table = path.join(folder, "table");
  execFileSync(path.join(BUILD, "tests", "page", "quorvane-hostile-audio"), [table]);
  const out = JSON.parse(fs.readFileSync(path.join(table, "hostile-audio.json"), "utf8"))
    .filter((row) => fs.statSync(path.join(table, row.path)).size < 2 << 20)
    .map((row) => ({ name: row.name, file: row.file, bytes: fs.readFileSync(path.join(table, row.path)) }));
  const tone = "aevalsrc=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):s=44100:d=1.5";
  const made = [
    ["wav", ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "1.5", "sine", "220", "sine", "330", "gain", "-8"]],
    ["aif", ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "1.5", "sine", "220", "sine", "330", "gain", "-8"]],
    ["flac", ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "1.5", "sine", "220", "gain", "-8"]],
    ["mp3", ["ffmpeg", "-f", "lavfi", "-i", tone, "-c:a", "libmp3lame", "-b:a", "128k", "{out}"]],
    ["ogg", ["ffmpeg", "-f", "lavfi", "-i", tone, "-c:a", "libvorbis", "{out}"]],
    ["m4a", ["ffmpeg", "-f", "lavfi", "-i", tone, "-c:a", "aac", "{out}"]],
    ["aac", ["ffmpeg", "-f", "lavfi", "-i", tone, "-c:a", "aac", "-f", "adts", "{out}"]],
    ["rf64.wav", ["ffmpeg", "-f", "lavfi", "-i", tone, "-c:a", "pcm_s16le", "-rf64", "always", "{out}"]]
  ];
  for (const [extension, command] of made) {
    const file = path.join(folder, "seed." + extension);
    const argv = command.map((a) => (a === "{out}" ? file : a));
    if (argv[0] === "ffmpeg") argv.splice(1, 0, "-nostdin", "-loglevel", "error", "-y");
    if (spawnSync(argv[0], argv.slice(1), { stdio: "ignore" }).status === 0) {
      out.push({ name: "made " + extension, file: "mix." + extension.split(".").pop(), bytes: fs.readFileSync(file) });
    }
  }
  return out;
}

// The positions of a RIFF's or FORM's chunk headers, walked from byte 12 by their sizes.
function chunkHeaders(bytes) {
  const bigEndian = bytes.toString("latin1", 0, 4) === "FORM";
  const at = [];
  for (let p = 12; p + 8 <= bytes.length && at.length < 64;) {
    at.push(p);
    const size = bigEndian ? bytes.readUInt32BE(p + 4) : bytes.readUInt32LE(p + 4);
    p += 8 + size + (bigEndian ? (p + 8 + size) & 1 : size & 1);
  }
  return { at, bigEndian };
}

function mutate(bytes) {
  const b = Buffer.from(bytes);
  const { at, bigEndian } = chunkHeaders(b);
  const chunk = at.length ? at[next(at.length)] : 12;
  const sizes = [0, 0xffffffff, 1, 8, next(1 << 20), b.length - chunk - 8, next(64)];
  switch (next(7)) {
    case 0: {
      for (let i = 0, n = 1 + next(4); i < n; i++) b[next(Math.min(b.length, next(2) ? 512 : b.length))] = next(256);
      return ["bytes", b];
    }
    case 1: {
      if (chunk + 8 > b.length) return ["bytes", b];
      const size = sizes[next(sizes.length)] >>> 0;
      if (bigEndian) b.writeUInt32BE(size, chunk + 4); else b.writeUInt32LE(size, chunk + 4);
      return ["size " + b.toString("latin1", chunk, chunk + 4) + "=" + size, b];
    }
    case 2: return ["padding", Buffer.concat([b.subarray(0, chunk), Buffer.alloc(8), b.subarray(chunk)])];
    case 3: return ["junk byte", Buffer.concat([Buffer.from([next(256)]), b])];
    case 4: {
      const end = at[at.indexOf(chunk) + 1] || b.length;
      return ["chunk twice", Buffer.concat([b.subarray(0, end), b.subarray(chunk, Math.min(end, chunk + 4096)), b.subarray(end)])];
    }
    case 5: return ["cut", b.subarray(0, 12 + next(Math.max(1, b.length - 12)))];
    default: {
      const ids = ["fmt ", "data", "COMM", "SSND", "ds64", "iXML", "cue ", "LIST"];
      if (chunk + 4 <= b.length) b.write(ids[next(ids.length)], chunk, "latin1");
      return ["renamed", b];
    }
  }
}

const words = {
  [copy.STRINGS.rejectUpload]: "not audio",
  "Upload contains no readable audio.": "not audio",
  [rule.TEXT.channels]: "channels",
  "Upload has too many channels: at most 32.": "channels",
  [rule.TEXT.sampleRate]: "sampleRate",
  "Upload has a sample rate the service does not take: 8 kHz to 192 kHz only.": "sampleRate",
  [rule.TEXT.chunks]: "chunks",
  [rule.TEXT.twice]: "twice",
  [rule.TEXT.compressedChannels]: "compressedChannels",
  "Upload is too short: at least 1 second of audio is needed.": "short",
  "Upload is silent: there is nothing to measure.": "silent",
  "Upload is too long: at most 20 minutes of audio.": "long"
};
const probeWords = { "Choose a file with at most 32 channels.": "channels", "Choose a track no longer than 20 minutes.": "long" };
const classOf = (text) => (text === "" ? "taken" : words[text] || probeWords[text] || (/cannot play/.test(text) ? text : "other: " + text));

function post(port, name, bytes) {
  const boundary = "doorsDifferential9c1";
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: application/octet-stream\r\n\r\n`),
    bytes, Buffer.from(`\r\n--${boundary}--\r\n`)]);
  return new Promise((resolve) => {
    const request = http.request({ host: "127.0.0.1", port, path: "/upload", method: "POST", headers: {
      "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length, "X-Quorvane-Client": "differential" } }, (answer) => {
      const parts = [];
      answer.on("data", (part) => parts.push(part));
      answer.on("end", () => {
        let json = {};
        try { json = JSON.parse(Buffer.concat(parts).toString("utf8")); } catch (error) { json = { error: "not JSON" }; }
        resolve(answer.statusCode === 200 ? "" : json.error || String(answer.statusCode));
      });
    });
    request.on("error", (error) => resolve("connection: " + error.message));
    request.end(body);
  });
}

async function pageVerdict(name, bytes) {
  const file = { name, size: bytes.length, slice: (from, to) => ({ arrayBuffer: async () => { const p = bytes.subarray(from, to); return p.buffer.slice(p.byteOffset, p.byteOffset + p.length); } }) };
  return rule.checkContent(file);
}

(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "doors-differential-"));
  const files = [];
  for (const seed of seeds(folder)) {
    files.push({ name: seed.name, file: seed.file, bytes: seed.bytes, how: "seed" });
    for (let i = 0; i < MUTATIONS; i++) {
      const [how, bytes] = mutate(seed.bytes);
      files.push({ name: seed.name, file: seed.file, bytes, how });
    }
  }
  const dir = path.join(folder, "files");
  fs.mkdirSync(dir);
  files.forEach((f, i) => { f.path = path.join(dir, `${i}-${f.file}`); fs.writeFileSync(f.path, f.bytes); });

  const started = process.hrtime.bigint();
  const probe = spawnSync(path.join(BUILD, "benchmarks", "session", "session_probe_verdicts"), { input: files.map((f) => f.path).join("\n") + "\n", maxBuffer: 1 << 28 });
  const probeSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  const probed = {};
  String(probe.stdout).split("\n").filter(Boolean).forEach((line) => { const row = JSON.parse(line); probed[row.path] = row.error || ""; });

  const standinDir = fs.mkdtempSync(path.join(os.tmpdir(), "doors-differential-standin-"));
  const { child, port } = await startStandin(path.join(BUILD, "tools", "standin", "quorvane-standin"), standinDir);
  const differences = {};
  let standinSeconds = 0;
  for (const f of files) {
    const page = classOf(await pageVerdict(f.file, f.bytes));
    const native = f.path in probed ? classOf(probed[f.path]) : "probe ended";
    const t = process.hrtime.bigint();
    const standin = classOf(await post(port, f.file, f.bytes));
    standinSeconds += Number(process.hrtime.bigint() - t) / 1e9;
    if (page === native && native === standin) continue;
    const measuredOnly = page === native && native === "taken" && ["short", "silent"].includes(standin);
    const readersOnly = page === "taken" && native === "not audio" && standin === "not audio";
    const lengthOnly = page === "taken" && native === "long" && standin === "long";
    const key = measuredOnly ? "the stand-in's measurement alone" : readersOnly ? "the native readers alone (the page leaves it to its player)"
      : lengthOnly ? "too long at the native doors (the page's rule leaves the length to its decoders)"
      : `page ${page} | probe ${native} | stand-in ${standin}`;
    (differences[key] = differences[key] || []).push(`${f.name} (${f.how}) ${path.basename(f.path)}`);
  }
  const peak = peakMib(child.pid);
  child.kill();

  console.log(`${files.length} files from ${files.filter((f) => f.how === "seed").length} seeds; probe ${probeSeconds.toFixed(1)} s, stand-in ${standinSeconds.toFixed(1)} s, its peak ${peak.toFixed(1)} MiB; load ${os.loadavg()[0].toFixed(1)}`);
  for (const [key, list] of Object.entries(differences)) {
    console.log(`${list.length} × ${key}`);
    list.slice(0, 6).forEach((line) => console.log("    " + line));
  }
  if (KEEP) fs.cpSync(dir, KEEP, { recursive: true });
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(standinDir, { recursive: true, force: true });
})();
