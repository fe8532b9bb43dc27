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

struct Mp3Preview::State
{
    static constexpr int block = 8192;

    std::unique_ptr<lame_global_flags, LameDeleter> lame;
    std::unique_ptr<std::FILE, FileCloser> file;
    int channels = 0;
    std::int64_t first = 0;
    int count = 0;
    int fade = 0;
    int done = 0; // window frames taken
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    int pending = 0;
    std::vector<unsigned char> encoded = std::vector<unsigned char> ((size_t) (1.25 * block + 7200));

    bool write (int bytes)
    {
        return bytes >= 0 && std::fwrite (encoded.data(), 1, (size_t) bytes, file.get()) == (size_t) bytes;
    }

    bool encodePending()
    {
        const int bytes = lame_encode_buffer_ieee_float (lame.get(), left.data(), right.data(), pending, encoded.data(), (int) encoded.size());
        pending = 0;
        return write (bytes);
    }
};

Mp3Preview::Mp3Preview (std::unique_ptr<State> s) : state (std::move (s)) {}

Mp3Preview::~Mp3Preview() = default;

std::unique_ptr<Mp3Preview> Mp3Preview::open (const std::string& path, double sampleRate, int channels, PreviewWindow window,
                                              std::int64_t frames)
{
    auto s = std::make_unique<State>();
    s->channels = channels;
    s->first = std::clamp<std::int64_t> (std::llround (window.startSeconds * sampleRate), 0, frames);
    s->count = (int) std::clamp<std::int64_t> (std::llround (window.durationSeconds * sampleRate), 0, frames - s->first);
    if (channels < 1 || s->count <= 0)
        return nullptr;

    s->lame.reset (lame_init());
    if (s->lame == nullptr)
        return nullptr;
    lame_set_in_samplerate (s->lame.get(), (int) std::lround (sampleRate));
    lame_set_out_samplerate (s->lame.get(), outputRateFor (sampleRate));
    lame_set_num_channels (s->lame.get(), channels);
    lame_set_mode (s->lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate (s->lame.get(), 192);
    lame_set_quality (s->lame.get(), 5);
    // The Info tag (written over the first frame at the end) tells decoders the encoder delay
    // and the padding, so they drop both and play the preview sample-aligned with the master.
    lame_set_bWriteVbrTag (s->lame.get(), 1);
    if (lame_init_params (s->lame.get()) < 0)
        return nullptr;

    s->file.reset (std::fopen (path.c_str(), "w+b"));
    if (s->file == nullptr)
        return nullptr;
    s->fade = std::min (s->count / 2, (int) std::lround (0.010 * sampleRate));
    return std::unique_ptr<Mp3Preview> (new Mp3Preview (std::move (s)));
}

std::int64_t Mp3Preview::end() const
{
    return state->first + state->count;
}

bool Mp3Preview::add (const juce::AudioBuffer<float>& audio, std::int64_t from, int frames)
{
    auto& s = *state;
    const auto begin = std::max (from, s.first + s.done);
    const auto stop = std::min (from + frames, end());
    for (auto at = begin; at < stop; ++at)
    {
        const int k = s.done++;
        float g = 1.0f;
        if (k < s.fade)
            g = (float) k / (float) s.fade;
        else if (k >= s.count - s.fade)
            g = (float) (s.count - 1 - k) / (float) s.fade;
        const int i = (int) (at - from);
        s.left[(size_t) s.pending] = audio.getReadPointer (0)[i] * g;
        s.right[(size_t) s.pending] = audio.getReadPointer (s.channels > 1 ? 1 : 0)[i] * g;
        if (++s.pending == State::block && ! s.encodePending())
            return false;
    }
    return true;
}

bool Mp3Preview::finish()
{
    auto& s = *state;
    if (s.pending > 0 && ! s.encodePending())
        return false;
    if (! s.write (lame_encode_flush (s.lame.get(), s.encoded.data(), (int) s.encoded.size())))
        return false;
    if (std::fflush (s.file.get()) != 0)
        return false;
    lame_mp3_tags_fid (s.lame.get(), s.file.get());
    return std::fflush (s.file.get()) == 0 && std::ferror (s.file.get()) == 0;
}

bool writeMp3Preview (const juce::AudioBuffer<float>& audio, double sampleRate, PreviewWindow window, const std::string& path)
{
    auto preview = Mp3Preview::open (path, sampleRate, audio.getNumChannels(), window, audio.getNumSamples());
    return preview != nullptr && preview->add (audio, 0, audio.getNumSamples()) && preview->finish();
}
} // namespace quorvane::standin
