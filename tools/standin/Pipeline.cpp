#include "tools/standin/Pipeline.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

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

constexpr int blockFrames = MixReader::blockFrames;

// The tone stage's output of a mix and the peaks of its sample intervals, in a file of their own
// while the master is made: one region of floats per channel, then one of peaks. The file is
// unlinked as soon as it is made, so it goes with its descriptor whatever happens.
class Spill
{
public:
    static std::unique_ptr<Spill> create (const std::string& folder, int channels, std::int64_t frames)
    {
        std::string name = folder + "/spill-XXXXXX";
        const int fd = ::mkstemp (name.data());
        if (fd < 0)
            return nullptr;
        ::unlink (name.c_str());
        return std::unique_ptr<Spill> (new Spill (fd, channels, frames));
    }

    ~Spill() { ::close (fd); }

    std::int64_t frames() const { return length; }

    // Region `region` (a channel, or `channels` for the peaks) at frame `at`.
    bool write (int region, std::int64_t at, const float* values, int count)
    {
        return transfer (region, at, count, [&] (char* from, size_t bytes, off_t offset) { return ::pwrite (fd, from, bytes, offset); },
                         reinterpret_cast<char*> (const_cast<float*> (values)));
    }

    bool read (int region, std::int64_t at, float* values, int count) const
    {
        return transfer (region, at, count, [&] (char* into, size_t bytes, off_t offset) { return ::pread (fd, into, bytes, offset); },
                         reinterpret_cast<char*> (values));
    }

    bool readFrames (std::int64_t at, juce::AudioBuffer<float>& block, float* peaks, int count) const
    {
        for (int ch = 0; ch < channels; ++ch)
            if (! read (ch, at, block.getWritePointer (ch), count))
                return false;
        return read (channels, at, peaks, count);
    }

private:
    Spill (int fdIn, int channelCount, std::int64_t frames) : fd (fdIn), channels (channelCount), length (frames) {}

    template <typename Io>
    bool transfer (int region, std::int64_t at, int count, Io&& io, char* bytes) const
    {
        auto offset = (off_t) (((std::int64_t) region * length + at) * (std::int64_t) sizeof (float));
        auto left = (size_t) count * sizeof (float);
        while (left > 0)
        {
            const auto done = io (bytes, left, offset);
            if (done <= 0)
                return false;
            bytes += done;
            offset += done;
            left -= (size_t) done;
        }
        return true;
    }

    const int fd;
    const int channels;
    const std::int64_t length;
};

// Renders the master from the spill: the limiter at `gainDb`, then each of `trims` in turn. Hands
// each block of finished frames to `take` (block, first frame, count), until `until` frames are
// out; false when the spill cannot be read or `take` says false.
template <typename Take>
bool renderMaster (const Spill& spill, int channels, double rate, double gainDb, const std::vector<float>& trims, std::int64_t until,
                   Take&& take)
{
    TruePeakLimiter limiter (channels, rate, gainDb);
    std::int64_t out = 0;
    bool ok = true;
    const TruePeakLimiter::Take finished = [&] (juce::AudioBuffer<float>& limited, int frames)
    {
        for (const float trim : trims)
            limited.applyGain (0, frames, trim);
        ok = ok && take (limited, out, frames);
        out += frames;
    };

    juce::AudioBuffer<float> toned (channels, blockFrames);
    std::vector<float> peaks ((size_t) blockFrames);
    for (std::int64_t at = 0; at < spill.frames() && out < until && ok; at += blockFrames)
    {
        const int n = (int) std::min<std::int64_t> (blockFrames, spill.frames() - at);
        if (! spill.readFrames (at, toned, peaks.data(), n))
            return false;
        limiter.add (toned, peaks.data(), n, finished);
    }
    if (out < until && ok)
        limiter.finish (finished);
    return ok;
}

// The integrated loudness of the master at `gainDb`, in the meter's blocks of 4096 frames.
std::optional<double> masterLoudness (const Spill& spill, int channels, double rate, double gainDb)
{
    LoudnessMeter meter (channels, rate, EBUR128_MODE_I);
    Interleaving blocks (channels, 4096);
    const auto feed = [&meter] (const float* interleaved, int frames) { meter.addInterleaved (interleaved, (size_t) frames); };
    const bool rendered = renderMaster (spill, channels, rate, gainDb, {}, spill.frames(), [&] (juce::AudioBuffer<float>& block, std::int64_t, int frames)
    {
        blocks.add (block.getArrayOfReadPointers(), frames, feed);
        return true;
    });
    if (! rendered)
        return std::nullopt;
    blocks.flush (feed);
    return meter.integrated();
}

// What the delivered file measures: the master rendered into the WAV at `wavPath`, read back.
struct Delivery
{
    bool written = false;
    std::optional<Measurements> measured;
};

Delivery deliver (const Spill& spill, int channels, double rate, double gainDb, const std::vector<float>& trims, const std::string& wavPath)
{
    Delivery delivery;
    auto wav = Wav24Writer::open (wavPath, rate, channels);
    delivery.written = wav != nullptr
                       && renderMaster (spill, channels, rate, gainDb, trims, spill.frames(),
                                        [&] (juce::AudioBuffer<float>& block, std::int64_t, int frames) { return wav->write (block, frames); })
                       && wav->finish();
    if (! delivery.written)
        return delivery;

    auto written = openMix (wavPath, 0, (std::uint64_t) juce::File (wavPath).getSize());
    if (written.mix != nullptr)
        delivery.measured = measure (*written.mix);
    return delivery;
}
} // namespace

std::unique_ptr<Wav24Writer> Wav24Writer::open (const std::string& path, double sampleRate, int channels)
{
    juce::File file (path + ".part");
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return nullptr;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) channels, 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return nullptr;
    }
    stream.release(); // now the writer's
    return std::unique_ptr<Wav24Writer> (new Wav24Writer (path, std::move (writer)));
}

Wav24Writer::Wav24Writer (std::string pathIn, std::unique_ptr<juce::AudioFormatWriter> writerIn)
    : path (std::move (pathIn)), writer (std::move (writerIn))
{
}

Wav24Writer::~Wav24Writer()
{
    writer.reset();
    if (! finished)
        juce::File (path + ".part").deleteFile();
}

bool Wav24Writer::write (const juce::AudioBuffer<float>& block, int frames)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, frames);
}

bool Wav24Writer::finish()
{
    if (writer == nullptr)
        return false;
    writer.reset(); // writes the header's sizes and closes the file
    finished = std::rename ((path + ".part").c_str(), path.c_str()) == 0;
    return finished;
}

bool writeWav24 (const juce::AudioBuffer<float>& audio, double sampleRate, const std::string& path)
{
    auto wav = Wav24Writer::open (path, sampleRate, audio.getNumChannels());
    return wav != nullptr && wav->write (audio, audio.getNumSamples()) && wav->finish();
}

MasterProduct produceMaster (const std::string& source, std::uint64_t offset, std::uint64_t size,
                             const MasterSettings& settings, const std::string& wavPath, const std::string& mp3Path)
{
    MasterProduct product;
    auto opened = openMix (source, offset, size);
    if (opened.mix == nullptr)
    {
        product.problem = problemOf (opened.problem);
        product.refusal = opened.refusal;
        return product;
    }
    auto& mix = *opened.mix;
    const int channels = mix.channels();
    const double rate = mix.sampleRate();

    // One pass over the mix: what it measures, and its tone stage with the stage's interval peaks
    // into the spill.
    const auto spill = Spill::create (juce::File (wavPath).getParentDirectory().getFullPathName().toStdString(), channels, mix.frames());
    if (spill == nullptr)
    {
        product.problem = JobProblem::storage;
        return product;
    }
    Measuring measuring (channels, rate);
    ToneStage tone (channels, rate, settings);
    IntervalPeakScan peaks (channels);
    std::int64_t peaksOut = 0;
    bool spilled = true;
    const IntervalPeakScan::Take spillPeaks = [&] (const float* p, int count)
    {
        spilled = spilled && spill->write (channels, peaksOut, p, count);
        peaksOut += count;
    };
    const bool whole = mix.readToEnd ([&] (juce::AudioBuffer<float>& block, int frames, std::int64_t at)
    {
        measuring.add (block, frames);
        tone.process (block, frames);
        for (int ch = 0; ch < channels; ++ch)
            spilled = spilled && spill->write (ch, at, block.getReadPointer (ch), frames);
        peaks.add (block, frames, spillPeaks);
    });
    if (! whole)
    {
        product.problem = JobProblem::unreadable;
        return product;
    }
    peaks.finish (spillPeaks);
    if (! spilled)
    {
        product.problem = JobProblem::storage;
        return product;
    }

    const auto before = measuring.finish();
    if (! before)
    {
        product.problem = JobProblem::silent;
        return product;
    }
    product.before = *before;

    const auto search = searchGain (settings.targetLufs, before->lufs,
                                    [&] (double gainDb) { return masterLoudness (*spill, channels, rate, gainDb); });
    if (! search)
    {
        product.problem = JobProblem::storage;
        return product;
    }
    product.gainDb = search->gainDb;
    product.rounds = search->rounds;

    // What is reported is the file as delivered: written at 24 bits, read back and measured.
    // The ceiling is a promise: should the file's true peak exceed it, the whole master comes
    // down by the excess and is written and measured again.
    std::vector<float> trims;
    Delivery delivery;
    for (int attempt = 1;; ++attempt)
    {
        delivery = deliver (*spill, channels, rate, search->gainDb, trims, wavPath);
        if (! delivery.measured || delivery.measured->truePeak <= truePeakCheckDb || attempt == 4)
            break;
        trims.push_back (ceilingTrim (delivery.measured->truePeak));
    }
    if (! delivery.measured)
    {
        product.problem = delivery.written ? JobProblem::silent : JobProblem::storage;
        std::remove (wavPath.c_str());
        return product;
    }
    product.after = *delivery.measured;
    product.targetReached = std::abs (product.after.lufs - settings.targetLufs) <= targetTolerance;

    product.preview = previewWindowFor (mix.seconds());
    const std::string mp3Part = mp3Path + ".part";
    auto preview = Mp3Preview::open (mp3Part, rate, channels, product.preview, mix.frames());
    const bool previewed = preview != nullptr
                           && renderMaster (*spill, channels, rate, search->gainDb, trims, preview->end(),
                                            [&] (juce::AudioBuffer<float>& rendered, std::int64_t from, int frames) { return preview->add (rendered, from, frames); })
                           && preview->finish();
    preview.reset();
    if (! previewed || std::rename (mp3Part.c_str(), mp3Path.c_str()) != 0)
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
    auto opened = openMix (source, offset, size);
    if (opened.mix == nullptr)
    {
        product.problem = problemOf (opened.problem);
        product.refusal = opened.refusal;
        return product;
    }

    const auto m = measure (*opened.mix);
    if (! m)
        product.problem = opened.mix->failed() ? JobProblem::unreadable : JobProblem::silent;
    else
        product.measurements = *m;
    return product;
}
} // namespace quorvane::standin
