#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvane::platform
{
// What macOS reads through Core Audio and JUCE 7's own readers do not, read through FFmpeg's
// libraries: M4A/MP4 audio (AAC, ALAC), raw AAC (ADTS), CAF, and the WAV and AIFF encodings the
// framework's readers refuse (64-bit float, A-law, …). The container is recognised by its content
// among those five kinds only (MP3, FLAC and Ogg are the framework's); its first audio stream is
// decoded, every other stream ignored.
//
// The length is counted by decoding the whole stream once when the reader is made, so it is what
// reading delivers: an AAC stream's priming and padding are gone where the container states them
// (an M4A's edit list, a CAF's packet table), and a compressed WAV's block padding past its fact
// chunk's length; raw AAC states nothing and keeps them. Reading is
// sequential: a read that goes back decodes again from the start. Decoding only, no writer.
//
// FFmpeg allocates what a WAV's or AIFF's chunk claims (a `LIST` entry's): registered for a mix,
// it is held like the framework's formats (MixFormats.h), so such a file never reaches it.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    static constexpr const char* formatName = "FFmpeg file";
};
} // namespace quorvane::platform
