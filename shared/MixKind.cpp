#include "MixKind.h"

#include "MixRule.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvane::mix
{
namespace
{
constexpr std::size_t headBytes = 65536;

// The bytes read, with bounds: nothing is read outside them.
struct Bytes
{
    const std::uint8_t* data;
    std::size_t size;

    bool fits (std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
    std::uint8_t operator[] (std::size_t at) const { return at < size ? data[at] : 0; }
    bool is (std::size_t at, const char* text) const
    {
        const auto count = std::strlen (text);
        return fits (at, count) && std::memcmp (data + at, text, count) == 0;
    }
    std::uint32_t u32be (std::size_t at) const
    {
        return (std::uint32_t) (*this)[at] << 24 | (std::uint32_t) (*this)[at + 1] << 16 | (std::uint32_t) (*this)[at + 2] << 8 | (*this)[at + 3];
    }
    std::uint32_t u32le (std::size_t at) const
    {
        return (std::uint32_t) (*this)[at + 3] << 24 | (std::uint32_t) (*this)[at + 2] << 16 | (std::uint32_t) (*this)[at + 1] << 8 | (*this)[at];
    }
    // Printable ASCII; any other byte reads '?'.
    juce::String ascii (std::size_t at, std::size_t count) const
    {
        juce::String text;
        for (std::size_t i = 0; i < count && at + i < size; ++i)
            text += (data[at + i] >= 0x20 && data[at + i] < 0x7f) ? (juce::juce_wchar) data[at + i] : (juce::juce_wchar) '?';
        return text;
    }
};

// The size of the ID3v2 tags in front (synch-safe sizes, a footer when flagged); may lie past the bytes.
std::size_t id3Size (const Bytes& b)
{
    std::size_t at = 0;
    while (b.fits (at, 10) && b.is (at, "ID3"))
        at += 10 + (std::size_t) ((b[at + 6] & 0x7f) << 21 | (b[at + 7] & 0x7f) << 14 | (b[at + 8] & 0x7f) << 7 | (b[at + 9] & 0x7f))
            + ((b[at + 5] & 0x10) != 0 ? 10 : 0);
    return at;
}

// The length of an ADTS frame at `at`, 0 when none starts there.
std::size_t adtsFrame (const Bytes& b, std::size_t at)
{
    if (! b.fits (at, 7) || b[at] != 0xff || (b[at + 1] & 0xf6) != 0xf0)
        return 0;
    const int rateIndex = (b[at + 2] >> 2) & 15;
    const std::size_t length = (std::size_t) ((b[at + 3] & 3) << 11 | b[at + 4] << 3 | b[at + 5] >> 5);
    return rateIndex <= 12 && length >= 7 ? length : 0;
}

// An MPEG audio frame at `at`: its length (0 when none starts there) and its layer.
struct MpegFrame
{
    std::size_t length = 0;
    int layer = 0;
};

MpegFrame mpegFrame (const Bytes& b, std::size_t at)
{
    if (! b.fits (at, 4) || b[at] != 0xff || (b[at + 1] & 0xe0) != 0xe0)
        return {};
    const int version = (b[at + 1] >> 3) & 3;
    const int layer = 4 - ((b[at + 1] >> 1) & 3);
    const int bitrate = b[at + 2] >> 4;
    const int rateIndex = (b[at + 2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitrate == 0 || bitrate == 15 || rateIndex == 3)
        return {};

    static constexpr int lowLayer1[] { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 };
    static constexpr int lowLayer23[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int layer3[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int layer2[] { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 };
    static constexpr int layer1[] { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 };
    static constexpr int rates[4][3] { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };

    const bool mpeg1 = version == 3;
    const int kbps = ! mpeg1 ? (layer == 1 ? lowLayer1 : lowLayer23)[bitrate]
                   : (layer == 3 ? layer3 : layer == 2 ? layer2 : layer1)[bitrate];
    const int rate = rates[version][rateIndex];
    const int padding = (b[at + 2] >> 1) & 1;
    if (layer == 1)
        return { (std::size_t) ((12000 * kbps / rate + padding) * 4), 1 };
    const int perFrame = layer == 3 && ! mpeg1 ? 72000 : 144000;
    return { (std::size_t) (perFrame * kbps / rate + padding), layer };
}

// Two frames in a row (or one that ends the bytes) from `at` on: the first one's length, else 0.
template <typename FrameLength>
bool chained (const Bytes& b, std::size_t at, FrameLength frameLength)
{
    const auto first = frameLength (b, at);
    if (first == 0)
        return false;
    const auto next = at + first;
    return next >= b.size || frameLength (b, next) != 0;
}

// The compression type of an AIFF-C whose COMM chunk's first 22 bytes lie in b, else "".
juce::String aiffCompression (const Bytes& b)
{
    std::size_t at = 12;
    while (b.fits (at, 8))
    {
        if (b.is (at, "COMM"))
            return b.fits (at + 8, 22) ? b.ascii (at + 8 + 18, 4) : juce::String();
        const auto size = (std::size_t) b.u32be (at + 4);
        at += 8 + size + (size & 1);
    }
    return {};
}

juce::String oggKind (const Bytes& b)
{
    const std::size_t packet = 27 + b[26];
    if (! b.fits (packet, 16))
        return kind::ogg;
    if (b[packet] == 1 && b.is (packet + 1, "vorbis"))
        return kind::vorbis;
    if (b.is (packet, "OpusHead"))
        return kind::opus;
    if (b[packet] == 0x7f && b.is (packet + 1, "FLAC"))
        return kind::oggFlac;
    return kind::ogg;
}

Content contentOfHead (const Bytes& b)
{
    if (! b.fits (0, 12))
        return {};
    const bool waveMark = b.is (8, "WAVE");
    if ((b.is (0, "RIFF") || b.is (0, "RF64") || b.is (0, "BW64")) && waveMark)
        return { kind::wav, {} };
    if (b.is (0, "FORM") && (b.is (8, "AIFF") || b.is (8, "AIFC")))
        return { kind::aiff, b.is (8, "AIFC") ? aiffCompression (b) : juce::String() };
    if (b.is (0, "OggS") && b.fits (0, 27))
        return { oggKind (b), {} };
    if (b.is (0, "caff"))
        return { kind::caf, {} };
    if (b.is (4, "ftyp"))
        return { kind::mp4, {} };

    const auto at = id3Size (b);
    if (b.is (at, "fLaC"))
        return { kind::flac, {} };
    if (chained (b, at, adtsFrame))
        return { kind::adts, {} };
    if (chained (b, at, [] (const Bytes& bytes, std::size_t from) { return mpegFrame (bytes, from).length; }))
        return { mpegFrame (b, at).layer == 1 ? kind::mpegLayer1 : kind::mp3, {} };
    return {};
}

juce::MemoryBlock readAt (juce::InputStream& in, juce::int64 at, std::size_t count)
{
    juce::MemoryBlock block;
    if (! in.setPosition (at))
        return block;
    block.setSize (count);
    const auto got = in.read (block.getData(), count);
    block.setSize ((std::size_t) juce::jmax (0, (int) got));
    return block;
}

struct Walked
{
    Layout layout = Layout::sound;
    juce::int64 formatBody = -1; // where the format chunk's body lies
    juce::int64 formatSize = 0;  // and its size
};

// A WAV's (little-endian) or AIFF's (big-endian) chunks from the 12-byte header to the end, as
// the page's rule walks them (QuorvaneMixRule, web/site/base/mix-rule.js). An RF64's or BW64's
// (`sized64`) first chunk is its ds64, whose data size is the data chunk's.
Walked walkChunks (juce::InputStream& in, juce::int64 total, bool bigEndian, bool sized64, const char* formatId, const char* dataId)
{
    Walked walked;
    bool dataSeen = false;
    int count = 0;
    juce::int64 dataSize = -1; // what a ds64 chunk states
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        std::uint8_t bytes[8];
        if (! in.setPosition (at) || in.read (bytes, 8) != 8)
            break;
        const Bytes header { bytes, 8 };
        auto size = (juce::int64) (bigEndian ? header.u32be (4) : header.u32le (4));
        if (size == 0 && header.u32be (0) == 0)
            break;
        if (++count > maxChunks)
            return { Layout::tooManyChunks };
        if (sized64 && count == 1)
        {
            std::uint8_t sizes[8];
            if (! header.is (0, "ds64") || size < 28 || at + 36 > total || ! in.setPosition (at + 16) || in.read (sizes, 8) != 8)
                return { Layout::headerMissing };
            const Bytes data { sizes, 8 };
            dataSize = (juce::int64) ((std::uint64_t) data.u32le (4) << 32 | data.u32le (0));
            if (dataSize < 0)
                return { Layout::headerMissing };
        }
        else if (header.is (0, formatId))
        {
            if (walked.formatBody >= 0)
                return { Layout::describedTwice };
            walked.formatBody = at + 8;
            walked.formatSize = size;
        }
        else if (header.is (0, dataId))
        {
            if (dataSeen)
                return { Layout::describedTwice };
            dataSeen = true;
            if (dataSize >= 0)
                size = dataSize;
            if (size == 0)
                break;
        }
        // A size is checked against what remains before it moves the walk (a ds64's reaches 2^63).
        if (size > total - at - 8)
            break;
        at += 8 + size + (size & 1);
    }
    if (walked.formatBody < 0 || ! dataSeen)
        walked.layout = Layout::headerMissing;
    return walked;
}

// An 80-bit IEEE extended number (AIFF's sample rate), as the page's rule reads it.
double extended (const Bytes& b, std::size_t at)
{
    const int exponent = ((b[at] & 0x7f) << 8 | b[at + 1]) - 16383;
    const double mantissa = (double) b.u32be (at + 2) * 4294967296.0 + (double) b.u32be (at + 6);
    return mantissa * std::pow (2.0, exponent - 63);
}

// The format tag a WAVE_FORMAT_EXTENSIBLE's subformat GUID names (its first field, before the
// KSDATAFORMAT suffix): 1 for ambisonic PCM (JUCE's reader reads it as PCM), 0xfffe for a GUID
// of neither kind or a format chunk too short to hold one.
int extensibleSubformat (const Bytes& format)
{
    if (! format.fits (24, 16))
        return 0xfffe;
    static const std::uint8_t standard[12] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    static const std::uint8_t ambisonic[12] { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
    const auto first = format.u32le (24);
    if (std::memcmp (format.data + 28, standard, 12) == 0 && first <= 0xffff)
        return (int) first;
    if (std::memcmp (format.data + 28, ambisonic, 12) == 0 && first == 1)
        return 1;
    return 0xfffe;
}

// A WAV's or AIFF's layout, with the channels and sample rate (and an AIFF-C's compression) its
// format chunk states, read as far as the page reads it.
void walkRiffOrForm (juce::InputStream& in, juce::int64 total, bool aifc, bool sized64, Content& content)
{
    const bool aiffFile = content.kind == kind::aiff;
    const auto walked = walkChunks (in, total, aiffFile, sized64, aiffFile ? "COMM" : "fmt ", aiffFile ? "SSND" : "data");
    content.layout = walked.layout;
    content.compression = {};
    if (walked.formatBody < 0)
        return;

    // COMM: channels, frames, bits, rate (80-bit), then an AIFF-C's compression; `fmt `: the format
    // tag, the channels, the rate, then the bytes a second, block align, bits, and a
    // WAVE_FORMAT_EXTENSIBLE's extension with its subformat.
    const auto needed = (std::size_t) (aiffFile ? (aifc ? 22 : 18) : 8);
    const auto body = readAt (in, walked.formatBody, aiffFile ? needed : (std::size_t) juce::jlimit (juce::int64 (0), juce::int64 (40), walked.formatSize));
    const Bytes b { static_cast<const std::uint8_t*> (body.getData()), body.getSize() };
    if (body.getSize() < needed)
    {
        content.layout = Layout::headerMissing;
        return;
    }
    content.channels = aiffFile ? (int) (b.u32be (0) >> 16) : (int) (b.u32le (0) >> 16);
    content.sampleRate = aiffFile ? extended (b, 8) : (double) b.u32le (4);
    if (aifc)
        content.compression = b.ascii (18, 4);
    if (aiffFile)
    {
        content.bitsPerSample = (int) (b.u32be (4) & 0xffff);
        return;
    }
    content.formatTag = (int) (b.u32le (0) & 0xffff);
    if (b.fits (14, 2))
        content.bitsPerSample = (int) (b.u32le (12) >> 16);
    if (content.formatTag == 0xfffe)
        content.formatTag = extensibleSubformat (b);
}

// An MP4's top-level boxes from the start: "moov" must come among the first maxTopBoxes, as the
// page's rule walks them.
Layout mp4Layout (juce::InputStream& in, juce::int64 total)
{
    juce::int64 at = 0;
    for (int count = 0; at + 8 <= total; ++count)
    {
        if (count >= maxTopBoxes)
            return Layout::headerMissing;
        std::uint8_t bytes[16];
        if (! in.setPosition (at))
            break;
        const auto got = in.read (bytes, 16);
        if (got < 8)
            break;
        const Bytes header { bytes, (std::size_t) got };
        auto size = (juce::int64) header.u32be (0);
        if (size == 1 && got == 16)
            size = (juce::int64) ((std::uint64_t) header.u32be (8) << 32 | header.u32be (12));
        else if (size == 0)
            size = total - at;
        if (size < 8 || header.is (4, "moov"))
            break;
        // A box that runs past the end hides what would follow it: no moov lies behind it.
        if (size > total - at)
            return Layout::headerMissing;
        at += size;
    }
    return Layout::sound;
}

bool coreAudioReaders()
{
#if JUCE_MAC
    return true;
#else
    return false;
#endif
}
} // namespace

juce::StringArray kindNames()
{
    return { kind::wav, kind::aiff, kind::vorbis, kind::opus, kind::oggFlac, kind::ogg, kind::caf,
             kind::mp4, kind::adts, kind::mp3, kind::mpegLayer1, kind::flac, kind::unknown };
}

Content contentOf (const void* bytes, std::size_t size)
{
    return contentOfHead ({ static_cast<const std::uint8_t*> (bytes), size });
}

Content contentOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? contentOf (in) : Content {};
}

Content contentOf (juce::InputStream& source)
{
    const auto total = source.getTotalLength();
    // Chunk and box headers are small reads.
    juce::BufferedInputStream in (&source, 4096, false);
    auto head = readAt (in, 0, headBytes);
    const Bytes b { static_cast<const std::uint8_t*> (head.getData()), head.getSize() };
    auto content = contentOfHead (b);

    // ID3v2 tags (cover art) that fill the first bytes: what follows them. A tagged file's chunks
    // and boxes are not walked (the readers find none at its start).
    if (content.kind == kind::unknown)
    {
        if (const auto tags = id3Size (b); tags > b.size && (juce::int64) tags < total)
        {
            const auto after = readAt (in, (juce::int64) tags, headBytes);
            content = contentOfHead ({ static_cast<const std::uint8_t*> (after.getData()), after.getSize() });
            content.compression = {}; // a tagged file is no AIFF-C
            // A WAV's or AIFF's chunks start at the file's start: behind tags JUCE's readers find
            // none and FFmpeg's skip the tags, so one file would be two. It is no audio at any door.
            if (content.kind == kind::wav || content.kind == kind::aiff)
                content.layout = Layout::headerMissing;
        }
        return content;
    }

    if (content.kind == kind::wav || content.kind == kind::aiff)
    {
        content.mark = b.ascii (0, 4);
        walkRiffOrForm (in, total, b.is (8, "AIFC"), ! b.is (0, "RIFF") && ! b.is (0, "FORM"), content);
    }
    else if (content.kind == kind::mp4)
        content.layout = mp4Layout (in, total);
    return content;
}

bool compressedKind (const juce::String& kindName)
{
    return juce::StringArray { kind::flac, kind::vorbis, kind::opus, kind::oggFlac, kind::ogg, kind::mp4, kind::adts, kind::mp3, kind::caf }
        .contains (kindName);
}

bool kindFitsExtension (const juce::String& kindName, const juce::String& extension)
{
    if (kindName == kind::unknown)
        return true;

    const auto name = extension.trimCharactersAtStart (".").toLowerCase();
    if (name == "wav" || name == "wave")
        return kindName == kind::wav;
    if (name == "aiff" || name == "aif" || name == "aifc")
        return kindName == kind::aiff;
    if (name == "flac")
        return kindName == kind::flac;
    if (name == "mp3")
        return kindName == kind::mp3;
    if (name == "ogg" || name == "oga")
        return kindName == kind::vorbis;
    if (name == "m4a" || name == "aac" || name == "caf")
        return kindName == kind::mp4 || kindName == kind::adts || kindName == kind::caf;
    return false;
}

namespace text
{
juce::String cannotPlay (const juce::String& what)
{
    return "This build cannot play " + what + " files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.";
}

juce::String tooManyCompressedChannels()
{
    return "This build plays compressed mixes with up to " + juce::String (maxCompressedChannels)
           + " channels. Choose a WAV or AIFF file for this mix.";
}

juce::String tooManyChunks()
{
    // The number as the page writes it: 1,000.
    auto number = juce::String (maxChunks);
    for (int at = number.length() - 3; at > 0; at -= 3)
        number = number.substring (0, at) + "," + number.substring (at);
    return "This file holds more than " + number + " chunks, far more than any mix needs. Export the mix again and choose the new file.";
}

juce::String describedTwice()
{
    return "This file describes its audio twice, so players could read it differently. Export the mix again and choose the new file.";
}

juce::String empty()
{
    return "This file is empty. Choose another file.";
}
} // namespace text

bool headerFound (const Content& content)
{
    return content.kind != kind::unknown && content.layout != Layout::headerMissing;
}

juce::String refusalForContent (const Content& content)
{
    if (content.layout == Layout::tooManyChunks)
        return text::tooManyChunks();
    if (content.layout == Layout::describedTwice)
        return text::describedTwice();
    if (content.kind == kind::opus)
        return text::cannotPlay ("Opus");
    if (coreAudioReaders())
        return {};
    if (content.kind == kind::caf)
        return text::cannotPlay ("CAF");

    // The page's player (GStreamer's AIFF reader) plays only AIFF-C of plain samples.
    static const juce::StringArray plainAiffC { "NONE", "sowt", "fl32", "FL32", "fl64", "FL64" };
    if (content.kind == kind::aiff && content.compression.isNotEmpty() && ! plainAiffC.contains (content.compression))
        return text::cannotPlay (content.compression.equalsIgnoreCase ("ulaw")   ? juce::String::fromUTF8 ("\xce\xbc-law AIFF-C")
                                 : content.compression.equalsIgnoreCase ("alaw") ? juce::String ("A-law AIFF-C")
                                                                                 : juce::String ("compressed AIFF-C"));
    return {};
}

juce::String refusalForChannels (bool compressed, int channels)
{
    if (! coreAudioReaders() && compressed && channels > maxCompressedChannels)
        return text::tooManyCompressedChannels();
    return {};
}
} // namespace quorvane::mix
