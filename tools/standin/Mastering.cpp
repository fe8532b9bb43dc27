#include "tools/standin/Mastering.h"

#include "tools/standin/Audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quorvane::standin
{
namespace
{
// One biquad section (RBJ cookbook shapes), run per channel with double state.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    static Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    static double omega (double frequency, double rate)
    {
        return 2.0 * M_PI * std::min (frequency, 0.45 * rate) / rate;
    }

    static Biquad lowShelf (double frequency, double gainDb, double rate)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = omega (frequency, rate);
        const double c = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), k = 2.0 * std::sqrt (a) * alpha;
        return normalised (a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - k),
                           (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k);
    }

    static Biquad highShelf (double frequency, double gainDb, double rate)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = omega (frequency, rate);
        const double c = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), k = 2.0 * std::sqrt (a) * alpha;
        return normalised (a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - k),
                           (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - k);
    }

    static Biquad lowPass (double frequency, double q, double rate)
    {
        const double w = omega (frequency, rate), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        return normalised ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad peak (double frequency, double q, double gainDb, double rate)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = omega (frequency, rate);
        const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        return normalised (1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
    }

    void run (float* x, int n) const
    {
        double s1 = 0, s2 = 0;
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            const double y = b0 * in + s1;
            s1 = b1 * in - a1 * y + s2;
            s2 = b2 * in - a2 * y;
            x[i] = (float) y;
        }
    }
};

std::vector<Biquad> toneFilters (const MasterSettings& s, double rate)
{
    std::vector<Biquad> filters;
    if (s.preset == "WARM")
    {
        filters.push_back (Biquad::lowShelf (200, 1.0, rate));
        filters.push_back (Biquad::highShelf (7000, -1.0, rate));
    }
    else if (s.preset == "LOUD")
    {
        filters.push_back (Biquad::peak (100, 0.9, 1.0, rate));
        filters.push_back (Biquad::peak (3000, 0.8, 0.75, rate));
    }
    else if (s.preset == "CLUB")
    {
        filters.push_back (Biquad::lowShelf (80, 1.5, rate));
        filters.push_back (Biquad::highShelf (10000, 0.5, rate));
    }
    else if (s.preset == "FESTIVAL")
    {
        filters.push_back (Biquad::highShelf (9000, 1.5, rate));
    }

    if (s.lowEndControl != 50)
        filters.push_back (Biquad::lowShelf (120, (s.lowEndControl - 50) / 50.0 * 2.0, rate));
    if (s.clarityPresence != 50)
        filters.push_back (Biquad::peak (3200, 0.8, (s.clarityPresence - 50) / 50.0 * 2.0, rate));

    // Band limit: an 8th-order Butterworth low-pass at 0.9 × Nyquist. Energy at the band edge
    // has no single true peak (each meter's interpolation filter treats the last few percent
    // below Nyquist its own way); without it the meters disagree by tenths of a dB.
    for (const double q : { 0.50979558, 0.60134489, 0.89997622, 2.56291545 })
        filters.push_back (Biquad::lowPass (bandLimit * 0.5 * rate, q, rate));
    return filters;
}

} // namespace

TruePeakLimiter::TruePeakLimiter (const juce::AudioBuffer<float>& audio, double rate)
    : input (audio), sampleRate (rate), peaks (intervalPeaks (audio, 8))
{
}

void TruePeakLimiter::render (double gainDb, juce::AudioBuffer<float>& out) const
{
    const int n = input.getNumSamples();
    const int channels = input.getNumChannels();
    const double gain = std::pow (10.0, gainDb / 20.0);
    const double ceiling = std::pow (10.0, limiterCeilingDb / 20.0);
    const int lookAhead = std::max (1, (int) std::lround (limiterLookAheadSeconds * sampleRate));
    const double release = 1.0 - std::exp (-1.0 / (limiterReleaseSeconds * sampleRate));

    auto required = [&] (int j) -> double {
        if (j < 0 || j >= n)
            return 1.0;
        const double p = gain * peaks[(size_t) j];
        return p > ceiling ? ceiling / p : 1.0;
    };

    // Sliding minimum over [i - lookAhead, i] with a monotonic queue of indices.
    std::vector<int> queue ((size_t) lookAhead + 2);
    size_t head = 0, count = 0;
    auto slot = [&] (size_t k) -> int& { return queue[(head + k) % queue.size()]; };

    // Box average of the held minimum over lookAhead + 1 values.
    std::vector<double> held ((size_t) lookAhead + 1, 1.0);
    double heldSum = 0;
    double smoothed = 1.0;

    for (int i = 0; i < n + lookAhead; ++i)
    {
        const double r = required (i);
        while (count > 0 && required (slot (count - 1)) >= r)
            --count;
        slot (count++) = i;
        while (slot (0) < i - lookAhead)
        {
            head = (head + 1) % queue.size();
            --count;
        }
        const double h = required (slot (0));

        auto& cell = held[(size_t) (i % (lookAhead + 1))];
        heldSum += h - (i >= lookAhead + 1 ? cell : 0.0);
        cell = h;

        const int m = i - lookAhead;
        if (m < 0)
            continue;

        const double averaged = heldSum / (lookAhead + 1);
        smoothed = averaged < smoothed ? averaged : smoothed + (averaged - smoothed) * release;
        const auto g = (float) (gain * std::min (smoothed, averaged));

        for (int ch = 0; ch < channels; ++ch)
            out.getWritePointer (ch)[m] = input.getReadPointer (ch)[m] * g;
    }
}

bool isKnownPreset (const std::string& preset)
{
    return preset == "STREAM" || preset == "WARM" || preset == "LOUD" || preset == "CLUB" || preset == "FESTIVAL";
}

void applyTone (juce::AudioBuffer<float>& audio, double rate, const MasterSettings& settings)
{
    const auto filters = toneFilters (settings, rate);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (const auto& f : filters)
            f.run (audio.getWritePointer (ch), audio.getNumSamples());

    if (audio.getNumChannels() == 2)
    {
        const float sideGain = (float) ((1.0 + (settings.stereoEnhance - 50) / 50.0 * 0.3) * (settings.preset == "FESTIVAL" ? 1.1 : 1.0));
        if (std::abs (sideGain - 1.0f) > 1e-6f)
        {
            float* l = audio.getWritePointer (0);
            float* r = audio.getWritePointer (1);
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const float mid = 0.5f * (l[i] + r[i]);
                const float side = 0.5f * (l[i] - r[i]) * sideGain;
                l[i] = mid + side;
                r[i] = mid - side;
            }
        }
    }
}

double enforceCeiling (juce::AudioBuffer<float>& audio, double measuredTruePeakDb)
{
    if (measuredTruePeakDb <= truePeakCheckDb)
        return 0.0;
    const double trimDb = truePeakCheckDb - measuredTruePeakDb - 0.01;
    audio.applyGain ((float) std::pow (10.0, trimDb / 20.0));
    return trimDb;
}

MasterOutcome masterAudio (const juce::AudioBuffer<float>& mix, double rate, double mixLufs, const MasterSettings& settings)
{
    juce::AudioBuffer<float> toned (mix);
    applyTone (toned, rate, settings);
    const TruePeakLimiter limiter (toned, rate);

    MasterOutcome outcome;
    outcome.audio.setSize (toned.getNumChannels(), toned.getNumSamples());

    const double target = settings.targetLufs;
    struct Trial
    {
        double gainDb, lufs;
    };
    std::vector<Trial> trials;

    // The round closest to the target; of rounds equally close (within 0.02 LU), the one with
    // the least gain. Once the limiter holds everything at the ceiling, more gain only squashes.
    std::optional<Trial> best;
    auto closer = [&] (const Trial& t) {
        if (! best)
            return true;
        const double a = std::abs (target - t.lufs), b = std::abs (target - best->lufs);
        return a < b - 0.02 || (a <= b + 0.02 && t.gainDb < best->gainDb);
    };

    // The next gain to try: between the nearest trials either side of the target when there are
    // such (loudness rises with gain, though the limiter makes it rise less than one to one),
    // else a step by the slope seen so far.
    auto nextGain = [&]() -> double {
        const Trial* below = nullptr;
        const Trial* above = nullptr;
        for (const auto& t : trials)
        {
            if (t.lufs < target && (below == nullptr || t.gainDb > below->gainDb))
                below = &t;
            if (t.lufs > target && (above == nullptr || t.gainDb < above->gainDb))
                above = &t;
        }
        if (below != nullptr && above != nullptr && below->gainDb < above->gainDb)
        {
            const double span = above->gainDb - below->gainDb;
            const double fraction = (target - below->lufs) / (above->lufs - below->lufs);
            return below->gainDb + span * std::clamp (fraction, 0.1, 0.9);
        }

        const auto& last = trials.back();
        double slope = 1.0;
        if (trials.size() >= 2)
        {
            const auto& previous = trials[trials.size() - 2];
            if (std::abs (last.gainDb - previous.gainDb) > 1e-6)
                slope = std::clamp ((last.lufs - previous.lufs) / (last.gainDb - previous.gainDb), 0.1, 1.0);
        }
        return std::clamp (last.gainDb + (target - last.lufs) / slope, -maxGainDb, maxGainDb);
    };

    double gainDb = std::isfinite (mixLufs) ? std::clamp (target - mixLufs, -maxGainDb, maxGainDb) : 0.0;
    for (int round = 1; round <= maxRounds; ++round)
    {
        limiter.render (gainDb, outcome.audio);
        const Trial trial { gainDb, integratedLoudness (outcome.audio, rate) };
        outcome.rounds = round;
        outcome.gainDb = gainDb;
        outcome.lufs = trial.lufs;
        if (! std::isfinite (trial.lufs))
            return outcome;
        trials.push_back (trial);
        if (closer (trial))
            best = trial;
        if (std::abs (target - trial.lufs) <= 0.05)
            break;

        const double next = nextGain();
        const bool tried = std::any_of (trials.begin(), trials.end(), [&] (const Trial& t) { return std::abs (t.gainDb - next) < 0.01; });
        if (tried)
            break;
        gainDb = next;
    }

    if (best && best->gainDb != outcome.gainDb)
    {
        limiter.render (best->gainDb, outcome.audio);
        outcome.gainDb = best->gainDb;
        outcome.lufs = best->lufs;
    }
    return outcome;
}
} // namespace quorvane::standin
