#include "tools/standin/Audio.h"

#include "platform/audio/MixFormats.h"
#include "platform/audio/Mp3Layout.h"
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

// Shares of the bass (< 180 Hz), mid and air (> 3500 Hz) bands, per frame of 1/60 s.
void bandShares (const juce::AudioBuffer<float>& samples, double rate, double& bassShare, double& airShare)
{
    const int channels = samples.getNumChannels();
    const int frameSize = std::max (1, (int) std::lround (rate / 60.0));
    const auto length = samples.getNumSamples();

    std::vector<LowPass> bass (2, LowPass (180.0, rate));
    std::vector<LowPass> lowMid (2, LowPass (3500.0, rate));

    double bassTotal = 0, midTotal = 0, airTotal = 0;
    for (int start = 0; start < length; start += frameSize)
    {
        const int n = std::min (frameSize, length - start);
        double levelSum = 0, bassSum = 0, lowMidSum = 0;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = samples.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
            {
                const double v = std::clamp ((double) x[i], -1.0, 1.0);
                const double b = bass[(size_t) ch].process (v);
                const double lm = lowMid[(size_t) ch].process (v);
                levelSum += v * v;
                bassSum += b * b;
                lowMidSum += lm * lm;
            }
        }

        const double divisor = (double) n * channels;
        if (std::sqrt (levelSum / divisor) <= 1e-4)
            continue;
        bassTotal += std::sqrt (bassSum / divisor);
        midTotal += std::sqrt (std::max (0.0, lowMidSum - bassSum) / divisor);
        airTotal += std::sqrt (std::max (0.0, levelSum - lowMidSum) / divisor);
    }

    double total = bassTotal + midTotal + airTotal;
    if (total <= 0)
        total = 1e-9;
    bassShare = bassTotal / total;
    airShare = airTotal / total;
}

double stereoWidth (const juce::AudioBuffer<float>& samples)
{
    if (samples.getNumChannels() < 2)
        return 0;
    const float* l = samples.getReadPointer (0);
    const float* r = samples.getReadPointer (1);
    double ll = 0, rr = 0, lr = 0;
    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        ll += (double) l[i] * l[i];
        rr += (double) r[i] * r[i];
        lr += (double) l[i] * r[i];
    }
    if (ll + rr <= 1e-14)
        return 0;
    return std::sqrt (clamp01 ((ll + rr - 2.0 * lr) / (2.0 * (ll + rr))));
}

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

std::vector<float> intervalPeaks (const juce::AudioBuffer<float>& audio, int oversampling)
{
    const int n = audio.getNumSamples();
    std::vector<float> peaks ((size_t) n, 0.0f);
    if (n == 0)
        return peaks;

    const Interpolator interpolator (std::max (2, oversampling));
    constexpr int before = Interpolator::halfTaps - 1;
    constexpr int block = 4096;

    // The channel with zeros in front and behind, so every tap reads inside.
    std::vector<float> padded ((size_t) (n + Interpolator::taps), 0.0f);
    std::vector<float> estimate ((size_t) block);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch);
        std::copy (x, x + n, padded.begin() + before);

        // Block by block, so the block and its estimate stay in cache across phases and taps.
        for (int start = 0; start < n; start += block)
        {
            const int count = std::min (block, n - start);
            float* peak = peaks.data() + start;
            for (int i = 0; i < count; ++i)
                peak[i] = std::max (peak[i], std::abs (x[start + i]));

            for (const auto& phase : interpolator.phases)
            {
                float* __restrict to = estimate.data();
                std::fill (to, to + count, 0.0f);
                for (int t = 0; t < Interpolator::taps; ++t)
                {
                    const float c = phase[(size_t) t];
                    const float* __restrict from = padded.data() + start + t; // x[start + i + t − before]
                    for (int i = 0; i < count; ++i)
                        to[i] += c * from[i];
                }
                for (int i = 0; i < count; ++i)
                    peak[i] = std::max (peak[i], std::abs (to[i]));
            }
        }
    }
    return peaks;
}

double truePeakDb (const juce::AudioBuffer<float>& audio)
{
    const auto peaks = intervalPeaks (audio, 8);
    const float peak = peaks.empty() ? 0.0f : *std::max_element (peaks.begin(), peaks.end());
    return toDb (peak);
}

//==============================================================================
DecodeResult decodeAudio (const std::string& path, std::uint64_t offset, std::uint64_t size)
{
    DecodeResult result;
    result.problem = DecodeProblem::unreadable;

    auto file = std::make_unique<juce::FileInputStream> (juce::File (path));
    if (! file->openedOk() || size == 0)
        return result;

    auto region = std::make_unique<juce::SubregionStream> (file.release(), (juce::int64) offset, (juce::int64) size, true);

    // What the application refuses by content, whatever the file's name, is refused here too.
    const auto content = mix::contentOf (*region);
    if (const auto refusal = mix::refusalForContent (content); refusal.isNotEmpty())
    {
        result.problem = DecodeProblem::refused;
        result.refusal = refusal.toStdString();
        return result;
    }
    if (! mix::headerFound (content) || ! region->setPosition (0))
        return result;
    // The channels the header states decide before a reader sees them (JUCE's WAV reader makes a
    // channel set of them, beyond its channel types for more than 128).
    if (content.channels >= 0 && ! mix::channelsTaken (content.channels))
    {
        result.problem = DecodeProblem::tooManyChannels;
        return result;
    }

    juce::AudioFormatManager formats;
    platform::registerMixFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (region)));
    if (reader == nullptr || reader->numChannels < 1)
        return result;

    // The header is checked before anything is allocated or read. The readers count only the
    // frames the bytes after the data's start hold.
    const double rate = reader->sampleRate;
    if (! mix::channelsTaken (reader->numChannels))
    {
        result.problem = DecodeProblem::tooManyChannels;
        return result;
    }
    if (const auto refusal = mix::refusalForChannels (mix::compressedKind (content.kind), (int) reader->numChannels); refusal.isNotEmpty())
    {
        result.problem = DecodeProblem::refused;
        result.refusal = refusal.toStdString();
        return result;
    }
    if (! mix::sampleRateTaken (rate))
    {
        result.problem = DecodeProblem::sampleRateNotTaken;
        return result;
    }

    auto frames = reader->lengthInSamples;
    if (frames <= 0)
        return result;

    // An MP3 decodes with the decoder's own delay and the encoder's priming in front of the music,
    // and the encoder's padding after it (the padding covers the decoder's delay). What the
    // gapless tag says is dropped; without a tag, LAME's usual priming, and the padding stays: less
    // than a frame, as the reader's length is the frames' own (Mp3Layout.h). A Layer II stream
    // states neither and is read as it decodes.
    juce::int64 skip = 0;
    if (platform::mpegLayerOf (*reader) == 3)
    {
        const auto gapless = platform::mp3GaplessOf (*reader);
        const int priming = gapless.has_value() ? gapless->delay : platform::mp3UsualEncoderDelay;
        skip = platform::mp3DecoderDelay + priming;
        const juce::int64 music = gapless.has_value() ? frames - priming - gapless->padding : frames - skip;
        if (music <= 0)
            return result;
        frames = music;
    }
    if ((double) frames < rate)
    {
        result.problem = DecodeProblem::tooShort;
        return result;
    }
    if ((double) frames > mix::maxSeconds * rate)
    {
        result.problem = DecodeProblem::tooLong;
        return result;
    }

    const int channels = std::min (2, (int) reader->numChannels);
    result.audio.sampleRate = rate;
    result.audio.samples.setSize (channels, (int) frames);
    // Past the reader's end (a padding shorter than the decoder's delay) it reads silence.
    if (! reader->read (&result.audio.samples, 0, (int) frames, skip, true, channels > 1))
        return result;

    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = result.audio.samples.getWritePointer (ch);
        for (juce::int64 i = 0; i < frames; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    result.problem = DecodeProblem::none;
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

void LoudnessMeter::addPlanar (const juce::AudioBuffer<float>& samples)
{
    constexpr int block = 4096;
    std::vector<float> interleaved ((size_t) block * (size_t) channels);
    for (int start = 0; start < samples.getNumSamples(); start += block)
    {
        const int n = std::min (block, samples.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = samples.getReadPointer (std::min (ch, samples.getNumChannels() - 1), start);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + ch)] = x[i];
        }
        addInterleaved (interleaved.data(), (size_t) n);
    }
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

double integratedLoudness (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    LoudnessMeter meter (samples.getNumChannels(), sampleRate, EBUR128_MODE_I);
    meter.addPlanar (samples);
    return meter.integrated();
}

//==============================================================================
std::optional<Measurements> measure (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    const int channels = samples.getNumChannels();
    if (channels < 1 || samples.getNumSamples() == 0 || sampleRate <= 0)
        return std::nullopt;

    LoudnessMeter meter (channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);

    // Fed in 100 ms steps so the momentary loudness can be sampled every 100 ms.
    const int step = std::max (1, (int) std::lround (sampleRate / 10.0));
    std::vector<float> interleaved ((size_t) step * (size_t) channels);
    std::vector<double> momentary;
    for (int start = 0; start < samples.getNumSamples(); start += step)
    {
        const int n = std::min (step, samples.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = samples.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + ch)] = x[i];
        }
        meter.addInterleaved (interleaved.data(), (size_t) n);

        if ((double) (start + n) >= 0.4 * sampleRate)
            if (const double m = meter.momentary(); std::isfinite (m) && m > -70.0)
                momentary.push_back (m);
    }

    Measurements m;
    m.lufs = meter.integrated();
    if (! std::isfinite (m.lufs))
        return std::nullopt;

    m.truePeak = std::max (truePeakDb (samples), meter.samplePeak());
    m.samplePeak = meter.samplePeak();
    m.dynamicRange = meter.loudnessRange();
    m.stereoWidth = stereoWidth (samples);
    bandShares (samples, sampleRate, m.bassWeight, m.brightness);

    double motion = 0;
    if (momentary.size() >= 2)
    {
        double sum = 0, squares = 0;
        for (double v : momentary)
        {
            sum += v;
            squares += v * v;
        }
        const double mean = sum / (double) momentary.size();
        motion = clamp01 (std::sqrt (std::max (0.0, squares / (double) momentary.size() - mean * mean)) / 6.0);
    }
    m.energy = 0.6 * clamp01 ((m.lufs + 30.0) / 22.0) + 0.4 * motion;

    m.durationSeconds = (double) samples.getNumSamples() / sampleRate;
    m.sampleRate = sampleRate;
    m.channels = channels;
    m.mixQuality = mixQuality (m);
    return m;
}
} // namespace quorvane::standin
