#include "tools/standin/Pipeline.h"

#include <cstdio>

namespace quorvane::standin
{
namespace
{
JobProblem problemOf (DecodeProblem p)
{
    switch (p)
    {
        case DecodeProblem::none:       return JobProblem::none;
        case DecodeProblem::unreadable: return JobProblem::unreadable;
        case DecodeProblem::tooManyChannels: return JobProblem::tooManyChannels;
        case DecodeProblem::sampleRateNotTaken: return JobProblem::sampleRateNotTaken;
        case DecodeProblem::tooShort:   return JobProblem::tooShort;
        case DecodeProblem::tooLong:    return JobProblem::tooLong;
        case DecodeProblem::refused:    return JobProblem::refused;
    }
    return JobProblem::unreadable;
}
} // namespace

std::optional<Measurements> deliveredMeasurements (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& wavPath)
{
    if (! writeWav24 (audio, sampleRate, wavPath))
        return std::nullopt;

    const auto written = decodeAudio (wavPath, 0, (std::uint64_t) juce::File (wavPath).getSize());
    if (written.problem != DecodeProblem::none)
        return std::nullopt;
    return measure (written.audio.samples, written.audio.sampleRate);
}

bool writeWav24 (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path)
{
    const std::string part = path + ".part";
    {
        juce::File file (part);
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // now the writer's

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            writer.reset();
            file.deleteFile();
            return false;
        }
    }
    return std::rename (part.c_str(), path.c_str()) == 0;
}

MasterProduct produceMaster (const std::string& source, std::uint64_t offset, std::uint64_t size,
                             const MasterSettings& settings, const std::string& wavPath, const std::string& mp3Path)
{
    MasterProduct product;
    auto decoded = decodeAudio (source, offset, size);
    if (decoded.problem != DecodeProblem::none)
    {
        product.problem = problemOf (decoded.problem);
        product.refusal = decoded.refusal;
        return product;
    }

    const auto& mix = decoded.audio;
    const auto before = measure (mix.samples, mix.sampleRate);
    if (! before)
    {
        product.problem = JobProblem::silent;
        return product;
    }
    product.before = *before;

    auto mastered = masterAudio (mix.samples, mix.sampleRate, before->lufs, settings);
    product.gainDb = mastered.gainDb;
    product.rounds = mastered.rounds;

    // What is reported is the file as delivered: written at 24 bits, read back and measured.
    // The ceiling is a promise: should the file's true peak exceed it, the whole master comes
    // down by the excess and is written and measured again.
    std::optional<Measurements> after;
    for (int attempt = 1;; ++attempt)
    {
        after = deliveredMeasurements (mastered.audio, mix.sampleRate, wavPath);
        if (! after || after->truePeak <= truePeakCheckDb || attempt == 4)
            break;
        enforceCeiling (mastered.audio, after->truePeak);
    }
    if (! after)
    {
        product.problem = juce::File (wavPath).existsAsFile() ? JobProblem::silent : JobProblem::storage;
        std::remove (wavPath.c_str());
        return product;
    }
    product.after = *after;
    product.targetReached = std::abs (after->lufs - settings.targetLufs) <= targetTolerance;

    product.preview = previewWindowFor (mix.seconds());
    const std::string mp3Part = mp3Path + ".part";
    if (! writeMp3Preview (mastered.audio, mix.sampleRate, product.preview, mp3Part)
        || std::rename (mp3Part.c_str(), mp3Path.c_str()) != 0)
    {
        std::remove (mp3Part.c_str());
        std::remove (wavPath.c_str());
        product.problem = JobProblem::storage;
    }
    return product;
}

AnalysisProduct analyseAudio (const std::string& source, std::uint64_t offset, std::uint64_t size)
{
    AnalysisProduct product;
    auto decoded = decodeAudio (source, offset, size);
    if (decoded.problem != DecodeProblem::none)
    {
        product.problem = problemOf (decoded.problem);
        product.refusal = decoded.refusal;
        return product;
    }

    const auto m = measure (decoded.audio.samples, decoded.audio.sampleRate);
    if (! m)
        product.problem = JobProblem::silent;
    else
        product.measurements = *m;
    return product;
}
} // namespace quorvane::standin
