#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// A probed audio file.
struct TrackInfo
{
    juce::String path;          // full path of the probed file
    juce::String name;          // display name
    juce::String mime;
    juce::String format;        // short label for the page: "WAV", "FLAC", …
    double duration = 0.0;      // seconds
    double sampleRate = 0.0;    // Hz
    int channels = 0;
    int bitDepth = 0;
    juce::int64 bytes = 0;
    juce::Array<float> peaks;   // 480 values in 0..1
};
} // namespace quorvane::master
