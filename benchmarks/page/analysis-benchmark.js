#!/usr/bin/env node
// Page audio loading benchmark. Makes a stereo 48 kHz WAV (3 minutes by default), then in the same
// run measures:
//   - the reference: libebur128's integrated loudness of the file (page_loudness_reference), or
//     ffmpeg's ebur128 filter when no reference tool is given and ffmpeg is installed;
//   - in headless Chromium: the browser's decodeAudioData, the analysis through its worker and the
//     band light on their own, and the whole QuorvaneAudio.load (WAV read from its bytes, analysis and
//     band light side by side, player), as real-time factors and against the reference;
//   - every main-thread task of 50 ms or more from the load's start until its player element can
//     start (a 'longtask' performance observer), and when that element has its metadata (the load
//     does not wait for it);
//   - the same for MP3 files of the same kind of music (3 minutes, and 20 minutes by default), made
//     with quorvane-mp3-encode, against the reference measured on the same music as WAV;
//   - with --webview <page_load_webview>, the same loads in our WebKitGTK view under a private display
//     (scripts/with-display), with its longest main-thread stalls;
//   - the peak a full-scale one-sample click reads after loading, and after the browser's decoder at
//     another rate;
//   - the memory the renderer holds while loading a long file (20 minutes by default, stereo 16 kHz
//     so that it stays under the 100 MiB limit), against the size of one decoded copy.
//
//   node benchmarks/page/analysis-benchmark.js --reference build/benchmarks/page/page_loudness_reference \
//     --encoder build/tools/page/quorvane-mp3-encode --webview build/benchmarks/page/page_load_webview
//   options: --minutes 3  --long-minutes 20 (0 skips it)  --memory-minutes 20 (0 skips it)  --runs 3
//            --steps (print each load's steps: workers, decoder, player element, long tasks)
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");
const { launchBrowser } = require("../../tests/page/support/browser");
const { startStaticServer } = require("../../tests/page/support/static-server");
const { pcm16Wav } = require("../../tests/page/support/wav");

const RATE = 48000;

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] !== undefined ? process.argv[at + 1] : fallback;
}

// Something like a mix: a pulsing bass, a chord, noise hats and a slow stereo drift, 16-bit PCM.
function writeTrack(file, seconds, rate = RATE) {
  const RATE = rate;
  const frames = Math.round(seconds * RATE);
  const header = Buffer.alloc(44);
  const dataBytes = frames * 4;
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(dataBytes, 40);
  const fd = fs.openSync(file, "w");
  fs.writeSync(fd, header);
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x40000000 - 1;
  };
  const blockFrames = RATE;
  for (let start = 0; start < frames; start += blockFrames) {
    const count = Math.min(blockFrames, frames - start);
    const block = Buffer.alloc(count * 4);
    for (let i = 0; i < count; i++) {
      const t = (start + i) / RATE;
      const beat = t % 0.5;
      const bass = 0.35 * Math.sin(2 * Math.PI * 55 * t) * Math.exp(-beat * 6);
      const chord = 0.08 * (Math.sin(2 * Math.PI * 220 * t) + Math.sin(2 * Math.PI * 277 * t) + Math.sin(2 * Math.PI * 330 * t));
      const hat = (t % 0.25 < 0.03 ? 0.15 : 0.01) * noise();
      const drift = 0.5 + 0.3 * Math.sin(2 * Math.PI * t / 20);
      const section = t % 60 < 30 ? 1 : 0.6;
      block.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, section * (bass + chord * drift + hat)))), i * 4);
      block.writeInt16LE(Math.round(32767 * Math.max(-1, Math.min(1, section * (bass + chord * (1 - drift) - hat)))), i * 4 + 2);
    }
    fs.writeSync(fd, block);
  }
  fs.closeSync(fd);
  return { frames, bytes: 44 + dataBytes };
}

function installed(program) {
  return spawnSync("sh", ["-c", `command -v ${program}`], { stdio: "ignore" }).status === 0;
}

function reference(tool, file, runs) {
  if (tool) {
    const times = [];
    let last = null;
    for (let i = 0; i < runs; i++) {
      last = JSON.parse(execFileSync(tool, [file], { encoding: "utf8" }));
      times.push(last.seconds);
    }
    return { name: "libebur128 (read + integrated loudness)", seconds: Math.min(...times), lufs: last.lufs };
  }
  if (!installed("ffmpeg")) throw new Error("no reference: give --reference <page_loudness_reference> or install ffmpeg");
  const times = [];
  let lufs = null;
  for (let i = 0; i < runs; i++) {
    const started = process.hrtime.bigint();
    // The filter's summary goes to stderr.
    const run = spawnSync("ffmpeg", ["-hide_banner", "-nostats", "-i", file, "-af", "ebur128", "-f", "null", "-"], { encoding: "utf8" });
    times.push(Number(process.hrtime.bigint() - started) / 1e9);
    if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr.slice(-400)}`);
    const summary = run.stderr.slice(run.stderr.lastIndexOf("Summary:"));
    const match = /I:\s+(-?[\d.]+) LUFS/.exec(summary);
    lufs = match ? Number(match[1]) : null;
  }
  return { name: "ffmpeg -af ebur128", seconds: Math.min(...times), lufs };
}

const lufsText = (lufs) => (Number.isFinite(lufs) ? `${lufs.toFixed(2)} LUFS` : "no loudness reported");

// A mono 16-bit WAV of silence with one full-scale sample in the middle.
function writeClick(file, rate) {
  const frames = rate * 2;
  fs.writeFileSync(file, pcm16Wav({ frames, rate, channels: 1, sampleAt: (i) => (i === frames / 2 ? 32767 : 0) }));
}

const ENGINE_PAGE = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>bench</title></head><body>
<script src="/assets/engine/audio-reactivity.js"></script>
<script src="/assets/engine/playback-bands.js"></script>
<script src="/bench/load-measure.js"></script>
</body></html>`;

async function servePage(files) {
  const server = await startStaticServer({ deliverable: "plugin" });
  server.route("bench", (rest, req, res) => {
    if (rest === "") {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(ENGINE_PAGE);
      return true;
    }
    if (rest === "/load-measure.js") {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end(fs.readFileSync(path.join(__dirname, "load-measure.js")));
      return true;
    }
    const name = rest.slice(1);
    if (!Object.prototype.hasOwnProperty.call(files, name)) return false;
    const body = fs.readFileSync(files[name]);
    res.writeHead(200, { "Content-Length": String(body.length) });
    res.end(body);
    return true;
  });
  return server;
}

// In the page (load-measure.js): the whole load of one file, best of `runs`, with every long
// main-thread task seen while loading.
async function measureLoad(browser, server, name, runs) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.origin}/bench`);
  const result = await page.evaluate((options) => window.runLoadBenchmark(options), { url: `/bench/${name}`, name, runs });
  await context.close();
  return result;
}

// A click at a rate other than the audio context's, through the load and through the browser's
// decoder (which resamples it to the context's rate).
async function measureClick(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.origin}/bench`);
  const result = await page.evaluate(async () => {
    const decoder = new AudioContext();
    const clickRate = decoder.sampleRate === 44100 ? 48000 : 44100;
    const file = new File([await (await fetch(`/bench/click-${clickRate}.wav`)).blob()], "click.wav");
    const buffer = await decoder.decodeAudioData(await file.arrayBuffer());
    await decoder.close();
    let peak = 0;
    for (const v of buffer.getChannelData(0)) peak = Math.max(peak, Math.abs(v));
    await window.QuorvaneAudio.load(file);
    const loaded = window.QuorvaneAudio.getState().sources.original.profile.peakDb;
    window.QuorvaneAudio.clear();
    return { clickRate, decoderRate: buffer.sampleRate, decoderPeakDb: 20 * Math.log10(peak), loadedPeakDb: loaded };
  });
  await context.close();
  return result;
}

// In the page: the browser's decoder, the analysis worker and the band light, each timed on its own
// (the analysis and the band light from the decoded channels).
async function measureStages(browser, server, runs) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.origin}/bench`);
  const result = await page.evaluate(async (runs) => {
    const warm = new AudioContext();
    await warm.close();
    const file = new File([await (await fetch("/bench/track.wav")).blob()], "track.wav", { type: "audio/wav" });
    const best = {};
    const keep = (name, ms) => { best[name] = Math.min(best[name] ?? Infinity, ms); };
    for (let run = 0; run < runs; run++) {
      let t = performance.now();
      const context = new AudioContext();
      const buffer = await context.decodeAudioData(await file.arrayBuffer());
      await context.close();
      keep("decode", performance.now() - t);
      const channels = [buffer.getChannelData(0), buffer.getChannelData(1)];

      t = performance.now();
      await new Promise((resolve, reject) => {
        const worker = new Worker("/assets/engine/audio-reactivity.js");
        worker.onmessage = ({ data }) => {
          if (data.type === "chunk") {
            const copies = channels.map((c) => c.slice(data.start, data.end));
            worker.postMessage({ type: "chunk", channels: copies }, copies.map((c) => c.buffer));
          } else {
            worker.terminate();
            if (data.type === "result") resolve(data.result);
            else reject(new Error(data.message));
          }
        };
        worker.postMessage({ type: "analyze", sampleRate: buffer.sampleRate, length: buffer.length, channelCount: 2 });
      });
      keep("analysis", performance.now() - t);

      t = performance.now();
      await window.QuorvanePlaybackBands.analyze(channels, buffer.sampleRate);
      keep("bands", performance.now() - t);
    }
    return best;
  }, runs);
  await context.close();
  return result;
}

function rendererMemory(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    const kb = (key) => Number((new RegExp(`${key}:\\s+(\\d+) kB`).exec(status) || [0, 0])[1]);
    return { rss: kb("VmRSS") * 1024, peak: kb("VmHWM") * 1024 };
  } catch (error) {
    return null;
  }
}

async function rendererPids(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
  await cdp.detach();
  return processInfo.filter((p) => p.type === "renderer").map((p) => p.id);
}

function resetPeak(pid) {
  try {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, "5");
    return true;
  } catch (error) {
    return false;
  }
}

// Reads the resident memory of the page's renderer (where the page and its workers live) around two
// steps on the long file: Chromium's decodeAudioData alone, then the whole QuorvaneAudio.load. The
// renderer's high-water mark is reset before each step, so the difference of the two peaks is what
// the engine needs beyond the browser's own decoding.
async function measureMemory(browser, server) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${server.origin}/bench`);
  const cdp = await context.newCDPSession(page);
  const settle = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    await new Promise((resolve) => setTimeout(resolve, 1000));
  };
  const rate = await page.evaluate(async () => {
    window.__file = new File([await (await fetch("/bench/track.wav")).blob()], "track.wav", { type: "audio/wav" });
    const warm = new AudioContext();
    await warm.close();
    return warm.sampleRate;
  });
  await settle();
  // The page's renderer: the one whose memory moves when the page allocates 64 MB.
  const pids = await rendererPids(browser);
  const before = new Map(pids.map((id) => [id, rendererMemory(id)]));
  await page.evaluate(() => { window.__probe = new Uint8Array(64 * 1048576).fill(1); });
  const moved = (id) => (rendererMemory(id) && before.get(id) ? rendererMemory(id).rss - before.get(id).rss : -Infinity);
  const pid = pids.reduce((best, id) => (best === null || moved(id) > moved(best) ? id : best), null);
  await page.evaluate(() => { window.__probe = null; });
  await settle();

  const step = async (fn) => {
    const start = rendererMemory(pid);
    const resettable = resetPeak(pid);
    const value = await page.evaluate(fn);
    const peak = rendererMemory(pid);
    await settle();
    return { start: start.rss, peak: resettable ? peak.peak : NaN, after: rendererMemory(pid).rss, value };
  };
  const decode = await step(async () => {
    const context = new AudioContext();
    const buffer = await context.decodeAudioData(await window.__file.arrayBuffer());
    await context.close();
    return buffer.duration;
  });
  const load = await step(async () => (await window.QuorvaneAudio.load(window.__file)).duration);
  await context.close();
  return { pid, decode, load, decodedBytes: Math.round(load.value * rate) * 2 * 4 };
}

const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

const playableText = (result) => (Number.isFinite(result.playableMs) ? `${(result.playableMs / 1000).toFixed(3)} s` : "never") +
  (result.elementFailures && result.elementFailures.length ? ` (the element failed: ${result.elementFailures.join(", ")})` : "");

// With --steps, the best run's steps (workers, decoder, player element) with the long tasks among them.
function stepsLines(result) {
  if (process.argv.indexOf("--steps") < 0) return;
  for (const step of result.steps || []) console.log(`           ${step.at.toFixed(0).padStart(6)} ms  ${step.what}`);
}

function tasksLine(label, tasks) {
  const over = tasks.filter((t) => t.ms >= 100);
  const longest = tasks.length ? Math.max(...tasks.map((t) => t.ms)) : 0;
  const when = over.map((t) => `${t.ms.toFixed(0)} ms at ${(t.at / 1000).toFixed(2)} s`).join(", ");
  console.log(`main thread ${label}: ${tasks.length} tasks of 50 ms or more, ${over.length} of 100 ms or more` +
    `${when ? ` (${when})` : ""}, longest ${longest.toFixed(0)} ms`);
}

async function main() {
  const minutes = Number(option("minutes", "3"));
  const longMinutes = Number(option("long-minutes", "20"));
  const memoryMinutes = Number(option("memory-minutes", "20"));
  const runs = Math.max(1, Number(option("runs", "3")));
  const tool = option("reference", null);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-page-bench-"));
  const browser = await launchBrowser();
  try {
    const track = path.join(dir, "track.wav");
    const made = writeTrack(track, minutes * 60);
    const seconds = made.frames / RATE;
    if (made.bytes > 104857600) console.log("note: the track is above the page's 100 MiB limit; QuorvaneAudio.load will refuse it");
    console.log(`track: ${minutes} min stereo 48 kHz 16-bit WAV, ${mb(made.bytes)}`);
    const files = { "track.wav": track };
    for (const rate of [44100, 48000]) {
      files[`click-${rate}.wav`] = path.join(dir, `click-${rate}.wav`);
      writeClick(files[`click-${rate}.wav`], rate);
    }
    // MP3 files of the same music: the 3-minute track's and a long one at 44.1 kHz.
    const encoder = option("encoder", null);
    const mp3s = [];
    if (encoder) {
      files["track.mp3"] = path.join(dir, "track.mp3");
      execFileSync(encoder, [track, files["track.mp3"]]);
      mp3s.push({ name: "track.mp3", wav: track, minutes, rate: 48000, runs });
      if (longMinutes > 0) {
        const longWav = path.join(dir, "long.wav");
        writeTrack(longWav, longMinutes * 60, 44100);
        files["long.mp3"] = path.join(dir, "long.mp3");
        execFileSync(encoder, [longWav, files["long.mp3"]]);
        mp3s.push({ name: "long.mp3", wav: longWav, minutes: longMinutes, rate: 44100, runs: 1 });
      }
    } else {
      console.log("note: no --encoder <quorvane-mp3-encode>; the MP3 files are skipped");
    }

    const ref = reference(tool, track, runs);
    console.log(`reference  ${ref.name}: ${ref.seconds.toFixed(3)} s, ${(seconds / ref.seconds).toFixed(1)}x real time, ${lufsText(ref.lufs)}`);

    const server = await servePage(files);
    const line = (label, ms) => console.log(`page       ${label.padEnd(48)} ${(ms / 1000).toFixed(3)} s, ${(seconds / (ms / 1000)).toFixed(1)}x real time, ` +
      `${(ms / 1000 / ref.seconds).toFixed(2)}x the reference`);
    const stages = await measureStages(browser, server, runs);
    line("decodeAudioData (Chromium's decoder)", stages.decode);
    line("analysis through its worker (decoded channels)", stages.analysis);
    line("band light through its worker (decoded channels)", stages.bands);
    const load = await measureLoad(browser, server, "track.wav", runs);
    line("QuorvaneAudio.load (whole load)", load.ms);
    console.log(`page       its player element can start (metadata) after ${playableText(load)}`);
    stepsLines(load);
    console.log(`page       loudness ${load.loudness.toFixed(2)} dB (plain RMS power, gated; no K-weighting), peak ${load.peakDb.toFixed(2)} dBFS`);
    console.log(`ratio      whole load / reference: ${(load.ms / 1000 / ref.seconds).toFixed(2)} (the aim is 3 or less)`);
    tasksLine(`while loading the ${minutes} min WAV ${runs}x`, load.tasks);

    for (const mp3 of mp3s) {
      const mp3Ref = mp3.wav === track ? ref : reference(tool, mp3.wav, 1);
      const mp3Load = await measureLoad(browser, server, mp3.name, mp3.runs);
      console.log(`mp3        ${mp3.minutes} min stereo ${mp3.rate / 1000} kHz 192 kbit/s ${mb(fs.statSync(files[mp3.name]).size)}: ` +
        `QuorvaneAudio.load ${(mp3Load.ms / 1000).toFixed(3)} s via ${mp3Load.decoder}; reference on the same music as WAV ` +
        `${mp3Ref.seconds.toFixed(3)} s (${(mp3Load.ms / 1000 / mp3Ref.seconds).toFixed(2)}x); its element can start after ${playableText(mp3Load)}`);
      stepsLines(mp3Load);
      tasksLine(`while loading the ${mp3.minutes} min MP3 ${mp3.runs}x`, mp3Load.tasks);
    }

    const webview = option("webview", null);
    if (webview) {
      const loads = [{ name: "track.wav", label: `${minutes} min WAV`, ref, runs }]
        .concat(mp3s.map((mp3) => ({ name: mp3.name, label: `${mp3.minutes} min MP3`, ref: mp3.wav === track ? ref : reference(tool, mp3.wav, 1), runs: mp3.runs })));
      for (const item of loads) {
        const run = spawnSync(path.join(__dirname, "../../scripts/with-display"), [webview, "--runs", String(item.runs), files[item.name]],
          { encoding: "utf8", maxBuffer: 64 * 1048576 });
        const line = run.stdout.split("\n").find((l) => l.startsWith("result "));
        if (!line) {
          console.log(`webkitgtk  ${item.label}: no result (${(run.stdout + run.stderr).trim().split("\n").slice(-3).join(" | ")})`);
          continue;
        }
        const result = JSON.parse(line.slice(7));
        console.log(`webkitgtk  ${item.label}: QuorvaneAudio.load ${(result.ms / 1000).toFixed(3)} s via ${result.decoder}; ` +
          `reference ${item.ref.seconds.toFixed(3)} s (${(result.ms / 1000 / item.ref.seconds).toFixed(2)}x, the aim is 3 or less); ` +
          `its element can start after ${playableText(result)}`);
        stepsLines(result);
        tasksLine(`in the WebKitGTK view while loading the ${item.label} ${item.runs}x (${result.tasksBy})`, result.tasks);
      }
    }

    const clickPeaks = await measureClick(browser, server);
    console.log(`click      a full-scale sample in a ${clickPeaks.clickRate} Hz WAV: QuorvaneAudio.load peak ${clickPeaks.loadedPeakDb.toFixed(2)} dBFS; ` +
      `decodeAudioData at ${clickPeaks.decoderRate} Hz ${clickPeaks.decoderPeakDb.toFixed(2)} dBFS`);
    await server.close();

    if (memoryMinutes > 0) {
      const longTrack = path.join(dir, "memory.wav");
      const longMade = writeTrack(longTrack, memoryMinutes * 60, 16000);
      const longServer = await servePage({ "track.wav": longTrack });
      const memory = await measureMemory(browser, longServer);
      await longServer.close();
      const copies = (bytes) => (bytes / memory.decodedBytes).toFixed(2);
      const grew = (m) => m.peak - m.start;
      console.log(`memory     ${memoryMinutes} min stereo 16 kHz file ${mb(longMade.bytes)}; one decoded copy at the context's rate ${mb(memory.decodedBytes)}`);
      console.log(`memory     renderer peak above its start: decodeAudioData alone +${mb(grew(memory.decode))} (${copies(grew(memory.decode))} decoded copies), ` +
        `QuorvaneAudio.load +${mb(grew(memory.load))} (${copies(grew(memory.load))})`);
      console.log(`memory     the engine's own peak beyond the browser's decoding: ${mb(grew(memory.load) - grew(memory.decode))} ` +
        `(${copies(grew(memory.load) - grew(memory.decode))} decoded copies); held after load: +${mb(memory.load.after - memory.load.start)}`);
    }
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
