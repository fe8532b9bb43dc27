#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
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

// Encodes the window [start, start + duration) of a track of `frames` frames, fed to it in blocks
// in order, as MP3 (libmp3lame, 192 kbit/s CBR) with 10 ms fades at both ends into a file.
class Mp3Preview
{
public:
    // Nothing when the encoder or the file cannot be opened.
    static std::unique_ptr<Mp3Preview> open (const std::string& path, double sampleRate, int channels, PreviewWindow window,
                                             std::int64_t frames);
    ~Mp3Preview();

    // The track's frames [from, from + count): those in the window are encoded. False on failure.
    bool add (const juce::AudioBuffer<float>& block, std::int64_t from, int count);
    // The frame after the window's last: nothing after it is needed.
    std::int64_t end() const;
    // Encodes what is left and writes the tag. False on failure.
    bool finish();

private:
    struct State;
    explicit Mp3Preview (std::unique_ptr<State>);
    std::unique_ptr<State> state;
};

// Encodes [start, start + duration) of `audio` as above into `path`. False when it cannot.
bool writeMp3Preview (const juce::AudioBuffer<float>& audio, double sampleRate, PreviewWindow window, const std::string& path);
} // namespace quorvane::standin
