#include "tools/standin/Mastering.h"

#include "tools/standin/Audio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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
    return filters;
}

// Gain `gainDb`, then the look-ahead limiter (see README), written into `out`.
void renderLimited (const juce::AudioBuffer<float>& toned, const std::vector<float>& peaks, double gainDb, double rate,
                    juce::AudioBuffer<float>& out)
{
    const int n = toned.getNumSamples();
    const int channels = toned.getNumChannels();
    const double gain = std::pow (10.0, gainDb / 20.0);
    const double ceiling = std::pow (10.0, (truePeakCeilingDb - 0.3) / 20.0);
    const int lookAhead = std::max (1, (int) std::lround (0.005 * rate));
    const double release = 1.0 - std::exp (-1.0 / (0.060 * rate));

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
            out.getWritePointer (ch)[m] = toned.getReadPointer (ch)[m] * g;
    }
}
} // namespace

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
    const auto peaks = intervalPeaks (toned, 8);

    MasterOutcome outcome;
    outcome.audio.setSize (toned.getNumChannels(), toned.getNumSamples());

    constexpr double maxGainDb = 30.0;
    double gainDb = std::isfinite (mixLufs) ? std::clamp (settings.targetLufs - mixLufs, -maxGainDb, maxGainDb) : 0.0;
    double previousGain = 0, previousLufs = 0;
    bool havePrevious = false;
    double lufs = mixLufs;

    // The round closest to the target; of rounds equally close (within 0.02 LU), the one with
    // the least gain. Once the limiter holds everything at the ceiling, more gain only squashes.
    double bestGain = gainDb, bestLufs = -std::numeric_limits<double>::infinity();
    auto closer = [&] (double candidateLufs, double candidateGain) {
        const double a = std::abs (settings.targetLufs - candidateLufs), b = std::abs (settings.targetLufs - bestLufs);
        return ! std::isfinite (bestLufs) || a < b - 0.02 || (a <= b + 0.02 && candidateGain < bestGain);
    };

    for (int round = 1; round <= 8; ++round)
    {
        renderLimited (toned, peaks, gainDb, rate, outcome.audio);
        lufs = integratedLoudness (outcome.audio, rate);
        outcome.rounds = round;
        outcome.gainDb = gainDb;
        if (! std::isfinite (lufs))
            break;
        if (closer (lufs, gainDb))
        {
            bestGain = gainDb;
            bestLufs = lufs;
        }

        const double error = settings.targetLufs - lufs;
        if (std::abs (error) <= 0.05)
            break;

        // The limiter makes loudness follow the gain less than one to one: correct by the slope seen.
        double slope = 1.0;
        if (havePrevious && std::abs (gainDb - previousGain) > 1e-6)
            slope = std::clamp ((lufs - previousLufs) / (gainDb - previousGain), 0.1, 1.0);
        previousGain = gainDb;
        previousLufs = lufs;
        havePrevious = true;

        const double next = std::clamp (gainDb + error / slope, -maxGainDb, maxGainDb);
        if (std::abs (next - gainDb) < 1e-6)
            break;
        gainDb = next;
    }

    if (std::isfinite (bestLufs) && bestGain != outcome.gainDb)
    {
        renderLimited (toned, peaks, bestGain, rate, outcome.audio);
        outcome.gainDb = bestGain;
        lufs = bestLufs;
    }

    outcome.lufs = lufs;
    return outcome;
}
} // namespace quorvane::standin
