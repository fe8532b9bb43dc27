// What a master's answer says about it is what the delivered file is: its loudness and its true
// peak, measured here apart from the service (libebur128, a 16x interpolation of our own and
// ffmpeg's ebur128 filter with true peaks); every target the page offers is reached on ordinary
// music, and a target the ceiling does not allow is reported as not reached, never claimed.
#include "tools/standin/Pipeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace quorvane::standin::test
{
namespace
{
constexpr double rate = 44100;

// Transient material: short loud events with little between them.
juce::AudioBuffer<float> drumBursts (double seconds)
{
    juce::AudioBuffer<float> a (2, (int) (seconds * rate));
    a.clear();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int beat = 0; beat * 0.5 * rate < a.getNumSamples(); ++beat)
    {
        const int at = (int) (beat * 0.5 * rate);
        for (int i = 0; i < (int) (0.25 * rate) && at + i < a.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float kick = (float) (0.9 * std::exp (-t * 18) * std::sin (2 * M_PI * (50 + 90 * std::exp (-t * 30)) * t));
            const float snare = (beat % 2 == 1) ? (float) (0.7 * std::exp (-t * 35)) * noise (random) : 0.0f;
            a.addSample (0, at + i, kick + snare);
            a.addSample (1, at + i, kick + 0.8f * snare);
        }
    }
    return a;
}

juce::AudioBuffer<float> plucksWithHats (double seconds)
{
    juce::AudioBuffer<float> a (2, (int) (seconds * rate));
    a.clear();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double notes[] = { 220, 277.2, 329.6, 440 };
    for (int step = 0; step * 0.25 * rate < a.getNumSamples(); ++step)
    {
        const int at = (int) (step * 0.25 * rate);
        const double f = notes[step % 4];
        float hp = 0, last = 0;
        for (int i = 0; i < (int) (0.25 * rate) && at + i < a.getNumSamples(); ++i)
        {
            const double t = i / rate;
            float pluck = 0;
            for (int h = 1; h <= 8; ++h)
                pluck += (float) (std::exp (-t * (6 + 4 * h)) * std::sin (2 * M_PI * f * h * t) / h);
            const float n = noise (random);
            hp = 0.9f * (hp + n - last); // a crude high-pass: hi-hat hiss
            last = n;
            const float hat = i < (int) (0.03 * rate) ? 0.5f * (float) std::exp (-t * 120) * hp : 0.0f;
            a.addSample (0, at + i, 0.6f * pluck + hat);
            a.addSample (1, at + i, 0.5f * pluck - hat);
        }
    }
    return a;
}

juce::AudioBuffer<float> tremoloPluck (double seconds)
{
    juce::AudioBuffer<float> a (2, (int) (seconds * rate));
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const double t = i / rate, local = std::fmod (t, 2.0);
        const double tremolo = 0.5 + 0.5 * std::sin (2 * M_PI * 6 * t);
        float v = 0;
        for (int h = 1; h <= 10; ++h)
            v += (float) (std::exp (-local * (2 + h)) * std::sin (2 * M_PI * 196 * h * t) / h);
        a.setSample (0, i, (float) (0.5 * tremolo) * v);
        a.setSample (1, i, (float) (0.45 * tremolo) * v);
    }
    return a;
}

// Pink noise (Paul Kellet's filter) under a bass tone, a chord and a bright tone.
juce::AudioBuffer<float> pinkNoiseWithTones (double seconds)
{
    juce::AudioBuffer<float> a (2, (int) (seconds * rate));
    std::mt19937 random (11);
    std::normal_distribution<double> white (0.0, 1.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        double b[7] = {};
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double w = white (random), t = i / rate;
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362) * 0.11;
            b[6] = w * 0.115926;
            const double tones = 0.2 * std::sin (2 * M_PI * 55 * t) + 0.08 * (std::sin (2 * M_PI * 220 * t) + std::sin (2 * M_PI * 277.2 * t + ch))
                                 + 0.04 * std::sin (2 * M_PI * 3000 * t + ch);
            a.setSample (ch, i, (float) (0.25 * pink + tones));
        }
    }
    return a;
}

// The demo mix the run script makes: plucked strings with tremolo and reverb, peaks at -14 dBFS.
juce::AudioBuffer<float> demoMix (double seconds)
{
    const auto file = juce::File::createTempFile (".wav");
    juce::ChildProcess sox;
    const bool started = sox.start (juce::StringArray { "sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "24", file.getFullPathName(),
                                                        "synth", juce::String (seconds), "pluck", "C2", "pluck", "G3", "pluck", "E4",
                                                        "pluck", "B4", "tremolo", "2", "40", "reverb", "30", "gain", "-n", "-14",
                                                        "remix", "1", "2" });
    juce::AudioBuffer<float> a;
    if (! started || ! sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
        return a;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader != nullptr)
    {
        a.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&a, 0, a.getNumSamples(), 0, true, true);
    }
    reader.reset();
    file.deleteFile();
    return a;
}

struct Delivered
{
    double lufs = 0;
    double truePeak = -200;
};

// The file as a person gets it: read with the framework's reader, loudness from libebur128,
// true peak from a 16x windowed-sinc interpolation of every interval near full scale.
Delivered measureFile (const std::string& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (path).createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> a ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a, 0, a.getNumSamples(), 0, true, true);

    Delivered d;
    ebur128_state* state = ebur128_init ((unsigned) a.getNumChannels(), (unsigned long) reader->sampleRate, EBUR128_MODE_I);
    std::vector<float> frames ((size_t) a.getNumSamples() * (size_t) a.getNumChannels());
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            frames[(size_t) (i * a.getNumChannels() + c)] = a.getSample (c, i);
    ebur128_add_frames_float (state, frames.data(), (size_t) a.getNumSamples());
    ebur128_loudness_global (state, &d.lufs);
    ebur128_destroy (&state);

    constexpr int half = 48, factor = 16;
    double peak = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        const float* x = a.getReadPointer (c);
        const int n = a.getNumSamples();
        for (int i = 0; i + 1 < n; ++i)
        {
            peak = std::max (peak, (double) std::abs (x[i]));
            if (std::max (std::abs (x[i]), std::abs (x[i + 1])) < 0.5f)
                continue; // 6 dB below full scale: no interval of music peaks 5 dB above its samples
            for (int k = 1; k < factor; ++k)
            {
                const double point = i + (double) k / factor;
                double sum = 0;
                for (int j = i - half + 1; j <= i + half; ++j)
                {
                    if (j < 0 || j >= n)
                        continue;
                    const double distance = point - j;
                    const double hann = 0.5 + 0.5 * std::cos (M_PI * distance / half);
                    sum += x[j] * std::sin (M_PI * distance) / (M_PI * distance) * hann;
                }
                peak = std::max (peak, std::abs (sum));
            }
        }
    }
    d.truePeak = 20 * std::log10 (peak);
    return d;
}

TEST (TruePeak, ReadsThePeaksBetweenSamples)
{
    struct Case { const char* name; double frequency, phase, amplitude; };
    for (const Case& c : { Case { "a quarter-rate sine sampled 3 dB below its crest", rate / 4, M_PI / 4, 0.5 },
                           Case { "1 kHz", 1000, 0.3, 0.8 },
                           Case { "17 kHz", 17000, 1.1, 0.7 },
                           Case { "19.8 kHz, near Nyquist", 19800, 0.2, 0.7 } })
    {
        // One second with 100 ms raised-cosine fades, so no abrupt start or end rings.
        juce::AudioBuffer<float> a (1, (int) rate);
        const int fade = (int) (0.1 * rate);
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const int edge = std::min (i, a.getNumSamples() - 1 - i);
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * edge / fade);
            a.setSample (0, i, (float) (gain * c.amplitude * std::sin (2 * M_PI * c.frequency * i / rate + c.phase)));
        }
        EXPECT_NEAR (truePeakDb (a), 20 * std::log10 (c.amplitude), 0.15) << c.name; // an 8x grid misses at most 0.15 dB
    }
}

// ffmpeg's ebur128 filter with true peaks: the meter a person is most likely to check a master with.
Delivered measureWithFfmpeg (const std::string& path)
{
    juce::ChildProcess ffmpeg;
    Delivered d;
    d.lufs = std::numeric_limits<double>::quiet_NaN();
    d.truePeak = std::numeric_limits<double>::quiet_NaN();
    if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", juce::String (path), "-af",
                                            "ebur128=peak=true:metadata=1,ametadata=print:file=-", "-f", "null", "-" },
                        juce::ChildProcess::wantStdOut))
        return d;
    // The metadata of the last frame holds the totals (true peaks to 3 decimals, linear).
    for (const auto& line : juce::StringArray::fromLines (ffmpeg.readAllProcessOutput()))
    {
        if (line.startsWith ("lavfi.r128.I="))
            d.lufs = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        else if (line.startsWith ("lavfi.r128.true_peak="))
            d.truePeak = 20 * std::log10 (line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
    }
    ffmpeg.waitForProcessToFinish (10000);
    return d;
}

struct Material
{
    const char* name;
    std::function<juce::AudioBuffer<float> (double)> make;
    double seconds;
    double loudestTarget; // the loudest target this material must reach (drum bursts: what the ceiling allows)
};

void PrintTo (const Material& material, std::ostream* os)
{
    *os << material.name;
}

class MasteringHonesty : public ::testing::TestWithParam<std::tuple<Material, double>>
{
};

TEST_P (MasteringHonesty, TheAnswerIsTheDeliveredFile)
{
    const auto& [material, target] = GetParam();
    const auto folder = juce::File::createTempFile ("honesty");
    ASSERT_TRUE (folder.createDirectory());
    const auto mix = folder.getChildFile ("mix.wav").getFullPathName().toStdString();
    const auto audio = material.make (material.seconds);
    ASSERT_GT (audio.getNumSamples(), 0) << material.name;
    ASSERT_TRUE (writeWav24 (audio, rate, mix));

    MasterSettings settings;
    settings.targetLufs = target;
    const auto wavPath = folder.getChildFile ("master.wav").getFullPathName().toStdString();
    const auto product = produceMaster (mix, 0, (std::uint64_t) juce::File (mix).getSize(), settings, wavPath,
                                        folder.getChildFile ("preview.mp3").getFullPathName().toStdString());
    ASSERT_EQ (product.problem, JobProblem::none);

    const auto file = measureFile (wavPath);
    const auto ffmpeg = measureWithFfmpeg (wavPath);
    std::printf ("%-15s %5.0f | answer %6.2f LUFS %6.2f dBTP | file %6.2f LUFS %6.2f dBTP | ffmpeg %6.2f LUFS %6.2f dBTP | reached %d | gain %5.2f dB, %d rounds\n",
                 material.name, target, product.after.lufs, product.after.truePeak, file.lufs, file.truePeak, ffmpeg.lufs, ffmpeg.truePeak,
                 (int) product.targetReached, product.gainDb, product.rounds);
    EXPECT_NEAR (product.after.lufs, file.lufs, 0.02);
    EXPECT_NEAR (product.after.lufs, ffmpeg.lufs, 0.05);
    EXPECT_NEAR (product.after.truePeak, file.truePeak, 0.15);
    EXPECT_NEAR (product.after.truePeak, ffmpeg.truePeak, 0.1);
    EXPECT_LE (product.after.truePeak, -1.0);
    EXPECT_LE (file.truePeak, -1.0);
    EXPECT_LE (ffmpeg.truePeak, -1.0);
    EXPECT_EQ (product.targetReached, std::abs (file.lufs - target) <= targetTolerance);
    if (target <= material.loudestTarget)
    {
        EXPECT_TRUE (product.targetReached) << material.name << " at " << target;
    }
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (
    Materials, MasteringHonesty,
    ::testing::Combine (::testing::Values (Material { "drumBursts", drumBursts, 12, -14 }, Material { "plucksWithHats", plucksWithHats, 12, -8 },
                                           Material { "tremoloPluck", tremoloPluck, 30, -8 }, Material { "pinkNoiseWithTones", pinkNoiseWithTones, 12, -8 },
                                           Material { "demoMix", demoMix, 30, -8 }),
                        ::testing::Values (-14.0, -13.0, -11.0, -9.0, -8.0)),
    [] (const auto& tested) { return std::string (std::get<0> (tested.param).name) + "At" + std::to_string ((int) -std::get<1> (tested.param)); });
} // namespace
} // namespace quorvane::standin::test
