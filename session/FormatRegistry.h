#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvane::master
{
// The application's audio formats and the lock taken while a reader is created from them. The
// host registers the framework's basic formats (on Linux: WAV, AIFF, FLAC, Ogg Vorbis, MP3); the
// probe also takes ".wave" to the WAV reader and ".oga" to the Ogg Vorbis reader.
struct FormatRegistry
{
    juce::AudioFormatManager manager;
    juce::CriticalSection lock;
};
} // namespace quorvane::master
