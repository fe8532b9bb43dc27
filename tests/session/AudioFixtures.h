#pragma once

// Small audio files written by the tests themselves: WAV headers by hand (so that a header may
// claim what no writer would write), the other formats through the framework's writers, MP3
// through libmp3lame.
#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>

#include <cmath>
#include <functional>
#include <vector>

namespace quorvane::master::testing
{
// One sample of channel c at frame i, -1..1 (or beyond, for float files).
using SampleFunction = std::function<float (int channel, juce::int64 frame)>;

inline float tone (int channel, juce::int64 frame)
{
    return (channel == 0 ? 0.5f : 0.4f) * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) frame / 44100.0);
}

struct WavShape
{
    int channels = 2;
    juce::uint32 sampleRate = 44100;
    int bits = 16;                // 16, or 32 with `floating`
    bool floating = false;
    juce::int64 frames = 4410;
    SampleFunction sample = tone; // unused when `silentData`
    bool silentData = false;      // data bytes left as a hole: quick and sparse
};

// A canonical 44-byte-header WAV written by hand.
inline juce::File writeWav (const juce::File& file, const WavShape& shape)
{
    (void) file.deleteFile();
    (void) file.getParentDirectory().createDirectory();

    const juce::int64 bytesPerFrame = (juce::int64) shape.channels * shape.bits / 8;
    const juce::int64 dataBytes = shape.frames * bytesPerFrame;

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (36 + dataBytes));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort ((short) (shape.floating ? 3 : 1));
    header.writeShort ((short) (juce::uint16) shape.channels);
    header.writeInt ((int) shape.sampleRate);
    header.writeInt ((int) (shape.sampleRate * bytesPerFrame));
    header.writeShort ((short) bytesPerFrame);
    header.writeShort ((short) shape.bits);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);

    juce::FileOutputStream out (file);
    out.write (header.getData(), header.getDataSize());

    if (shape.silentData)
    {
        out.flush();
        out.setPosition (44 + dataBytes);
        (void) out.truncate();
        return file;
    }

    for (juce::int64 frame = 0; frame < shape.frames; ++frame)
        for (int channel = 0; channel < shape.channels; ++channel)
        {
            const float value = shape.sample (channel, frame);
            if (shape.floating)
                out.writeFloat (value);
            else
                out.writeShort ((short) juce::jlimit (-32768, 32767, (int) std::lround (value * 32767.0f)));
        }
    return file;
}

// Grows a file to the given size with a hole (no blocks written).
inline bool extendSparse (const juce::File& file, juce::int64 size)
{
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (size) && out.truncate().wasOk();
}

// A tone through one of the framework's writers (AIFF, FLAC, Ogg Vorbis).
inline juce::File writeWithFormat (juce::AudioFormat& format, const juce::File& file, double seconds = 0.5,
                                   int bits = 16, int quality = 0)
{
    (void) file.deleteFile();
    (void) file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, bits, {}, quality));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it

    const int frames = (int) (44100.0 * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (channel, i, tone (channel, i));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// A stereo tone as a 192 kbit/s MP3.
inline juce::File writeMp3 (const juce::File& file, double seconds, int sampleRate = 44100)
{
    (void) file.deleteFile();
    (void) file.getParentDirectory().createDirectory();

    lame_t lame = lame_init();
    lame_set_in_samplerate (lame, sampleRate);
    lame_set_num_channels (lame, 2);
    lame_set_brate (lame, 192);
    lame_set_quality (lame, 7);
    if (lame_init_params (lame) < 0)
    {
        lame_close (lame);
        return {};
    }

    juce::FileOutputStream out (file);
    constexpr int blockFrames = 8192;
    std::vector<float> left (blockFrames), right (blockFrames);
    std::vector<unsigned char> encoded ((size_t) (blockFrames * 5 / 4 + 7200));
    const auto total = (juce::int64) (seconds * sampleRate);

    for (juce::int64 start = 0; start < total; start += blockFrames)
    {
        const int frames = (int) juce::jmin<juce::int64> (blockFrames, total - start);
        for (int i = 0; i < frames; ++i)
        {
            left[(size_t) i] = tone (0, start + i);
            right[(size_t) i] = tone (1, start + i);
        }
        const int bytes = lame_encode_buffer_ieee_float (lame, left.data(), right.data(), frames, encoded.data(), (int) encoded.size());
        if (bytes > 0)
            out.write (encoded.data(), (size_t) bytes);
    }

    const int tail = lame_encode_flush (lame, encoded.data(), (int) encoded.size());
    if (tail > 0)
        out.write (encoded.data(), (size_t) tail);
    lame_close (lame);
    return file;
}
} // namespace quorvane::master::testing
