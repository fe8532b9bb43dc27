// The stand-in on the files of the third round of hostile input, each sent to a fresh stand-in
// process: its answer, the wall time and the process's peak memory (VmHWM), next to a plain
// 1-second WAV sent the same way in the same run.
//
//   node benchmarks/standin/crafted-and-long-mixes.js [--standin PATH] [--mib 10] [--only crafted|long]
//
// crafted: a WAV of N MiB of empty chunks then its header and 1 s of audio, a WAV of N MiB of
// 10-byte chunks after its header, an AIFF of N MiB of empty chunks before its COMM, and a 96-byte
// AIFF whose COMT claims 64,513 notes, and WAVs whose data chunk's size reads 0 followed by iXML of
// 30,000 levels, or a cue chunk of 300,000 or 1,000,000 points (to /upload). long: 20 minutes as a 4.8 MB MP3 at 48 kHz
// and as a mono FLAC at 192 kHz (made with ffmpeg and sox; to /upload and /master).
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { option, withFreshStandin } = require("../support/standin-bench.js");

const ROOT = path.resolve(__dirname, "..", "..");
const STANDIN = option("--standin", path.join(ROOT, "build", "tools", "standin", "quorvane-standin"));
const MIB = Number(option("--mib", "10"));
const ONLY = option("--only", "");

const le = (value, bytes) => { const b = Buffer.alloc(bytes); b.writeUIntLE(value, 0, bytes); return b; };
const be = (value, bytes) => { const b = Buffer.alloc(bytes); b.writeUIntBE(value, 0, bytes); return b; };
const chunk = (id, size, body) => Buffer.concat([Buffer.from(id, "latin1"), le(size, 4), body]);
const aiffChunk = (id, size, body) => Buffer.concat([Buffer.from(id, "latin1"), be(size, 4), body]);
const tone = (frames, channels, bigEndian) => {
  const b = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      const v = Math.round(8000 * Math.sin(0.05 * i + c));
      if (bigEndian) b.writeInt16BE(v, (i * channels + c) * 2); else b.writeInt16LE(v, (i * channels + c) * 2);
    }
  }
  return b;
};
const fmt = chunk("fmt ", 16, Buffer.concat([le(1, 2), le(2, 2), le(8000, 4), le(32000, 4), le(4, 2), le(16, 2)]));
const riff = (chunks) => Buffer.concat([Buffer.from("RIFF"), le(4 + chunks.length, 4), Buffer.from("WAVE"), chunks]);
const repeat = (piece, bytes) => Buffer.concat(Array.from({ length: Math.ceil(bytes / piece.length) }, () => piece));
const comm = aiffChunk("COMM", 18, Buffer.concat([be(2, 2), be(8000, 4), be(16, 2), Buffer.from([0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0])]));
const form = (chunks) => Buffer.concat([Buffer.from("FORM"), be(4 + chunks.length, 4), Buffer.from("AIFF"), chunks]);
const ssnd = (frames) => aiffChunk("SSND", 8 + frames * 4, Buffer.concat([Buffer.alloc(8), tone(frames, 2, true)]));

// RIFF of unset size, fmt, a data chunk whose size reads 0, then `hidden` and 1 s of audio.
const afterSizeZeroData = (hidden) => Buffer.concat([Buffer.from("RIFF"), le(0xffffffff, 4), Buffer.from("WAVE"), fmt, chunk("data", 0, Buffer.alloc(0)),
  hidden, tone(8000, 2, false)]);
const cues = (count) => {
  const body = Buffer.alloc(4 + 24 * count);
  body.writeUInt32LE(count, 0);
  for (let i = 0; i < count; i++) { body.writeUInt32LE(i, 4 + 24 * i); body.write("data", 4 + 24 * i + 8, "latin1"); }
  return chunk("cue ", body.length, body);
};

function crafted() {
  const second = chunk("data", 32000, tone(8000, 2, false));
  const comments = Buffer.concat([be(64513, 2), Buffer.alloc(8), Buffer.alloc(8, "x")]);
  return [
    { name: `WAV, ${MIB} MiB of empty chunks, then fmt and 1 s`, file: "mix.wav", bytes: riff(Buffer.concat([repeat(chunk("JUNK", 0, Buffer.alloc(0)), MIB << 20), fmt, second])) },
    { name: `WAV, fmt, then ${MIB} MiB of 10-byte chunks`, file: "mix.wav", bytes: riff(Buffer.concat([fmt, repeat(chunk("JUNK", 2, Buffer.from("ab")), MIB << 20), second])) },
    { name: `AIFF, ${MIB} MiB of empty chunks before COMM`, file: "mix.aif", bytes: form(Buffer.concat([repeat(aiffChunk("ANNO", 0, Buffer.alloc(0)), MIB << 20), comm, ssnd(8000)])) },
    { name: "AIFF of 96 bytes, its COMT claiming 64,513 notes", file: "mix.aif", bytes: form(Buffer.concat([comm, aiffChunk("COMT", 18, comments), ssnd(4)])) },
    // What follows a data chunk whose size reads 0 is samples, never parsed as chunks.
    { name: "WAV, data of size 0, then iXML of 30,000 levels and 1 s", file: "mix.wav", bytes: afterSizeZeroData(chunk("iXML", 90000, Buffer.from("<a>".repeat(30000)))) },
    { name: "WAV, data of size 0, then a cue chunk of 300,000 points and 1 s", file: "mix.wav", bytes: afterSizeZeroData(cues(300000)) },
    { name: "WAV, data of size 0, then a cue chunk of 1,000,000 points and 1 s", file: "mix.wav", bytes: afterSizeZeroData(cues(1000000)) }
  ];
}

function long(folder) {
  const made = (name, command) => {
    const out = path.join(folder, name);
    execFileSync(command[0], command.slice(1).map((a) => (a === "{out}" ? out : a)), { stdio: "ignore" });
    return fs.readFileSync(out);
  };
  return [
    { name: "20 min MP3, 48 kHz stereo, 32 kbit/s", file: "mix.mp3", master: true, bytes: made("long.mp3", ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      "aevalsrc=0.3*sin(2*PI*220*t)*(0.6+0.4*sin(PI*t))|0.3*sin(2*PI*330*t):s=48000:d=1200", "-c:a", "libmp3lame", "-b:a", "32k", "{out}"]) },
    { name: "20 min FLAC, 192 kHz mono", file: "mix.flac", master: true, bytes: made("long.flac", ["sox", "-n", "-r", "192000", "-c", "1", "-b", "16", "{out}",
      "synth", "1200", "sine", "300", "tremolo", "0.5", "40", "gain", "-10"]) }
  ];
}

// Posts a file as multipart form data and waits for the whole answer, however long it takes.
function post(port, endpoint, file) {
  const boundary = "standinBenchmark7f3a";
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="targetLufs"\r\n\r\n-14\r\n` +
      `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${file.file}"\r\nContent-Type: application/octet-stream\r\n\r\n`),
    file.bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`)
  ]);
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port, path: endpoint, method: "POST", headers: {
      "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length, "X-Quorvane-Client": "benchmark" } }, (answer) => {
      const parts = [];
      answer.on("data", (part) => parts.push(part));
      answer.on("end", () => resolve({ status: answer.statusCode, body: JSON.parse(Buffer.concat(parts).toString("utf8")) }));
    });
    request.on("error", reject);
    request.end(body);
  });
}

// Sends one file to a fresh stand-in: the answer, the seconds it took and the peak memory in MiB.
async function send(file, endpoint) {
  const { answer, seconds, peak } = await withFreshStandin(STANDIN, (port) => post(port, endpoint, file));
  const body = answer.body;
  return { status: answer.status, says: body.error || `${body.durationSeconds ?? body.analysisAfter?.lufs} ${body.durationSeconds ? "s" : "LUFS"}`, seconds, peak };
}

(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "standin-bench-files-"));
  const load = () => os.loadavg()[0].toFixed(1);
  console.log(`stand-in: ${STANDIN}; load ${load()} on ${os.cpus().length} cores`);
  const reference = { name: "reference: 1 s WAV, 8 kHz stereo", file: "mix.wav", master: true, bytes: riff(Buffer.concat([fmt, chunk("data", 32000, tone(8000, 2, false))])) };
  const files = [reference].concat(ONLY === "long" ? [] : crafted(), ONLY === "crafted" ? [] : long(folder));
  const base = {};
  for (const file of files) {
    for (const endpoint of file.master ? ["/upload", "/master"] : ["/upload"]) {
      const r = await send(file, endpoint);
      if (file === reference) base[endpoint] = r;
      const ref = base[endpoint] || base["/upload"];
      console.log(`${file.name} (${(file.bytes.length / 1048576).toFixed(1)} MiB) ${endpoint}: ${r.status} ${r.says}` +
        ` | ${r.seconds.toFixed(2)} s (${(r.seconds / ref.seconds).toFixed(1)}x the reference) | peak ${r.peak.toFixed(1)} MiB` +
        ` (${(r.peak - ref.peak).toFixed(1)} MiB over the reference) | load ${load()}`);
    }
  }
  fs.rmSync(folder, { recursive: true, force: true });
})();
