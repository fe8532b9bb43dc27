#include "tools/standin/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace quorvane::standin
{
namespace
{
// The largest rate the MP3 encoder writes that does not exceed the source's.
int outputRateFor (double sampleRate)
{
    constexpr std::array<int, 9> rates { 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };
    for (int r : rates)
        if (sampleRate >= r)
            return r;
    return 8000;
}

struct LameDeleter
{
    void operator() (lame_global_flags* flags) const { lame_close (flags); }
};

struct FileCloser
{
    void operator() (std::FILE* f) const { std::fclose (f); }
};
} // namespace

PreviewWindow previewWindowFor (double duration)
{
    // The client's own rule, so the A/B player compares the same music on both sides.
    const double start = std::min (60.0, std::max (0.0, duration - 1.0));
    return { start, std::max (0.0, std::min (30.0, duration - start)) };
}

bool writeMp3Preview (const juce::AudioBuffer<float>& audio, double sampleRate, PreviewWindow window, const std::string& path)
{
    const int channels = audio.getNumChannels();
    const int first = std::clamp ((int) std::lround (window.startSeconds * sampleRate), 0, audio.getNumSamples());
    const int count = std::clamp ((int) std::lround (window.durationSeconds * sampleRate), 0, audio.getNumSamples() - first);
    if (channels < 1 || count <= 0)
        return false;

    std::unique_ptr<lame_global_flags, LameDeleter> lame (lame_init());
    if (lame == nullptr)
        return false;
    lame_set_in_samplerate (lame.get(), (int) std::lround (sampleRate));
    lame_set_out_samplerate (lame.get(), outputRateFor (sampleRate));
    lame_set_num_channels (lame.get(), channels);
    lame_set_mode (lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate (lame.get(), 192);
    lame_set_quality (lame.get(), 5);
    // The Info tag (written over the first frame at the end) tells decoders the encoder delay
    // and the padding, so they drop both and play the preview sample-aligned with the master.
    lame_set_bWriteVbrTag (lame.get(), 1);
    if (lame_init_params (lame.get()) < 0)
        return false;

    std::unique_ptr<std::FILE, FileCloser> file (std::fopen (path.c_str(), "w+b"));
    if (file == nullptr)
        return false;

    const int fade = std::min (count / 2, (int) std::lround (0.010 * sampleRate));
    constexpr int block = 8192;
    std::vector<float> left (block), right (block);
    std::vector<unsigned char> encoded ((size_t) (1.25 * block + 7200));

    for (int done = 0; done < count; done += block)
    {
        const int n = std::min (block, count - done);
        for (int i = 0; i < n; ++i)
        {
            const int k = done + i;
            float g = 1.0f;
            if (k < fade)
                g = (float) k / (float) fade;
            else if (k >= count - fade)
                g = (float) (count - 1 - k) / (float) fade;
            left[(size_t) i] = audio.getReadPointer (0)[first + k] * g;
            right[(size_t) i] = audio.getReadPointer (channels > 1 ? 1 : 0)[first + k] * g;
        }

        const int bytes = lame_encode_buffer_ieee_float (lame.get(), left.data(), right.data(), n, encoded.data(), (int) encoded.size());
        if (bytes < 0 || std::fwrite (encoded.data(), 1, (size_t) bytes, file.get()) != (size_t) bytes)
            return false;
    }

    const int bytes = lame_encode_flush (lame.get(), encoded.data(), (int) encoded.size());
    if (bytes < 0 || std::fwrite (encoded.data(), 1, (size_t) bytes, file.get()) != (size_t) bytes)
        return false;
    if (std::fflush (file.get()) != 0)
        return false;
    lame_mp3_tags_fid (lame.get(), file.get());
    return std::fflush (file.get()) == 0 && std::ferror (file.get()) == 0;
}
} // namespace quorvane::standin
