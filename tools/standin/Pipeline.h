#pragma once

#include "tools/standin/Audio.h"
#include "tools/standin/Mastering.h"
#include "tools/standin/Mp3Encoder.h"

#include <cstdint>
#include <memory>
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
// `after` measures the WAV as written, read back: what the person will download. The mix is read
// once, in blocks; the tone stage's output and its interval peaks wait for the rounds of the
// loudness search in a spill file beside the WAV (unlinked as it is made), so memory holds a few
// blocks whatever the mix's length.
MasterProduct produceMaster (const std::string& source, std::uint64_t offset, std::uint64_t size,
                             const MasterSettings& settings, const std::string& wavPath, const std::string& mp3Path);

struct AnalysisProduct
{
    JobProblem problem = JobProblem::none;
    std::string refusal;
    Measurements measurements;
};

// Measures the mix in bytes [offset, offset + size) of `source`, read in blocks.
AnalysisProduct analyseAudio (const std::string& source, std::uint64_t offset, std::uint64_t size);

// Writes a 24-bit PCM WAV fed in blocks through a ".part" file, moved onto its path at the end.
class Wav24Writer
{
public:
    // Nothing when the part file or the writer cannot be made.
    static std::unique_ptr<Wav24Writer> open (const std::string& path, double sampleRate, int channels);
    ~Wav24Writer(); // a writer not finished leaves nothing behind

    bool write (const juce::AudioBuffer<float>& block, int frames);
    bool finish();

private:
    Wav24Writer (std::string path, std::unique_ptr<juce::AudioFormatWriter> writer);
    std::string path;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool finished = false;
};

// Writes `audio` as a 24-bit PCM WAV through a ".part" file.
bool writeWav24 (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path);
} // namespace quorvane::standin
