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

    // Filters `n` samples in place; `s1` and `s2` carry its state from one call to the next.
    void run (float* x, int n, double& s1, double& s2) const
    {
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

struct ToneStage::State
{
    std::vector<Biquad> filters;
    std::vector<std::array<double, 2>> memory; // per channel and filter
    float sideGain = 1.0f;
};

ToneStage::ToneStage (int channels, double rate, const MasterSettings& settings) : state (std::make_unique<State>())
{
    state->filters = toneFilters (settings, rate);
    state->memory.assign ((size_t) channels * state->filters.size(), { 0.0, 0.0 });
    if (channels == 2)
        state->sideGain = (float) ((1.0 + (settings.stereoEnhance - 50) / 50.0 * 0.3) * (settings.preset == "FESTIVAL" ? 1.1 : 1.0));
}

ToneStage::~ToneStage() = default;

void ToneStage::process (juce::AudioBuffer<float>& block, int frames)
{
    const auto count = state->filters.size();
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (size_t f = 0; f < count; ++f)
        {
            auto& memory = state->memory[(size_t) ch * count + f];
            state->filters[f].run (block.getWritePointer (ch), frames, memory[0], memory[1]);
        }

    if (block.getNumChannels() == 2 && std::abs (state->sideGain - 1.0f) > 1e-6f)
    {
        float* l = block.getWritePointer (0);
        float* r = block.getWritePointer (1);
        for (int i = 0; i < frames; ++i)
        {
            const float mid = 0.5f * (l[i] + r[i]);
            const float side = 0.5f * (l[i] - r[i]) * state->sideGain;
            l[i] = mid + side;
            r[i] = mid - side;
        }
    }
}

struct TruePeakLimiter::State
{
    State (int channelCount, double rate, double gainDb)
        : channels (channelCount), gain (std::pow (10.0, gainDb / 20.0)), ceiling (std::pow (10.0, limiterCeilingDb / 20.0)),
          lookAhead (std::max (1, (int) std::lround (limiterLookAheadSeconds * rate))),
          release (1.0 - std::exp (-1.0 / (limiterReleaseSeconds * rate))), queue ((size_t) lookAhead + 2),
          held ((size_t) lookAhead + 1, 1.0), delayed (channelCount, lookAhead + 1), out (channelCount, 4096)
    {
        delayed.clear();
    }

    // Step i of the render: the gain frame j = i needs (1 past the end), and frame m = i − lookAhead out.
    void step (double required, const Take& take)
    {
        // Sliding minimum over [i - lookAhead, i] with a monotonic queue of (index, required).
        while (count > 0 && slot (count - 1).second >= required)
            --count;
        slot (count++) = { i, required };
        while (slot (0).first < i - lookAhead)
        {
            head = (head + 1) % queue.size();
            --count;
        }
        const double h = slot (0).second;

        // Box average of the held minimum over lookAhead + 1 values.
        auto& cell = held[(size_t) (i % (lookAhead + 1))];
        heldSum += h - (i >= lookAhead + 1 ? cell : 0.0);
        cell = h;

        const auto m = i - lookAhead;
        ++i;
        if (m < 0)
            return;

        const double averaged = heldSum / (lookAhead + 1);
        smoothed = averaged < smoothed ? averaged : smoothed + (averaged - smoothed) * release;
        const auto g = (float) (gain * std::min (smoothed, averaged));

        const int from = (int) (m % (lookAhead + 1));
        for (int ch = 0; ch < channels; ++ch)
            out.getWritePointer (ch)[filled] = delayed.getReadPointer (ch)[from] * g;
        if (++filled == out.getNumSamples())
            handOn (take);
    }

    void handOn (const Take& take)
    {
        if (filled > 0)
            take (out, filled);
        filled = 0;
    }

    std::pair<std::int64_t, double>& slot (size_t k) { return queue[(head + k) % queue.size()]; }

    const int channels;
    const double gain, ceiling;
    const int lookAhead;
    const double release;
    std::vector<std::pair<std::int64_t, double>> queue;
    size_t head = 0, count = 0;
    std::vector<double> held;
    double heldSum = 0;
    double smoothed = 1.0;
    juce::AudioBuffer<float> delayed; // the last lookAhead + 1 frames taken, by index modulo that
    juce::AudioBuffer<float> out;
    int filled = 0;
    std::int64_t i = 0;     // the next step
    std::int64_t taken = 0; // frames taken
};

TruePeakLimiter::TruePeakLimiter (int channels, double rate, double gainDb) : state (std::make_unique<State> (channels, rate, gainDb)) {}

TruePeakLimiter::~TruePeakLimiter() = default;

void TruePeakLimiter::add (const juce::AudioBuffer<float>& input, const float* peaks, int frames, const Take& take)
{
    auto& s = *state;
    for (int k = 0; k < frames; ++k, ++s.taken)
    {
        const int at = (int) (s.taken % (s.lookAhead + 1));
        for (int ch = 0; ch < s.channels; ++ch)
            s.delayed.getWritePointer (ch)[at] = input.getReadPointer (ch)[k];
        const double p = s.gain * peaks[k];
        s.step (p > s.ceiling ? s.ceiling / p : 1.0, take);
    }
    s.handOn (take);
}

void TruePeakLimiter::finish (const Take& take)
{
    auto& s = *state;
    while (s.i < s.taken + s.lookAhead)
        s.step (1.0, take);
    s.handOn (take);
}

bool isKnownPreset (const std::string& preset)
{
    return preset == "STREAM" || preset == "WARM" || preset == "LOUD" || preset == "CLUB" || preset == "FESTIVAL";
}

float ceilingTrim (double measuredTruePeakDb)
{
    if (measuredTruePeakDb <= truePeakCheckDb)
        return 1.0f;
    const double trimDb = truePeakCheckDb - measuredTruePeakDb - 0.01;
    return (float) std::pow (10.0, trimDb / 20.0);
}

std::optional<GainSearch> searchGain (double target, double mixLufs, const std::function<std::optional<double> (double gainDb)>& loudnessAt)
{
    GainSearch outcome;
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
        const auto lufs = loudnessAt (gainDb);
        if (! lufs)
            return std::nullopt;
        const Trial trial { gainDb, *lufs };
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

    if (best)
    {
        outcome.gainDb = best->gainDb;
        outcome.lufs = best->lufs;
    }
    return outcome;
}
} // namespace quorvane::standin
