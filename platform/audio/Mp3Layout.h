#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::platform
{
// An MPEG Layer III (or Layer II) stream as its frame headers lay it out. JUCE 7.0.5's reader guesses the length
// of a stream without an "Xing"/"Info" frame from its first frame's size (wrong for VBR, for CBR
// with padding slots, and for trailing tags) and counts 1152 samples for MPEG-2 frames of 576; the
// headers say it exactly.
struct Mp3Layout
{
    juce::int64 frames = 0;  // audio frames, the tag's own frame not counted
    int samplesPerFrame = 0; // 1152 (Layer II, Layer III of MPEG-1) or 576 (Layer III of MPEG-2, 2.5)
    double sampleRate = 0;
    int layer = 0;           // 3, or 2 for a Layer II stream (no priming, no tag)

    // The LAME extension of an "Xing"/"Info" frame (also written by libavcodec): the encoder's
    // priming (delay) and padding in samples.
    bool gapless = false;
    int delay = 0;
    int padding = 0;

    juce::int64 samples() const { return frames * samplesPerFrame; }
};

// Reads the layout of the stream from position `from` on (ID3v2 tags skipped; a damaged stretch
// skipped up to the next two frames in a row, as decoders resynchronise; the end at a trailing
// tag or the stream's end). No frames when it holds no Layer III or Layer II stream. The stream's position is
// left where it was.
Mp3Layout readMp3Layout (juce::InputStream& in, juce::int64 from);

// Samples an MP3 decoder puts in front of the encoder's priming, and the priming LAME writes when
// no tag says otherwise.
constexpr int mp3DecoderDelay = 529;
constexpr int mp3UsualEncoderDelay = 576;
} // namespace quorvane::platform
