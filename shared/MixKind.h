#pragma once

// What a file holds, named from its first bytes whatever its name, and what the intake rule makes
// of it: one table for every door that takes a mix in (the application's hand-over, file panel and
// import probe, the plug-in's imports) and for the mastering and analysis service's stand-in. The
// page's rule names the same kinds from the same bytes (QuorvaneMixRule.inspect,
// web/site/base/mix-rule.js).
#include <juce_core/juce_core.h>

#include <cstddef>

namespace quorvane::mix
{
// The kinds, as the page's rule names them.
namespace kind
{
inline constexpr const char* wav = "wav";             // RIFF, RF64 or BW64 WAVE
inline constexpr const char* aiff = "aiff";           // FORM AIFF or AIFC
inline constexpr const char* vorbis = "vorbis";       // Ogg, first packet Vorbis
inline constexpr const char* opus = "opus";           // Ogg, first packet OpusHead
inline constexpr const char* oggFlac = "ogg-flac";    // Ogg, first packet FLAC
inline constexpr const char* ogg = "ogg";             // Ogg of another codec
inline constexpr const char* caf = "caf";             // Core Audio Format
inline constexpr const char* mp4 = "mp4";             // ISO media (M4A, MP4, …): "ftyp" at 4
inline constexpr const char* adts = "adts";           // raw AAC: two ADTS frames in a row
inline constexpr const char* mp3 = "mp3";             // MPEG audio Layer III or II: two frames in a row
inline constexpr const char* mpegLayer1 = "mpeg-layer1";
inline constexpr const char* flac = "flac";           // "fLaC", after any ID3v2 tags
inline constexpr const char* unknown = "unknown";
} // namespace kind

// Every kind, in the order above.
juce::StringArray kindNames();

// How a WAV's or AIFF's chunks, or an MP4's top-level boxes, lie in the whole file. The chunks are
// walked from the 12-byte header to the end of the file: eight zero bytes end the walk (padding,
// no chunk), and so does a data chunk whose size reads 0 (a recording whose samples run to the
// end). An RF64's or BW64's first chunk is its ds64, whose data size is the data chunk's (0: the
// samples run to the end). The page's rule and the readers' own walk (platform/audio/ChunkWalk.h)
// walk them the same way.
enum class Layout
{
    unwalked,       // from the first bytes alone, behind ID3 tags, or a kind without chunks
    sound,
    tooManyChunks,  // more than maxChunks chunks (MixRule.h)
    describedTwice, // a second format chunk (`fmt `, COMM) or data chunk (`data`, SSND): readers differ on which they take
    headerMissing   // no format or data chunk, an RF64 or BW64 without its ds64 first, a WAV or AIFF
                    // behind ID3v2 tags (its readers find no chunks at the start); an MP4 without
                    // "moov" among its first maxTopBoxes boxes, or with it behind a box that runs
                    // past the end
};

struct Content
{
    juce::String kind = kind::unknown;
    juce::String compression; // an AIFF-C's compression type ("NONE", "sowt", "ulaw", …); else ""
    Layout layout = Layout::unwalked;
    int channels = -1;       // what a WAV's or AIFF's format chunk states; -1 when not read
    double sampleRate = -1;  // the same: an AIFF's exact rate, which JUCE's reader truncates
    juce::String mark;       // a walked WAV's or AIFF's first four bytes: "RIFF", "RF64", "BW64" or "FORM"
    int bitsPerSample = -1;  // what its format chunk states
    // A WAV's format tag, a WAVE_FORMAT_EXTENSIBLE's its subformat's (1 for ambisonic PCM, 0xfffe
    // for a subformat of no tag); -1 when not read.
    int formatTag = -1;
};

// From the first bytes of a file (the page reads 65536). An AIFF-C whose COMM chunk lies past
// them has an empty compression.
Content contentOf (const void* bytes, std::size_t size);

// From a file: its first 65536 bytes, those after ID3v2 tags that fill them, and the layout of its
// chunks or boxes in the whole file, with an AIFF-C's compression and a WAV's or AIFF's channels
// from the format chunk wherever it lies. A file that cannot be read is of the unknown kind.
Content contentOf (const juce::File& file);

// The same from a stream, read from position 0 on; the stream's position is left anywhere.
Content contentOf (juce::InputStream& in);

// Whether what a file holds can be read as its kind: false for content of no kind named here
// (a reader that searches the bytes for frames, as FFmpeg's and JUCE's MP3 reader do, takes
// almost anything for audio, and the page's decoder searches its own way), a WAV or AIFF without
// a format or data chunk, or an MP4 whose "moov" lies past maxTopBoxes boxes or behind a box that
// runs past the end.
bool headerFound (const Content& content);

// Compressed audio, which the page decodes with the web view's decoder.
bool compressedKind (const juce::String& kindName);

// Whether a name with this extension (no dot, any case) may hold this kind: what the readers take
// for that name. The unknown kind fits every name: the readers decide.
bool kindFitsExtension (const juce::String& kindName, const juce::String& extension);

// The sentences of the rule's refusals (the page's QuorvaneMixRule.TEXT and unplayableText).
namespace text
{
juce::String cannotPlay (const juce::String& what); // "This build cannot play <what> files. …"
juce::String tooManyCompressedChannels();
juce::String tooManyChunks();
juce::String describedTwice();
juce::String empty(); // the page's player's words for a file of no bytes
} // namespace text

// Why content of this kind is refused whatever its name ("" when it is not): chunks no writer makes
// (more than maxChunks, or the audio described twice), then audio the page's player cannot play in
// this build (Opus; without Core Audio's readers also CAF and AIFF-C other than plain PCM).
juce::String refusalForContent (const Content& content);

// Why a mix with this many channels is refused beyond the channel limit of every mix ("" when it
// is not): compressed audio (compressedKind) with more channels than the web view decodes.
juce::String refusalForChannels (bool compressed, int channels);
} // namespace quorvane::mix
