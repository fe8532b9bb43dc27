#pragma once

// Files made to hurt a reader, each the smallest that shows its fault, and files near them that
// must still read. The import probe, the stand-in and the page's rule take the same table (the
// page through quorvane-hostile-audio, which writes it out): each file is refused, or read for
// what it holds, with little memory and without hanging.
#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvane::test
{
// Why a file is refused, which every door says in its own words: as no audio it reads (the
// probe's rejectUpload, the stand-in's "no readable audio"), as a mix of too many channels or of a
// sample rate not taken, or in the intake rule's own words (shared/MixKind.h), the same at every
// door; as longer than 20 minutes, where its length is known (the page's rule leaves that to its
// decoder). Too short is the service's measurement alone: the probe and the page read such a file
// for its length (`seconds`), the stand-in refuses it.
enum class Refusal
{
    unreadable,
    channels,
    tooManyChunks,
    describedTwice,
    sampleRate,
    tooLong,
    tooShort
};

struct HostileAudio
{
    const char* name;     // a test name
    const char* fileName; // the name it is handed over with
    std::string bytes;
    double seconds = 0;   // 0: refused; else read with this length
    int channels = 0;
    const char* fault = ""; // for a refusal, what the probe's log line names
    double within = 0.001;  // how near the length read must be (an MP3's priming and padding, the
                            // last Vorbis block when the end trim is a lie)
    Refusal refusal = Refusal::unreadable;
    bool readersOnly = false; // refused by the native readers' own chunk walk alone (a chunk past
                              // the end, behind a header that reads): the page's rule leaves it
                              // to its player
};

namespace hostile
{
inline void putLe (std::string& s, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += (char) (i < 8 ? (v >> (8 * i)) & 0xff : 0); // wider than 64 bits: zeros
}

inline void putBe (std::string& s, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += (char) (i < 8 ? (v >> (8 * i)) & 0xff : 0);
}

inline std::string chunk (const char* id, std::uint32_t size, const std::string& body)
{
    std::string s (id, 4);
    putLe (s, size, 4);
    return s + body;
}

inline std::string riff (const std::string& chunks, std::uint32_t riffSize)
{
    std::string s = "RIFF";
    putLe (s, riffSize, 4);
    return s + "WAVE" + chunks;
}

inline std::string riff (const std::string& chunks)
{
    return riff (chunks, (std::uint32_t) (4 + chunks.size()));
}

// An RF64 whose ds64 chunk states the sizes: the data chunk's own reads 0xFFFFFFFF. `before` and
// `after` are the chunks around the data chunk of `data`.
inline std::string rf64 (const std::string& before, const std::string& data, const std::string& after, std::uint64_t frames)
{
    const auto chunks = before + chunk ("data", 0xffffffffu, data) + after;
    std::string ds64;
    putLe (ds64, 4 + 36 + chunks.size(), 8);
    putLe (ds64, data.size(), 8);
    putLe (ds64, frames, 8);
    putLe (ds64, 0, 4);
    std::string s = "RF64";
    putLe (s, 0xffffffffu, 4);
    return s + "WAVE" + chunk ("ds64", 28, ds64) + chunks;
}

// A `fmt ` chunk of 16-bit integer PCM (format 1), or of another format tag at 8 bits.
inline std::string fmt (int channels, std::uint32_t rate, int formatTag = 1)
{
    const int bits = formatTag == 1 ? 16 : 8;
    std::string body;
    putLe (body, (std::uint64_t) formatTag, 2);
    putLe (body, (std::uint64_t) channels, 2);
    putLe (body, rate, 4);
    putLe (body, (std::uint64_t) rate * (std::uint64_t) (channels * bits / 8), 4);
    putLe (body, (std::uint64_t) (channels * bits / 8), 2);
    putLe (body, (std::uint64_t) bits, 2);
    return chunk ("fmt ", 16, body);
}

// `frames` frames of a 16-bit tone.
inline std::string samples (int channels, std::int64_t frames)
{
    std::string s;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            putLe (s, (std::uint16_t) (std::int16_t) std::lround (8000.0 * std::sin (0.05 * (double) i + c)), 2);
    return s;
}

inline std::string aiffChunk (const char* id, std::uint32_t size, const std::string& body)
{
    std::string s (id, 4);
    putBe (s, size, 4);
    return s + body;
}

// A 16-bit AIFF at 8000 Hz: its COMM chunk, `extra` chunks, then `frames` frames in its SSND.
inline std::string aiff (int channels, std::uint32_t frames, const std::string& extra)
{
    std::string comm;
    putBe (comm, (std::uint64_t) channels, 2);
    putBe (comm, frames, 4);
    putBe (comm, 16, 2);
    putBe (comm, 0x400b, 2); // 8000 as an 80-bit extended number
    putBe (comm, 0xfa00000000000000ull, 8);
    std::string ssnd (8, '\0');
    ssnd += samples (channels, frames);
    const auto chunks = aiffChunk ("COMM", 18, comm) + extra + aiffChunk ("SSND", (std::uint32_t) ssnd.size(), ssnd);
    std::string s = "FORM";
    putBe (s, 4 + chunks.size(), 4);
    return s + "AIFF" + chunks;
}

// An 80-bit IEEE extended number (an AIFF's sample rate) of a whole number of hertz.
inline std::string extendedRate (std::uint32_t rate)
{
    int exponent = 31;
    while ((rate >> exponent) == 0)
        --exponent;
    std::string s;
    putBe (s, (std::uint64_t) (16383 + exponent), 2);
    putBe (s, (std::uint64_t) rate << (63 - exponent), 8);
    return s;
}

// `seconds` of a stereo sine of `hz` at half of full scale, as integer samples of `bits` bits in
// containers of `width` bytes, left-justified as both formats store them: a WAV (its block align
// the containers' width) or an AIFF.
inline std::string pcmTone (bool aiffFile, int bits, int width, double hz, std::uint32_t rate, double seconds)
{
    const auto frames = (std::uint32_t) std::lround (seconds * rate);
    const auto full = (double) ((std::int64_t (1) << (bits - 1)) - 1);
    const auto containerMask = width == 8 ? ~std::uint64_t (0) : (std::uint64_t (1) << (8 * width)) - 1;
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto q = (std::int64_t) std::lround (0.5 * full * std::sin (2 * M_PI * hz * i / rate));
            const auto word = ((std::uint64_t) q << (8 * width - bits)) & containerMask;
            aiffFile ? putBe (data, word, width) : putLe (data, word, width);
        }
    if (! aiffFile)
    {
        std::string body;
        putLe (body, 1, 2);
        putLe (body, 2, 2);
        putLe (body, rate, 4);
        putLe (body, (std::uint64_t) rate * 2 * (std::uint64_t) width, 4);
        putLe (body, 2 * (std::uint64_t) width, 2);
        putLe (body, (std::uint64_t) bits, 2);
        return riff (chunk ("fmt ", 16, body) + chunk ("data", (std::uint32_t) data.size(), data));
    }
    std::string comm;
    putBe (comm, 2, 2);
    putBe (comm, frames, 4);
    putBe (comm, (std::uint64_t) bits, 2);
    comm += extendedRate (rate);
    const auto chunks = aiffChunk ("COMM", 18, comm) + aiffChunk ("SSND", (std::uint32_t) (8 + data.size()), std::string (8, '\0') + data);
    std::string s = "FORM";
    putBe (s, 4 + chunks.size(), 4);
    return s + "AIFF" + chunks;
}

// A 16-bit AIFF at 8000 Hz: `before` chunks, its COMM chunk, `after` chunks, then `frames`
// frames in its SSND.
inline std::string aiffAround (const std::string& before, int channels, std::uint32_t frames, const std::string& after)
{
    auto s = aiff (channels, frames, after);
    s.insert (12, before);
    const auto size = (std::uint64_t) (s.size() - 8);
    for (int i = 0; i < 4; ++i)
        s[4 + (size_t) i] = (char) ((size >> (8 * (3 - i))) & 0xff);
    return s;
}

// `count` chunks named `id` of `size` bytes each (WAV's byte order).
inline std::string chunks (const char* id, int count, std::uint32_t size)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += chunk (id, size, std::string (size + (size & 1), 'x'));
    return s;
}

// A WAVE_FORMAT_EXTENSIBLE `fmt ` chunk of 16-bit integer PCM with this channel mask.
inline std::string extensibleFmt (int channels, std::uint32_t rate, std::uint32_t mask)
{
    std::string body;
    putLe (body, 0xfffe, 2);
    putLe (body, (std::uint64_t) channels, 2);
    putLe (body, rate, 4);
    putLe (body, (std::uint64_t) rate * (std::uint64_t) channels * 2, 4);
    putLe (body, (std::uint64_t) channels * 2, 2);
    putLe (body, 16, 2);
    putLe (body, 22, 2); // extension size
    putLe (body, 16, 2); // valid bits
    putLe (body, mask, 4);
    body += std::string ("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16); // integer PCM
    return chunk ("fmt ", 40, body);
}

inline std::string box (const char* type, const std::string& body)
{
    std::string s;
    putBe (s, 8 + body.size(), 4);
    return s + std::string (type, 4) + body;
}

inline std::string fullBox (const char* type, std::uint32_t versionAndFlags, const std::string& body)
{
    std::string s;
    putBe (s, versionAndFlags, 4);
    return box (type, s + body);
}

// A sound track of an M4A: 16-bit samples at 8000 Hz in a QuickTime `sowt` entry, which FFmpeg's
// reader plays.
struct M4aTrack
{
    int channels = 1;
    std::uint32_t frames = 8000;
    bool enabled = true;
};

// An M4A of these tracks, its moov box behind their samples and `freeBoxes` empty boxes; a free
// box of `padding` in front of its samples when there is any.
inline std::string m4a (const std::vector<M4aTrack>& tracks, int freeBoxes, const std::string& padding = {})
{
    constexpr std::uint32_t rate = 8000;
    std::string file = box ("ftyp", std::string ("M4A ") + std::string (4, '\0') + "M4A mp42isom");
    if (! padding.empty())
        file += box ("free", padding);
    std::string media;
    for (const auto& track : tracks)
        media += samples (track.channels, track.frames);
    auto samplesAt = file.size() + 8;
    file += box ("mdat", media);
    for (int i = 0; i < freeBoxes; ++i)
        file += box ("free", {});

    std::string matrix;
    for (std::uint32_t v : { 0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u })
        putBe (matrix, v, 4);
    std::string mvhd;
    for (std::uint64_t v : { 0u, 0u, rate, tracks.front().frames, 0x10000u })
        putBe (mvhd, v, 4);
    putBe (mvhd, 0x100, 2);
    mvhd += std::string (10, '\0') + matrix + std::string (24, '\0');
    putBe (mvhd, tracks.size() + 1, 4);
    std::string moov = fullBox ("mvhd", 0, mvhd);

    for (size_t id = 1; id <= tracks.size(); ++id)
    {
        const auto& track = tracks[id - 1];
        std::string tkhd, mdhd, dref, entry, stsd, stts, stsc, stsz, stco;
        for (std::uint64_t v : { (std::uint64_t) 0, (std::uint64_t) 0, (std::uint64_t) id, (std::uint64_t) 0, (std::uint64_t) track.frames,
                                 (std::uint64_t) 0, (std::uint64_t) 0 })
            putBe (tkhd, v, 4);
        putBe (tkhd, 0, 4);
        putBe (tkhd, 0x01000000, 4); // volume, reserved
        tkhd += matrix + std::string (8, '\0');
        for (std::uint64_t v : { 0u, 0u, rate, track.frames })
            putBe (mdhd, v, 4);
        putBe (mdhd, 0x55c40000, 4); // language "und"
        putBe (dref, 1, 4);
        dref += fullBox ("url ", 1, {});
        entry = std::string (6, '\0');
        putBe (entry, 1, 2); // data reference
        entry += std::string (8, '\0');
        putBe (entry, (std::uint64_t) track.channels, 2);
        putBe (entry, 16, 2); // bits
        putBe (entry, 0, 4);
        putBe (entry, (std::uint64_t) rate << 16, 4);
        putBe (stsd, 1, 4);
        stsd += box ("sowt", entry);
        for (std::uint64_t v : { 1u, track.frames, 1u })
            putBe (stts, v, 4);
        for (std::uint64_t v : { 1u, 1u, track.frames, 1u })
            putBe (stsc, v, 4);
        for (std::uint64_t v : { (std::uint64_t) track.channels * 2, (std::uint64_t) track.frames })
            putBe (stsz, v, 4);
        for (std::uint64_t v : { (std::uint64_t) 1, (std::uint64_t) samplesAt })
            putBe (stco, v, 4);
        samplesAt += (size_t) track.channels * 2 * track.frames;

        const auto stbl = box ("stbl", fullBox ("stsd", 0, stsd) + fullBox ("stts", 0, stts) + fullBox ("stsc", 0, stsc)
                                           + fullBox ("stsz", 0, stsz) + fullBox ("stco", 0, stco));
        const auto minf = box ("minf", fullBox ("smhd", 0, std::string (4, '\0')) + box ("dinf", fullBox ("dref", 0, dref)) + stbl);
        const auto mdia = box ("mdia", fullBox ("mdhd", 0, mdhd) + fullBox ("hdlr", 0, std::string (4, '\0') + "soun" + std::string (13, '\0')) + minf);
        moov += box ("trak", fullBox ("tkhd", track.enabled ? 7 : 6, tkhd) + mdia);
    }
    return file + box ("moov", moov);
}

// `seconds` of a quiet tone of `channels` channels at `rate`, 16 bits, written by `format`.
inline std::string tone (juce::AudioFormat&& format, double seconds, double rate, int channels)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> samples (channels, (int) std::lround (seconds * rate));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (c, i, 0.3f * (float) std::sin (0.05 * i + c));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    return { (const char*) block.getData(), block.getSize() };
}

// `seconds` of a quiet stereo tone at 44.1 kHz, 16 bits, written by `format`.
inline std::string stereoTone (juce::AudioFormat&& format, double seconds)
{
    return tone (std::move (format), seconds, 44100, 2);
}

// 1.408 s of raw AAC (ADTS): eleven frames of a 330 Hz mono tone at 8000 Hz, as FFmpeg's encoder
// writes it at 8 kbit/s.
inline std::string adtsTone()
{
    juce::MemoryOutputStream bytes;
    juce::Base64::convertFromBase64 (bytes,
        "//FsQB9//N4CAExhdmM1OS4zNy4xMDAAAjylWeBJxFZ3+ff+dy7y5JERIkRJEGLYjmLMOYsV2No3Y2jdjbF2NsXi7jXmrsnR"
        "2xdjcW8bc05izTmLRuzuNYtGMxU7hWKplVibORudPnr4X1nua6jOmtaGBgYGBgYGBgYGBgY2bllRIpZTcsssssssssssssss"
        "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss"
        "sssssssssssssssssssssssssssssssssssssssssssssvD/8WxAHH/8AQ6c2Yl9ZL0TZL0TZL0S/1/7f4/nzxrXGrnX6f/t"
        "/2/0/fzxfWru3f/1/6f4/nzxrjV3qZ//F/8f4/nzxrji9XgjswQbo6OjoNQDUUULorMAFhVC9i9xQLM+jubX0rWEEDEyjiyj"
        "5PUcSYKDfL5PDXR8vk8NdHy+TBro+XyiATr3UfKEkMAGvcYyAAiLl3lMOctJeInQkLAIKiZPE9PE9OqKJ56eeKLnennii53p"
        "54ovo9POqKKLn575551FFEX08/NN8VyENRML29AwQaiiiiiiiiiiiig1FFC0R//xbEARn/wBIvKLIsVW+/n/iv/tq+NXdySS"
        "SXUWKefnoDP7gZPgBPuQP8AOgJuAN7++gD4Az+4GT4bDvvCMnw2M/vCMnw2Hfcg/8GDvuQyfAGf3AyfADvuQ+Pgyff3IeTkP"
        "4QYsZbxHk8Jl99n6RSlaxhmQMSK9jHwCQARCAjfL4kMM0MoCIRmQKAOA//FsQA4//AD6Mofmdc1vn//V8//7fOta7nn51XXf"
        "W+N99FT1538fbyLDJSj1WtsW2NmwpA2GyyJ+0Y7OxoERHDagqFEc1QsLUTWQVoMshRELso4UQnYKBIUBAkAVFbRgAAiGZRfI"
        "lDAAiEZpIs5ew4D/8WxADT/8APYyh+Y7m9//4Z//w66l86nN5rnzk5kvJzuccfPkVL3F1KG9v3lNBvu30b6X3m8QvRBUuqTs"
        "XVJ2CpNRgVQCCoJFSbEMYnKgIEokkCQAFgoAEAzWEayRuQmBSIL2kg2k0jj/8WxADb/8APgyh+Zx4Zz//p+3/+3zq+PHWvt5"
        "qs4nHPN11m8tx+n3FRf0EFdRqV1EomqDVBArBq1EyEFidZCROuVC4LBJFRBeVLtoELiF8orJELstMEyKdAkAC2cM4AQC9hdJ"
        "C5C4FABEzio4//FsQA5//AD6Mofma3ld//4Z//888SZrz73vjnrI8a451m9OP0+BY1taOFKWuWuWvWSzGs1za5JJpSXSRJYf"
        "1x7S9QohCshUJJpIBFJEIBFQb7RzZJUFERFOqMyJQBfaGWIBQSYbEJ2ovVKEwKATrQWCh//xbEAOH/wA9DKH5l91vn//l+3/"
        "+3rq9VXn3rLrzUrcrrOdtefnoeMi2I3W2Gxs2G2BsNhs2W2RbP2izVtEtsjNUvYJEwWJ2ogohGwVRJUTELyFqFxFnlhupFOy"
        "JQAF5BQAIhAIqI1ShcCkAFBUmHD/8WxAEj/8AR5ShSUxSrN8+P/pP/L66vUu7lpa4tCo166H+FP6Zkv8aG3+h8jaUuaD7XD5"
        "/OMYfa4SfMwH2ID5xg/2uEnzjB/t9hJ84wf7XBPz3g/2uCfmB4fbaE9e8Yfb2Hz+e8H1EJPnGD/a8J3/FP7oP1ipmofJRxC5"
        "Bf2orIACIRsNJDNNIAQCNyBZG6Rw//FsQB3f/AEWnbGJeCrJeibKfWS+f3/6f6fv541xrVy/X/7f9P8fv541xq9S/7/9v0+/"
        "txetXd619//p/fj8dXdy0garDrGAcICzAqFFRPFRzRUUc08Qoo+XNEKKPlzRCij5fKIUUUfL5cxBER7fbAAN96EA2N3DCb40"
        "bzUk6EIWYxNxxa1RfRUX0bnHGL6fRQ4xfT6TjjF9PoofKL6fT6KUPl8vlu+n0MAB8uMRfy1zsBDTQ+4fnAC6fDw8PDw8PDw8"
        "PDw8PDw8PDw8PDw8PLvs78SvIZvx+Pj4+Pj4+Pj4+Pj4+Pj4+Pj4+Pj44P/xbEABn/wBGIG0cA==");
    return { (const char*) bytes.getData(), bytes.getDataSize() };
}

// `seconds` of stereo 64-bit float samples at 8000 Hz in a WAV, `before` its data chunk.
inline std::string float64Wav (double seconds, const std::string& before)
{
    const auto frames = (std::uint32_t) std::lround (seconds * 8000);
    std::string body, data;
    putLe (body, 3, 2);
    putLe (body, 2, 2);
    putLe (body, 8000, 4);
    putLe (body, 8000 * 16, 4);
    putLe (body, 16, 2);
    putLe (body, 64, 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double value = 0.3 * std::sin (2 * M_PI * 330 * i / 8000);
            std::uint64_t word;
            std::memcpy (&word, &value, 8);
            putLe (data, word, 8);
        }
    return riff (chunk ("fmt ", 16, body) + before + chunk ("data", (std::uint32_t) data.size(), data));
}

// A FLAC of `seconds` at 44.1 kHz whose STREAMINFO claims `claimedSeconds`.
inline std::string flacClaiming (double seconds, double claimedSeconds)
{
    auto s = stereoTone (juce::FlacAudioFormat(), seconds);
    // "fLaC", the block header, then STREAMINFO: the 36-bit total follows the rate, channels and
    // bits in its bytes 13 (low four bits) to 17.
    const auto claimed = (std::uint64_t) std::llround (claimedSeconds * 44100);
    const size_t at = 8 + 13;
    s[at] = (char) ((s[at] & 0xf0) | ((claimed >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        s[at + 1 + (size_t) i] = (char) ((claimed >> (8 * (3 - i))) & 0xff);
    return s;
}
// An Ogg Vorbis of `seconds` at 44.1 kHz whose last page's granule position claims `claimedSeconds`.
inline std::string vorbisClaiming (double seconds, double claimedSeconds)
{
    auto s = stereoTone (juce::OggVorbisAudioFormat(), seconds);
    const auto last = s.rfind ("OggS");
    const auto claimed = (std::uint64_t) std::llround (claimedSeconds * 44100);
    for (int i = 0; i < 8; ++i)
        s[last + 6 + (size_t) i] = (char) ((claimed >> (8 * i)) & 0xff);
    // The page's checksum: CRC-32 (polynomial 0x04c11db7, unreflected) with its own field as 0.
    for (int i = 0; i < 4; ++i)
        s[last + 22 + (size_t) i] = 0;
    std::uint32_t crc = 0;
    for (size_t i = last; i < s.size(); ++i)
    {
        crc ^= (std::uint32_t) (unsigned char) s[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        s[last + 22 + (size_t) i] = (char) ((crc >> (8 * i)) & 0xff);
    return s;
}

// About `seconds` of stereo noise at 44.1 kHz as LAME writes it at `kbps` kbit/s in joint stereo
// (mid and side), without a gapless tag.
inline std::string mp3Noise (double seconds, int kbps)
{
    lame_t lame = lame_init();
    lame_set_in_samplerate (lame, 44100);
    lame_set_num_channels (lame, 2);
    lame_set_brate (lame, kbps);
    lame_set_mode (lame, JOINT_STEREO);
    lame_set_force_ms (lame, 1);
    lame_set_bWriteVbrTag (lame, 0);
    if (lame_init_params (lame) < 0)
    {
        lame_close (lame);
        return {};
    }
    const int frames = (int) std::lround (seconds * 44100);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    std::uint32_t noise = 1;
    for (int i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        left[(size_t) i] = 0.5f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
        noise = noise * 1664525u + 1013904223u;
        right[(size_t) i] = 0.5f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
    }
    std::vector<unsigned char> encoded ((size_t) frames * 5 / 4 + 7200 + 14400);
    int bytes = lame_encode_buffer_ieee_float (lame, left.data(), right.data(), frames, encoded.data(), (int) encoded.size());
    bytes += lame_encode_flush (lame, encoded.data() + bytes, (int) encoded.size() - bytes);
    lame_close (lame);
    return { (const char*) encoded.data(), (size_t) std::max (0, bytes) };
}

// About `seconds` of that noise at 320 kbit/s, with every frame's header then claiming intensity
// stereo too: the side channel's last bands reach the end of the granule, and JUCE 7.0.5's MP3
// decoder read and wrote past its 576 lines.
inline std::string mp3WithIntensityStereo (double seconds)
{
    auto s = mp3Noise (seconds, 320);

    // MPEG-1 Layer III at 44.1 kHz: 144 × bit rate ÷ rate bytes a frame, plus its padding slot.
    constexpr int kbps[16] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    for (size_t at = 0; at + 4 <= s.size();)
    {
        const auto b1 = (unsigned char) s[at + 1], b2 = (unsigned char) s[at + 2], b3 = (unsigned char) s[at + 3];
        if ((unsigned char) s[at] != 0xff || (b1 & 0xfe) != 0xfa || kbps[b2 >> 4] == 0)
            break;
        if ((b3 >> 6) == 1)
            s[at + 3] = (char) (b3 | 0x10);
        at += (size_t) (144 * 1000 * kbps[b2 >> 4] / 44100 + ((b2 >> 1) & 1));
    }
    return s;
}

// An MP3 that states `stated` samples of a 330 Hz tone at 16 kHz mono, its priming LAME's 576:
// LAME's Info frame (at 64 kbit/s, the least that holds it), then copies of one 8 kbit/s frame
// (written whole, without the bit reservoir), as many as hold the priming and the stated samples,
// the tag stating the padding that fills the last.
inline std::string mp3Stating (std::int64_t stated)
{
    constexpr int rate = 16000, samplesPerFrame = 576, delay = 576;
    std::vector<float> tone ((size_t) rate);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (2 * M_PI * 330 * (double) i / rate);
    // A second of the tone at `kbps`: its frames, and LAME's Info frame for them.
    const auto encode = [&tone] (int kbps, std::string& frames, std::string& info)
    {
        lame_t lame = lame_init();
        lame_set_in_samplerate (lame, rate);
        lame_set_out_samplerate (lame, rate);
        lame_set_num_channels (lame, 1);
        lame_set_mode (lame, MONO);
        lame_set_brate (lame, kbps);
        lame_set_disable_reservoir (lame, 1);
        lame_set_bWriteVbrTag (lame, 1);
        if (lame_init_params (lame) < 0)
        {
            lame_close (lame);
            return;
        }
        std::vector<unsigned char> encoded (tone.size() * 2 + 7200);
        int bytes = lame_encode_buffer_ieee_float (lame, tone.data(), nullptr, (int) tone.size(), encoded.data(), (int) encoded.size());
        bytes += lame_encode_flush (lame, encoded.data() + bytes, (int) encoded.size() - bytes);
        std::vector<unsigned char> tag (4096);
        tag.resize (lame_get_lametag_frame (lame, tag.data(), tag.size()));
        lame_close (lame);
        frames.assign ((const char*) encoded.data(), (size_t) std::max (0, bytes));
        info.assign ((const char*) tag.data(), tag.size());
    };
    std::string frames, info, unused;
    encode (8, frames, unused);
    encode (64, unused, info);

    // MPEG-2 Layer III at 16 kHz: 72 × bit rate ÷ rate bytes a frame, plus its padding slot. The
    // frame copied lies in the tone's middle.
    static constexpr int kbps[16] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 };
    const auto frameBytes = [&frames] (size_t at)
    {
        return at + 4 > frames.size() ? frames.size() : (size_t) (72000 * kbps[(unsigned char) frames[at + 2] >> 4] / rate + (((unsigned char) frames[at + 2] >> 1) & 1));
    };
    size_t at = 0;
    for (int n = 0; n < 12; ++n)
        at += frameBytes (at);
    auto infoAt = info.find ("Info");
    if (infoAt == std::string::npos)
        infoAt = info.find ("Xing");
    if (infoAt == std::string::npos || at + frameBytes (at) > frames.size())
        return {};
    const std::string frame = frames.substr (at, frameBytes (at));

    const std::int64_t count = (stated + delay + samplesPerFrame - 1) / samplesPerFrame;
    const auto padding = (int) (count * samplesPerFrame - delay - stated);
    // The Info frame: the frame and byte counts where flagged, then at byte 21 of LAME's extension
    // the delay and the padding, 12 bits each (its checksum is left: no reader here checks it).
    const int flags = (unsigned char) info[infoAt + 7];
    const auto putCount = [&info] (size_t where, std::int64_t value)
    {
        for (int i = 0; i < 4; ++i)
            info[where + (size_t) i] = (char) ((value >> (8 * (3 - i))) & 0xff);
    };
    auto field = infoAt + 8;
    if (flags & 1)
        putCount (field, count), field += 4;
    if (flags & 2)
        putCount (field, (std::int64_t) info.size() + count * (std::int64_t) frame.size()), field += 4;
    const auto extension = field + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    info[extension + 21] = (char) (delay >> 4);
    info[extension + 22] = (char) (((delay & 0x0f) << 4) | (padding >> 8));
    info[extension + 23] = (char) (padding & 0xff);

    std::string s = info;
    s.reserve (s.size() + (size_t) count * frame.size());
    for (std::int64_t i = 0; i < count; ++i)
        s += frame;
    return s;
}
} // namespace hostile

inline std::vector<HostileAudio> hostileAudio()
{
    using namespace hostile;
    std::string cuePoints;
    putLe (cuePoints, 0x00ffffff, 4);
    std::string smplBody (28, '\0');
    putLe (smplBody, 0x00ffffff, 4); // loops
    putLe (smplBody, 0, 4);
    std::string listInfo = "INFO";
    listInfo += chunk ("INAM", 0x64000000, "name");

    const auto second = samples (2, 8000);
    std::string aLaw; // one second of 8-bit A-law, not silent
    for (int i = 0; i < 8000; ++i)
        aLaw += (char) (i * 37);
    const auto listOfName = "INFO" + chunk ("INAM", 0, "");

    // Empty chunks: 10 MiB of them took the probe and the stand-in most of a minute each.
    std::string emptyChunks;
    emptyChunks.reserve (10 << 20);
    while (emptyChunks.size() < (10 << 20))
        emptyChunks += chunk ("JUNK", 0, "");
    std::string emptyAiffChunks;
    for (int i = 0; i < 2000; ++i)
        emptyAiffChunks += aiffChunk ("ANNO", 0, "");
    // An AIFF's COMT claiming 64,513 notes in 18 bytes (one note of 8), and a MARK claiming 65,535
    // markers in 10 bytes (one of 8).
    std::string comments;
    putBe (comments, 64513, 2);
    comments += std::string (8, '\0') + std::string (8, 'x');
    std::string markers;
    putBe (markers, 65535, 2);
    markers += std::string (6, '\0') + std::string ("\x01x", 2);
    const auto secondComm = aiff (1, 8000, "").substr (12, 26); // its COMM chunk
    // Metadata no mix holds: 2,000 cue points, sample loops and cue labels, and an iXML chunk of a
    // million levels of nesting.
    std::string cues, loops (28, '\0'), labels = "adtl", nested = "<BWFXML>";
    putLe (cues, 2000, 4);
    cues += std::string (2000 * 24, '\0');
    putLe (loops, 2000, 4);
    loops += std::string (4 + 2000 * 24, '\0');
    for (int i = 0; i < 2000; ++i)
        labels += chunk ("labl", 6, std::string ("\0\0\0\0a\0", 6));
    for (int i = 0; i < 1000000; ++i)
        nested += "<a>";
    // What follows a data chunk whose size reads 0 is samples to every door: XML nested deeper
    // than JUCE's parser recurses, 300,000 cue points, a second format (of 1 channel at 96 kHz,
    // of 300 channels), an AIFF's second COMM. `pastSizeZeroData` holds `hidden` there, then
    // `frames` frames of `channels` channels at 8 kHz; it reads as that many seconds of samples.
    const auto pastSizeZeroData = [] (int channels, const std::string& hidden, std::int64_t frames)
    {
        return riff (fmt (channels, 8000) + chunk ("data", 0, hidden + samples (channels, frames)), 0xffffffffu);
    };
    const auto secondsPastSizeZeroData = [] (int channels, const std::string& hidden, std::int64_t frames)
    {
        return (double) ((std::int64_t) hidden.size() / (2 * channels) + frames) / 8000.0;
    };
    std::string deepXml;
    for (int i = 0; i < 30000; ++i)
        deepXml += "<a>";
    const auto deepIxml = chunk ("iXML", (std::uint32_t) deepXml.size(), deepXml);
    std::string manyCues;
    putLe (manyCues, 300000, 4);
    for (int i = 0; i < 300000; ++i)
    {
        putLe (manyCues, (std::uint64_t) i, 4);
        putLe (manyCues, (std::uint64_t) i * 4, 4);
        manyCues += "data";
        putLe (manyCues, 0, 12);
    }
    const auto cueChunk = chunk ("cue ", (std::uint32_t) manyCues.size(), manyCues);
    const auto hiddenFmt = fmt (1, 96000);
    const auto hiddenWideFmt = extensibleFmt (300, 8000, 3);
    // An AIFF whose SSND size reads 0, a second COMM of 1 channel at 16 kHz among its samples.
    auto aiffSsndOfSizeZero = aiff (2, 8000, "");
    {
        auto hiddenComm = aiff (1, 8000, "").substr (12, 26);
        hiddenComm[17] = (char) 0x0c; // 16000 as an 80-bit extended number: 0x400c fa00…
        const auto ssndAt = aiffSsndOfSizeZero.find ("SSND");
        aiffSsndOfSizeZero.insert (ssndAt + 16, hiddenComm);
        for (int i = 0; i < 4; ++i)
            aiffSsndOfSizeZero[ssndAt + 4 + (size_t) i] = 0;
        const auto formSize = (std::uint64_t) (aiffSsndOfSizeZero.size() - 8);
        for (int i = 0; i < 4; ++i)
            aiffSsndOfSizeZero[4 + (size_t) i] = (char) ((formSize >> (8 * (3 - i))) & 0xff);
    }
    // An AIFF at 192000.5 Hz, which JUCE's reader truncates to 192000: 384001 × 2^45 × 2^(17 − 63).
    auto aiffAtAHalfHertzTooFast = aiff (2, 8000, "");
    {
        std::string rate;
        putBe (rate, 16383 + 17, 2);
        putBe (rate, (std::uint64_t) 384001 << 45, 8);
        aiffAtAHalfHertzTooFast.replace (28, 10, rate);
    }
    std::string bw64 = riff (fmt (2, 8000) + chunk ("data", 32000, second));
    bw64.replace (0, 4, "BW64");

    // Sizes of 63 bits that overflow a position they are added to: an RF64 whose ds64 states a
    // RIFF size of 2^63 − 1 (JUCE's reader then parses every chunk, an iXML of a million levels
    // among them), or that data size; an M4A's box of that 64-bit size in front of its moov.
    constexpr std::uint64_t nearly63Bits = 0x7fffffffffffffffull;
    auto rf64OfRiffSizeNearly63Bits = rf64 (fmt (2, 8000) + chunk ("iXML", (std::uint32_t) nested.size(), nested), second, "", 8000);
    auto rf64OfDataSizeNearly63Bits = rf64 (fmt (2, 8000), second, "", 8000);
    for (int i = 0; i < 8; ++i)
    {
        rf64OfRiffSizeNearly63Bits[20 + (size_t) i] = (char) ((nearly63Bits >> (8 * i)) & 0xff);
        rf64OfDataSizeNearly63Bits[28 + (size_t) i] = (char) ((nearly63Bits >> (8 * i)) & 0xff);
    }
    auto m4aOfABoxOfNearly63Bits = m4a ({ {} }, 0);
    {
        std::string huge;
        putBe (huge, 1, 4);
        huge += "free";
        putBe (huge, nearly63Bits, 8);
        m4aOfABoxOfNearly63Bits.insert (m4aOfABoxOfNearly63Bits.find ("mdat") - 4, huge);
    }

    // What a recorder writes to a pipe, its sizes never filled in: an RF64's or BW64's ds64
    // stating a RIFF size of 0 (or one ending inside its header) and a data size of 0; an AIFF's
    // FORM and SSND sizes of 0 and its COMM frame count 0 or 0xFFFFFFFF.
    const auto withDs64Sizes = [] (std::string file, const char* mark, std::uint64_t riffSize, std::uint64_t dataSize)
    {
        file.replace (0, 4, mark);
        for (int i = 0; i < 8; ++i)
        {
            file[20 + (size_t) i] = (char) ((riffSize >> (8 * i)) & 0xff);
            file[28 + (size_t) i] = (char) ((dataSize >> (8 * i)) & 0xff);
        }
        return file;
    };
    const auto rf64OfSecond = rf64 (fmt (2, 8000), second, "", 8000);
    const auto aiffOfFrameCount = [] (std::uint32_t frames, bool sizesOfZero)
    {
        auto file = aiff (2, 8000, "");
        for (int i = 0; i < 4; ++i)
        {
            file[22 + (size_t) i] = (char) ((frames >> (8 * (3 - i))) & 0xff);
            if (sizesOfZero)
                file[4 + (size_t) i] = file[file.find ("SSND") + 4 + (size_t) i] = 0;
        }
        return file;
    };
    // A WAV and an AIFF behind an ID3v2 tag that fills the first 64 KiB, each refused without it.
    const auto behindATag = [] (const std::string& file)
    {
        constexpr std::uint32_t tagBytes = 70000;
        std::string tag ("ID3\3\0\0", 6);
        for (int shift : { 21, 14, 7, 0 })
            tag += (char) ((tagBytes >> shift) & 0x7f);
        return tag + std::string (tagBytes, '\0') + file;
    };

    // A stream hidden in another's padding or behind its frames: 2 s of a mono tone at 48 kHz.
    const auto hiddenFlac = tone (juce::FlacAudioFormat(), 2.0, 48000, 1);
    const auto hiddenVorbis = tone (juce::OggVorbisAudioFormat(), 2.0, 48000, 1);
    const auto junkOf = [] (const std::string& hidden) { return chunk ("JUNK", (std::uint32_t) hidden.size(), hidden + std::string (hidden.size() & 1, '\0')); };
    const auto mp3 = mp3Noise (1.5, 128);
    // The same with every byte pair in its frames' data that reads as a FLAC frame's sync code
    // (0xfff8, 0xfff9) changed to 0xfffa: libFLAC takes the first such pair for its frames' start
    // and searches no further.
    auto mp3WithoutFlacSyncs = mp3;
    for (size_t i = 0; i + 1 < mp3WithoutFlacSyncs.size(); ++i)
        if ((unsigned char) mp3WithoutFlacSyncs[i] == 0xff && ((unsigned char) mp3WithoutFlacSyncs[i + 1] & 0xfe) == 0xf8)
            mp3WithoutFlacSyncs[i + 1] = (char) 0xfa;

    const auto wavOfChunks = [&] (int chunkCount) { return riff (fmt (2, 8000) + chunks ("JUNK", chunkCount - 2, 2) + chunk ("data", 32000, second)); };
    return {
        // JUCE's WAV reader allocates the claimed 2 GiB, then makes text of 16 million points. The
        // intake's walk finds no `fmt ` before each claim runs out of the file.
        { "wavCueClaimsTwoGigabytes", "mix.wav", riff (chunk ("cue ", 0x7fffffff, cuePoints), 16), 0, 0, "no wav header" },
        { "wavSmplClaimsTwoGigabytes", "mix.wav", riff (chunk ("smpl", 0x7fffffff, smplBody)), 0, 0, "no wav header" },
        { "wavBextClaimsTwoGigabytes", "mix.wav", riff (chunk ("bext", 0x7ffffff0, std::string (600, ' ')) + fmt (2, 8000) + chunk ("data", 32000, second)), 0, 0, "no wav header" },
        // FFmpeg's WAV reader (the framework's refuses A-law) allocates a LIST entry's claim.
        { "wavListClaimsGigabytes", "mix.wav", riff (fmt (1, 8000, 6) + chunk ("LIST", 0x7ffffff0, listInfo) + chunk ("data", 8000, aLaw)), 0, 0, "chunk 'LIST' of 2147483632 bytes", 0.001, Refusal::unreadable, true },
        // Behind the RIFF's end, where the framework's reader stops and FFmpeg's goes on.
        { "wavListBehindTheRiffEnd", "mix.wav", riff (fmt (1, 8000, 6) + chunk ("data", 8000, aLaw)) + chunk ("LIST", 0x7ffffff0, listInfo), 1.0, 1 },
        { "aiffInstClaimsTwoGigabytes", "mix.aif", aiff (2, 8000, aiffChunk ("INST", 0x7ffffff0, std::string (20, '\0'))), 0, 0, "chunk 'INST' of 2147483632 bytes", 0.001, Refusal::unreadable, true },
        // JUCE's FLAC reader takes STREAMINFO's total as the length.
        { "flacClaimsTwentyMinutes", "mix.flac", flacClaiming (1.1, 1199), 1.1, 2 },
        // The last page's granule position claims 20 minutes too; libvorbisfile is not taken in.
        { "vorbisClaimsTwentyMinutes", "mix.ogg", vorbisClaiming (1.1, 1199), 1.1, 2, "", 0.01 },

        // A sanitizer sees JUCE's own MP3 decoder read past its array here; patched, it reads.
        { "mp3IntensityStereoToTheGranuleEnd", "mix.mp3", mp3WithIntensityStereo (1.5), 1.5, 2, "", 0.06 },

        // Near them, and read: a last chunk without its pad byte, a data chunk whose size reads 0
        // (a recording stopped before its sizes were written), a data chunk cut short, a `fmt ` behind
        // other chunks.
        { "wavOddLastChunkWithoutPad", "mix.wav", riff (fmt (2, 8000) + chunk ("data", 32000, second) + chunk ("LIST", 5, "INFOx")), 1.0, 2 },
        { "wavDataSizeZero", "mix.wav", riff (fmt (2, 8000) + chunk ("data", 0, second), 0xffffffffu), 1.0, 2 },
        { "wavDataCutShort", "mix.wav", riff (fmt (2, 8000) + chunk ("data", 64000, second)), 1.0, 2 },
        { "wavFmtAfterOtherChunks", "mix.wav", riff (chunk ("JUNK", 27, std::string (28, '\0')) + chunk ("LIST", 12, listOfName) + fmt (2, 8000) + chunk ("data", 32000, second)), 1.0, 2 },

        // More chunks than any mix has: each costs every reader a step (JUCE's WAV reader a stat()
        // of the file). The bound is the rule's, with its own words; a file at the bound reads.
        { "wavTenMebibytesOfEmptyChunks", "mix.wav", riff (emptyChunks + fmt (2, 8000) + chunk ("data", 32000, second)), 0, 0, "wav of more than 1000 chunks", 0, Refusal::tooManyChunks },
        { "aiffEmptyChunksBeforeComm", "mix.aif", aiffAround (emptyAiffChunks, 2, 8000, ""), 0, 0, "aiff of more than 1000 chunks", 0, Refusal::tooManyChunks },
        { "wavOfAsManyChunksAsTheBound", "mix.wav", wavOfChunks (1000), 1.0, 2 },
        { "wavOfOneChunkMore", "mix.wav", wavOfChunks (1001), 0, 0, "wav of more than 1000 chunks", 0, Refusal::tooManyChunks },
        // An MP4's moov behind as many top-level boxes as the bound allows, and one more.
        { "m4aMoovAtTheBoxBound", "mix.m4a", m4a ({ {} }, 65533), 1.0, 1 },
        { "m4aMoovPastTheBoxBound", "mix.m4a", m4a ({ {} }, 65534), 0, 0, "no mp4 header", 0, Refusal::unreadable },

        // One file, one verdict: the page read the first `fmt `, the readers the last; a second
        // data chunk or COMM the same.
        { "wavFmtTwiceTheFirstOfNoChannels", "mix.wav", riff (fmt (0, 8000) + fmt (2, 8000) + chunk ("data", 32000, second)), 0, 0, "wav described twice", 0, Refusal::describedTwice },
        { "wavDataTwice", "mix.wav", riff (fmt (2, 8000) + chunk ("data", 32000, second) + chunk ("data", 32000, second)), 0, 0, "wav described twice", 0, Refusal::describedTwice },
        { "aiffCommTwice", "mix.aif", aiffAround ("", 2, 8000, secondComm), 0, 0, "aiff described twice", 0, Refusal::describedTwice },
        // Of two sound tracks, the page reads the first, and FFmpeg chose the enabled one.
        { "m4aOfTwoSoundTracksTheFirstDisabled", "mix.m4a", m4a ({ { 1, 8000, false }, { 2, 16000 } }, 0), 1.0, 1 },

        // Counts a chunk's size cannot hold, held to what it holds before JUCE's AIFF reader reads
        // them; more entries than a mix has, and XML nested past the parser's stack; a channel mask
        // of bits JUCE's types do not name; channels beyond its types.
        { "aiffNotesAndMarkersBeyondTheirChunks", "mix.aif", aiff (2, 8000, aiffChunk ("COMT", 18, comments) + aiffChunk ("MARK", 10, markers)), 1.0, 2 },
        { "wavMetadataNoMixHolds", "mix.wav", riff (fmt (2, 8000) + chunk ("cue ", (std::uint32_t) cues.size(), cues) + chunk ("smpl", (std::uint32_t) loops.size(), loops)
                                                     + chunk ("LIST", (std::uint32_t) labels.size(), labels) + chunk ("iXML", (std::uint32_t) nested.size(), nested)
                                                     + chunk ("data", 32000, second)), 1.0, 2 },
        { "wavExtensibleMaskOfEveryBit", "mix.wav", riff (extensibleFmt (2, 8000, 0xffffffffu) + chunk ("data", 32000, second)), 1.0, 2 },
        // After a data chunk whose size reads 0, the samples run to the end of the file: no door
        // parses a chunk there (JUCE's readers went on through the samples: a stack overflow in
        // its XML parser, half a gigabyte of cue points, another format than the page's).
        { "wavDeepIxmlPastASizeZeroData", "mix.wav", pastSizeZeroData (1, deepIxml, 8000), secondsPastSizeZeroData (1, deepIxml, 8000), 1 },
        { "wavCuePointsPastASizeZeroData", "mix.wav", pastSizeZeroData (1, cueChunk, 8000), secondsPastSizeZeroData (1, cueChunk, 8000), 1 },
        { "wavSecondFmtPastASizeZeroData", "mix.wav", pastSizeZeroData (2, hiddenFmt, 8000), secondsPastSizeZeroData (2, hiddenFmt, 8000), 2 },
        { "wavExtensibleOf300ChannelsPastASizeZeroData", "mix.wav", pastSizeZeroData (2, hiddenWideFmt, 8000), secondsPastSizeZeroData (2, hiddenWideFmt, 8000), 2 },
        { "aiffSecondCommPastASizeZeroSsnd", "mix.aif", aiffSsndOfSizeZero, 1.0, 2 },
        // An RF64's samples are stepped over by the size its ds64 states, as JUCE's reader steps:
        // a format behind them is its second.
        { "rf64FmtTwiceAroundItsSamples", "mix.wav", rf64 (fmt (2, 8000), second, fmt (1, 16000), 8000), 0, 0, "wav described twice", 0, Refusal::describedTwice },
        // Eight zero bytes end the chunks at every door; what lies behind them is no chunk.
        { "wavChunkPastTheEndBehindPadding", "mix.wav", riff (chunk ("data", 32000, second) + fmt (2, 8000) + std::string (8, '\0') + chunk ("LIST", 0x7ffffff0, listInfo)), 1.0, 2 },
        // A BW64 holds its sizes in a ds64 chunk: without one no reader reads it.
        { "bw64WithoutDs64", "mix.wav", bw64, 0, 0, "no wav header" },
        // The rate an AIFF states decides, not the one JUCE's reader truncates it to.
        { "aiffAtAHalfHertzPast192kHz", "mix.aif", aiffAtAHalfHertzTooFast, 0, 0, "192000.5 Hz in the header", 0, Refusal::sampleRate },

        // Depths JUCE's readers do not copy (they left the samples unwritten): read by their
        // containers' width.
        { "wav12BitsIn2Bytes", "mix.wav", pcmTone (false, 12, 2, 330, 8000, 1.0), 1.0, 2 },
        { "wav18BitsIn3Bytes", "mix.wav", pcmTone (false, 18, 3, 330, 8000, 1.0), 1.0, 2 },
        { "wav20BitsIn3Bytes", "mix.wav", pcmTone (false, 20, 3, 330, 8000, 1.0), 1.0, 2 },
        { "wav20BitsIn4Bytes", "mix.wav", pcmTone (false, 20, 4, 330, 8000, 1.0), 1.0, 2 },
        { "aiff12Bits", "mix.aif", pcmTone (true, 12, 2, 330, 8000, 1.0), 1.0, 2 },
        { "aiff20Bits", "mix.aif", pcmTone (true, 20, 3, 330, 8000, 1.0), 1.0, 2 },

        // A stopped recording's samples run to the end of the file at every door.
        { "rf64FromAPipe", "mix.wav", withDs64Sizes (rf64OfSecond, "RF64", 0, 0), 1.0, 2 },
        { "bw64FromAPipe", "mix.wav", withDs64Sizes (rf64OfSecond, "BW64", 0, 0), 1.0, 2 },
        { "rf64OfRiffSize36", "mix.wav", withDs64Sizes (rf64OfSecond, "RF64", 36, second.size()), 1.0, 2 },
        { "aiffFromAPipe", "mix.aif", aiffOfFrameCount (0, true), 1.0, 2 },
        { "aiffOfFrameCountZero", "mix.aif", aiffOfFrameCount (0, false), 1.0, 2 },
        { "aiffOfFrameCountAllOnes", "mix.aif", aiffOfFrameCount (0xffffffffu, false), 1.0, 2 },

        // Behind an ID3v2 tag a WAV or AIFF is no audio at any door, whatever its chunks.
        { "wavOfTwoFormatsBehindAnId3Tag", "mix.wav", behindATag (riff (fmt (2, 8000) + fmt (2, 8000) + chunk ("data", 32000, second))), 0, 0, "no wav header" },
        { "aiffOf1500ChunksBehindAnId3Tag", "mix.aif", behindATag (aiffAround (emptyAiffChunks.substr (0, 1500 * 8), 2, 8000, "")), 0, 0, "no aiff header" },

        // A size is checked against what remains before it moves a walk: the samples of an RF64
        // stated past its end read to the end, and no box lies behind one that runs past the end.
        { "rf64RiffSizeOfNearly63BitsBeforeDeepIxml", "mix.wav", rf64OfRiffSizeNearly63Bits, 1.0, 2 },
        { "rf64DataSizeOfNearly63Bits", "mix.wav", rf64OfDataSizeNearly63Bits, 1.0, 2 },
        { "m4aBoxOfNearly63BitsBeforeMoov", "mix.m4a", m4aOfABoxOfNearly63Bits, 0, 0, "no mp4 header" },

        // One file, one stream: the reader its content names reads it, never one that finds another
        // stream in its padding or behind its frames by its marks (libFLAC and libvorbisfile search).
        { "m4aHoldingFlacInAFreeBox", "mix.m4a", m4a ({ {} }, 0, hiddenFlac), 1.0, 1 },
        { "m4aHoldingOggInAFreeBox", "mix.m4a", m4a ({ {} }, 0, hiddenVorbis), 1.0, 1 },
        { "wavOf64BitFloatsHoldingFlacInJunk", "mix.wav", float64Wav (1.0, junkOf (hiddenFlac)), 1.0, 2 },
        { "wavOf64BitFloatsHoldingOggInJunk", "mix.wav", float64Wav (1.0, junkOf (hiddenVorbis)), 1.0, 2 },
        { "adtsFollowedByFlac", "mix.aac", adtsTone() + hiddenFlac, 1.408, 1 },
        { "adtsFollowedByOgg", "mix.aac", adtsTone() + hiddenVorbis, 1.408, 1 },
        { "mp3FollowedByFlac", "mix.mp3", mp3WithoutFlacSyncs + hiddenFlac, 1.5, 2, "", 0.06 },
        { "mp3FollowedByOgg", "mix.mp3", mp3 + hiddenVorbis, 1.5, 2, "", 0.06 },
        // An MP3's length is the length it states, its encoder's priming and padding taken off:
        // 20 minutes whose padding decodes past them are taken, a sample more is not, and two
        // frames are a mix too short to measure.
        { "mp3OfTwentyMinutesPaddedPastThem", "mix.mp3", mp3Stating (1200 * 16000), 1200.0, 1 },
        { "mp3StatingASamplePastTwentyMinutes", "mix.mp3", mp3Stating (1200 * 16000 + 1), 0, 0, "", 0, Refusal::tooLong },
        { "mp3OfTwoFrames", "mix.mp3", mp3Stating (480), 0.03, 1, "", 0.001, Refusal::tooShort },

        { "wavExtensibleOf200Channels", "mix.wav", riff (extensibleFmt (200, 8000, 3) + chunk ("data", 800, std::string (800, '\x11'))), 0, 0, "200 channels in the header", 0, Refusal::channels },
    };
}

// The table's file of this name; an empty one when there is none.
inline HostileAudio hostileFile (const std::string& name)
{
    for (auto& file : hostileAudio())
        if (name == file.name)
            return file;
    return { "", "", {} };
}
} // namespace quorvane::test
