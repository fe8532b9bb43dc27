#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvane::master
{
// The application's audio formats and the lock taken while a reader is created from them. The
// host registers them with platform::registerMixFormats (WAV, AIFF, FLAC, Ogg Vorbis, FFmpeg's
// readers in Core Audio's place, MP3); the probe reads a mix with the one its content's kind names
// (platform::createMixReader).
struct FormatRegistry
{
    juce::AudioFormatManager manager;
    juce::CriticalSection lock;
};
} // namespace quorvane::master
