#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <cstdint>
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

// Decodes bytes [offset, offset + size) of a file, recognising the format by its content (the
// application's formats: platform/audio/MixFormats.h); the mix rule (shared/MixRule.h) and what
// the application refuses by content (shared/MixKind.h) are checked on the header before anything
// is read. An MP3 loses its encoder priming and padding.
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

// Measures audio; nothing when it has no gated loudness (silence or almost).
std::optional<Measurements> measure (const juce::AudioBuffer<float>& samples, double sampleRate);

// An EBU R128 meter over interleaved float frames (libebur128).
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate, int mode);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void addInterleaved (const float* frames, std::size_t count);
    // Feeds planar channels in blocks.
    void addPlanar (const juce::AudioBuffer<float>& samples);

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
std::vector<float> intervalPeaks (const juce::AudioBuffer<float>& audio, int oversampling = 8);

// The true peak of planar audio, dBTP: the largest interval peak at 8x oversampling.
double truePeakDb (const juce::AudioBuffer<float>& audio);

// Integrated loudness of planar audio (LUFS, -inf for silence).
double integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate);
} // namespace quorvane::standin
