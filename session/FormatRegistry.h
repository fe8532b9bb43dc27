#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvane::master
{
// The application's audio formats and the lock taken while a reader is created from them.
struct FormatRegistry
{
    juce::AudioFormatManager manager;
    juce::CriticalSection lock;
};
} // namespace quorvane::master
