#pragma once

// The mix the end-to-end tests of the application hand to the real program.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace quorvane::test
{
// A stereo mix of `seconds`: a pulsing bass, two chords and a little air, about −20 LUFS, as a
// 24-bit WAV at 44.1 kHz.
inline juce::File writeMix (const juce::File& file, double seconds)
{
    constexpr double rate = 44100.0;
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double beat = std::exp (-std::fmod (t * 2.0, 1.0) * 5.0);
        const double bass = 0.3 * beat * std::sin (2 * juce::MathConstants<double>::pi * 55 * t);
        const double chordL = 0.06 * (std::sin (2 * juce::MathConstants<double>::pi * 330 * t) + std::sin (2 * juce::MathConstants<double>::pi * 440 * t));
        const double chordR = 0.06 * (std::sin (2 * juce::MathConstants<double>::pi * 392 * t) + std::sin (2 * juce::MathConstants<double>::pi * 523 * t));
        const double air = 0.01 * std::sin (2 * juce::MathConstants<double>::pi * 7000 * t);
        audio.setSample (0, i, (float) (bass + chordL + air));
        audio.setSample (1, i, (float) (bass + chordR + air));
    }
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}
} // namespace quorvane::test
