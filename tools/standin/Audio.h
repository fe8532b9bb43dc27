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
    tooShort,
    tooLong
};

struct DecodeResult
{
    DecodeProblem problem = DecodeProblem::none;
    DecodedAudio audio;
};

constexpr std::int64_t maxDecodedFrames = 57600000; // 20 minutes at 48 kHz

// More channels than any mix has; a header claiming more is refused before anything is read.
constexpr int maxChannels = 64;

// The largest frame the framework's WAV and AIFF readers step through (their read buffer is
// 5760 bytes; a larger frame never advances).
constexpr int maxFrameBytes = 5760;

// Bytes per frame of an uncompressed (WAV or AIFF) reader; 0 for other formats, -1 when the
// header's frame cannot be read safely.
int uncompressedFrameBytes (const juce::AudioFormatReader& reader);

// The gapless tag of an MP3 (the LAME extension of its "Xing" or "Info" frame): the encoder's
// priming (delay) and padding in samples. The stream is left where it was.
struct Mp3Gapless
{
    bool tagged = false;
    int delay = 0;
    int padding = 0;
    std::int64_t totalSamples = 0; // frames × samples per frame, when the tag counts its frames
};

Mp3Gapless mp3Gapless (juce::InputStream& in);

// Samples an MP3 decoder puts in front of the encoder's delay, and the delay LAME writes when no
// tag says otherwise.
constexpr int mp3DecoderDelay = 529;
constexpr int mp3UsualEncoderDelay = 576;

// Decodes bytes [offset, offset + size) of a file, recognising the format by its content; an MP3
// loses its encoder priming and padding.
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
