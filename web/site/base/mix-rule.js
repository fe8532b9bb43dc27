/* QuorvaneMixRule: what a mix may be, checked when a file comes in, before anything decodes it. The
   same rule holds in the application's intake and import probe and in the mastering and analysis
   service (shared/MixRule.h): a file is judged by what its first bytes hold, whatever its name
   (one table keyed by that content kind: the names it is taken under, or its refusal), 1 to 32
   channels, a sample rate from 8 kHz to 192 kHz; compressed audio at most 6 channels where
   WebKitGTK's decoder reads it. A CAF is taken only where the web view plays one (WebKitGTK does
   not). The header is read from the file's first bytes (an MP4's "moov" box wherever it lies); a
   WAV's or AIFF's chunks are walked as the native doors walk them, its format chunk read wherever
   it lies; a content that is not recognised is no mix (a decoder that scans for frames would take
   almost anything for audio, and each door's differently). check(file) answers the refusal text,
   or "". */
(function () {
  "use strict";

  var LIMITS = Object.freeze({
    maxBytes: 104857600,
    maxSeconds: 1200,
    maxChannels: 32,
    maxCompressedChannels: 6,
    minSampleRate: 8000,
    maxSampleRate: 192000,
    maxChunks: 1000,
    maxTopBoxes: 65536
  });
  var EXTENSIONS = Object.freeze(["wav", "wave", "aiff", "aif", "flac", "mp3", "m4a", "aac", "ogg", "oga", "aifc", "caf"]);
  var TEXT = Object.freeze({
    size: "Choose an audio file up to " + LIMITS.maxBytes / 1048576 + " MiB.",
    channels: "Choose a file with at most " + LIMITS.maxChannels + " channels.",
    compressedChannels: "This build plays compressed mixes with up to " + LIMITS.maxCompressedChannels +
      " channels. Choose a WAV or AIFF file for this mix.",
    sampleRate: "Choose a file with a sample rate from " + LIMITS.minSampleRate / 1000 + " kHz to " + LIMITS.maxSampleRate / 1000 + " kHz.",
    chunks: "This file holds more than " + LIMITS.maxChunks.toLocaleString("en-US") +
      " chunks, far more than any mix needs. Export the mix again and choose the new file.",
    twice: "This file describes its audio twice, so players could read it differently. Export the mix again and choose the new file."
  });
  // Audio this build's player cannot play: the refusal names what it is.
  function unplayableText(kind) {
    return "This build cannot play " + kind + " files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.";
  }
  // The AIFF-C encodings a player without Core Audio's readers plays; a name for the others.
  var PLAYED_AIFC = ["NONE", "sowt", "fl32", "FL32", "fl64", "FL64"];
  var AIFC_NAMES = { ulaw: "\u03bc-law AIFF-C", alaw: "A-law AIFF-C" };

  // Each content kind inspect() names: `names`, the extensions it is taken under (the readers that
  // take it go by the name); `refuse(found)`, its refusal whatever the name ("" where taken);
  // `compressed`, decoded by the web view's decoder: WebKitGTK's (GStreamer) refuses 7 and 8
  // channels and ends its web process on more. A kind that is not recognised ("unknown") is taken
  // under no name: the page's decoder, FFmpeg and JUCE's MP3 reader each search the bytes for
  // frames their own way, and found different audio in one file.
  var MP4_NAMES = ["m4a", "aac", "caf"];
  var KINDS = Object.freeze({
    wav: { names: ["wav", "wave"] },
    aiff: { names: ["aiff", "aif", "aifc"], refuse: aifcRefusal },
    vorbis: { names: ["ogg", "oga"], compressed: true },
    opus: { names: [], refuse: function () { return unplayableText("Opus"); } },
    "ogg-flac": { names: [] },
    ogg: { names: [] },
    caf: { names: MP4_NAMES, compressed: true, refuse: function () { return coreAudioPlayer() ? "" : unplayableText("CAF"); } },
    mp4: { names: MP4_NAMES, compressed: true },
    adts: { names: MP4_NAMES, compressed: true },
    mp3: { names: ["mp3"], compressed: true },
    "mpeg-layer1": { names: [] },
    flac: { names: ["flac"], compressed: true },
    unknown: { names: [] }
  });

  Object.keys(KINDS).forEach(function (kind) {
    Object.freeze(KINDS[kind].names);
    Object.freeze(KINDS[kind]);
  });

  function aifcRefusal(found) {
    if (found.compression === undefined || PLAYED_AIFC.indexOf(found.compression) >= 0 || coreAudioPlayer()) return "";
    return unplayableText(AIFC_NAMES[found.compression.toLowerCase()] || "compressed AIFF-C");
  }

  var HEAD_BYTES = 65536;
  var MAX_MOOV_BYTES = 67108864;
  // Chunk headers past the first bytes are read this many bytes at a time.
  var CHUNK_READ_BYTES = 4096;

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

  // The chunk `id` among the chunks of a RIFF or FORM file from `at` on in b: {body} when its first
  // `need` bytes are in b, else {from}: the first chunk b does not hold enough of to tell.
  function findChunk(b, at, bigEndian, id, need) {
    while (fits(b, at, 8)) {
      if (ascii(b, at, 4) === id) return fits(b, at + 8, need) ? { body: at + 8 } : { from: at };
      var size = bigEndian ? u32be(b, at + 4) : u32le(b, at + 4);
      at += 8 + size + (size & 1);
    }
    return { from: at };
  }

  function fmtOf(b, body) {
    return { format: "wav", channels: u16le(b, body + 2), sampleRate: u32le(b, body + 4) };
  }

  // COMM: channels, frames, bits, rate (80-bit); in an AIFF-C the compression type follows.
  function commOf(b, body, compressed) {
    var found = { format: "aiff", channels: u16be(b, body), sampleRate: extended(b, body + 8) };
    if (compressed) found.compression = fits(b, body + 18, 4) ? ascii(b, body + 18, 4) : "";
    return found;
  }

  function wav(b) {
    var chunk = findChunk(b, 12, false, "fmt ", 8);
    return chunk.body === undefined ? { format: "wav", headerFrom: chunk.from } : fmtOf(b, chunk.body);
  }

  function aiff(b) {
    var compressed = ascii(b, 8, 4) === "AIFC";
    var chunk = findChunk(b, 12, true, "COMM", compressed ? 22 : 18);
    if (chunk.body === undefined) return { format: "aiff", headerFrom: chunk.from, compressed: compressed };
    return commOf(b, chunk.body, compressed);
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

  // An ADTS frame: its channel configuration, or with configuration 0 the program config element
  // that opens its first raw data block (0 when there is none to read: the count is not known).
  function adtsFrame(b, at) {
    if (!fits(b, at, 7) || b[at] !== 0xff || (b[at + 1] & 0xf6) !== 0xf0) return null;
    var rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
    var rate = rates[(b[at + 2] >> 2) & 15];
    var length = (b[at + 3] & 3) << 11 | b[at + 4] << 3 | b[at + 5] >> 5;
    if (!rate || length < 7) return null;
    var configuration = (b[at + 2] & 1) << 2 | b[at + 3] >> 6;
    var channels = AAC_CHANNELS[configuration];
    if (configuration === 0) {
      var body = at + ((b[at + 1] & 1) ? 7 : 9);
      var bits = bitReader(b, body, Math.min(b.length, at + length));
      channels = bits.take(3) === ID_PCE ? programConfigChannels(bits) : 0;
    }
    return { length: length, sampleRate: rate, channels: channels };
  }

  // An MPEG audio frame of Layer III or Layer II (what the application's MP3 reader plays), or of
  // Layer I ({layerOne}: no MP3 reader plays it).
  function mp3Frame(b, at) {
    if (!fits(b, at, 4) || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return null;
    var version = (b[at + 1] >> 3) & 3;
    var layer = 4 - ((b[at + 1] >> 1) & 3);
    var bitrate = b[at + 2] >> 4;
    var rateIndex = (b[at + 2] >> 2) & 3;
    if (version === 1 || layer === 4 || bitrate === 0 || bitrate === 15 || rateIndex === 3) return null;
    var mpeg1 = version === 3;
    var kbps = (!mpeg1 ? (layer === 1 ? [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256]
      : [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160])
      : layer === 3 ? [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
      : layer === 2 ? [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384]
      : [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448])[bitrate];
    var rate = [[11025, 12000, 8000], null, [22050, 24000, 16000], [44100, 48000, 32000]][version][rateIndex];
    var padding = (b[at + 2] >> 1) & 1;
    if (layer === 1) return { length: (Math.floor(12000 * kbps / rate) + padding) * 4, sampleRate: rate, layerOne: true };
    var perFrame = layer === 3 && !mpeg1 ? 72000 : 144000;
    return { length: Math.floor(perFrame * kbps / rate) + padding, sampleRate: rate };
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
    if (adts) return { format: "adts", channels: adts.channels || undefined, channelsUnknown: !adts.channels || undefined, sampleRate: adts.sampleRate };
    var mpeg = chained(b, at, mp3Frame);
    if (mpeg) return { format: mpeg.layerOne ? "mpeg-layer1" : "mp3" };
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
      var codec = ascii(b, entry + 4, 4);
      var version = u16be(b, entry + 16);
      if (version === 2 && fits(b, entry, 52)) {
        return { format: "mp4", codec: codec, sampleRate: f64be(b, entry + 40), channels: u32be(b, entry + 48) };
      }
      // The entry's rate is a 16.16 number: above 65,535 Hz it holds 0 (or wraps), and its channel
      // count says 2 for any AAC of more. The codec's own configuration holds the real rate and
      // channels, else the media header's time scale holds the rate.
      var children = [codec, entry + (version === 1 ? 52 : 36), Math.min(entry + u32be(b, entry), b.length)];
      var own = codecConfig(b, codec, children);
      var rate = own.rate || u32be(b, entry + 32) / 65536 || timeScale(b, mdia);
      if (own.unstated) return { format: "mp4", codec: codec, channelsUnknown: true, sampleRate: rate };
      return { format: "mp4", codec: codec, channels: own.channels || u16be(b, entry + 24), sampleRate: rate };
    }
    return { format: "mp4" };
  }

  // The rate and channels an ALAC magic cookie or an AAC AudioSpecificConfig states; 0 where
  // neither is there.
  function codecConfig(b, codec, entry) {
    if (codec === "alac") {
      var cookie = child(b, entry, "alac");
      return cookie && fits(b, cookie[1] + 24, 4) ? { rate: u32be(b, cookie[1] + 24), channels: b[cookie[1] + 13] } : { rate: 0, channels: 0 };
    }
    if (codec === "mp4a") {
      var esds = child(b, entry, "esds");
      var config = esds && decoderSpecificInfo(b, esds[1] + 4, Math.min(esds[2], b.length));
      if (config) return audioSpecificConfig(b, config[0], config[1]);
    }
    return { rate: 0, channels: 0 };
  }

  // An MPEG-4 descriptor at `at`: [tag, body start, body end], or null.
  function descriptor(b, at, end) {
    if (!(at < end)) return null;
    var tag = b[at];
    var size = 0;
    var i = at + 1;
    for (var n = 0; n < 4 && i < end; n++, i++) {
      size = size * 128 + (b[i] & 0x7f);
      if (!(b[i] & 0x80)) break;
    }
    i += 1;
    return i <= end ? [tag, i, Math.min(end, i + size)] : null;
  }

  // The DecoderSpecificInfo inside an esds box's ES_Descriptor: [start, end] of its bytes.
  function decoderSpecificInfo(b, at, end) {
    var es = descriptor(b, at, end);
    if (!es || es[0] !== 3 || !fits(b, es[1], 3)) return null;
    var flags = b[es[1] + 2];
    var next = es[1] + 3 + (flags & 0x80 ? 2 : 0) + (flags & 0x20 ? 2 : 0);
    if (flags & 0x40) next += 1 + (b[next] || 0);
    var config = descriptor(b, next, es[2]);
    if (!config || config[0] !== 4) return null;
    var info = descriptor(b, config[1] + 13, config[2]);
    return info && info[0] === 5 ? [info[1], info[2]] : null;
  }

  // Channels of each AAC channel configuration; 0: stated by a program config element.
  var AAC_CHANNELS = [0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8];
  var ID_PCE = 5;
  // Audio object types whose configuration is a GASpecificConfig (which holds the program config
  // element where the channel configuration is 0).
  var GA_TYPES = [1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23];

  // Bits of b[start, end) from the first on, most significant first; past the end they read 0 and
  // `over` says so.
  function bitReader(b, start, end) {
    var bit = start * 8;
    return {
      take: function (count) {
        var value = 0;
        for (var i = 0; i < count; i++, bit++) {
          var at = bit >> 3;
          value = value * 2 + (at < end ? (b[at] >> (7 - (bit & 7))) & 1 : 0);
        }
        return value;
      },
      over: function () { return bit > end * 8; }
    };
  }

  // The channels a program config element places: one per single channel element, two per
  // channel pair, in front, at the sides and at the back, and one per LFE element; 0 when the
  // element runs past its bytes.
  function programConfigChannels(bits) {
    bits.take(4 + 2 + 4);
    var front = bits.take(4);
    var side = bits.take(4);
    var back = bits.take(4);
    var lfe = bits.take(2);
    bits.take(3 + 4);
    if (bits.take(1)) bits.take(4);
    if (bits.take(1)) bits.take(4);
    if (bits.take(1)) bits.take(3);
    var channels = lfe;
    for (var i = 0; i < front + side + back; i++) {
      channels += bits.take(1) ? 2 : 1;
      bits.take(4);
    }
    return bits.over() ? 0 : channels;
  }

  // AudioSpecificConfig: object type, frequency index (15: an explicit 24-bit rate), channel
  // configuration; with SBR signalled explicitly (types 5 and 29) the extension's rate is the
  // rate played. Configuration 0: the channels of the program config element in the
  // GASpecificConfig, `unstated` when there is none to read. {rate, channels}, 0 where not known.
  function audioSpecificConfig(b, start, end) {
    var bits = bitReader(b, start, end);
    var rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
    function objectType() {
      var type = bits.take(5);
      return type === 31 ? 32 + bits.take(6) : type;
    }
    function frequency() {
      var index = bits.take(4);
      return index === 15 ? bits.take(24) : rates[index] || 0;
    }
    var type = objectType();
    var rate = frequency();
    var configuration = bits.take(4);
    var channels = AAC_CHANNELS[configuration] || 0;
    if (type === 5 || type === 29) {
      rate = frequency() || rate;
      type = objectType();
    }
    if (configuration === 0) {
      if (GA_TYPES.indexOf(type) >= 0) {
        // frameLengthFlag, dependsOnCoreCoder (a 14-bit delay), extensionFlag
        bits.take(1);
        if (bits.take(1)) bits.take(14);
        bits.take(1);
        channels = programConfigChannels(bits);
      }
      if (!channels) return { rate: bits.over() ? 0 : rate, channels: 0, unstated: true };
    }
    return bits.over() ? { rate: 0, channels: 0 } : { rate: rate, channels: channels };
  }

  // The media header's time scale: the track's ticks per second, its sample rate for audio.
  function timeScale(b, mdia) {
    var mdhd = child(b, mdia, "mdhd");
    if (!mdhd) return 0;
    var at = mdhd[1] + (b[mdhd[1]] === 1 ? 20 : 12);
    return fits(b, at, 4) ? u32be(b, at) : 0;
  }

  function read(file, from, to) {
    return file.slice(from, to).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // An MP4 whose "moov" box lies after its media: found by walking the top-level box headers a
  // block at a time. More boxes than any writer puts there: unreadable.
  async function lateMp4(file) {
    var block = new Uint8Array(0);
    var blockAt = 0;
    for (var at = 0, count = 0; at + 8 <= file.size; count++) {
      if (count >= LIMITS.maxTopBoxes) return { format: "mp4", unreadable: true };
      if (at + 8 > blockAt + block.length) {
        blockAt = at;
        block = await read(file, at, Math.min(file.size, at + HEAD_BYTES));
      }
      var head = at - blockAt;
      var size = u32be(block, head);
      if (size === 1 && head + 16 <= block.length) size = u32be(block, head + 8) * 4294967296 + u32be(block, head + 12);
      else if (size === 0) size = file.size - at;
      if (size < 8) break;
      if (ascii(block, head + 4, 4) === "moov") {
        if (size > MAX_MOOV_BYTES) break;
        return mp4(await read(file, at, Math.min(file.size, at + size))) || { format: "mp4" };
      }
      // A box that runs past the end hides what would follow it: no moov lies behind it.
      if (size > file.size - at) return { format: "mp4", unreadable: true };
      at += size;
    }
    return { format: "mp4" };
  }

  // A WAV's or AIFF's chunks from its 12-byte header to the end of the file, as the native doors
  // walk them (shared/MixKind.cpp): eight zero bytes end the walk (padding, no chunk), and so does
  // a data chunk whose size reads 0 (a recording whose samples run to the end of the file). An
  // RF64's or BW64's first chunk is its ds64, whose data size is the data chunk's (0: the samples
  // run to the end). More than LIMITS.maxChunks chunks ({layout: "chunks"}), or a second format or
  // data chunk ({layout: "twice"}), is refused; the format chunk is read wherever it lies, and
  // without one, a data chunk or an RF64's ds64 the file is unreadable.
  async function walkChunks(file, head, found) {
    var aiffFile = found.format === "aiff";
    var formatId = aiffFile ? "COMM" : "fmt ";
    var dataId = aiffFile ? "SSND" : "data";
    var sized64 = !aiffFile && ascii(head, 0, 4) !== "RIFF";
    var block = head;
    var blockAt = 0;
    var seen = {};
    var formatAt = -1;
    var dataSize = -1;
    for (var at = 12, count = 0; at + 8 <= file.size;) {
      if (at + 8 > blockAt + block.length) {
        blockAt = at;
        block = await read(file, at, Math.min(file.size, at + CHUNK_READ_BYTES));
      }
      var h = at - blockAt;
      var id = ascii(block, h, 4);
      var size = aiffFile ? u32be(block, h + 4) : u32le(block, h + 4);
      if (size === 0 && u32be(block, h) === 0) break;
      if (++count > LIMITS.maxChunks) return { format: found.format, layout: "chunks" };
      if (sized64 && count === 1) {
        if (id !== "ds64" || size < 28 || at + 36 > file.size) return { format: found.format, unreadable: true };
        var sizes = await read(file, at + 16, at + 24);
        dataSize = u32le(sizes, 4) * 4294967296 + u32le(sizes, 0);
        // Beyond 63 bits by its top word: a double rounds 2^63 − 1 up to 2^63.
        if (u32le(sizes, 4) >= 0x80000000) return { format: found.format, unreadable: true };
      } else if (id === formatId || id === dataId) {
        if (seen[id]) return { format: found.format, layout: "twice" };
        seen[id] = true;
        if (id === formatId) {
          formatAt = at;
        } else {
          if (dataSize >= 0) size = dataSize;
          if (size === 0) break;
        }
      }
      // A size is checked against what remains before it moves the walk (a ds64's reaches 2^63).
      if (size > file.size - at - 8) break;
      at += 8 + size + (size % 2);
    }
    if (formatAt < 0 || !seen[dataId]) return { format: found.format, unreadable: true };
    if (found.headerFrom === undefined) return found;
    var need = aiffFile ? (found.compressed ? 22 : 18) : 8;
    var body = await read(file, formatAt + 8, Math.min(file.size, formatAt + 8 + need));
    if (body.length < need) return { format: found.format, unreadable: true };
    return aiffFile ? commOf(body, 0, found.compressed) : fmtOf(body, 0);
  }

  async function inspectFile(file) {
    var head = await read(file, 0, Math.min(file.size, HEAD_BYTES));
    var found = inspect(head);
    if (found.format === "wav" || found.format === "aiff") return walkChunks(file, head, found);
    if (found.format === "unknown") {
      var tag = id3Size(head);
      if (tag > head.length && tag < file.size) found = inspect(await read(file, tag, Math.min(file.size, tag + HEAD_BYTES)));
      // A WAV's or AIFF's chunks start at the file's start: behind tags it is no audio at any door.
      if (found.format === "wav" || found.format === "aiff") return { format: found.format, unreadable: true };
    }
    if (found.format === "mp4-late") return lateMp4(file);
    // Behind ID3 tags a WAV's or AIFF's chunks are not walked: its header must lie in the bytes read.
    if (found.headerFrom !== undefined) return { format: found.format, unreadable: true };
    return found;
  }

  // Whether the page's player reads what Core Audio reads (CAF, every AIFF-C encoding): WebKit on
  // macOS does; WebKitGTK's GStreamer and Chromium do not.
  function coreAudioPlayer() {
    if (typeof document === "undefined") return true;
    var element = document.createElement("audio");
    return typeof element.canPlayType !== "function" || element.canPlayType("audio/x-caf") !== "";
  }

  // A type a mix may not have: the vocabulary's text (it loads after this module).
  function typeText() {
    var strings = (window.QuorvaneCopy || {}).STRINGS || {};
    return strings.rejectUpload || "Please choose an audio file.";
  }

  // By the name alone: the refusal text, or "".
  function checkName(name) {
    var extension = extensionOf(name);
    if (extension === "opus") return unplayableText("Opus");
    if (extension === "caf" && !coreAudioPlayer()) return unplayableText("CAF");
    if (EXTENSIONS.indexOf(extension) < 0) return typeText();
    return "";
  }

  // By the content: the refusal text, or "". Chunks that no writer makes come first, then the
  // kind's own refusal, whatever the name; then the name must be one the kind is taken under. A
  // header that cannot be read is left to the player.
  async function checkContent(file) {
    var found;
    try {
      found = await inspectFile(file);
    } catch (error) {
      return "";
    }
    if (found.layout === "chunks") return TEXT.chunks;
    if (found.layout === "twice") return TEXT.twice;
    var kind = KINDS[found.format] || KINDS.unknown;
    var refusal = kind.refuse ? kind.refuse(found) : "";
    if (refusal) return refusal;
    if (kind.names.indexOf(extensionOf(file.name)) < 0) return typeText();
    if (found.unreadable || found.channelsUnknown) return typeText();
    if (typeof found.channels === "number" && !(found.channels >= 1 && found.channels <= LIMITS.maxChannels)) return TEXT.channels;
    if (kind.compressed && found.channels > LIMITS.maxCompressedChannels && !coreAudioPlayer()) return TEXT.compressedChannels;
    if (typeof found.sampleRate === "number" && !(found.sampleRate >= LIMITS.minSampleRate && found.sampleRate <= LIMITS.maxSampleRate)) {
      return TEXT.sampleRate;
    }
    return "";
  }

  window.QuorvaneMixRule = Object.freeze({
    LIMITS: LIMITS,
    EXTENSIONS: EXTENSIONS,
    KINDS: KINDS,
    TEXT: TEXT,
    unplayableText: unplayableText,
    inspect: inspect,
    checkName: checkName,
    checkContent: checkContent
  });
})();
