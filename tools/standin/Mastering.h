#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace quorvane::standin
{
struct MasterSettings
{
    std::string preset = "STREAM"; // STREAM, WARM, LOUD, CLUB or FESTIVAL
    double targetLufs = -14.0;
    int stereoEnhance = 50;        // 0..100
    int lowEndControl = 50;        // 0..100
    int clarityPresence = 50;      // 0..100
};

bool isKnownPreset (const std::string& preset);

constexpr int maxRounds = 10;

struct MasterOutcome
{
    juce::AudioBuffer<float> audio;
    double gainDb = 0;       // make-up gain before the limiter
    double lufs = 0;         // measured integrated loudness of the result
    int rounds = 0;          // loudness correction rounds
};

constexpr double truePeakCeilingDb = -1.0;

// Where the limiter holds the true peak: 0.3 dB inside the ceiling.
constexpr double limiterCeilingDb = -1.3;

// The master's upper band edge, as a fraction of Nyquist (see the tone stage's band limit).
constexpr double bandLimit = 0.9;

// The limiter's look-ahead (its attack) and its release time constant: fast enough to hold dense
// material at the ceiling at -8 LUFS.
constexpr double limiterLookAheadSeconds = 0.0015;
constexpr double limiterReleaseSeconds = 0.010;

// The largest make-up gain toward the target.
constexpr double maxGainDb = 48.0;

// A true-peak look-ahead limiter over one piece of audio. The peak of every sample interval is
// found once at 8x oversampling; render() then applies a make-up gain and holds those peaks at
// limiterCeilingDb: the gain each interval needs is held at its minimum over the look-ahead,
// averaged over the same span (so it is fully down when the peak arrives, without a step) and
// released with limiterReleaseSeconds; every channel gets the same gain, and nothing is clipped.
class TruePeakLimiter
{
public:
    TruePeakLimiter (const juce::AudioBuffer<float>& input, double sampleRate);

    // `out` must have the input's size.
    void render (double gainDb, juce::AudioBuffer<float>& out) const;

private:
    const juce::AudioBuffer<float>& input;
    double sampleRate;
    std::vector<float> peaks;
};

// The level the delivered file's measured true peak is held to: a little inside the ceiling,
// for what separates one true-peak meter's interpolation from another's.
constexpr double truePeakCheckDb = -1.05;

// Tone, width, gain toward the target and a true-peak limiter (see README: The master).
// `mixLufs` is the mix's integrated loudness, the starting point for the gain. The limiter aims
// 0.3 dB under the ceiling; enforceCeiling() checks the measured result.
// The make-up gain is searched until the limited result is within 0.05 LU of the target (at most
// maxRounds renders); the round closest to the target wins.
MasterOutcome masterAudio (const juce::AudioBuffer<float>& mix, double sampleRate, double mixLufs, const MasterSettings& settings);

// Lowers the whole master when its measured true peak exceeds truePeakCheckDb; returns the change in dB.
double enforceCeiling (juce::AudioBuffer<float>& audio, double measuredTruePeakDb);

// Applies only the tone and width stage, in place.
void applyTone (juce::AudioBuffer<float>& audio, double sampleRate, const MasterSettings& settings);
} // namespace quorvane::standin
