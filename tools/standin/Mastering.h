#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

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

struct MasterOutcome
{
    juce::AudioBuffer<float> audio;
    double gainDb = 0;       // make-up gain before the limiter
    double lufs = 0;         // measured integrated loudness of the result
    int rounds = 0;          // loudness correction rounds
};

constexpr double truePeakCeilingDb = -1.0;

// The level the delivered file's measured true peak is held to: a little inside the ceiling,
// for what separates one true-peak meter's interpolation from another's.
constexpr double truePeakCheckDb = -1.05;

// Tone, width, gain toward the target and a true-peak limiter (see README: The master).
// `mixLufs` is the mix's integrated loudness, the starting point for the gain. The limiter aims
// 0.3 dB under the ceiling; enforceCeiling() checks the measured result.
MasterOutcome masterAudio (const juce::AudioBuffer<float>& mix, double sampleRate, double mixLufs, const MasterSettings& settings);

// Lowers the whole master when its measured true peak exceeds truePeakCheckDb; returns the change in dB.
double enforceCeiling (juce::AudioBuffer<float>& audio, double measuredTruePeakDb);

// Applies only the tone and width stage, in place.
void applyTone (juce::AudioBuffer<float>& audio, double sampleRate, const MasterSettings& settings);
} // namespace quorvane::standin
