#include "ChunkWalk.h"

#include <cstring>
#include <limits>
#include <vector>

namespace quorvane::platform
{
namespace
{
bool named (const unsigned char* id, const char* name)
{
    return std::memcmp (id, name, 4) == 0;
}

juce::String printable (const unsigned char* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name += (id[i] >= 0x20 && id[i] < 0x7f) ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?';
    return name;
}

juce::String overrun (const unsigned char* id, juce::int64 at, juce::int64 size, juce::int64 total)
{
    return "chunk '" + printable (id) + "' of " + juce::String (size) + " bytes at " + juce::String (at)
           + " runs past the end of the file (" + juce::String (total) + " bytes)";
}

struct Layout
{
    bool bigEndian = false;
    const char* dataName = "data";
};

const Layout wavLayout { false, "data" };
const Layout aiffLayout { true, "SSND" };

// Bytes [at, at + count) of the stream, or fewer at its end.
juce::MemoryBlock bytesAt (juce::InputStream& in, juce::int64 at, juce::int64 count)
{
    juce::MemoryBlock block;
    if (count > 0 && in.setPosition (at))
    {
        block.setSize ((size_t) count);
        block.setSize ((size_t) juce::jmax (0, in.read (block.getData(), (int) count)));
    }
    return block;
}

// `value` as `width` bytes (at most 8) at `at`, in the stream's byte order.
HeldBytes heldInteger (juce::int64 at, juce::int64 value, int width, bool bigEndian)
{
    unsigned char bytes[8];
    for (int i = 0; i < width; ++i)
        bytes[bigEndian ? width - 1 - i : i] = (unsigned char) (value >> (8 * i));
    return { at, juce::MemoryBlock (bytes, (size_t) width) };
}

// The speaker bits of a WAVE_FORMAT_EXTENSIBLE channel mask that JUCE's channel types name
// (front left to top back right).
constexpr juce::uint32 namedSpeakers = 0x3ffff;

// Channels of an extensible format beyond these take JUCE's reader past its channel types: it
// names each channel its mask does not from the first discrete type (128) on, up to 255.
constexpr int mostExtensibleChannels = 128;

// The entries JUCE's readers take from a chunk into their metadata (cue points, sample loops, cue
// labels, notes, markers), each a few strings in a map: a mix has tens, and a chunk of millions
// took minutes and gigabytes.
constexpr juce::int64 mostEntries = 1000;

// A count a chunk states at `at`, held to the entries of `entryBytes` its `room` bytes hold and to
// mostEntries.
void holdCount (std::vector<HeldBytes>& held, juce::int64 at, juce::int64 claimed, juce::int64 room, juce::int64 entryBytes)
{
    const auto kept = juce::jmin (claimed, juce::jmax (juce::int64 (0), room) / entryBytes, mostEntries);
    if (kept < claimed)
        held.push_back (heldInteger (at, kept, 4, false));
}

// The sub-chunks of a LIST's body (after its type), up to one more than mostEntries.
juce::int64 subChunks (const unsigned char* b, juce::int64 length)
{
    juce::int64 count = 0;
    for (juce::int64 at = 4; at + 8 <= length && count <= mostEntries; ++count)
    {
        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (b + at + 4);
        at += 8 + size + (size & 1);
    }
    return count;
}

// What JUCE's readers are shown of a chunk in place of its own bytes (body at `body`, `size` bytes
// of it in the stream), or a fault: a chunk they cannot be shown at all.
juce::String holdChunk (juce::InputStream& in, juce::int64 origin, const unsigned char* id, juce::int64 body, juce::int64 size,
                        std::vector<HeldBytes>& held)
{
    if (named (id, "fmt "))
    {
        // format tag, channels, rate, bytes a second, block align, bits, extension size, valid
        // bits, then the channel mask: read only when the chunk holds the whole extension.
        const auto fmt = bytesAt (in, origin + body, 24);
        const auto* b = static_cast<const unsigned char*> (fmt.getData());
        if (size < 40 || fmt.getSize() < 24 || juce::ByteOrder::littleEndianShort (b) != 0xfffe)
            return {};
        if (const int channels = juce::ByteOrder::littleEndianShort (b + 2); channels > mostExtensibleChannels)
            return "an extensible format of " + juce::String (channels) + " channels";
        const auto mask = (juce::uint32) juce::ByteOrder::littleEndianInt (b + 20);
        if ((mask & ~namedSpeakers) != 0)
            held.push_back (heldInteger (origin + body + 20, mask & namedSpeakers, 4, false));
        return {};
    }

    // The readers parse an iXML or axml chunk's XML, recursing once per level of nesting (a few
    // hundred thousand levels end the process): nothing here reads it, so they are shown junk.
    if (named (id, "iXML") || named (id, "axml"))
    {
        held.push_back ({ origin + body - 8, juce::MemoryBlock ("JUNK", 4) });
        return {};
    }

    // `cue `: a count, then cue points of 24 bytes. `smpl`: seven fields, a count, one more
    // field, then loops of 24 bytes. LIST adtl: labels, notes and texts as sub-chunks.
    if (named (id, "cue ") || named (id, "smpl"))
    {
        const auto countAt = named (id, "cue ") ? 0 : 28;
        const auto fields = bytesAt (in, origin + body + countAt, 4);
        if (fields.getSize() == 4)
            holdCount (held, origin + body + countAt, juce::ByteOrder::littleEndianInt (fields.getData()), size - countAt - (countAt == 0 ? 4 : 8), 24);
        return {};
    }
    if (named (id, "LIST"))
    {
        const auto chunk = bytesAt (in, origin + body, size);
        const auto* b = static_cast<const unsigned char*> (chunk.getData());
        if (chunk.getSize() >= 4 && named (b, "adtl") && subChunks (b, (juce::int64) chunk.getSize()) > mostEntries)
            held.push_back ({ origin + body, juce::MemoryBlock ("JUNK", 4) });
        return {};
    }

    const bool notes = named (id, "COMT");
    if (! notes && ! named (id, "MARK"))
        return {};
    const auto chunk = bytesAt (in, origin + body, size);
    const auto* b = static_cast<const unsigned char*> (chunk.getData());
    const auto length = (juce::int64) chunk.getSize();
    if (length < 2)
        return {};
    const int claimed = juce::ByteOrder::bigEndianShort (b);
    int fitting = 0;
    for (juce::int64 at = 2; fitting < claimed && fitting < mostEntries; ++fitting)
    {
        // A note: time stamp, marker id, text length, text padded to an even length. A marker: id,
        // position, then a Pascal string whose length byte and text together are even.
        const auto fixed = notes ? 8 : 7;
        if (at + fixed > length)
            break;
        const auto text = notes ? (juce::int64) juce::ByteOrder::bigEndianShort (b + at + 6) : (juce::int64) b[at + 6];
        const auto next = at + fixed + text + (notes ? (text & 1) : ((text & 1) == 0 ? 1 : 0));
        if (next > length)
            break;
        at = next;
    }
    if (fitting < claimed)
        held.push_back (heldInteger (origin + body, fitting, 2, true));
    return {};
}

// `from` moved on by `size` bytes, or `limit` where they reach past it: a size read from the file
// is checked against what remains before it moves a position (an RF64's 64-bit sizes reach 2^63).
juce::int64 movedOn (juce::int64 from, juce::int64 size, juce::int64 limit)
{
    return size > limit - from ? limit : from + size;
}

// The most a 32-bit chunk size shows of samples that run to the end of the stream.
constexpr juce::int64 mostShownSize = 0xfffffffe;

// Walks from `pos` to `end` (positions relative to the stream's start `origin`) as the intake
// rule does. `rf64DataAt`: where an RF64's ds64 chunk states the data size (-1 for a RIFF or
// FORM), `rf64Data` that size.
juce::String walk (juce::InputStream& in, juce::int64 origin, juce::int64 total, juce::int64 pos, juce::int64 end,
                   const Layout& layout, juce::int64 rf64DataAt, juce::int64 rf64Data, ChunkWalk& result)
{
    auto& held = result.held;
    while (pos < end && pos + 8 <= total)
    {
        unsigned char header[8];
        if (! in.setPosition (origin + pos) || in.read (header, 8) != 8)
            return {};

        // Eight zero bytes are padding, not a chunk: the chunks end there, and the readers are
        // shown no byte from there on.
        static constexpr unsigned char padding[8] {};
        if (std::memcmp (header, padding, 8) == 0)
        {
            result.end = origin + pos;
            return {};
        }

        const auto size = (juce::int64) (layout.bigEndian ? juce::ByteOrder::bigEndianInt (header + 4)
                                                          : juce::ByteOrder::littleEndianInt (header + 4));
        const auto body = pos + 8;
        auto bodyEnd = body + size;

        if (named (header, layout.dataName))
        {
            const auto samples = rf64DataAt >= 0 ? rf64Data : size;
            if (samples == 0)
            {
                // A recording stopped before its sizes were written: the samples run to the end
                // of the stream, and nothing after the chunk's header is a chunk. The readers are
                // shown that size, so they parse no sample as a chunk.
                const auto remaining = total - body;
                if (rf64DataAt >= 0)
                    held.push_back (heldInteger (origin + rf64DataAt, remaining, 8, false));
                else
                {
                    const auto shown = juce::jmin (remaining, mostShownSize);
                    held.push_back (heldInteger (origin + pos + 4, shown, 4, layout.bigEndian));
                    if (shown < remaining)
                        result.end = origin + body + shown;
                }
                return {};
            }
            // JUCE's reader adds an RF64's data size to its position: one past what remains is
            // shown as what remains.
            if (rf64DataAt >= 0 && samples > total - body)
                held.push_back (heldInteger (origin + rf64DataAt, total - body, 8, false));
            bodyEnd = movedOn (body, samples, total);
        }
        else if (bodyEnd > total)
        {
            return overrun (header, pos, size, total);
        }
        else if (auto fault = holdChunk (in, origin, header, body, size, held); fault.isNotEmpty())
        {
            return fault;
        }

        // WAV pads by the chunk's own size, AIFF to an even position of the stream.
        pos = layout.bigEndian ? bodyEnd + ((origin + bodyEnd) & 1) : bodyEnd + ((bodyEnd - body) & 1);
    }
    return {};
}

// Where the chunks end by the size a RIFF, FORM or ds64 states at `sizeAt` (`width` bytes, the
// most a reader takes `mostShown`), chunks starting at `chunksAt`. A recording stopped before its
// sizes were written (what ffmpeg writes to a pipe) states 0, or a size that ends before its
// first chunk: its chunks run to the end of the stream, and the readers are shown that size.
juce::int64 chunksEnd (juce::int64 origin, juce::int64 total, juce::int64 stated, juce::int64 sizeAt, int width, bool bigEndian,
                       juce::int64 mostShown, juce::int64 chunksAt, ChunkWalk& result)
{
    const auto end = movedOn (8, stated, total);
    if (end >= chunksAt + 8)
        return end;
    result.held.push_back (heldInteger (origin + sizeAt, juce::jmin (total - 8, mostShown), width, bigEndian));
    return total;
}

juce::String riffFault (juce::InputStream& in, juce::int64 origin, juce::int64 total, const unsigned char* head, ChunkWalk& result)
{
    if (! named (head + 8, "WAVE"))
        return {};
    if (named (head, "RIFF"))
    {
        const auto end = chunksEnd (origin, total, juce::ByteOrder::littleEndianInt (head + 4), 4, 4, false, 0xffffffff, 12, result);
        return walk (in, origin, total, 12, end, wavLayout, -1, 0, result);
    }

    // RF64 and BW64: the sizes are in a ds64 chunk, which must come first; without it the readers
    // read no chunk.
    unsigned char ds64[36];
    if (in.read (ds64, 36) != 36 || ! named (ds64, "ds64"))
        return {};
    const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (ds64 + 4);
    if (size < 28)
        return {};
    if (20 + size > total)
        return overrun (ds64, 12, size, total);
    const auto riffSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 8);
    const auto dataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
    if (riffSize < 0 || dataSize < 0)
        return "RF64 sizes beyond 63 bits";
    const auto chunksAt = 20 + size + (size & 1);
    const auto end = chunksEnd (origin, total, riffSize, 20, 8, false, std::numeric_limits<juce::int64>::max(), chunksAt, result);
    return walk (in, origin, total, chunksAt, end, wavLayout, 28, dataSize, result);
}

juce::String formFault (juce::InputStream& in, juce::int64 origin, juce::int64 total, const unsigned char* head, ChunkWalk& result)
{
    if (! named (head + 8, "AIFF") && ! named (head + 8, "AIFC"))
        return {};
    // JUCE's AIFF reader takes the FORM size as a signed 32-bit number.
    const auto end = chunksEnd (origin, total, juce::ByteOrder::bigEndianInt (head + 4), 4, 4, true, 0x7fffffff, 12, result);
    return walk (in, origin, total, 12, end, aiffLayout, -1, 0, result);
}
} // namespace

ChunkWalk walkChunks (juce::InputStream& source)
{
    ChunkWalk result;
    const auto origin = source.getPosition();
    const auto length = source.getTotalLength();
    if (origin < 0 || length < 0)
        return result;
    const auto total = length - origin;

    // Chunk headers are small reads: buffered, a file of eight-byte chunks walks quickly.
    juce::BufferedInputStream in (&source, 4096, false);
    unsigned char head[12];
    if (total >= 12 && in.read (head, 12) == 12)
    {
        if (named (head, "RIFF") || named (head, "RF64") || named (head, "BW64"))
            result.fault = riffFault (in, origin, total, head, result);
        else if (named (head, "FORM"))
            result.fault = formFault (in, origin, total, head, result);
    }
    source.setPosition (origin);
    return result;
}

juce::String chunkFault (juce::InputStream& source)
{
    return walkChunks (source).fault;
}
} // namespace quorvane::platform
