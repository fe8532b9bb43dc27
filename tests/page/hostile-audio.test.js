// The table of hostile files that the import probe and the stand-in take (tests/support/
// HostileAudio.h, written out by quorvane-hostile-audio) through the page's rule: a file the
// native doors read is taken, one they refuse with the rule's own words (too many chunks, its audio
// described twice, too many channels) is refused with the same words, one they read no audio in is
// refused as not audio, and no file costs the rule more than its head and its chunk headers,
// whatever its chunks. Files whose header reads but whose other chunks run past their end are
// refused by the native readers' own walk alone and left to the page's player.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, describe, test } = require("node:test");
const { loadScripts } = require("./support/load-modules");

const ROOT = path.resolve(__dirname, "..", "..");
const PROGRAM = process.env.QUORVANE_HOSTILE_AUDIO || path.join(ROOT, "build", "tests", "page", "quorvane-hostile-audio");
const { QuorvaneMixRule: rule, QuorvaneCopy: copy, QuorvaneAudio: audio } = loadScripts(["site/quorvane-base.js"]);

// What the rule reads of a file at most: its first 64 KiB, chunk headers and an MP4's box headers.
const MOST_BYTES_READ = 1 << 20;

// A file the rule reads through slices, counting the bytes it takes.
function countedFile(bytes, name) {
  const file = {
    name,
    size: bytes.length,
    bytesRead: 0,
    slice(from, to) {
      const part = bytes.subarray(from, to);
      return {
        arrayBuffer: async () => {
          file.bytesRead += part.length;
          return part.buffer.slice(part.byteOffset, part.byteOffset + part.length);
        }
      };
    }
  };
  return file;
}

// The table, written out once as the tests are defined.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-hostile-"));
execFileSync(PROGRAM, [folder], { stdio: ["ignore", "ignore", "pipe"] });
const rows = JSON.parse(fs.readFileSync(path.join(folder, "hostile-audio.json"), "utf8"));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

describe("the table of hostile files through the page's rule", () => {
  const words = { channels: rule.TEXT.channels, sampleRate: rule.TEXT.sampleRate, unreadable: copy.STRINGS.rejectUpload };
  for (const row of rows) {
    const expected = row.seconds > 0 ? "" : row.readersOnly ? undefined : row.words || words[row.refusal];
    test(`${row.name}: ${expected === undefined ? "left to the page's player" : JSON.stringify(expected)}`, async () => {
      const file = countedFile(new Uint8Array(fs.readFileSync(path.join(folder, row.path))), row.file);
      const verdict = await rule.checkContent(file);
      if (expected !== undefined) assert.equal(verdict, expected);
      assert.ok(file.bytesRead <= MOST_BYTES_READ, `the rule read ${file.bytesRead} bytes`);
    });
  }
});

// An MP3's length where the page compares or shows it is the length it states, counted from its
// bytes as the native doors count it: the length they read it with, or past 20 minutes where they
// refuse it as too long.
describe("the table's MP3 files' stated lengths on the page", () => {
  for (const row of rows.filter((r) => r.file.endsWith(".mp3") && (r.seconds > 0 || r.refusal === "tooLong"))) {
    test(`${row.name}: ${row.seconds > 0 ? `${row.seconds} s` : "longer than 20 minutes"}`, () => {
      const stated = audio.mp3Stated(new Uint8Array(fs.readFileSync(path.join(folder, row.path))));
      assert.ok(stated);
      const seconds = stated.count / stated.sampleRate;
      if (row.seconds > 0) assert.ok(Math.abs(seconds - row.seconds) <= row.within, String(seconds));
      else assert.ok(seconds > rule.LIMITS.maxSeconds, String(seconds));
    });
  }
});
