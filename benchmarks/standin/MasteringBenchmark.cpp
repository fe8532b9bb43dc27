// Mastering time of a 3-minute stereo 44.1 kHz WAV in the stand-in's pipeline, next to a plain
// libebur128 integrated-loudness measurement of the same file and the true-peak limiter alone
// (its 8x peak detection and one render) in the same run.
//
//   build/benchmarks/standin/standin_mastering_benchmark [rounds]

#include "tools/standin/Pipeline.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

using namespace quorvane::standin;

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// A mix-like test signal: band-limited noise, a moving bass line, a bright tone, transients.
juce::AudioBuffer<float> testMix (double seconds, double rate)
{
    const int frames = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    std::mt19937 random (42);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    float smoothed[2] = { 0, 0 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double section = 0.55 + 0.45 * std::sin (2.0 * M_PI * t / 40.0);
        const double bass = 0.4 * std::sin (2.0 * M_PI * (55.0 + 10.0 * std::sin (2.0 * M_PI * t / 8.0)) * t);
        const double hit = (i % (int) (rate / 2)) < 400 ? 0.7 * std::exp (-(i % (int) (rate / 2)) / 80.0) : 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            smoothed[ch] = 0.7f * smoothed[ch] + 0.3f * noise (random);
            audio.setSample (ch, i, (float) (0.3 * section * (bass + 0.3 * smoothed[ch] + 0.05 * std::sin (2.0 * M_PI * 6000.0 * t)) + hit));
        }
    }
    return audio;
}

double plainLoudness (const juce::AudioBuffer<float>& audio, double rate)
{
    ebur128_state* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (2 * i + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double lufs = 0;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    constexpr double rate = 44100.0;

    const auto folder = std::filesystem::temp_directory_path() / ("standin-benchmark-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    const std::string source = (folder / "mix.wav").string();

    const auto mix = testMix (180.0, rate);
    writeWav24 (mix, rate, source);
    const auto size = (std::uint64_t) std::filesystem::file_size (source);

    MasterSettings settings;
    settings.targetLufs = -11.0;
    settings.preset = "CLUB";
    settings.stereoEnhance = 60;

    std::vector<double> decodeTimes, plainTimes, detectTimes, renderTimes, masterTimes;
    MasterProduct product;
    double lufs = 0;
    for (int r = 0; r < rounds; ++r)
    {
        auto start = Clock::now();
        const auto decoded = decodeAudio (source, 0, size);
        decodeTimes.push_back (secondsSince (start));

        start = Clock::now();
        lufs = plainLoudness (decoded.audio.samples, rate);
        plainTimes.push_back (secondsSince (start));

        start = Clock::now();
        const auto peaks = intervalPeaks (decoded.audio.samples, 8);
        detectTimes.push_back (secondsSince (start));
        start = Clock::now();
        TruePeakLimiter limiter (decoded.audio.channels(), rate, 12.0);
        const TruePeakLimiter::Take keep = [] (juce::AudioBuffer<float>&, int) {};
        limiter.add (decoded.audio.samples, peaks.data(), decoded.audio.samples.getNumSamples(), keep);
        limiter.finish (keep);
        renderTimes.push_back (secondsSince (start));

        start = Clock::now();
        product = produceMaster (source, 0, size, settings, (folder / "master.wav").string(), (folder / "preview.mp3").string());
        masterTimes.push_back (secondsSince (start));
    }
    std::filesystem::remove_all (folder);

    auto best = [] (std::vector<double> v) { return *std::min_element (v.begin(), v.end()); };
    const double plain = best (plainTimes), decode = best (decodeTimes), master = best (masterTimes);
    const double detect = best (detectTimes), render = best (renderTimes);

    std::printf ("stand-in mastering benchmark: 180 s stereo 44.1 kHz 24-bit WAV (%.1f MB), best of %d\n", size / 1e6, rounds);
    std::printf ("  plain libebur128 integrated loudness (decoded samples): %8.3f s   (%.2f LUFS)\n", plain, lufs);
    std::printf ("  decode only (JUCE WAV reader):                          %8.3f s\n", decode);
    std::printf ("  full master (decode, measure, master, WAV, MP3 preview): %7.3f s   (%.2f -> %.2f LUFS, %.2f dBTP, %d rounds)\n",
                 master, product.before.lufs, product.after.lufs, product.after.truePeak, product.rounds);
    std::printf ("  true-peak limiter: 8x peak detection %.3f s (%.0fx real time), one render at +12 dB %.3f s (%.0fx real time), both %.0fx real time\n",
                 detect, 180.0 / detect, render, 180.0 / render, 180.0 / (detect + render));
    std::printf ("  full master: %.0fx real time; the limiter (detection + one render per round, %d rounds) is %.0f %% of it\n", 180.0 / master,
                 product.rounds, 100.0 * (detect + product.rounds * render) / master);
    std::printf ("  ratio master / plain loudness: %.1fx; master / audio duration: %.4f (%.0fx real time)\n", master / plain,
                 master / 180.0, 180.0 / master);
    return product.problem == JobProblem::none ? 0 : 1;
}
