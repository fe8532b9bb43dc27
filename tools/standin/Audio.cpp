#include "tools/standin/Audio.h"

#include "platform/audio/MixFormats.h"
#include "shared/MixKind.h"
#include "shared/MixRule.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvane::standin
{
namespace
{
double toDb (double amplitude)
{
    return amplitude > 0 ? 20.0 * std::log10 (amplitude) : -std::numeric_limits<double>::infinity();
}

double clamp01 (double v)
{
    return std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
}

// Second-order Butterworth low-pass, transposed direct form II.
struct LowPass
{
    LowPass (double corner, double rate)
    {
        corner = std::min (corner, 0.45 * rate);
        const double w = 2.0 * M_PI * corner / rate;
        const double c = std::cos (w);
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double a0 = 1.0 + alpha;
        b0 = b2 = (1.0 - c) / (2.0 * a0);
        b1 = (1.0 - c) / a0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
};

// Shares of the bass (< 180 Hz), mid and air (> 3500 Hz) bands, per frame of 1/60 s, fed in
// blocks: a frame is measured once it is whole (the last one as it is).
class BandShares
{
public:
    BandShares (int channelCount, double rate)
        : channels (channelCount), frameSize (std::max (1, (int) std::lround (rate / 60.0))),
          bass (2, LowPass (180.0, rate)), lowMid (2, LowPass (3500.0, rate)), pending ((size_t) channelCount)
    {
        for (auto& p : pending)
            p.reserve ((size_t) frameSize);
    }

    void add (const juce::AudioBuffer<float>& block, int frames)
    {
        for (int start = 0; start < frames;)
        {
            const int n = std::min (frameSize - (int) pending[0].size(), frames - start);
            for (int ch = 0; ch < channels; ++ch)
                pending[(size_t) ch].insert (pending[(size_t) ch].end(), block.getReadPointer (ch, start), block.getReadPointer (ch, start) + n);
            start += n;
            if ((int) pending[0].size() == frameSize)
                measureFrame();
        }
    }

    void finish (double& bassShare, double& airShare)
    {
        if (! pending[0].empty())
            measureFrame();
        double total = bassTotal + midTotal + airTotal;
        if (total <= 0)
            total = 1e-9;
        bassShare = bassTotal / total;
        airShare = airTotal / total;
    }

private:
    void measureFrame()
    {
        const int n = (int) pending[0].size();
        double levelSum = 0, bassSum = 0, lowMidSum = 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = pending[(size_t) ch].data();
            for (int i = 0; i < n; ++i)
            {
                const double v = std::clamp ((double) x[i], -1.0, 1.0);
                const double b = bass[(size_t) ch].process (v);
                const double lm = lowMid[(size_t) ch].process (v);
                levelSum += v * v;
                bassSum += b * b;
                lowMidSum += lm * lm;
            }
            pending[(size_t) ch].clear();
        }

        const double divisor = (double) n * channels;
        if (std::sqrt (levelSum / divisor) <= 1e-4)
            return;
        bassTotal += std::sqrt (bassSum / divisor);
        midTotal += std::sqrt (std::max (0.0, lowMidSum - bassSum) / divisor);
        airTotal += std::sqrt (std::max (0.0, levelSum - lowMidSum) / divisor);
    }

    int channels;
    int frameSize;
    std::vector<LowPass> bass, lowMid;
    std::vector<std::vector<float>> pending;
    double bassTotal = 0, midTotal = 0, airTotal = 0;
};

// sqrt((ΣL² + ΣR² − 2·ΣLR) / (2·(ΣL² + ΣR²))), fed in blocks; 0 for mono.
class StereoWidth
{
public:
    void add (const juce::AudioBuffer<float>& block, int frames)
    {
        if (block.getNumChannels() < 2)
            return;
        const float* l = block.getReadPointer (0);
        const float* r = block.getReadPointer (1);
        for (int i = 0; i < frames; ++i)
        {
            ll += (double) l[i] * l[i];
            rr += (double) r[i] * r[i];
            lr += (double) l[i] * r[i];
        }
    }

    double result() const
    {
        if (ll + rr <= 1e-14)
            return 0;
        return std::sqrt (clamp01 ((ll + rr - 2.0 * lr) / (2.0 * (ll + rr))));
    }

private:
    double ll = 0, rr = 0, lr = 0;
};

int mixQuality (const Measurements& m)
{
    int score = 100;
    if (m.truePeak > -1.0)
        score -= 10;
    if (m.samplePeak >= -0.001)
        score -= 15;
    if (m.dynamicRange < 3.0)
        score -= 10;
    else if (m.dynamicRange > 15.0)
        score -= 8;
    if (m.lufs < -23.0)
        score -= 8;
    else if (m.lufs > -8.0)
        score -= 10;
    if (m.channels == 2 && m.stereoWidth < 0.05)
        score -= 5;
    else if (m.stereoWidth > 0.6)
        score -= 10;
    if (m.bassWeight > 0.72)
        score -= 8;
    else if (m.bassWeight < 0.25)
        score -= 6;
    if (m.brightness > 0.2)
        score -= 6;
    else if (m.brightness < 0.025)
        score -= 6;
    return std::clamp (score, 0, 100);
}
// Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
double besselI0 (double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

// Coefficients of the points between samples: phase p (1 .. factor − 1) lies p / factor after
// sample n and reads x[n + t − (halfTaps − 1)] for t = 0 .. 2 × halfTaps − 1.
struct Interpolator
{
    static constexpr int halfTaps = 48;
    static constexpr int taps = 2 * halfTaps;

    explicit Interpolator (int factor)
    {
        constexpr double beta = 8.0;
        for (int p = 1; p < factor; ++p)
        {
            std::vector<float> c ((size_t) taps);
            const double fraction = (double) p / factor;
            double sum = 0;
            for (int t = 0; t < taps; ++t)
            {
                const double d = fraction - (t - (halfTaps - 1)); // distance from tap to the point
                const double sinc = std::sin (M_PI * d) / (M_PI * d);
                const double r = d / (halfTaps + 0.0);
                const double window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta) : 0.0;
                c[(size_t) t] = (float) (sinc * window);
                sum += sinc * window;
            }
            for (auto& v : c)
                v = (float) (v / sum);
            phases.push_back (std::move (c));
        }
    }

    std::vector<std::vector<float>> phases;
};
} // namespace

struct IntervalPeakScan::State
{
    static constexpr int before = Interpolator::halfTaps - 1;
    static constexpr int block = 4096;

    explicit State (int channels, int oversampling)
        : interpolator (std::max (2, oversampling)), padded ((size_t) channels, std::vector<float> ((size_t) before, 0.0f))
    {
    }

    // The peaks of the frames whose taps all lie in `padded` (each channel's samples from `before`
    // frames ahead of the first frame not handed on yet), then those frames let go.
    void handOn (const Take& take)
    {
        const int ready = padded.empty() ? 0 : (int) padded[0].size() - (Interpolator::taps - 1);
        if (ready <= 0)
            return;
        peaks.assign ((size_t) ready, 0.0f);
        estimate.resize ((size_t) block);
        for (auto& samples : padded)
        {
            // Block by block, so the block and its estimate stay in cache across phases and taps.
            for (int start = 0; start < ready; start += block)
            {
                const int count = std::min (block, ready - start);
                float* peak = peaks.data() + start;
                const float* x = samples.data() + before + start;
                for (int i = 0; i < count; ++i)
                    peak[i] = std::max (peak[i], std::abs (x[i]));

                for (const auto& phase : interpolator.phases)
                {
                    float* __restrict to = estimate.data();
                    std::fill (to, to + count, 0.0f);
                    for (int t = 0; t < Interpolator::taps; ++t)
                    {
                        const float c = phase[(size_t) t];
                        const float* __restrict from = samples.data() + start + t; // x[start + i + t − before]
                        for (int i = 0; i < count; ++i)
                            to[i] += c * from[i];
                    }
                    for (int i = 0; i < count; ++i)
                        peak[i] = std::max (peak[i], std::abs (to[i]));
                }
            }
            samples.erase (samples.begin(), samples.begin() + ready);
        }
        take (peaks.data(), ready);
    }

    const Interpolator interpolator;
    std::vector<std::vector<float>> padded;
    std::vector<float> peaks, estimate;
};

IntervalPeakScan::IntervalPeakScan (int channels, int oversampling) : state (std::make_unique<State> (channels, oversampling)) {}

IntervalPeakScan::~IntervalPeakScan() = default;

void IntervalPeakScan::add (const juce::AudioBuffer<float>& block, int frames, const Take& take)
{
    for (size_t ch = 0; ch < state->padded.size(); ++ch)
        state->padded[ch].insert (state->padded[ch].end(), block.getReadPointer ((int) ch), block.getReadPointer ((int) ch) + frames);
    state->handOn (take);
}

void IntervalPeakScan::finish (const Take& take)
{
    for (auto& samples : state->padded)
        samples.resize (samples.size() + Interpolator::taps - 1 - State::before, 0.0f);
    state->handOn (take);
}

std::vector<float> intervalPeaks (const juce::AudioBuffer<float>& audio, int oversampling)
{
    std::vector<float> peaks;
    peaks.reserve ((size_t) audio.getNumSamples());
    const auto take = [&peaks] (const float* p, int count) { peaks.insert (peaks.end(), p, p + count); };
    IntervalPeakScan scan (audio.getNumChannels(), oversampling);
    scan.add (audio, audio.getNumSamples(), take);
    scan.finish (take);
    return peaks;
}

double truePeakDb (const juce::AudioBuffer<float>& audio)
{
    const auto peaks = intervalPeaks (audio, 8);
    const float peak = peaks.empty() ? 0.0f : *std::max_element (peaks.begin(), peaks.end());
    return toDb (peak);
}

Interleaving::Interleaving (int channelCount, int frames)
    : channels (channelCount), blockFrames (frames), buffer ((size_t) channelCount * (size_t) frames)
{
}

//==============================================================================
MixReader::MixReader (std::unique_ptr<juce::AudioFormatReader> readerIn, juce::int64 firstFrame, juce::int64 frames, int channels)
    : reader (std::move (readerIn)), first (firstFrame), length (frames), channelCount (channels)
{
}

int MixReader::read (juce::AudioBuffer<float>& block)
{
    const int n = (int) std::min<juce::int64> (block.getNumSamples(), length - position);
    if (n <= 0)
        return 0;
    // Past the reader's end (a padding shorter than the decoder's delay) it reads silence, and so
    // does whatever a reader leaves unwritten, never an earlier block or another upload.
    block.clear (0, n);
    if (! reader->read (&block, 0, n, first + position, true, channelCount > 1))
    {
        readFailed = true;
        return 0;
    }
    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* x = block.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
    position += n;
    return n;
}

bool MixReader::readToEnd (const TakeBlock& take)
{
    juce::AudioBuffer<float> block (channelCount, blockFrames);
    while (position < length)
    {
        const auto firstFrame = (std::int64_t) position;
        const int n = read (block);
        if (n <= 0)
            return false;
        take (block, n, firstFrame);
    }
    return true;
}

OpenedMix openMix (const std::string& path, std::uint64_t offset, std::uint64_t size)
{
    OpenedMix result;
    result.problem = DecodeProblem::unreadable;
    const auto refuse = [&result] (DecodeProblem problem, const juce::String& refusal = {})
    {
        result.problem = problem;
        result.refusal = refusal.toStdString();
        return std::move (result);
    };

    auto file = std::make_unique<juce::FileInputStream> (juce::File (path));
    if (! file->openedOk() || size == 0)
        return result;

    auto region = std::make_unique<juce::SubregionStream> (file.release(), (juce::int64) offset, (juce::int64) size, true);

    // What the application refuses by content, whatever the file's name, is refused here too.
    const auto content = mix::contentOf (*region);
    if (const auto refusal = mix::refusalForContent (content); refusal.isNotEmpty())
        return refuse (DecodeProblem::refused, refusal);
    if (! mix::headerFound (content) || ! region->setPosition (0))
        return result;
    // The channels the header states decide before a reader sees them (JUCE's WAV reader makes a
    // channel set of them, beyond its channel types for more than 128).
    if (content.channels >= 0 && ! mix::channelsTaken (content.channels))
        return refuse (DecodeProblem::tooManyChannels);
    // So does the rate it states, exactly (JUCE's AIFF reader truncates it).
    if (content.sampleRate >= 0 && ! mix::sampleRateTaken (content.sampleRate))
        return refuse (DecodeProblem::sampleRateNotTaken);

    // The one reader the content's kind names, as the application's import reads it.
    juce::AudioFormatManager formats;
    platform::registerMixFormats (formats);
    auto reader = platform::createMixReader (formats, std::move (region), content);
    if (reader == nullptr || reader->numChannels < 1)
        return result;

    // The header is checked before anything is allocated or read. The readers count only the
    // frames the bytes after the data's start hold.
    const double rate = reader->sampleRate;
    if (! mix::channelsTaken (reader->numChannels))
        return refuse (DecodeProblem::tooManyChannels);
    if (const auto refusal = mix::refusalForChannels (mix::compressedKind (content.kind), (int) reader->numChannels); refusal.isNotEmpty())
        return refuse (DecodeProblem::refused, refusal);
    if (! mix::sampleRateTaken (rate))
        return refuse (DecodeProblem::sampleRateNotTaken);

    // The length compared is the mix's own: an MP3's stated length, read after its priming
    // (MixFormats.h).
    const auto [skip, frames] = platform::mixFramesOf (*reader);
    if (frames <= 0)
        return result;
    if ((double) frames < rate)
        return refuse (DecodeProblem::tooShort);
    if ((double) frames > mix::maxSeconds * rate)
        return refuse (DecodeProblem::tooLong);

    const int channels = std::min (2, (int) reader->numChannels);
    result.problem = DecodeProblem::none;
    result.mix = std::make_unique<MixReader> (std::move (reader), skip, frames, channels);
    return result;
}

DecodeResult decodeAudio (const std::string& path, std::uint64_t offset, std::uint64_t size)
{
    DecodeResult result;
    auto opened = openMix (path, offset, size);
    result.problem = opened.problem;
    result.refusal = opened.refusal;
    if (opened.mix == nullptr)
        return result;

    auto& mix = *opened.mix;
    result.audio.sampleRate = mix.sampleRate();
    result.audio.samples.setSize (mix.channels(), (int) mix.frames());
    const bool whole = mix.readToEnd ([&] (juce::AudioBuffer<float>& block, int frames, std::int64_t firstFrame)
    {
        for (int ch = 0; ch < mix.channels(); ++ch)
            result.audio.samples.copyFrom (ch, (int) firstFrame, block, ch, 0, frames);
    });
    if (! whole)
        result.problem = DecodeProblem::unreadable;
    return result;
}

//==============================================================================
LoudnessMeter::LoudnessMeter (int channelCount, double sampleRate, int mode) : channels (channelCount)
{
    state = ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate), mode);
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_LEFT);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::addInterleaved (const float* frames, std::size_t count)
{
    if (state != nullptr && count > 0)
        ebur128_add_frames_float (state, frames, count);
}

double LoudnessMeter::integrated() const
{
    double value = -std::numeric_limits<double>::infinity();
    if (state != nullptr && ebur128_loudness_global (state, &value) != EBUR128_SUCCESS)
        value = -std::numeric_limits<double>::infinity();
    return value;
}

double LoudnessMeter::momentary() const
{
    double value = -std::numeric_limits<double>::infinity();
    if (state != nullptr && ebur128_loudness_momentary (state, &value) != EBUR128_SUCCESS)
        value = -std::numeric_limits<double>::infinity();
    return value;
}

double LoudnessMeter::loudnessRange() const
{
    double value = 0;
    if (state != nullptr && ebur128_loudness_range (state, &value) != EBUR128_SUCCESS)
        value = 0;
    return value;
}

double LoudnessMeter::samplePeak() const
{
    double peak = 0;
    for (int ch = 0; ch < channels && state != nullptr; ++ch)
    {
        double value = 0;
        if (ebur128_sample_peak (state, (unsigned) ch, &value) == EBUR128_SUCCESS)
            peak = std::max (peak, value);
    }
    return toDb (peak);
}

//==============================================================================
struct Measuring::State
{
    State (int channelCount, double rate)
        : channels (channelCount), sampleRate (rate),
          meter (channelCount, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK),
          // Fed in 100 ms steps so the momentary loudness can be sampled every 100 ms.
          steps (channelCount, std::max (1, (int) std::lround (rate / 10.0))), peaks (channelCount), bands (channelCount, rate)
    {
    }

    void addStep (const float* interleaved, int n)
    {
        meter.addInterleaved (interleaved, (size_t) n);
        fed += n;
        if ((double) fed >= 0.4 * sampleRate)
            if (const double m = meter.momentary(); std::isfinite (m) && m > -70.0)
                momentary.push_back (m);
    }

    void takePeaks (const float* p, int count)
    {
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, p[i]);
    }

    int channels;
    double sampleRate;
    LoudnessMeter meter;
    Interleaving steps;
    std::int64_t fed = 0;
    std::vector<double> momentary;
    IntervalPeakScan peaks;
    float peak = 0;
    StereoWidth width;
    BandShares bands;
    std::int64_t frames = 0;
};

Measuring::Measuring (int channels, double sampleRate) : state (std::make_unique<State> (channels, sampleRate)) {}

Measuring::~Measuring() = default;

void Measuring::add (const juce::AudioBuffer<float>& block, int frames)
{
    auto& s = *state;
    if (s.channels < 1 || frames <= 0)
        return;
    s.steps.add (block.getArrayOfReadPointers(), frames, [&s] (const float* interleaved, int n) { s.addStep (interleaved, n); });
    s.peaks.add (block, frames, [&s] (const float* p, int count) { s.takePeaks (p, count); });
    s.width.add (block, frames);
    s.bands.add (block, frames);
    s.frames += frames;
}

std::optional<Measurements> Measuring::finish()
{
    auto& s = *state;
    if (s.channels < 1 || s.frames == 0 || s.sampleRate <= 0)
        return std::nullopt;
    s.steps.flush ([&s] (const float* interleaved, int n) { s.addStep (interleaved, n); });
    s.peaks.finish ([&s] (const float* p, int count) { s.takePeaks (p, count); });

    Measurements m;
    m.lufs = s.meter.integrated();
    if (! std::isfinite (m.lufs))
        return std::nullopt;

    m.truePeak = std::max (toDb (s.peak), s.meter.samplePeak());
    m.samplePeak = s.meter.samplePeak();
    m.dynamicRange = s.meter.loudnessRange();
    m.stereoWidth = s.width.result();
    s.bands.finish (m.bassWeight, m.brightness);

    double motion = 0;
    if (s.momentary.size() >= 2)
    {
        double sum = 0, squares = 0;
        for (double v : s.momentary)
        {
            sum += v;
            squares += v * v;
        }
        const double mean = sum / (double) s.momentary.size();
        motion = clamp01 (std::sqrt (std::max (0.0, squares / (double) s.momentary.size() - mean * mean)) / 6.0);
    }
    m.energy = 0.6 * clamp01 ((m.lufs + 30.0) / 22.0) + 0.4 * motion;

    m.durationSeconds = (double) s.frames / s.sampleRate;
    m.sampleRate = s.sampleRate;
    m.channels = s.channels;
    m.mixQuality = mixQuality (m);
    return m;
}

std::optional<Measurements> measure (MixReader& mix)
{
    Measuring measuring (mix.channels(), mix.sampleRate());
    if (! mix.readToEnd ([&] (juce::AudioBuffer<float>& block, int frames, std::int64_t) { measuring.add (block, frames); }))
        return std::nullopt;
    return measuring.finish();
}
} // namespace quorvane::standin
