// What a file holds, named from its first bytes (shared/MixKind.h): the kinds of the page's rule
// (QuorvaneMixRule.inspect) from crafted heads, and the reading of a file past its first bytes.
#include "shared/MixKind.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace quorvane::mix
{
namespace
{
std::string le32 (std::uint32_t v) { return { (char) (v & 255), (char) (v >> 8 & 255), (char) (v >> 16 & 255), (char) (v >> 24) }; }
std::string be32 (std::uint32_t v) { return { (char) (v >> 24), (char) (v >> 16 & 255), (char) (v >> 8 & 255), (char) (v & 255) }; }
std::string zeros (std::size_t n) { return std::string (n, '\0'); }

// An AIFF-C head: its COMM chunk (2 channels, 44.1 kHz) with `compression`, after `skip` bytes of another chunk.
std::string aifc (const std::string& compression, std::uint32_t skip = 0)
{
    std::string b = "FORM" + be32 (100) + "AIFC";
    if (skip > 0)
        b += "FVER" + be32 (skip) + zeros (skip);
    return b + "COMM" + be32 (24) + "\0\2"s + be32 (100) + "\0\x10"s + std::string ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10) + compression + "\0\0"s;
}

std::string ogg (const std::string& packet) { return "OggS" + zeros (22) + "\1" + std::string (1, (char) packet.size()) + packet + zeros (16); }

TEST (MixKind, TheFirstBytesNameWhatAFileHolds)
{
    const std::string layer2 = std::string ("\xff\xfd\x80\x04", 4) + zeros (413); // 128 kb/s at 44.1 kHz: 417 bytes
    const std::string layer1 = std::string ("\xff\xff\x80\x04", 4) + zeros (272); // 256 kb/s: 4 × 69 bytes
    const std::string layer3 = std::string ("\xff\xfb\x90\x04", 4) + zeros (413);  // 128 kb/s at 44.1 kHz: 417 bytes
    const std::string adts = std::string ("\xff\xf1\x50\x80\x01\x1f\xfc", 7) + zeros (1);  // 8-byte frames
    const std::string id3 = "ID3\3\0\0\0\0\0\x0a"s + zeros (10);

    struct Case
    {
        const char* name;
        std::string head;
        const char* kind;
        const char* compression;
    };
    const Case cases[] {
        { "WAV", "RIFF" + le32 (100) + "WAVE" + "fmt ", kind::wav, "" },
        { "RF64", "RF64" + le32 (0xffffffff) + "WAVE" + "ds64", kind::wav, "" },
        { "BW64", "BW64" + le32 (0xffffffff) + "WAVE" + "ds64", kind::wav, "" },
        { "RIFF of another form", "RIFF" + le32 (100) + "AVI " + zeros (8), kind::unknown, "" },
        { "AIFF", "FORM" + be32 (100) + "AIFF" + "COMM", kind::aiff, "" },
        { "AIFF-C, mu-law", aifc ("ulaw"), kind::aiff, "ulaw" },
        { "AIFF-C, its COMM chunk past the bytes read", aifc ("ulaw", 70000).substr (0, 65536), kind::aiff, "" },
        { "Ogg Vorbis", ogg ("\1vorbis" + zeros (23)), kind::vorbis, "" },
        { "Ogg Opus", ogg ("OpusHead" + zeros (11)), kind::opus, "" },
        { "Ogg FLAC", ogg ("\x7f" "FLAC" + zeros (20)), kind::oggFlac, "" },
        { "Ogg of another codec", ogg ("\x80theora" + zeros (30)), kind::ogg, "" },
        { "CAF", "caff" + std::string ("\0\1\0\0", 4) + "desc", kind::caf, "" },
        { "MP4", be32 (20) + "ftypM4A " + zeros (8), kind::mp4, "" },
        { "FLAC", "fLaC" + zeros (38), kind::flac, "" },
        { "FLAC after an ID3 tag", id3 + "fLaC" + zeros (38), kind::flac, "" },
        { "ADTS: two frames", adts + adts, kind::adts, "" },
        { "MP3: two frames", layer3 + layer3, kind::mp3, "" },
        { "MP3 after an ID3 tag", id3 + layer3 + layer3, kind::mp3, "" },
        { "MPEG Layer II: read as MP3", layer2 + layer2, kind::mp3, "" },
        { "MPEG Layer I", layer1 + layer1, kind::mpegLayer1, "" },
        { "one MP3 frame sync and then no second frame", layer3 + "not a frame" + zeros (8), kind::unknown, "" },
        { "text", "this is not audio at all", kind::unknown, "" },
        { "fewer than 12 bytes", "RIFF", kind::unknown, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto content = contentOf (c.head.data(), c.head.size());
        EXPECT_EQ (content.kind, c.kind);
        EXPECT_EQ (content.compression, c.compression);
    }
    EXPECT_EQ (kindNames(), juce::StringArray ({ "wav", "aiff", "vorbis", "opus", "ogg-flac", "ogg", "caf", "mp4", "adts", "mp3", "mpeg-layer1", "flac", "unknown" }));
}

// A file is read past its first bytes where the page's rule reads on too: an AIFF-C's COMM chunk
// wherever it lies, and what follows ID3 tags that fill the first bytes.
TEST (MixKind, AFileIsReadWhereItsHeaderLies)
{
    const auto folder = juce::File::createTempFile ("mix-kind");
    ASSERT_TRUE (folder.createDirectory());
    const auto write = [&] (const char* name, const std::string& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };
    const std::string layer3 = std::string ("\xff\xfb\x90\x04", 4) + zeros (413);
    // An ID3 tag of 100000 bytes (its size synch-safe: 7 bits a byte), then MP3 frames.
    const std::uint32_t tagSize = 100000;
    const std::string tag = "ID3\3\0\0"s + std::string { (char) (tagSize >> 21 & 127), (char) (tagSize >> 14 & 127), (char) (tagSize >> 7 & 127), (char) (tagSize & 127) }
                          + zeros (tagSize);

    EXPECT_EQ (contentOf (write ("late.aif", aifc ("alaw", 70000))).compression, "alaw");
    EXPECT_EQ (contentOf (write ("tagged.mp3", tag + layer3 + layer3)).kind, kind::mp3);
    EXPECT_EQ (contentOf (folder.getChildFile ("missing.wav")).kind, kind::unknown);
    folder.deleteRecursively();
}

TEST (MixKind, WhatTheRuleRefusesByContentAndWhatFitsAName)
{
#if ! JUCE_MAC
    EXPECT_EQ (refusalForContent ({ kind::caf, {} }), "This build cannot play CAF files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.");
    EXPECT_EQ (refusalForContent ({ kind::aiff, "ulaw" }), juce::String::fromUTF8 ("This build cannot play \xce\xbc-law AIFF-C files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file."));
    EXPECT_EQ (refusalForContent ({ kind::aiff, "ima4" }), "This build cannot play compressed AIFF-C files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.");
    EXPECT_EQ (refusalForChannels (true, 7), "This build plays compressed mixes with up to 6 channels. Choose a WAV or AIFF file for this mix.");
#endif
    EXPECT_EQ (refusalForContent ({ kind::opus, {} }), "This build cannot play Opus files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.");
    // Chunks no writer makes, whatever else the file holds.
    EXPECT_EQ (refusalForContent ({ kind::wav, {}, Layout::tooManyChunks }),
               "This file holds more than 1,000 chunks, far more than any mix needs. Export the mix again and choose the new file.");
    EXPECT_EQ (refusalForContent ({ kind::aiff, "ulaw", Layout::describedTwice }),
               "This file describes its audio twice, so players could read it differently. Export the mix again and choose the new file.");
    EXPECT_EQ (refusalForContent ({ kind::wav, {}, Layout::headerMissing }), "");
    EXPECT_EQ (refusalForContent ({ kind::aiff, "sowt" }), "");
    EXPECT_EQ (refusalForContent ({ kind::mp4, {} }), "");
    EXPECT_EQ (refusalForChannels (true, 6), "");
    EXPECT_EQ (refusalForChannels (false, 32), "");

    EXPECT_TRUE (kindFitsExtension (kind::aiff, "AIFC"));
    EXPECT_TRUE (kindFitsExtension (kind::adts, ".m4a"));
    EXPECT_TRUE (kindFitsExtension (kind::unknown, "wav"));
    EXPECT_FALSE (kindFitsExtension (kind::mp3, "wav"));
    EXPECT_FALSE (kindFitsExtension (kind::mpegLayer1, "mp3"));
    EXPECT_FALSE (kindFitsExtension (kind::opus, "ogg"));
    EXPECT_FALSE (kindFitsExtension (kind::wav, "txt"));
}
} // namespace
} // namespace quorvane::mix
