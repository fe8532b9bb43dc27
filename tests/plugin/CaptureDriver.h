#pragma once

// Drives a capture engine the way a host does: a scripted play head, blocks of a known signal,
// and the engine's timer ticked by hand.
#include "plugin/CaptureEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <optional>
#include <vector>

namespace quorvane::testing
{
// The test signal: 24-bit values (k / 2^23), so a capture reads back bit for bit.
inline float signalAt (juce::int64 frame, int channel)
{
    const auto k = (juce::int64) ((frame * 7919 + channel * 104729) % 16000000) - 8000000;
    return (float) k / 8388608.0f;
}

// A play head that answers with whatever the script set, or with no position.
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reports)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setIsLooping (looping);
        return info;
    }

    bool reports = true;
    bool playing = false;
    bool looping = false;
};

// A play head that plays or stops as another thread sets it between blocks.
class Transport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        return info;
    }
    std::atomic<bool> playing { false };
};

// Fills blocks with the test signal, counting frames across blocks.
class BlockSource
{
public:
    juce::AudioBuffer<float>& next (int channels, int frames)
    {
        block.setSize (channels, frames, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                block.setSample (ch, i, signalAt (frame + i, ch));
        frame += frames;
        return block;
    }

    juce::int64 frame = 0;
    juce::AudioBuffer<float> block;
};

// One stretch of host activity.
struct Step
{
    enum Kind { play, stop, bypass, bounce, noPosition, prepare, tick, playSilence };

    Kind kind;
    int blocks = 1;
    int frames = 512;
    int channels = 2;
    double rate = 48000.0; // for prepare
};

inline Step playFor (double seconds, int frames = 512) { return { Step::play, (int) std::ceil (seconds * 48000.0 / frames), frames }; }
inline Step stopFor (int blocks = 2) { return { Step::stop, blocks }; }
// Plays digital zero on every channel (a muted track, a bus that carries nothing).
inline Step playSilenceFor (double seconds, int frames = 512) { return { Step::playSilence, (int) std::ceil (seconds * 48000.0 / frames), frames }; }

class CaptureDriver
{
public:
    explicit CaptureDriver (CaptureEngine& e) : engine (e) {}

    void run (const Step& step)
    {
        if (step.kind == Step::prepare)
            return engine.prepare (step.rate, step.channels);
        if (step.kind == Step::tick)
            return engine.timerCallback();

        for (int b = 0; b < step.blocks; ++b)
        {
            head.reports = step.kind != Step::noPosition;
            head.playing = step.kind == Step::play || step.kind == Step::bounce || step.kind == Step::playSilence;

            if (step.kind == Step::bypass)
            {
                engine.processBypassed();
                continue;
            }

            auto& block = source.next (step.channels, step.frames);
            if (step.kind == Step::playSilence)
                block.clear();
            engine.process (block, follower.next (&head), step.kind == Step::bounce);
        }
    }

    void run (const std::vector<Step>& steps)
    {
        for (const auto& step : steps)
            run (step);
    }

    CaptureEngine& engine;
    ScriptedPlayHead head;
    TransportFollower follower;
    BlockSource source;
};

// Reads a capture back: its format and every sample.
struct ReadBack
{
    bool opened = false;
    double sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = true;
    juce::AudioBuffer<float> samples;
};

inline ReadBack readCapture (const juce::File& file)
{
    ReadBack back;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return back;

    back.opened = true;
    back.sampleRate = reader->sampleRate;
    back.channels = (int) reader->numChannels;
    back.bitsPerSample = (int) reader->bitsPerSample;
    back.floatingPoint = reader->usesFloatingPointData;
    back.samples.setSize (back.channels, (int) reader->lengthInSamples);
    reader->read (&back.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return back;
}
} // namespace quorvane::testing
