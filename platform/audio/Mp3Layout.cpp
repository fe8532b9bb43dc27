#include "Mp3Layout.h"

#include <cstring>
#include <optional>
#include <vector>

namespace quorvane::platform
{
namespace
{
constexpr int searchBytes = 65536; // how far a first frame, or the next after damage, is looked for

struct Header
{
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;   // 3 or 2
    int rate = 0;
    int length = 0;  // bytes, header included
    int samples = 0;
    bool mono = false;

    bool sameStream (const Header& other) const { return version == other.version && layer == other.layer && rate == other.rate; }
};

// A Layer III or Layer II frame header (Layer II: what MPEG audio players also play as ".mp3").
std::optional<Header> frameHeader (const unsigned char* h)
{
    static constexpr int layer3Mpeg1Kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int layer2Mpeg1Kbps[] { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 };
    static constexpr int mpeg2Kbps[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int rates[4][3] { { 11025, 12000, 8000 }, {}, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };

    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return std::nullopt;
    Header header;
    header.version = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (header.version == 1 || (layerBits != 1 && layerBits != 2) || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt; // also free-format streams, whose frame length the header does not say

    const bool mpeg1 = header.version == 3;
    header.layer = layerBits == 1 ? 3 : 2;
    const int kbps = ! mpeg1 ? mpeg2Kbps[bitrateIndex] : header.layer == 3 ? layer3Mpeg1Kbps[bitrateIndex] : layer2Mpeg1Kbps[bitrateIndex];
    header.rate = rates[header.version][rateIndex];
    const bool halfFrames = header.layer == 3 && ! mpeg1;
    header.length = (halfFrames ? 72000 : 144000) * kbps / header.rate + ((h[2] >> 1) & 1);
    header.samples = halfFrames ? 576 : 1152;
    header.mono = ((h[3] >> 6) & 3) == 3;
    return header;
}

// Bytes of the stream by absolute position, read a block at a time.
class Bytes
{
public:
    explicit Bytes (juce::InputStream& source) : in (source), total (source.getTotalLength()) {}

    // `count` bytes at `at` (at most a block), or nullptr when the stream holds fewer.
    const unsigned char* at (juce::int64 position, int count)
    {
        if (position < 0 || count > block)
            return nullptr;
        if (position < first || position + count > first + (juce::int64) held)
        {
            buffer.resize ((size_t) block);
            first = position;
            held = in.setPosition (position) ? juce::jmax (0, in.read (buffer.data(), block)) : 0;
        }
        return position + count <= first + (juce::int64) held ? buffer.data() + (position - first) : nullptr;
    }

    juce::InputStream& in;
    const juce::int64 total;

private:
    static constexpr int block = 1 << 17;
    std::vector<unsigned char> buffer;
    juce::int64 first = 0;
    int held = 0;
};

std::optional<Header> headerAt (Bytes& bytes, juce::int64 position)
{
    const auto* h = bytes.at (position, 4);
    return h != nullptr ? frameHeader (h) : std::nullopt;
}

// A frame at `position` whose successor is a frame of the same stream too (or the stream's end).
std::optional<Header> chainedFrameAt (Bytes& bytes, juce::int64 position)
{
    const auto header = headerAt (bytes, position);
    if (! header)
        return std::nullopt;
    const auto next = position + header->length;
    if (bytes.total >= 0 && next >= bytes.total)
        return next == bytes.total ? header : std::nullopt;
    const auto following = headerAt (bytes, next);
    return following && following->sameStream (*header) ? header : std::nullopt;
}

// The first chained frame from `position` on, within searchBytes.
juce::int64 findFrame (Bytes& bytes, juce::int64 position)
{
    for (juce::int64 p = position; p < position + searchBytes; ++p)
    {
        const auto* h = bytes.at (p, 2);
        if (h == nullptr)
            return -1;
        if (h[0] == 0xff && chainedFrameAt (bytes, p))
            return p;
    }
    return -1;
}

bool trailingTagAt (Bytes& bytes, juce::int64 position)
{
    const auto* h = bytes.at (position, 3);
    return h != nullptr && (std::memcmp (h, "TAG", 3) == 0 || std::memcmp (h, "APE", 3) == 0 || std::memcmp (h, "LYR", 3) == 0);
}

// The "Xing"/"Info" frame's LAME extension, when the first frame is one.
bool readTagFrame (Bytes& bytes, juce::int64 position, const Header& header, Mp3Layout& layout)
{
    const int at = 4 + (header.version == 3 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17));
    const int size = juce::jmin (header.length, 512);
    const auto* frame = bytes.at (position, size);
    if (frame == nullptr || at + 8 > size || (std::memcmp (frame + at, "Xing", 4) != 0 && std::memcmp (frame + at, "Info", 4) != 0))
        return false;

    const int flags = frame[at + 7];
    const int extension = at + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    // A 9-byte encoder name, then at byte 21 the encoder delay and the padding, 12 bits each.
    if (extension + 24 <= size)
    {
        const auto* name = frame + extension;
        if (std::memcmp (name, "LAME", 4) == 0 || std::memcmp (name, "Lavc", 4) == 0 || std::memcmp (name, "Lavf", 4) == 0)
        {
            const auto* d = frame + extension + 21;
            layout.gapless = true;
            layout.delay = (d[0] << 4) | (d[1] >> 4);
            layout.padding = ((d[1] & 0x0f) << 8) | d[2];
        }
    }
    return true;
}
} // namespace

Mp3Layout readMp3Layout (juce::InputStream& in, juce::int64 from)
{
    Mp3Layout layout;
    const auto before = in.getPosition();
    Bytes bytes (in);

    // ID3v2 tags in front: 10-byte header, synch-safe size, a footer when flagged.
    auto position = from;
    while (const auto* h = bytes.at (position, 10))
    {
        if (std::memcmp (h, "ID3", 3) != 0)
            break;
        position += 10 + (((juce::int64) (h[6] & 0x7f) << 21) | ((h[7] & 0x7f) << 14) | ((h[8] & 0x7f) << 7) | (h[9] & 0x7f))
                    + ((h[5] & 0x10) != 0 ? 10 : 0);
    }

    position = findFrame (bytes, position);
    const auto first = position >= 0 ? chainedFrameAt (bytes, position) : std::nullopt;
    if (first)
    {
        layout.samplesPerFrame = first->samples;
        layout.sampleRate = first->rate;
        layout.layer = first->layer;
        if (first->layer == 3 && readTagFrame (bytes, position, *first, layout))
            position += first->length;

        while (bytes.total < 0 || position + 4 <= bytes.total)
        {
            const auto header = headerAt (bytes, position);
            if (header && header->sameStream (*first))
            {
                if (bytes.total >= 0 && position + header->length > bytes.total)
                    break; // a last frame cut short
                ++layout.frames;
                position += header->length;
                continue;
            }
            if (trailingTagAt (bytes, position) || (position = findFrame (bytes, position + 1)) < 0)
                break;
        }
    }

    in.setPosition (before);
    return layout;
}
} // namespace quorvane::platform
