#include "MixFormats.h"

#include "ChunkWalk.h"
#include "FfmpegAudioFormat.h"
#include "Mp3Layout.h"
#include "ReaderStream.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane::platform
{
namespace
{
// Walks the chunks after a RIFF or FORM file's 12-byte header to the chunk named `wanted`: its
// body's position counted from `origin`, or -1 when no whole chunk header of that name is found.
juce::int64 chunkBody (juce::InputStream& in, juce::int64 origin, const char* wanted, bool bigEndian)
{
    if (! in.setPosition (origin + 12))
        return -1;
    for (;;)
    {
        const auto at = in.getPosition();
        unsigned char header[8];
        if (in.read (header, 8) != 8)
            return -1;
        if (std::memcmp (header, wanted, 4) == 0)
            return at + 8 - origin;
        const auto size = (juce::int64) (bigEndian ? juce::ByteOrder::bigEndianInt (header + 4)
                                                   : juce::ByteOrder::littleEndianInt (header + 4));
        if (! in.setPosition (at + 8 + size + (size & 1)))
            return -1;
    }
}

// Where a WAV file's (RIFF, RF64) samples begin: its data chunk's body.
juce::int64 wavDataStart (juce::InputStream& in, juce::int64 origin)
{
    return chunkBody (in, origin, "data", false);
}

// Where an AIFF or AIFF-C file's samples begin: its SSND chunk's body, after the offset and block
// size fields, plus that offset.
juce::int64 aiffDataStart (juce::InputStream& in, juce::int64 origin)
{
    const auto body = chunkBody (in, origin, "SSND", true);
    unsigned char fields[8];
    if (body < 0 || ! in.setPosition (origin + body) || in.read (fields, 8) != 8)
        return -1;
    return body + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (fields);
}

// The bytes of samples an AIFF's SSND chunk states (its size, less its offset and block size
// fields and that offset).
juce::int64 aiffDataBytes (juce::InputStream& in, juce::int64 origin)
{
    const auto body = chunkBody (in, origin, "SSND", true);
    unsigned char fields[12];
    if (body < 4 || ! in.setPosition (origin + body - 4) || in.read (fields, 12) != 12)
        return 0;
    return juce::jmax (juce::int64 (0), (juce::int64) juce::ByteOrder::bigEndianInt (fields) - 8 - (juce::int64) juce::ByteOrder::bigEndianInt (fields + 4));
}

using DataStart = juce::int64 (*) (juce::InputStream&, juce::int64);

// The bytes of samples a WAV's data chunk (body at `body`) states, as the stream shows them: an
// RF64's or BW64's ds64 data size, else the chunk's own size.
juce::int64 wavDataBytes (juce::InputStream& in, juce::int64 origin, juce::int64 body)
{
    unsigned char mark[4], size[8];
    if (! in.setPosition (origin) || in.read (mark, 4) != 4)
        return 0;
    if (std::memcmp (mark, "RIFF", 4) != 0)
        return in.setPosition (origin + 28) && in.read (size, 8) == 8 ? juce::jmax (juce::int64 (0), (juce::int64) juce::ByteOrder::littleEndianInt64 (size)) : 0;
    return body >= 4 && in.setPosition (origin + body - 4) && in.read (size, 4) == 4 ? (juce::int64) juce::ByteOrder::littleEndianInt (size) : 0;
}

// Integer samples of a depth JUCE 7.0.5's WAV and AIFF readers do not copy: they copy 8, 16, 24
// and 32 bits and write nothing for any other depth, and step through frames of
// channels × bits ÷ 8 bytes. Here each sample is read by its container's width, left-justified as
// both formats store it, with the bits below its depth dropped.
class ContainerPcmReader final : public juce::AudioFormatReader
{
public:
    // Takes `stated`'s stream and what it read of the header; its samples start at `dataStartIn`.
    ContainerPcmReader (juce::AudioFormatReader& stated, juce::int64 dataStartIn, int containerBytesIn, bool littleEndianIn, bool unsignedIn)
        : juce::AudioFormatReader (stated.input, stated.getFormatName()), dataStart (dataStartIn), containerBytes (containerBytesIn),
          littleEndian (littleEndianIn), unsignedSamples (unsignedIn)
    {
        stated.input = nullptr;
        sampleRate = stated.sampleRate;
        numChannels = stated.numChannels;
        bitsPerSample = stated.bitsPerSample;
        lengthInSamples = stated.lengthInSamples;
        usesFloatingPointData = false;
        metadataValues = stated.metadataValues;
        const int dropped = 8 * containerBytes - (int) juce::jmin (bitsPerSample, (unsigned int) (8 * containerBytes));
        kept = ~juce::uint32 (0) << (32 - 8 * containerBytes + dropped);
    }

    int frameBytes() const { return containerBytes * (int) numChannels; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (! input->setPosition (dataStart + startSampleInFile * frameBytes()))
            return false;
        while (numSamples > 0)
        {
            const int count = juce::jmin (numSamples, blockFrames);
            const int wanted = count * frameBytes();
            bytes.resize ((size_t) wanted);
            const int got = juce::jmax (0, input->read (bytes.data(), wanted));
            std::fill (bytes.begin() + got, bytes.end(), (unsigned char) 0); // past the end: silence
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destChannels[ch] == nullptr)
                    continue;
                int* into = destChannels[ch] + startOffsetInDestBuffer;
                for (int i = 0; i < count; ++i)
                    into[i] = ch < (int) numChannels ? sample (bytes.data() + i * frameBytes() + ch * containerBytes) : 0;
            }
            startOffsetInDestBuffer += count;
            numSamples -= count;
        }
        return true;
    }

private:
    int sample (const unsigned char* at) const
    {
        juce::uint32 value = 0;
        for (int i = 0; i < containerBytes; ++i)
            value = value << 8 | at[littleEndian ? containerBytes - 1 - i : i];
        value <<= 32 - 8 * containerBytes;
        if (unsignedSamples)
            value ^= 0x80000000u;
        return (int) (value & kept);
    }

    static constexpr int blockFrames = 4096;
    juce::int64 dataStart;
    int containerBytes;
    bool littleEndian, unsignedSamples;
    juce::uint32 kept = 0;
    std::vector<unsigned char> bytes;
};

// Whether JUCE's WAV and AIFF readers copy integer samples of this depth.
bool copiedDepth (unsigned int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The width of a WAV's integer sample containers: its block align shared among its channels, or 0
// when the format chunk states none that holds its depth.
int wavContainerBytes (juce::InputStream& in, juce::int64 origin, const juce::AudioFormatReader& reader)
{
    const auto body = chunkBody (in, origin, "fmt ", false);
    unsigned char fmt[16];
    if (body < 0 || ! in.setPosition (origin + body) || in.read (fmt, 16) != 16 || reader.numChannels < 1)
        return 0;
    const auto blockAlign = (unsigned int) juce::ByteOrder::littleEndianShort (fmt + 12);
    const auto width = blockAlign / reader.numChannels;
    return blockAlign % reader.numChannels == 0 && width >= 1 && width <= 4 && 8 * width >= reader.bitsPerSample ? (int) width : 0;
}

// Whether an AIFF-C's samples are little-endian ("sowt").
bool aiffLittleEndian (juce::InputStream& in, juce::int64 origin)
{
    unsigned char form[12], compression[4];
    const auto comm = chunkBody (in, origin, "COMM", true);
    return in.setPosition (origin) && in.read (form, 12) == 12 && std::memcmp (form + 8, "AIFC", 4) == 0 && comm >= 0
           && in.setPosition (origin + comm + 18) && in.read (compression, 4) == 4 && std::memcmp (compression, "sowt", 4) == 0;
}

// A reader held to the frames its bytes hold from the data's start on. JUCE's WAV reader counts
// the frames when it meets the data chunk, so a format chunk after it leaves it none: they are
// counted from the chunk's size here (the walk shows a size that reads 0 as the bytes to the end).
void holdToBytes (juce::AudioFormatReader& reader, juce::int64 origin, DataStart dataStart)
{
    const auto* containers = dynamic_cast<const ContainerPcmReader*> (&reader);
    const auto frameBytes = containers != nullptr ? (juce::int64) containers->frameBytes()
                                                  : (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    if (frameBytes < 1 || frameBytes > maxUncompressedFrameBytes)
    {
        reader.lengthInSamples = 0;
        return;
    }
    const auto start = dataStart (*reader.input, origin);
    const auto total = reader.input->getTotalLength();
    if (start < 0 || total < 0)
    {
        reader.lengthInSamples = 0;
        return;
    }
    const auto held = juce::jmax (juce::int64 (0), total - origin - start) / frameBytes;
    if (reader.lengthInSamples == 0 && dataStart == wavDataStart)
        reader.lengthInSamples = wavDataBytes (*reader.input, origin, start) / frameBytes;
    // A COMM frame count of 0 or 0xFFFFFFFF (JUCE's reader takes it as -1) is a stopped
    // recording's: its frames are those its SSND holds.
    if (reader.lengthInSamples <= 0 && dataStart == aiffDataStart)
        reader.lengthInSamples = aiffDataBytes (*reader.input, origin) / frameBytes;
    reader.lengthInSamples = juce::jlimit (juce::int64 (0), held, reader.lengthInSamples);
}

// A format whose readers read through a ReaderStream: the stream's length asked once, reads
// buffered, and the bytes the chunk walk holds in place of the file's. A WAV or AIFF whose chunks
// run past its end gets no reader (ChunkWalk.h). `hold` then holds what the reader made of the
// file to what it holds.
template <typename Format>
class Held : public Format
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) final
    {
        if (in == nullptr)
            return nullptr;
        const auto origin = in->getPosition();
        auto stream = std::make_unique<ReaderStream> (*in);
        auto walk = walkChunks (*stream);
        if (walk.fault.isEmpty())
        {
            stream->hold (std::move (walk.held));
            stream->endAt (walk.end);
            if (auto* reader = Format::createReaderFor (stream.get(), false))
            {
                stream->own();
                stream.release(); // the reader's now, and the source with it
                return hold (std::unique_ptr<juce::AudioFormatReader> (reader), origin).release();
            }
        }
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

protected:
    // The reader handed out for the one the format made.
    virtual std::unique_ptr<juce::AudioFormatReader> hold (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 /*origin*/)
    {
        return reader;
    }
};

// The framework's WAV or AIFF format, its readers held to the bytes after the data's start, and
// integer samples of a depth it does not copy read by a ContainerPcmReader.
template <typename Format, DataStart dataStart>
class HeldToBytes : public Held<Format>
{
    std::unique_ptr<juce::AudioFormatReader> hold (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 origin) override
    {
        if (! reader->usesFloatingPointData && ! copiedDepth (reader->bitsPerSample) && reader->bitsPerSample >= 1 && reader->bitsPerSample <= 32)
        {
            auto& in = *reader->input;
            const bool wav = dataStart == wavDataStart;
            const int width = wav ? wavContainerBytes (in, origin, *reader) : (int) (reader->bitsPerSample + 7) / 8;
            const auto start = dataStart (in, origin);
            if (width < 1 || start < 0)
            {
                reader->lengthInSamples = 0; // no frames it can step through
                return reader;
            }
            const bool littleEndian = wav || aiffLittleEndian (in, origin);
            auto replaced = std::make_unique<ContainerPcmReader> (*reader, origin + start, width, littleEndian, wav && width == 1);
            // A WAV's frames are counted again from its data size (JUCE's reader counted them by its own
            // frame width); an AIFF's COMM states them.
            if (wav)
                replaced->lengthInSamples = 0;
            reader = std::move (replaced);
        }
        holdToBytes (*reader, origin, dataStart);
        return reader;
    }
};

// The frames a FLAC stream decodes to from where it stands (its "fLaC" mark), counted by decoding it
// once; the stream is left where it stood.
juce::int64 flacFramesDecoded (juce::InputStream& in)
{
    struct Count
    {
        juce::InputStream& in;
        juce::int64 frames = 0;
    } count { in };

    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& c = *static_cast<Count*> (data);
        const auto got = c.in.read (buffer, (int) juce::jmin (*bytes, (size_t) 65536));
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        static_cast<Count*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    const auto origin = in.getPosition();
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return 0;
    if (FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    in.setPosition (origin);
    return count.frames;
}

// The framework's FLAC format, its readers held to the frames the stream decodes to: its reader
// takes STREAMINFO's total as the length, and a 1-s file may claim 20 minutes.
class HeldFlacFormat : public Held<juce::FlacAudioFormat>
{
    std::unique_ptr<juce::AudioFormatReader> hold (std::unique_ptr<juce::AudioFormatReader> held, juce::int64 origin) override
    {
        auto& reader = *held;
        // The reader has read the metadata; its next read goes on from where the stream stands.
        const auto resume = reader.input->getPosition();
        reader.input->setPosition (origin);
        reader.lengthInSamples = flacFramesDecoded (*reader.input);
        reader.input->setPosition (resume);
        return held;
    }
};

constexpr const char* gaplessDelayKey = "quorvaneMp3EncoderDelay";
constexpr const char* gaplessPaddingKey = "quorvaneMp3EncoderPadding";
constexpr const char* layerKey = "quorvaneMpegLayer";

class HeldMp3Format : public Held<juce::MP3AudioFormat>
{
    std::unique_ptr<juce::AudioFormatReader> hold (std::unique_ptr<juce::AudioFormatReader> held, juce::int64 origin) override
    {
        auto& reader = *held;
        const auto layout = readMp3Layout (*reader.input, origin);
        reader.lengthInSamples = layout.samples();
        reader.metadataValues.set (layerKey, juce::String (layout.layer));
        if (layout.gapless)
        {
            reader.metadataValues.set (gaplessDelayKey, juce::String (layout.delay));
            reader.metadataValues.set (gaplessPaddingKey, juce::String (layout.padding));
        }
        return held;
    }
};
} // namespace

std::optional<Mp3Gapless> mp3GaplessOf (const juce::AudioFormatReader& reader)
{
    const auto& values = reader.metadataValues;
    if (! values.containsKey (gaplessDelayKey) || ! values.containsKey (gaplessPaddingKey))
        return std::nullopt;
    return Mp3Gapless { values[gaplessDelayKey].getIntValue(), values[gaplessPaddingKey].getIntValue() };
}

int mpegLayerOf (const juce::AudioFormatReader& reader)
{
    return reader.metadataValues.containsKey (layerKey) ? reader.metadataValues[layerKey].getIntValue() : 0;
}

namespace
{
// Whether JUCE 7.0.5's WAV reader reads a WAV: a RIFF or RF64 (it knows no BW64) whose format
// chunk states integer PCM (an ambisonic subformat's too) or IEEE float, of at most 32 bits.
bool frameworkReadsWav (const mix::Content& content)
{
    return content.mark != "BW64" && (content.formatTag == 1 || content.formatTag == 3) && content.bitsPerSample >= 1
           && content.bitsPerSample <= 32;
}

// Whether its AIFF reader does: an AIFF, or an AIFF-C of plain samples (big- or little-endian
// integers, 32-bit floats).
bool frameworkReadsAiff (const mix::Content& content)
{
    static const juce::StringArray compressions { "", "NONE", "twos", "sowt", "fl32", "FL32" };
    return compressions.contains (content.compression);
}

// The name of the format that reads this content, as the formats registered above name themselves.
juce::String mixFormatName (const mix::Content& content)
{
    const auto& kind = content.kind;
    if (kind == mix::kind::wav)
        return frameworkReadsWav (content) ? juce::WavAudioFormat().getFormatName() : juce::String (FfmpegAudioFormat::formatName);
    if (kind == mix::kind::aiff)
        return frameworkReadsAiff (content) ? juce::AiffAudioFormat().getFormatName() : juce::String (FfmpegAudioFormat::formatName);
    if (kind == mix::kind::flac)
        return juce::FlacAudioFormat().getFormatName();
    if (kind == mix::kind::vorbis)
        return juce::OggVorbisAudioFormat().getFormatName();
    if (kind == mix::kind::mp3)
        return juce::MP3AudioFormat().getFormatName();
    if (kind == mix::kind::mp4 || kind == mix::kind::adts || kind == mix::kind::caf)
        return FfmpegAudioFormat::formatName;
    return {};
}
} // namespace

juce::AudioFormat* mixFormatFor (juce::AudioFormatManager& formats, const mix::Content& content)
{
    const auto name = mixFormatName (content);
    for (int i = 0; i < formats.getNumKnownFormats() && name.isNotEmpty(); ++i)
        if (auto* format = formats.getKnownFormat (i); format != nullptr && format->getFormatName() == name)
            return format;
    return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> createMixReader (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> in,
                                                          const mix::Content& content)
{
    auto* format = mixFormatFor (formats, content);
    if (format == nullptr || in == nullptr || ! in->setPosition (0))
        return nullptr;
    // The reader owns the stream from here; a format that refuses deletes it.
    return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (in.release(), true));
}

MixFrames mixFramesOf (const juce::AudioFormatReader& reader)
{
    const auto decoded = reader.lengthInSamples;
    if (mpegLayerOf (reader) != 3)
        return { 0, decoded };
    const auto gapless = mp3GaplessOf (reader);
    const int priming = gapless.has_value() ? gapless->delay : mp3UsualEncoderDelay;
    const juce::int64 first = mp3DecoderDelay + priming;
    return { first, gapless.has_value() ? decoded - priming - gapless->padding : decoded - first };
}

void registerMixFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new HeldToBytes<juce::WavAudioFormat, wavDataStart>(), true);
    formats.registerFormat (new HeldToBytes<juce::AiffAudioFormat, aiffDataStart>(), false);
    formats.registerFormat (new HeldFlacFormat(), false);
    formats.registerFormat (new Held<juce::OggVorbisAudioFormat>(), false);
    formats.registerFormat (new Held<FfmpegAudioFormat>(), false);
    formats.registerFormat (new HeldMp3Format(), false);
}
} // namespace quorvane::platform
