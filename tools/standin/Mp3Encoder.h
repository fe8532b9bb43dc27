#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace quorvane::standin
{
// Where the preview lies in a track of `durationSeconds`: from min(60, duration − 1) for at
// most 30 s, the window the client computes itself (see README: Preview).
struct PreviewWindow
{
    double startSeconds = 0;
    double durationSeconds = 0;
};

PreviewWindow previewWindowFor (double durationSeconds);

// Encodes [start, start + duration) of `audio` as MP3 (libmp3lame, 192 kbit/s CBR) with 10 ms
// fades at both ends into `path`. False when it cannot.
bool writeMp3Preview (const juce::AudioBuffer<float>& audio, double sampleRate, PreviewWindow window, const std::string& path);
} // namespace quorvane::standin
