#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>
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

// Where the make-up gain search ended.
struct GainSearch
{
    double gainDb = 0; // make-up gain before the limiter
    double lufs = 0;   // measured integrated loudness of the result
    int rounds = 0;    // loudness correction rounds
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

// The tone and width stage (see README: The master), run on the blocks of a mix in order: its
// filters keep their state from one block to the next.
class ToneStage
{
public:
    ToneStage (int channels, double sampleRate, const MasterSettings& settings);
    ~ToneStage();

    void process (juce::AudioBuffer<float>& block, int frames);

private:
    struct State;
    std::unique_ptr<State> state;
};

// A true-peak look-ahead limiter, one render at one make-up gain: it takes frames in order with
// the peaks of their sample intervals (IntervalPeakScan at 8x) and holds those peaks at
// limiterCeilingDb: the gain each interval needs is held at its minimum over the look-ahead,
// averaged over the same span (so it is fully down when the peak arrives, without a step) and
// released with limiterReleaseSeconds; every channel gets the same gain, and nothing is clipped.
// A frame comes out once the look-ahead past it is known.
class TruePeakLimiter
{
public:
    TruePeakLimiter (int channels, double sampleRate, double gainDb);
    ~TruePeakLimiter();

    using Take = std::function<void (juce::AudioBuffer<float>& limited, int frames)>;

    // `frames` frames of `input` and their interval peaks; the frames limited so far go to `take`.
    void add (const juce::AudioBuffer<float>& input, const float* peaks, int frames, const Take& take);
    // The last frames.
    void finish (const Take& take);

private:
    struct State;
    std::unique_ptr<State> state;
};

// The level the delivered file's measured true peak is held to: a little inside the ceiling,
// for what separates one true-peak meter's interpolation from another's.
constexpr double truePeakCheckDb = -1.05;

// The gain by which a master whose delivered file measures `measuredTruePeakDb` is lowered to
// hold truePeakCheckDb (1 when it needs none).
float ceilingTrim (double measuredTruePeakDb);

// The make-up gain toward the target: searched from the mix's loudness `mixLufs` until the limited
// result measures within 0.05 LU of the target (at most maxRounds renders, each measured by
// `loudnessAt`, which gives the integrated loudness of the master at a gain, or nothing when it
// cannot render); the round closest to the target wins. Nothing when a render failed.
std::optional<GainSearch> searchGain (double targetLufs, double mixLufs, const std::function<std::optional<double> (double gainDb)>& loudnessAt);
} // namespace quorvane::standin
