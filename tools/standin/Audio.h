#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::standin
{
// Decoded audio: one or two channels of float samples, finite values only.
struct DecodedAudio
{
    double sampleRate = 0;
    juce::AudioBuffer<float> samples;

    int channels() const { return samples.getNumChannels(); }
    std::int64_t frames() const { return samples.getNumSamples(); }
    double seconds() const { return sampleRate > 0 ? (double) frames() / sampleRate : 0; }
};

enum class DecodeProblem
{
    none,
    unreadable,
    tooManyChannels,
    sampleRateNotTaken,
    tooShort,
    tooLong,
    refused // by the application's intake rule (shared/MixKind.h): `refusal` says why
};

struct DecodeResult
{
    DecodeProblem problem = DecodeProblem::none;
    std::string refusal;
    DecodedAudio audio;
};

// A mix read in blocks, the first two of its channels as finite floats: what the service
// measures and masters, block by block, so its memory follows a block and not the mix's length.
class MixReader
{
public:
    MixReader (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 firstFrame, juce::int64 frames, int channels);

    double sampleRate() const { return reader->sampleRate; }
    int channels() const { return channelCount; }
    std::int64_t frames() const { return length; }
    double seconds() const { return (double) length / sampleRate(); }

    bool failed() const { return readFailed; }

    using TakeBlock = std::function<void (juce::AudioBuffer<float>& block, int frames, std::int64_t firstFrame)>;

    // Reads the rest of the mix a block at a time, each block handed to `take` with its frames and
    // the mix's frame it starts at: false when a read fails before the end.
    bool readToEnd (const TakeBlock& take);

    static constexpr int blockFrames = 65536;

private:
    // The next frames into `block` (channels() channels), as many as it holds or are left: how
    // many, 0 at the end or when the reader fails.
    int read (juce::AudioBuffer<float>& block);

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 first;
    juce::int64 length;
    int channelCount;
    juce::int64 position = 0;
    bool readFailed = false;
};

struct OpenedMix
{
    DecodeProblem problem = DecodeProblem::none;
    std::string refusal;
    std::unique_ptr<MixReader> mix; // when there is no problem
};

// Opens bytes [offset, offset + size) of a file, recognising the format by its content (the
// application's formats: platform/audio/MixFormats.h); the mix rule (shared/MixRule.h) and what
// the application refuses by content (shared/MixKind.h) are checked on the header before anything
// is read. An MP3 loses its encoder priming and padding.
OpenedMix openMix (const std::string& path, std::uint64_t offset, std::uint64_t size);

// The same, read whole into memory: for tools and tests of short audio.
DecodeResult decodeAudio (const std::string& path, std::uint64_t offset, std::uint64_t size);

// The numbers the service reports about a piece of audio (see README: What is measured).
struct Measurements
{
    double lufs = 0;
    double truePeak = 0;
    double samplePeak = 0;
    double dynamicRange = 0;
    double stereoWidth = 0;
    double bassWeight = 0;
    double brightness = 0;
    double energy = 0;
    int mixQuality = 0;
    double durationSeconds = 0;
    double sampleRate = 0;
    int channels = 0;
};

// Measures audio fed to it in blocks (see README: What is measured).
class Measuring
{
public:
    Measuring (int channels, double sampleRate);
    ~Measuring();

    void add (const juce::AudioBuffer<float>& block, int frames);

    // Nothing when the audio has no gated loudness (silence or almost).
    std::optional<Measurements> finish();

private:
    struct State;
    std::unique_ptr<State> state;
};

// Measures a whole mix read block by block; nothing when it is silent or fails to read to its end
// (mix.failed() then).
std::optional<Measurements> measure (MixReader& mix);

// An EBU R128 meter over interleaved float frames (libebur128).
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate, int mode);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void addInterleaved (const float* frames, std::size_t count);

    double integrated() const;     // LUFS; -inf when nothing passed the gates
    double momentary() const;      // LUFS of the last 400 ms
    double loudnessRange() const;  // LU
    double samplePeak() const;     // dBFS

private:
    ebur128_state* state = nullptr;
    int channels;
};

// The peak of every sample interval [n, n + 1): the largest absolute value, over all channels,
// at n and at the `oversampling` − 1 points between n and n + 1, each interpolated with a
// Kaiser-windowed sinc of 96 taps. At 8x this reads at least what a 4x true-peak meter reads.
// Fed in blocks, it hands the peaks on as soon as the 48 samples after each are known.
class IntervalPeakScan
{
public:
    explicit IntervalPeakScan (int channels, int oversampling = 8);
    ~IntervalPeakScan();

    using Take = std::function<void (const float* peaks, int count)>;

    // `frames` frames of every channel of `block`; `take` is handed the peaks now known, in order.
    void add (const juce::AudioBuffer<float>& block, int frames, const Take& take);
    // The last peaks, the interval after the last sample reading silence.
    void finish (const Take& take);

private:
    struct State;
    std::unique_ptr<State> state;
};

std::vector<float> intervalPeaks (const juce::AudioBuffer<float>& audio, int oversampling = 8);

// The true peak of planar audio, dBTP: the largest interval peak at 8x oversampling.
double truePeakDb (const juce::AudioBuffer<float>& audio);

// Gathers planar frames into interleaved blocks of `blockFrames` and hands each whole block on,
// and what is left at the end.
class Interleaving
{
public:
    Interleaving (int channels, int blockFrames);
    template <typename Take>
    void add (const float* const* planar, int frames, Take&& take)
    {
        for (int i = 0; i < frames; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
                buffer[(size_t) (filled * channels + ch)] = planar[ch][i];
            if (++filled == blockFrames)
                flush (take);
        }
    }
    template <typename Take>
    void flush (Take&& take)
    {
        if (filled > 0)
            take (buffer.data(), filled);
        filled = 0;
    }

private:
    int channels;
    int blockFrames;
    std::vector<float> buffer;
    int filled = 0;
};

} // namespace quorvane::standin
