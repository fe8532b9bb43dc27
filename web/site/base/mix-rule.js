/* QuorvaneMixRule: what a mix may be, checked when a file comes in, before anything decodes it. The
   same rule holds in the application's intake and import probe and in the mastering and analysis
   service (shared/MixRule.h): a name with one of the extensions a mix may have, a content that is
   what that extension says (where the header is recognised), 1 to 32 channels, a sample rate from
   8 kHz to 192 kHz. A CAF is taken only where the web view plays one (WebKitGTK does not). The
   header is read from the file's first bytes (an MP4's "moov" box wherever it lies); a header that
   is not recognised is left to the player. check(file) answers the refusal text, or "". */
(function () {
  "use strict";

  var LIMITS = Object.freeze({
    maxBytes: 104857600,
    maxSeconds: 1200,
    maxChannels: 32,
    minSampleRate: 8000,
    maxSampleRate: 192000
  });
  var EXTENSIONS = Object.freeze(["wav", "wave", "aiff", "aif", "flac", "mp3", "m4a", "aac", "ogg", "oga", "caf"]);
  // The contents each extension may hold: what the application's readers take for that name.
  var CONTENTS = {
    wav: ["wav"], wave: ["wav"], aiff: ["aiff"], aif: ["aiff"], flac: ["flac"], mp3: ["mp3"],
    ogg: ["vorbis"], oga: ["vorbis"], m4a: ["mp4", "adts", "caf"], aac: ["mp4", "adts", "caf"], caf: ["mp4", "adts", "caf"]
  };
  var TEXT = Object.freeze({
    channels: "Choose a file with at most " + LIMITS.maxChannels + " channels.",
    sampleRate: "Choose a file with a sample rate from " + LIMITS.minSampleRate / 1000 + " kHz to " + LIMITS.maxSampleRate / 1000 + " kHz."
  });
  var HEAD_BYTES = 65536;
  var MAX_MOOV_BYTES = 67108864;

  function extensionOf(name) {
    var text = String(name || "");
    var dot = text.lastIndexOf(".");
    return dot >= 0 ? text.slice(dot + 1).toLowerCase() : "";
  }

  function ascii(bytes, at, count) {
    var out = "";
    for (var i = 0; i < count && at + i < bytes.length; i++) out += String.fromCharCode(bytes[at + i]);
    return out;
  }

  function u16be(b, at) { return b[at] << 8 | b[at + 1]; }
  function u32be(b, at) { return (b[at] * 16777216) + (b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]); }
  function u16le(b, at) { return b[at] | b[at + 1] << 8; }
  function u32le(b, at) { return (b[at + 3] * 16777216) + (b[at + 2] << 16 | b[at + 1] << 8 | b[at]); }

  function f64be(b, at) {
    return new DataView(b.buffer, b.byteOffset + at, 8).getFloat64(0, false);
  }

  // An 80-bit IEEE extended number (AIFF's sample rate).
  function extended(b, at) {
    var exponent = ((b[at] & 0x7f) << 8 | b[at + 1]) - 16383;
    var mantissa = u32be(b, at + 2) * 4294967296 + u32be(b, at + 6);
    return mantissa * Math.pow(2, exponent - 63);
  }

  function fits(b, at, count) {
    return at >= 0 && at + count <= b.length;
  }

  // The size of the ID3v2 tags in front (synch-safe sizes, a footer when flagged).
  function id3Size(b) {
    var at = 0;
    while (fits(b, at, 10) && ascii(b, at, 3) === "ID3") {
      at += 10 + ((b[at + 6] & 0x7f) << 21 | (b[at + 7] & 0x7f) << 14 | (b[at + 8] & 0x7f) << 7 | (b[at + 9] & 0x7f)) +
        ((b[at + 5] & 0x10) ? 10 : 0);
    }
    return at;
  }

  function riffChunks(b, bigEndian, visit) {
    for (var at = 12; fits(b, at, 8);) {
      var size = bigEndian ? u32be(b, at + 4) : u32le(b, at + 4);
      if (visit(ascii(b, at, 4), at + 8, size)) return;
      at += 8 + size + (size & 1);
    }
  }

  function wav(b) {
    var found = { format: "wav" };
    riffChunks(b, false, function (id, body) {
      if (id !== "fmt " || !fits(b, body, 8)) return false;
      found.channels = u16le(b, body + 2);
      found.sampleRate = u32le(b, body + 4);
      return true;
    });
    return found;
  }

  function aiff(b) {
    var found = { format: "aiff" };
    riffChunks(b, true, function (id, body) {
      if (id !== "COMM" || !fits(b, body, 18)) return false;
      found.channels = u16be(b, body);
      found.sampleRate = extended(b, body + 8);
      return true;
    });
    return found;
  }

  function flac(b, at) {
    // STREAMINFO, the first metadata block: 20 bits of rate, then 3 bits of channels less one.
    if (!fits(b, at + 8, 14)) return { format: "flac" };
    var s = at + 8;
    return { format: "flac", sampleRate: b[s + 10] << 12 | b[s + 11] << 4 | b[s + 12] >> 4, channels: ((b[s + 12] >> 1) & 7) + 1 };
  }

  function ogg(b) {
    var packet = 27 + b[26];
    if (!fits(b, packet, 16)) return { format: "ogg" };
    if (b[packet] === 1 && ascii(b, packet + 1, 6) === "vorbis") {
      return { format: "vorbis", channels: b[packet + 11], sampleRate: u32le(b, packet + 12) };
    }
    if (ascii(b, packet, 8) === "OpusHead") return { format: "opus" };
    if (b[packet] === 0x7f && ascii(b, packet + 1, 4) === "FLAC") return { format: "ogg-flac" };
    return { format: "ogg" };
  }

  function caf(b) {
    // After the 8-byte file header, the "desc" chunk: rate (64-bit float), format, flags, bytes
    // and frames per packet, channels per frame.
    if (ascii(b, 8, 4) !== "desc" || !fits(b, 20, 28)) return { format: "caf" };
    return { format: "caf", sampleRate: f64be(b, 20), channels: u32be(b, 44) };
  }

  function adtsFrame(b, at) {
    if (!fits(b, at, 7) || b[at] !== 0xff || (b[at + 1] & 0xf6) !== 0xf0) return null;
    var rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
    var rate = rates[(b[at + 2] >> 2) & 15];
    var length = (b[at + 3] & 3) << 11 | b[at + 4] << 3 | b[at + 5] >> 5;
    if (!rate || length < 7) return null;
    return { length: length, sampleRate: rate, channels: (b[at + 2] & 1) << 2 | b[at + 3] >> 6 };
  }

  function mp3Frame(b, at) {
    if (!fits(b, at, 4) || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return null;
    var version = (b[at + 1] >> 3) & 3;
    var layer = (b[at + 1] >> 1) & 3;
    var bitrate = b[at + 2] >> 4;
    var rateIndex = (b[at + 2] >> 2) & 3;
    if (version === 1 || layer !== 1 || bitrate === 0 || bitrate === 15 || rateIndex === 3) return null;
    var kbps = (version === 3 ? [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
      : [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160])[bitrate];
    var rate = [[11025, 12000, 8000], null, [22050, 24000, 16000], [44100, 48000, 32000]][version][rateIndex];
    return { length: Math.floor((version === 3 ? 144000 : 72000) * kbps / rate) + ((b[at + 2] >> 1) & 1), sampleRate: rate };
  }

  // Two frames in a row (or one that ends the bytes) from `at` on.
  function chained(b, at, frame) {
    var first = frame(b, at);
    if (!first) return null;
    var next = at + first.length;
    return next >= b.length || frame(b, next) ? first : null;
  }

  // What the first bytes of a file say: {format, channels, sampleRate} as far as they are known;
  // format "unknown" when nothing is recognised, "mp4-late" when an MP4's header lies further on.
  function inspect(bytes) {
    var b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    if (!fits(b, 0, 12)) return { format: "unknown" };
    var riff = ascii(b, 0, 4);
    if ((riff === "RIFF" || riff === "RF64" || riff === "BW64") && ascii(b, 8, 4) === "WAVE") return wav(b);
    if (riff === "FORM" && (ascii(b, 8, 4) === "AIFF" || ascii(b, 8, 4) === "AIFC")) return aiff(b);
    if (riff === "OggS" && fits(b, 0, 27)) return ogg(b);
    if (riff === "caff") return caf(b);
    if (ascii(b, 4, 4) === "ftyp") return mp4(b) || { format: "mp4-late" };
    var at = id3Size(b);
    if (fits(b, at, 4) && ascii(b, at, 4) === "fLaC") return flac(b, at);
    var adts = chained(b, at, adtsFrame);
    if (adts) return { format: "adts", channels: adts.channels || undefined, sampleRate: adts.sampleRate };
    if (chained(b, at, mp3Frame)) return { format: "mp3" };
    return { format: "unknown" };
  }

  // MP4 boxes: [type, body start, end] of each box whose header lies in b[from, to).
  function boxes(b, from, to) {
    var out = [];
    for (var at = from; at + 8 <= to;) {
      var size = u32be(b, at);
      var header = 8;
      if (size === 1 && fits(b, at, 16)) {
        size = u32be(b, at + 8) * 4294967296 + u32be(b, at + 12);
        header = 16;
      } else if (size === 0) {
        size = to - at;
      }
      if (size < header) break;
      out.push([ascii(b, at + 4, 4), at + header, at + size]);
      at += size;
    }
    return out;
  }

  function child(b, box, type) {
    var found = boxes(b, box[1], Math.min(box[2], b.length)).filter(function (c) { return c[0] === type; });
    return found.length ? found[0] : null;
  }

  // The audio sample entry of the first sound track in the boxes of b; null when b holds no moov.
  function mp4(b) {
    var moov = boxes(b, 0, b.length).filter(function (box) { return box[0] === "moov"; })[0];
    if (!moov || moov[2] > b.length) return null;
    var tracks = boxes(b, moov[1], moov[2]).filter(function (box) { return box[0] === "trak"; });
    for (var i = 0; i < tracks.length; i++) {
      var mdia = child(b, tracks[i], "mdia");
      var hdlr = mdia && child(b, mdia, "hdlr");
      if (!hdlr || ascii(b, hdlr[1] + 8, 4) !== "soun") continue;
      var minf = child(b, mdia, "minf");
      var stbl = minf && child(b, minf, "stbl");
      var stsd = stbl && child(b, stbl, "stsd");
      var entry = stsd ? stsd[1] + 8 : -1;
      if (!fits(b, entry, 36)) return { format: "mp4" };
      if (u16be(b, entry + 16) === 2 && fits(b, entry, 52)) {
        return { format: "mp4", codec: ascii(b, entry + 4, 4), sampleRate: f64be(b, entry + 40), channels: u32be(b, entry + 48) };
      }
      return { format: "mp4", codec: ascii(b, entry + 4, 4), channels: u16be(b, entry + 24), sampleRate: u32be(b, entry + 32) / 65536 };
    }
    return { format: "mp4" };
  }

  function read(file, from, to) {
    return file.slice(from, to).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // An MP4 whose "moov" box lies after its media: found by walking the top-level box headers.
  async function lateMp4(file) {
    for (var at = 0; at + 8 <= file.size;) {
      var head = await read(file, at, Math.min(file.size, at + 16));
      var size = u32be(head, 0);
      if (size === 1 && head.length >= 16) size = u32be(head, 8) * 4294967296 + u32be(head, 12);
      else if (size === 0) size = file.size - at;
      if (size < 8) break;
      if (ascii(head, 4, 4) === "moov") {
        if (size > MAX_MOOV_BYTES) break;
        return mp4(await read(file, at, Math.min(file.size, at + size))) || { format: "mp4" };
      }
      at += size;
    }
    return { format: "mp4" };
  }

  async function inspectFile(file) {
    var head = await read(file, 0, Math.min(file.size, HEAD_BYTES));
    var found = inspect(head);
    if (found.format === "unknown") {
      var tag = id3Size(head);
      if (tag > head.length && tag < file.size) found = inspect(await read(file, tag, Math.min(file.size, tag + HEAD_BYTES)));
    }
    return found.format === "mp4-late" ? lateMp4(file) : found;
  }

  function playable(mime) {
    if (typeof document === "undefined") return true;
    var element = document.createElement("audio");
    return typeof element.canPlayType !== "function" || element.canPlayType(mime) !== "";
  }

  // A type a mix may not have: the vocabulary's text (it loads after this module).
  function typeText() {
    var strings = (window.QuorvaneCopy || {}).STRINGS || {};
    return strings.rejectUpload || "Please choose an audio file.";
  }

  // By the name alone: the refusal text, or "".
  function checkName(name) {
    var extension = extensionOf(name);
    if (EXTENSIONS.indexOf(extension) < 0) return typeText();
    if (extension === "caf" && !playable("audio/x-caf")) return typeText();
    return "";
  }

  // By the header: the refusal text, or "". A header that cannot be read is left to the player.
  async function checkContent(file) {
    var found;
    try {
      found = await inspectFile(file);
    } catch (error) {
      return "";
    }
    var allowed = CONTENTS[extensionOf(file.name)] || [];
    if (found.format !== "unknown" && allowed.indexOf(found.format) < 0) return typeText();
    if (typeof found.channels === "number" && !(found.channels >= 1 && found.channels <= LIMITS.maxChannels)) return TEXT.channels;
    if (typeof found.sampleRate === "number" && !(found.sampleRate >= LIMITS.minSampleRate && found.sampleRate <= LIMITS.maxSampleRate)) {
      return TEXT.sampleRate;
    }
    return "";
  }

  window.QuorvaneMixRule = Object.freeze({
    LIMITS: LIMITS,
    EXTENSIONS: EXTENSIONS,
    TEXT: TEXT,
    inspect: inspect,
    checkName: checkName,
    checkContent: checkContent
  });
})();
