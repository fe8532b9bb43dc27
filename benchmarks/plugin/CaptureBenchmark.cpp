// The audio thread's cost per 512-frame stereo block while capturing, paced at 50 times real
// time, next to a plain memcpy of the same block and to JUCE's own threaded writer, all in the
// same run. Usage: capture_benchmark [seconds of audio, default 120]
#include "plugin/AnalysisProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;

struct Figures
{
    double meanUs = 0;
    double worstUs = 0;
};

// Calls `step` once per block at `pace` times real time, timing each call.
Figures paced (int blocks, double blockSeconds, double pace, const std::function<void (int)>& step)
{
    const auto period = std::chrono::duration<double> (blockSeconds / pace);
    auto due = Clock::now();
    double total = 0, worst = 0;

    for (int i = 0; i < blocks; ++i)
    {
        due += std::chrono::duration_cast<Clock::duration> (period);
        while (Clock::now() < due) {}

        const auto start = Clock::now();
        step (i);
        const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        total += us;
        worst = std::max (worst, us);
    }
    return { total / blocks, worst };
}

class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = false;
};
} // namespace

int main (int argc, char** argv)
{
    // Captures and log lines go to a temporary home, never the user's.
    const auto home = juce::File::createTempFile ("quorvane-capture-bench");
    (void) home.createDirectory();
    for (const auto& [name, child] : { std::pair { "HOME", "" }, { "XDG_CACHE_HOME", ".cache" }, { "XDG_STATE_HOME", ".state" }, { "XDG_CONFIG_HOME", ".config" } })
        ::setenv (name, home.getChildFile (child).getFullPathName().toRawUTF8(), 1);

    const double seconds = argc > 1 ? juce::jlimit (6.0, 360.0, std::atof (argv[1])) : 120.0;
    constexpr double rate = 48000.0;
    constexpr int frames = 512;
    constexpr double pace = 50.0;
    const int blocks = (int) (seconds * rate / frames);

    juce::MessageManager::getInstance();
    juce::AudioBuffer<float> block (2, frames), copy (2, frames);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    juce::MidiBuffer midi;

    // A plain copy of the block: the floor for any capture.
    const auto memcpyFigures = paced (blocks, frames / rate, pace, [&] (int)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (copy.getWritePointer (ch), block.getReadPointer (ch), frames * sizeof (float));
    });

    // The processor while capturing.
    Figures captureFigures;
    quorvane::CaptureEngine::Result result;
    {
        quorvane::QuorvaneAudioProcessor processor;
        PlayingHead head;
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, frames);
        processor.captureEngine.onFinished = [&] (const auto& r) { result = r; };

        juce::String error;
        if (! processor.captureEngine.arm (error))
        {
            std::fprintf (stderr, "arm: %s\n", error.toRawUTF8());
            return 1;
        }
        processor.processBlock (block, midi); // stopped
        head.playing = true;
        captureFigures = paced (blocks, frames / rate, pace, [&] (int) { processor.processBlock (block, midi); });
        head.playing = false;
        processor.processBlock (block, midi);
        processor.captureEngine.timerCallback();
        processor.setPlayHead (nullptr);
    }

    // JUCE's threaded writer, which wakes its thread through an event on every write.
    Figures threadedFigures;
    int threadedDrops = 0;
    {
        juce::TimeSliceThread thread ("bench-writer");
        thread.startThread();
        const auto file = home.getChildFile ("threaded.wav");
        juce::WavAudioFormat wav;
        auto* writer = wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0);
        juce::AudioFormatWriter::ThreadedWriter threaded (writer, thread, (int) (10 * rate));
        threadedFigures = paced (blocks, frames / rate, pace, [&] (int)
        {
            if (! threaded.write (block.getArrayOfReadPointers(), frames))
                ++threadedDrops;
        });
    }

    (void) home.deleteRecursively();

    std::printf ("%d blocks of %d stereo frames (%.0f s of audio at %.0f Hz), paced at %.0fx real time\n",
                 blocks, frames, seconds, rate, pace);
    std::printf ("memcpy of the block:          mean %6.3f us  worst %7.3f us\n", memcpyFigures.meanUs, memcpyFigures.worstUs);
    std::printf ("capture (processBlock):       mean %6.3f us  worst %7.3f us  dropped blocks %d\n",
                 captureFigures.meanUs, captureFigures.worstUs, result.dropped);
    std::printf ("JUCE ThreadedWriter::write:   mean %6.3f us  worst %7.3f us  dropped blocks %d\n",
                 threadedFigures.meanUs, threadedFigures.worstUs, threadedDrops);
    std::printf ("capture kept: %s (%.1f s, %lld samples%s%s)\n", result.ok ? "yes" : "no", result.seconds,
                 (long long) result.samples, result.error.isEmpty() ? "" : ", ", result.error.toRawUTF8());
    std::printf ("aim: capture mean under 1 us, no dropped block\n");
    return result.ok && result.dropped == 0 ? 0 : 1;
}
