#pragma once

#include "shared/MixKind.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace quorvane::platform
{
// Registers the formats a mix is read with: WAV, AIFF, FLAC, Ogg Vorbis, the system's readers (here
// FFmpeg's, in Core Audio's place), MP3. A mix is read by the one its content names
// (createMixReader), never by trying them in turn: libFLAC and libvorbisfile search a stream for
// their marks, FFmpeg's raw AAC reader for frames, and would read a stream hidden in another
// container's padding.
// The WAV, AIFF and MP3 readers are the framework's, held to what their files hold: JUCE 7.0.5
// trusts a header's length, its WAV reader never advances through a frame wider than its
// 5760-byte buffer, and its MP3 reader guesses lengths. A WAV or AIFF reader whose frames it cannot
// step through has no length; any other counts at most the frames that fit in the bytes after its
// data chunk's start (JUCE's WAV reader counts none where the format chunk follows the data: they
// are counted from the data chunk's size; an AIFF's whose COMM states 0 or 0xFFFFFFFF frames, from
// its SSND's size). Integer samples of a depth the framework's readers do not copy (12, 18, 20 bits:
// they copy 8, 16, 24 and 32 and write nothing for others) are read by their containers' width. An MP3 reader's length is its frames' samples, counted from their headers
// (Mp3Layout.h); without a Layer III or Layer II stream it has none. A FLAC reader's length is the
// frames its stream decodes to (counted once when it is made), not what STREAMINFO claims. A WAV
// or AIFF whose chunks run past the end of the file gets no reader of any kind (ChunkWalk.h).
// Every reader reads through a ReaderStream (ReaderStream.h): the stream's length asked once, and
// the bytes the chunk walk holds to what JUCE's readers can take in place of the file's.
void registerMixFormats (juce::AudioFormatManager& formats);

// The one format of these that reads content of this kind (shared/MixKind.h), or nullptr: a WAV
// or AIFF by the framework's reader, unless its format chunk states an encoding that reader does not
// read (64-bit float, A-law, …, an AIFF-C's other than NONE, twos, sowt and fl32) or it is a BW64,
// which that reader does not know: then FFmpeg's;
// FLAC, Ogg Vorbis and MP3 (Layer III or II) by the framework's; M4A/MP4, raw AAC (ADTS) and CAF by
// FFmpeg's. Other kinds (Ogg of other codecs, MPEG Layer I, content of no kind) have none.
juce::AudioFormat* mixFormatFor (juce::AudioFormatManager& formats, const mix::Content& content);

// A reader of `in` (read from position 0) by that one format, or nullptr when there is none or it
// refuses the content: then the file holds no audio these readers read.
std::unique_ptr<juce::AudioFormatReader> createMixReader (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> in,
                                                          const mix::Content& content);

// The encoder's priming and padding in samples, as the gapless tag of an MP3 states them: read
// with the stream's layout when one of these readers opened it, and kept in its metadata.
struct Mp3Gapless
{
    int delay = 0;
    int padding = 0;
};

// Nothing for a reader of another format, or of an MP3 without a gapless tag.
std::optional<Mp3Gapless> mp3GaplessOf (const juce::AudioFormatReader& reader);

// The MPEG audio layer of a stream one of these MP3 readers opened (3, or 2 for Layer II, which
// has no encoder priming); 0 for a reader of another format.
int mpegLayerOf (const juce::AudioFormatReader& reader);

// The frames of a reader that hold the mix, and so its length wherever a length is compared or
// shown: an MP3's stated length, what its frames decode to less the encoder's priming and padding as
// its gapless tag states them, read after the decoder's own delay and that priming; without a tag,
// after the decoder's delay and LAME's usual priming, the padding kept (less than a frame). A Layer
// II stream states neither, and every other reader's frames are all the mix. No frames (a count of
// 0 or less) where the priming and padding take up all that decodes.
struct MixFrames
{
    juce::int64 first = 0;
    juce::int64 count = 0;
};

MixFrames mixFramesOf (const juce::AudioFormatReader& reader);

// The widest frame the framework's WAV and AIFF readers step through.
constexpr int maxUncompressedFrameBytes = 5760;
} // namespace quorvane::platform
