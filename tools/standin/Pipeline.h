#pragma once

#include "tools/standin/Audio.h"
#include "tools/standin/Mastering.h"
#include "tools/standin/Mp3Encoder.h"

#include <cstdint>
#include <string>

namespace quorvane::standin
{
enum class JobProblem
{
    none,
    unreadable,
    tooManyChannels,
    sampleRateNotTaken,
    tooShort,
    tooLong,
    silent,
    storage,
    refused // by the application's intake rule: the product's `refusal` says why
};

struct MasterProduct
{
    JobProblem problem = JobProblem::none;
    std::string refusal;
    Measurements before;
    Measurements after;
    PreviewWindow preview;
    double gainDb = 0;
    int rounds = 0;
    bool targetReached = false; // the delivered file is within targetTolerance of the target
};

// How close to the target a master's measured loudness must be to count as reaching it.
constexpr double targetTolerance = 0.5;

// Decodes the mix in bytes [offset, offset + size) of `source`, masters it, and writes the WAV
// and the MP3 preview (each through a ".part" file, so neither is ever seen half written).
// `after` measures the WAV as written, read back: what the person will download.
MasterProduct produceMaster (const std::string& source, std::uint64_t offset, std::uint64_t size,
                             const MasterSettings& settings, const std::string& wavPath, const std::string& mp3Path);

struct AnalysisProduct
{
    JobProblem problem = JobProblem::none;
    std::string refusal;
    Measurements measurements;
};

AnalysisProduct analyseAudio (const std::string& source, std::uint64_t offset, std::uint64_t size);

// Writes `audio` as the WAV at `wavPath`, reads the file back and measures it; nothing when it
// cannot be written or read, or is silent.
std::optional<Measurements> deliveredMeasurements (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& wavPath);

// Writes 24-bit PCM WAV through a ".part" file.
bool writeWav24 (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path);
} // namespace quorvane::standin
