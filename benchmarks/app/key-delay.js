#!/usr/bin/env node
// How soon a key typed into Quorvane Master's page reaches it, next to a press of the mouse (the
// reference, same run): the real application on the current display (scripts/with-display; a
// window manager is started there when none runs), keys and presses struck by bench_x_input (one
// process, each key or press timed where it is struck; xdotool only moves the pointer).
// First, at the upload step (the disc drawing), a text field and a button laid over the page by
// key-delay-probe.js (its --page-script): one at a time, a key (capitals with Shift) and a press on
// the button, each timed until the page's handler ran, and the press also until the frame that
// paints the change it made (the button's width); then a word typed at 60 ms a key, timed from its
// last key to its whole arrival, with a press 0.3 s after it (the page must see every letter before
// the press). Then, against the local stand-in, a mix handed over and taken to the results by
// key-delay-results.js: presses on the A/B buttons during playback, each until the button shows its
// pressed state and until it shows its take chosen, and painted; then the checkout dialog opened
// and its discount code box, letters typed one at a time into the code field (the dialog over the
// disc), each until its handler, until it is in the field and until painted there, and "FREEMASTER"
// typed at 60 ms a key right after the click that put the focus in the field: each letter until it
// is in the field, the word whole, what the field holds. Prints median and longest of each, the
// medians against the aims (100 ms), and the load average of each part. Run it beside busy loops
// to see a busy machine.
//
//   scripts/with-display node benchmarks/app/key-delay.js --program build/app/quorvane-master [--rounds 20]
//     [--standin build/tools/standin/quorvane-standin] [--x-input build/benchmarks/bench_x_input] [--part upload|results|both]
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFile, execFileSync } = require("node:child_process");

const ROOT = path.resolve(__dirname, "..", "..");

function options() {
  const out = { rounds: "20", part: "both" };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, "")] = argv[i + 1];
  if (!out.program || !["upload", "results", "both"].includes(out.part)) {
    throw new Error("usage: key-delay.js --program <quorvane-master> [--rounds N] [--standin <quorvane-standin>] [--x-input <bench_x_input>] [--part upload|results|both]");
  }
  return out;
}

// Each letter in its field, and each press painted, within this of the key or press.
const KEY_AIM_MS = 100;
const PAINT_AIM_MS = 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function xdotool(args) {
  return new Promise((resolve) => execFile("xdotool", args, { timeout: 20000 }, (error, stdout) => resolve(error ? "" : String(stdout))));
}

function windowManagerRuns() {
  try {
    execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { stdio: "pipe" });
    return /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
  } catch (error) {
    return false;
  }
}

function summary(values) {
  if (!values.length) return { text: "none", median: NaN };
  const sorted = values.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return { text: `n=${sorted.length} median ${median.toFixed(0)} ms, longest ${sorted[sorted.length - 1].toFixed(0)} ms`, median };
}

// A median against an aim: "median / aim of 100 ms: 0.84 (met)".
function againstAim(s, aim) {
  const ratio = s.median / aim;
  return `median / aim of ${aim} ms: ${ratio.toFixed(2)} (${ratio <= 1 ? "met" : "not met"})`;
}

const load = () => `load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} on ${os.cpus().length} cores`;

// bench_x_input, answering each command with the moment(s) its keys or presses were struck.
function startInput(binary, env) {
  const child = spawn(binary, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  let buffer = "";
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    for (let at = buffer.indexOf("\n"); at >= 0; at = buffer.indexOf("\n")) {
      const line = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      const resolve = waiting.shift();
      if (resolve) resolve(line);
    }
  });
  return {
    async strike(command) {
      const line = await new Promise((resolve) => { waiting.push(resolve); child.stdin.write(command + "\n"); });
      const moments = line.trim().split(" ").map(Number);
      if (!moments.length || moments.some((m) => !Number.isFinite(m) || m < 0)) throw new Error(`bench_x_input: "${command}": ${line}`);
      return moments.length === 1 ? moments[0] : moments;
    },
    close() { child.stdin.end(); }
  };
}

// The mix of the results part: 90 s of stereo (the preview plays 40 s of it).
function makeMix(work) {
  const mix = path.join(work, "key delay mix.wav");
  execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", mix, "synth", "90", "pinknoise", "synth", "90", "sine", "mix", "110", "vol", "0.3"]);
  return mix;
}

async function main() {
  const o = options();
  const rounds = Number(o.rounds);
  const program = path.resolve(o.program);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-key-delay-"));
  if (o.standin) process.env.QUORVANE_STANDIN = path.resolve(o.standin);
  const standin = o.part === "upload" ? null : await require(path.join(ROOT, "tests", "page", "support", "standin")).startStandin();
  const env = Object.assign({}, process.env, { GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX", HOME: work });
  if (standin) Object.assign(env, { QUORVANE_API_BASE: standin.base, QUORVANE_SITE_BASE: standin.base });
  for (const [variable, name] of [["XDG_RUNTIME_DIR", "runtime"], ["XDG_CACHE_HOME", "cache"], ["XDG_STATE_HOME", "state"], ["XDG_DATA_HOME", "data"], ["XDG_CONFIG_HOME", "config"]]) {
    env[variable] = path.join(work, name);
    fs.mkdirSync(env[variable], { mode: 0o700 });
  }
  const log = env.QUORVANE_MASTER_LOG = path.join(work, "master.log");
  const script = path.join(work, "probe.js");
  fs.writeFileSync(script, ["key-delay-probe.js", "key-delay-results.js"].map((name) => fs.readFileSync(path.join(__dirname, name), "utf8")).join("\n"));
  const wm = windowManagerRuns() ? null : spawn("openbox", [], { env, stdio: "ignore" });
  const input = startInput(path.resolve(o["x-input"] || path.join(path.dirname(program), "..", "benchmarks", "bench_x_input")), env);
  const app = spawn(program, ["--page-script", script], { env, stdio: "ignore" });
  const said = () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "");
  const benchLines = () => said().split(/\r?\n/).filter((line) => line.includes("bench: ")).map((line) => line.slice(line.indexOf("bench: ") + 7));
  const arrivals = (kind) => benchLines().filter((line) => line.startsWith(kind + " ")).map((line) => {
    const parts = line.split(" ");
    return { what: parts.slice(kind.split(" ").length, -1).join(" "), at: Number(parts[parts.length - 1]) };
  });
  const waitFor = async (test, seconds) => {
    for (const end = Date.now() + seconds * 1000; Date.now() < end; await sleep(10)) {
      const found = test();
      if (found) return found;
    }
    return null;
  };
  // The first line of a kind at or after a moment (and matching `what`, when given), waiting up to 20 s.
  const firstAfter = (kind, from, what) => waitFor(() => arrivals(kind).find((a) => a.at >= from - 1 && (what === undefined || what(a.what))), 20);
  const lineWith = (prefix, seconds) => waitFor(() => benchLines().find((line) => line.startsWith(prefix)), seconds);
  const point = (text, name) => new RegExp(name + " (\\d+),(\\d+)").exec(text).slice(1, 3);
  try {
    const ready = await lineWith("page ready", 180);
    if (!ready) throw new Error("the page did not load");
    const [, fx, fy, bx, by] = ready.match(/field (\d+),(\d+) button (\d+),(\d+)/).map(Number);
    const window = (await xdotool(["search", "--name", "^Quorvane Master$"])).trim().split("\n").pop();
    if (!window) throw new Error("no window");
    await xdotool(["windowactivate", "--sync", window]);
    const moveTo = (x, y) => xdotool(["mousemove", "--sync", "--window", window, String(x), String(y)]);
    const click = async () => { const at = await input.strike("down 1"); await sleep(80); await input.strike("up 1"); return at; };
    const combo = (letter) => (letter === letter.toUpperCase() ? "shift+" + letter.toLowerCase() : letter);

    if (o.part !== "results") {
      await moveTo(fx, fy);
      await click();
      await sleep(1000);
      await moveTo(bx, by);
      await sleep(500);

      const keyDelays = [], pressDelays = [], paintDelays = [], xdotoolStarts = [];
      let lost = 0;
      const letters = "QuorvaneMASTERkeys";
      for (let i = 0; i < rounds; ++i) {
        const letter = letters[i % letters.length];
        const sentKey = await input.strike("key " + combo(letter));
        const key = await firstAfter("key", sentKey, (what) => what === letter);
        if (key) keyDelays.push(key.at - sentKey); else ++lost;

        const sentPress = await input.strike("down 1");
        await input.strike("up 1");
        const press = await firstAfter("press", sentPress);
        if (press) pressDelays.push(press.at - sentPress); else ++lost;
        const painted = press && await firstAfter("painted", press.at);
        if (painted) paintDelays.push(painted.at - sentPress); else ++lost;
        // What starting xdotool for each key added to the earlier figures (its start and return).
        const started = Date.now();
        await xdotool(["getmouselocation"]);
        xdotoolStarts.push(Date.now() - started);
        await sleep(200);
      }

      // A word at 60 ms a key, then a press 0.3 s after its last key.
      const word = "FREEMASTER";
      const keysBefore = arrivals("key").length;
      const pressesBefore = arrivals("press").length;
      const moments = await input.strike("type 60 " + word);
      const typed = moments[moments.length - 1];
      await sleep(300);
      await click();
      await waitFor(() => arrivals("key").slice(keysBefore).filter((a) => a.what.length === 1).length >= word.length && arrivals("press").length > pressesBefore, 30);
      const wordKeys = arrivals("key").slice(keysBefore).filter((a) => !["Shift", "Control", "Alt", "Meta"].includes(a.what));
      const pressAt = (arrivals("press")[pressesBefore] || { at: Infinity }).at;
      const inOrder = wordKeys.map((a) => a.what).join("") === word;
      const beforePress = wordKeys.filter((a) => a.at <= pressAt).map((a) => a.what).join("");
      const whole = wordKeys.length ? wordKeys[wordKeys.length - 1].at - typed : NaN;

      const keys = summary(keyDelays), presses = summary(pressDelays), paints = summary(paintDelays);
      console.log(`upload step, a probe field and button over the page (the disc drawing); ${load()}`);
      console.log(`  key (struck to handler): ${keys.text}; ${againstAim(keys, KEY_AIM_MS)}`);
      console.log(`  press (reference): ${presses.text}`);
      console.log(`  key / press median: ${(keys.median / presses.median).toFixed(2)}`);
      console.log(`  press painted (struck to the frame painting it): ${paints.text}; ${againstAim(paints, PAINT_AIM_MS)}`);
      console.log(`  xdotool started and returned (in every key and press of figures before bench_x_input): ${summary(xdotoolStarts).text}`);
      if (lost) console.log(`  not arrived within 20 s: ${lost}`);
      console.log(`  "${word}" at 60 ms a key: whole ${whole.toFixed(0)} ms after its last key, letters in order: ${inOrder}, before the press 0.3 s later: "${beforePress}"`);
    }
    if (o.part === "upload") return;

    // The results: a mix handed over by a second launch, mastered, playing.
    execFileSync(program, [makeMix(work)], { env, stdio: "ignore", timeout: 60000 });
    const results = await waitFor(() => benchLines().find((line) => line.startsWith("results ab ") || line.startsWith("results failed")), 900);
    if (!results || results.startsWith("results failed")) throw new Error(results || "the results did not show");
    const slots = { original: point(results, "original"), master: point(results, "master") };
    const pressing = [], selected = [], pressingPainted = [], selectedPainted = [], downs = [];
    let notPlaying = 0, lostPresses = 0, pressingUnseen = 0;
    for (let i = 0; i < rounds; ++i) {
      // Each press chooses the take not chosen before it.
      const slot = (i % 2 === 0) === / chosen original /.test(results) ? "master" : "original";
      await moveTo(...slots[slot]);
      await sleep(250);
      const down = await input.strike("down 1");
      await sleep(80);
      const up = await input.strike("up 1");
      const reached = await firstAfter("ab down", down, (what) => what.startsWith(slot + " "));
      if (!reached) { ++lostPresses; continue; }
      downs.push(reached.at - down);
      if (!reached.what.endsWith(" true")) ++notPlaying;
      const shown = await firstAfter("ab pressing", down, (what) => what === slot);
      const shownPainted = shown && await firstAfter("ab painted", shown.at, (what) => what.startsWith("pressing"));
      if (shown) pressing.push(shown.at - down);
      if (shownPainted && shownPainted.what === "pressing") pressingPainted.push(shownPainted.at - down); else ++pressingUnseen;
      const chosen = await firstAfter("ab selected", down, (what) => what === slot);
      const chosenPainted = chosen && await firstAfter("ab painted", chosen.at, (what) => what === "selected");
      if (chosen) selected.push(chosen.at - up); else ++lostPresses;
      if (chosenPainted) selectedPainted.push(chosenPainted.at - up);
      await sleep(700);
    }
    const downSummary = summary(downs), pressingPaint = summary(pressingPainted), selectedPaint = summary(selectedPainted);
    console.log(`results, A/B presses during playback (the disc and waveform drawing, a press held 80 ms); ${load()}`);
    console.log(`  press (struck to handler): ${downSummary.text}; during playback ${downs.length - notPlaying} of ${downs.length}`);
    console.log(`  pressed state (struck to the button marked): ${summary(pressing).text}`);
    console.log(`  pressed state painted (struck to the frame painting it): ${pressingPaint.text}; ${againstAim(pressingPaint, PAINT_AIM_MS)}${pressingUnseen ? `; ${pressingUnseen} released before a frame showed it` : ""}`);
    console.log(`  take chosen (released to the button showing it): ${summary(selected).text}`);
    console.log(`  take chosen painted (released to the frame painting it): ${selectedPaint.text}; ${againstAim(selectedPaint, PAINT_AIM_MS)}`);
    if (lostPresses) console.log(`  presses or their take not seen within 20 s: ${lostPresses}`);

    // The checkout dialog over the disc, its discount code box open, letters into the code field.
    const exportAt = point(results, "export");
    await moveTo(...exportAt);
    await click();
    let box = await waitFor(() => benchLines().filter((l) => l.startsWith("dialog ")).pop(), 30);
    if (!box) throw new Error("the checkout dialog did not open");
    if (box.startsWith("dialog summary")) {
      await moveTo(...point(box, "summary"));
      await click();
      box = await lineWith("dialog field", 30);
      if (!box) throw new Error("the code box did not open");
    }
    const fieldAt = point(box, "field");
    await moveTo(...fieldAt);
    await click();
    await sleep(1000);
    const toHandler = [], inField = [], painted = [];
    let value = "", lostKeys = "";
    const letters = "QuorvaneMASTERkeys";
    for (let i = 0; i < rounds; ++i) {
      const letter = letters[i % letters.length];
      value += letter;
      const struck = await input.strike("key " + combo(letter));
      const key = await firstAfter("code key", struck, (what) => what === letter);
      const arrived = await firstAfter("code input", struck, (what) => what === value);
      const shown = arrived && await firstAfter("code painted", arrived.at, (what) => what === value);
      if (key) toHandler.push(key.at - struck);
      if (arrived) inField.push(arrived.at - struck); else lostKeys += letter;
      if (shown) painted.push(shown.at - struck);
      await sleep(200);
    }
    const codeLoad = load();
    // The field emptied, the dialog closed and opened again, the field clicked and a word typed at once.
    await input.strike("key ctrl+a");
    await input.strike("key BackSpace");
    await firstAfter("code input", Date.now() - 2000, (what) => what === "-");
    await input.strike("key Escape");
    await sleep(500);
    const opened = benchLines().filter((l) => l.startsWith("dialog field")).length;
    await moveTo(...exportAt);
    await click();
    if (!(await waitFor(() => benchLines().filter((l) => l.startsWith("dialog field")).length > opened, 30))) {
      throw new Error("the checkout dialog did not open again");
    }
    await moveTo(...fieldAt);
    const word = "FREEMASTER";
    await input.strike("down 1");
    await input.strike("up 1");
    // The word at 60 ms a key from `moments` on: each letter struck to in the field, the word whole, what the field ends in.
    const typedWord = async (moments) => {
      await firstAfter("code input", moments[0], (what) => what === word);
      await sleep(500);
      const inputs = arrivals("code input").filter((a) => a.at >= moments[0] - 1);
      const perLetter = [];
      for (let k = 1; k <= word.length; ++k) {
        const arrival = inputs.find((a) => a.what === word.slice(0, k));
        if (arrival) perLetter.push(arrival.at - moments[k - 1]);
      }
      const whole = inputs.find((a) => a.what === word);
      return {
        perLetter, letters: summary(perLetter), ends: inputs.length ? inputs[inputs.length - 1].what : "",
        whole: whole ? (whole.at - moments[moments.length - 1]).toFixed(0) + " ms after its last key" : "never"
      };
    };
    const afterClick = await typedWord(await input.strike("type 60 " + word));
    const wordLoad = load();
    // The same word into the same field 2 s later, nothing else under way (the reference).
    await input.strike("key ctrl+a");
    await input.strike("key BackSpace");
    await sleep(2000);
    const settled = await typedWord(await input.strike("type 60 " + word));
    const keysInField = summary(inField), keysPainted = summary(painted);
    console.log(`results, the checkout dialog open over the disc (playback on), letters into its discount code field; ${codeLoad}`);
    console.log(`  key (struck to handler): ${summary(toHandler).text}`);
    console.log(`  key (struck to the letter in the field): ${keysInField.text}; ${againstAim(keysInField, KEY_AIM_MS)}`);
    console.log(`  key painted (struck to the frame painting the letter): ${keysPainted.text}; ${againstAim(keysPainted, KEY_AIM_MS)}`);
    if (lostKeys) console.log(`  letters not in the field within 20 s: "${lostKeys}"`);
    for (const [what, typed] of [[`its first key at once after the click that put the focus in the field (${wordLoad})`, afterClick],
      [`into the same field 2 s later (${load()})`, settled]]) {
      console.log(`  "${word}" at 60 ms a key, ${what}:`);
      console.log(`    each letter (struck to in the field): ${typed.letters.text}; ${againstAim(typed.letters, KEY_AIM_MS)}; in the order typed: ${typed.perLetter.map((d) => d.toFixed(0)).join(", ")} ms`);
      console.log(`    whole ${typed.whole}; the field holds "${typed.ends === "-" ? "" : typed.ends}"`);
    }
  } finally {
    input.close();
    app.kill("SIGTERM");
    await new Promise((resolve) => { if (app.exitCode !== null) resolve(); else app.on("exit", resolve); setTimeout(resolve, 20000); });
    if (wm) wm.kill("SIGTERM");
    if (standin) await standin.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`key-delay: ${error.message}`);
  process.exit(1);
});
