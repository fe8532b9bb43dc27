// What a mix may be, at the page: the page's rule holds the same numbers and extensions as the
// application's and the service's (shared/MixRule.h, the import probe's list), its header reader
// as a table of crafted heads, and the intake table of tests/support/mix-intake.json (files made
// here with sox and ffmpeg) dropped on Quorvane Master's page in headless Chromium: a file the
// application masters is taken, every other is refused, named, with its text before the player
// reads it. PAGE_CASES are files the page judges on its own: by content whatever the name, by
// what its analysis measures, and an MP4 whose box walk is long.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, describe, test } = require("node:test");
const { loadScripts, plain } = require("./support/load-modules");
const { launchBrowser } = require("./support/browser");
const { startStandin } = require("./support/standin");
const { openJourneyPage } = require("./support/journey-page");

const ROOT = path.resolve(__dirname, "..", "..");
const TABLE = JSON.parse(fs.readFileSync(path.join(ROOT, "tests", "support", "mix-intake.json"), "utf8"));
const { QuorvaneMixRule: rule, QuorvaneCopy: copy } = loadScripts(["site/quorvane-base.js"]);

const cannotPlay = (kind) => `This build cannot play ${kind} files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.`;
const named = (file, text) => `\u201c${file}\u201d: ${text}`;
const TEXTS = {
  type: "Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.",
  channels: "Choose a file with at most 32 channels.",
  compressedChannels: "This build plays compressed mixes with up to 6 channels. Choose a WAV or AIFF file for this mix.",
  sampleRate: "Choose a file with a sample rate from 8 kHz to 192 kHz.",
  caf: cannotPlay("CAF"),
  opus: cannotPlay("Opus"),
  ulaw: cannotPlay("\u03bc-law AIFF-C"),
  silent: "Upload is silent: there is nothing to measure."
};

const tone = (channels, seconds) => `aevalsrc=${Array.from({ length: channels }, (_, i) => `0.2*sin(2*PI*${220 + 55 * i}*t)`).join("|")}:s=44100:d=${seconds}`;
// An M4A of AAC whose moov box follows its mdat and `count` eight-byte free boxes.
const boxesBeforeMoov = (count) => ["sh", "-c", `ffmpeg -nostdin -loglevel error -y -f lavfi -i "${tone(2, 2)}" -c:a aac -f mp4 "$0" && ` +
  `perl -e 'local $/; open(F, "<", $ARGV[0]) or die; binmode F; $b = <F>; close F; $i = rindex($b, "moov") - 4; ` +
  `substr($b, $i, 0) = (pack("N", 8) . "free") x ${count}; open(F, ">", $ARGV[0]) or die; binmode F; print F $b; close F' "$0"`, "{out}"];
const PAGE_CASES = [
  { name: "Opus named .m4a", file: "mix.m4a", outcome: "opus", make: ["ffmpeg", "-f", "lavfi", "-i", tone(2, 2), "-c:a", "libopus", "-f", "ogg", "{out}"] },
  { name: "AIFF-C, \u03bc-law, named .wav", file: "mix.wav", outcome: "ulaw", make: ["ffmpeg", "-f", "lavfi", "-i", tone(2, 2), "-c:a", "pcm_mulaw", "-f", "aiff", "{out}"] },
  { name: "WAV of digital silence", file: "mix.wav", outcome: "silent", make: ["sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "trim", "0", "2"] },
  { name: "AIFF of silence and its dither", file: "mix.aiff", outcome: "silent", make: ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "trim", "0", "2"] },
  { name: "M4A whose moov follows 30,000 small boxes", file: "mix.m4a", outcome: "masters", make: boxesBeforeMoov(30000) },
  { name: "M4A whose moov follows 70,000 small boxes: more than any writer puts there", file: "mix.m4a", outcome: "type", make: boxesBeforeMoov(70000) }
];

describe("one rule", () => {
  test("the page's limits are the application's and the service's", () => {
    const header = fs.readFileSync(path.join(ROOT, "shared", "MixRule.h"), "utf8");
    const constant = (name) => Number(new RegExp(`constexpr [\\w:]+ ${name} = ([0-9.]+);`).exec(header)[1]);
    assert.deepEqual(plain(rule.LIMITS), {
      maxBytes: constant("maxBytes"),
      maxSeconds: constant("maxSeconds"),
      maxChannels: constant("maxChannels"),
      maxCompressedChannels: constant("maxCompressedChannels"),
      minSampleRate: constant("minSampleRate"),
      maxSampleRate: constant("maxSampleRate"),
      maxChunks: constant("maxChunks"),
      maxTopBoxes: constant("maxTopBoxes")
    });
  });

  test("the page takes the extensions of the native list (shared/MixTypes.h), CAF where the web view plays it", () => {
    const header = fs.readFileSync(path.join(ROOT, "shared", "MixTypes.h"), "utf8");
    const types = [...header.matchAll(/\{ "(\w+)", "([\w/.-]+)", (true|false), (true|false) \}/g)];
    assert.deepEqual(types.filter((t) => t[3] === "false").map((t) => t[1]), ["caf"]);
    assert.deepEqual(plain(rule.EXTENSIONS), types.map((t) => t[1]));
  });

  test("one table of content kinds, each taken under the names of its readers or refused whatever the name", () => {
    assert.deepEqual(Object.keys(rule.KINDS),
      ["wav", "aiff", "vorbis", "opus", "ogg-flac", "ogg", "caf", "mp4", "adts", "mp3", "mpeg-layer1", "flac", "unknown"]);
    // The native doors name the same kinds, in the same order (shared/MixKind.h).
    const native = fs.readFileSync(path.join(ROOT, "shared", "MixKind.h"), "utf8");
    assert.deepEqual([...native.matchAll(/inline constexpr const char\* \w+ = "([\w-]+)";/g)].map((m) => m[1]), Object.keys(rule.KINDS));
    for (const kind of Object.values(rule.KINDS)) for (const name of kind.names) assert.ok(rule.EXTENSIONS.includes(name), name);
  });

  test("its texts: a type a mix may not have is refused with the vocabulary's, audio this build cannot play by its name", () => {
    assert.deepEqual(plain(rule.TEXT), {
      size: "Choose an audio file up to 100 MiB.", channels: TEXTS.channels, compressedChannels: TEXTS.compressedChannels, sampleRate: TEXTS.sampleRate,
      chunks: "This file holds more than 1,000 chunks, far more than any mix needs. Export the mix again and choose the new file.",
      twice: "This file describes its audio twice, so players could read it differently. Export the mix again and choose the new file."
    });
    assert.equal(copy.STRINGS.rejectUpload, TEXTS.type);
    assert.equal(rule.unplayableText("CAF"), TEXTS.caf);
    assert.deepEqual(["notes.txt", "voice.opus", "mix", "mix.wav", "Mix.M4A", "Mix.aifc"].map(rule.checkName),
      [TEXTS.type, TEXTS.opus, TEXTS.type, "", "", ""]);
  });
});

describe("header reader", () => {
  const bytes = (...parts) => {
    const out = [];
    for (const part of parts) {
      if (typeof part === "string") for (const c of part) out.push(c.charCodeAt(0));
      else out.push(...part);
    }
    while (out.length < 64) out.push(0);
    return new Uint8Array(out);
  };
  const le = (value, count) => Array.from({ length: count }, (_, i) => Math.floor(value / 2 ** (8 * i)) & 255);
  const be = (value, count) => le(value, count).reverse();
  const flat = (...parts) => parts.flatMap((part) => (typeof part === "string" ? Array.from(part, (c) => c.charCodeAt(0)) : part));
  const box = (type, ...parts) => { const body = flat(...parts); return flat(be(8 + body.length, 4), type, body); };
  const descriptor = (tag, ...parts) => { const body = flat(...parts); return [tag, body.length, ...body]; };
  // An M4A head whose sound track's sample entry holds the rate 0 in its 16-bit field, as it does
  // above 65,535 Hz; `config` is the entry's codec box, `timeScale` the media header's.
  const m4a = (codec, config, timeScale) => bytes(box("ftyp", "M4A ", be(0, 4)), box("moov", box("trak", box("mdia",
    box("mdhd", be(0, 12), be(timeScale, 4), be(0, 8)), box("hdlr", be(0, 8), "soun", be(0, 13)),
    box("minf", box("stbl", box("stsd", be(0, 4), be(1, 4),
      box(codec, be(0, 6), be(1, 2), be(0, 8), be(2, 2), be(16, 2), be(0, 4), be(0, 4), config))))))));
  const alacCookie = (rate) => box("alac", be(0, 4), be(4096, 4), [0, 16, 40, 10, 14, 2], be(255, 2), be(0, 8), be(rate, 4));
  const esds = (config) => box("esds", be(0, 4), descriptor(3, be(1, 2), [0], descriptor(4, [0x40, 0x15], be(0, 11), descriptor(5, config))));
  const late = (id, size) => flat(id, le(size, 4), new Array(size).fill(0));
  const wav = (channels, rate) => bytes("RIFF", le(100, 4), "WAVE", "fmt ", le(16, 4), le(1, 2), le(channels, 2), le(rate, 4),
    le(rate * channels * 2, 4), le(channels * 2, 2), le(16, 2), "data", le(0, 4));
  const cases = [
    ["WAV", wav(2, 44100), { format: "wav", channels: 2, sampleRate: 44100 }],
    ["RF64", bytes("RF64", le(0xffffffff, 4), "WAVE", "ds64", le(28, 4), new Array(28).fill(0), "fmt ", le(16, 4), le(3, 2), le(6, 2),
      le(96000, 4), le(0, 4), le(48, 2), le(64, 2)), { format: "wav", channels: 6, sampleRate: 96000 }],
    // 0xC302 channels: JUCE reads the field signed; either way it is no mix.
    ["AIFF", bytes("FORM", be(46, 4), "AIFF", "COMM", be(18, 4), be(0xc302, 2), be(100, 4), be(16, 2), [0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0]),
      { format: "aiff", channels: 0xc302, sampleRate: 44100 }],
    ["FLAC", bytes("fLaC", [0, 0, 0, 34], [16, 0, 16, 0, 0, 0, 0, 0, 0, 0], [0x0b, 0xb8, 0x03, 0x70]), { format: "flac", channels: 2, sampleRate: 48000 }],
    ["Ogg Vorbis", bytes("OggS", new Array(22).fill(0), [1, 30], [1], "vorbis", le(0, 4), [2], le(44100, 4)), { format: "vorbis", channels: 2, sampleRate: 44100 }],
    ["Ogg Opus", bytes("OggS", new Array(22).fill(0), [1, 19], "OpusHead", [1, 2]), { format: "opus" }],
    ["CAF", bytes("caff", [0, 1, 0, 0], "desc", be(32, 8), [0x41, 0x07, 0x70, 0, 0, 0, 0, 0], "lpcm", be(0, 12), be(40, 4), be(16, 4)),
      { format: "caf", channels: 40, sampleRate: 192000 }],
    ["ADTS", bytes([0xff, 0xf1, 0x50, 0x80, 0x08, 0x1f, 0xfc]), { format: "adts", channels: 2, sampleRate: 44100 }],
    // Channel configuration 0: a program config element (two front elements, one a pair, one
    // side, two back, one a pair) opens the first raw data block.
    ["ADTS, 7 channels: the program config element's", bytes([0xff, 0xf1, 0x50, 0x00, 0x08, 0x1f, 0xfc], [0xa0, 0xa1, 0x09, 0x00, 0x04, 0x00, 0x18, 0x88]),
      { format: "adts", channels: 7, sampleRate: 44100 }],
    ["WAV whose fmt chunk lies past the bytes read", bytes("RIFF", le(100000, 4), "WAVE", late("JUNK", 70000), "fmt "),
      { format: "wav", headerFrom: 12 + 8 + 70000 }],
    ["AIFF-C, \u03bc-law", bytes("FORM", be(64, 4), "AIFC", "COMM", be(24, 4), be(2, 2), be(100, 4), be(16, 2), [0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0], "ulaw"),
      { format: "aiff", channels: 2, sampleRate: 44100, compression: "ulaw" }],
    ["M4A, ALAC at 96 kHz: the cookie's rate", m4a("alac", alacCookie(96000), 96000), { format: "mp4", codec: "alac", channels: 2, sampleRate: 96000 }],
    ["M4A, ALAC at 88.2 kHz, the media header saying otherwise", m4a("alac", alacCookie(88200), 1000), { format: "mp4", codec: "alac", channels: 2, sampleRate: 88200 }],
    ["M4A, AAC at 96 kHz: the AudioSpecificConfig's frequency index", m4a("mp4a", esds([0x10, 0x10]), 96000), { format: "mp4", codec: "mp4a", channels: 2, sampleRate: 96000 }],
    // Frequency index 15: an explicit 24-bit rate (88200) follows.
    ["M4A, AAC with an explicit rate", m4a("mp4a", esds([0x17, 0x80, 0xac, 0x44, 0x10]), 0), { format: "mp4", codec: "mp4a", channels: 2, sampleRate: 88200 }],
    ["M4A, another codec: the media header's time scale", m4a("fLaC", [], 96000), { format: "mp4", codec: "fLaC", channels: 2, sampleRate: 96000 }],
    // Channel configuration 0, the sample entry saying 2: the program config element's count.
    ["M4A, AAC, 7 channels: the program config element's", m4a("mp4a", esds([0x12, 0x00, 0x05, 0x08, 0x48, 0x00, 0x20, 0x00, 0xc4, 0x40]), 44100),
      { format: "mp4", codec: "mp4a", channels: 7, sampleRate: 44100 }],
    ["M4A, AAC, channel configuration 0 without its element: the channels are not known", m4a("mp4a", esds([0x12, 0x00]), 44100),
      { format: "mp4", codec: "mp4a", channelsUnknown: true, sampleRate: 44100 }],
    // 0xFFFD: MPEG-1 Layer II; 0x80: 128 kb/s at 44.1 kHz, frames of 417 bytes.
    ["MPEG Layer II", bytes([0xff, 0xfd, 0x80, 0x04], new Array(413).fill(0), [0xff, 0xfd, 0x80, 0x04]), { format: "mp3" }],
    // 0xFFFF: MPEG-1 Layer I; 0x80: 256 kb/s at 44.1 kHz, frames of 4 x 69 bytes.
    ["MPEG Layer I", bytes([0xff, 0xff, 0x80, 0x04], new Array(272).fill(0), [0xff, 0xff, 0x80, 0x04]), { format: "mpeg-layer1" }],
    ["text", bytes("this is not audio at all"), { format: "unknown" }]
  ];
  for (const [name, head, expected] of cases) {
    test(name, () => assert.deepEqual(plain(rule.inspect(head)), expected));
  }
});

let browser;
let standin;
let fixtures;

before(async () => {
  fixtures = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-intake-"));
  standin = await startStandin();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (standin) await standin.close();
  if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
});

function make(c, index) {
  const folder = path.join(fixtures, String(index));
  fs.mkdirSync(folder, { recursive: true });
  const out = path.join(folder, c.file);
  const [program, ...args] = c.make.map((a) => (a === "{out}" ? out : a));
  const options = program === "ffmpeg" ? ["-nostdin", "-loglevel", "error", "-y"] : [];
  execFileSync(program, options.concat(args), { stdio: ["ignore", "ignore", "pipe"] });
  return out;
}

describe("the intake table on Quorvane Master's page", () => {
  let view;
  before(async () => {
    await standin.request("POST", "/__test/reset");
    view = await openJourneyPage(browser, standin, {
      deliverable: "app",
      layers: false,
      setup: async (server) => {
        server.route("fixtures/", (rest, req, res) => {
          const file = path.join(fixtures, decodeURIComponent(rest));
          if (!file.startsWith(fixtures) || !fs.existsSync(file)) return false;
          const body = fs.readFileSync(file);
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(body.length) });
          res.end(body);
          return true;
        });
      }
    });
  });
  after(async () => { await view?.close(); });

  test("the upload card names every kind of file the rule takes", async () => {
    const line = await view.page.evaluate(() => document.querySelector(".upload-formats").textContent);
    assert.equal(line, "WAV · AIFF · FLAC · MP3 · M4A · AAC · OGG");
  });

  TABLE.cases.concat(PAGE_CASES).forEach((c, index) => {
    const judged = c.page || c.outcome;
    const expected = judged === "masters" ? "taken" : named(c.file, TEXTS[judged]);
    test(`${c.name}: ${expected}`, async () => {
      make(c, index);
      const outcome = await view.page.evaluate(async ([address, name]) => {
        const t = window.__test;
        const bytes = await (await fetch(address)).arrayBuffer();
        const file = new File([bytes], name, { type: "" });
        const before = t.reports.length;
        t.drop(file);
        await t.settled();
        return { reports: t.reports.slice(before), original: window.QuorvaneSession.file === file };
      }, [`/fixtures/${index}/${encodeURIComponent(c.file)}`, c.file]);
      if (expected === "taken") {
        // Taken: nothing the rule says; what Chromium's own player makes of it is no intake matter.
        assert.ok(!outcome.reports.some((r) => Object.values(TEXTS).some((text) => r.endsWith(text))), outcome.reports.join(" | "));
      } else {
        assert.deepEqual(outcome, { reports: [expected], original: false });
      }
    });
  });
});
