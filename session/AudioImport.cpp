#include "AudioImport.h"

#include "Texts.h"

#include "shared/Log.h"
#include "shared/MixKind.h"
#include "shared/MixRule.h"
#include "shared/MixTypes.h"

#include "platform/audio/ChunkWalk.h"
#include "platform/audio/MixFormats.h"

#include <array>
#include <cmath>

namespace quorvane::master
{
const juce::StringArray kAccepted = mix::acceptedExtensions();

namespace
{
// Text after the last dot, leading dots removed, lower case.
juce::String extensionOf (const juce::String& name)
{
    if (! name.containsChar ('.'))
        return {};

    return name.fromLastOccurrenceOf (".", false, false).trimCharactersAtStart (".").toLowerCase();
}

// The one reader the content's kind names (platform/audio/MixFormats.h), once the content fits
// the name (shared/MixKind.h): a decoder that scans for frame headers would take almost any data for
// audio, and one that searches for its marks a stream hidden in another container's padding.
std::unique_ptr<juce::AudioFormatReader> createReader (FormatRegistry& formats, const juce::File& file, const mix::Content& content)
{
    const juce::ScopedLock guard (formats.lock);
    return platform::createMixReader (formats.manager, file.createInputStream(), content);
}

// 128-bit products: a header may claim a length near the 64-bit limit.
__extension__ typedef __int128 Wide;

// The overview: every frame's loudest channel, binned by bin = frame × peaks ÷ length.
class PeakScan
{
public:
    explicit PeakScan (juce::int64 totalFrames) : length (totalFrames) {}

    void add (const juce::AudioBuffer<float>& block, juce::int64 firstFrame, int frames)
    {
        juce::int64 frame = firstFrame;
        const juce::int64 end = firstFrame + frames;

        while (frame < end)
        {
            const int bin = binOf (frame);
            const juce::int64 segmentEnd = juce::jmin (end, firstFrameOf (bin + 1));
            const int count = (int) (segmentEnd - frame);
            const int offset = (int) (frame - firstFrame);

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (channel, offset), count);
                const float loudest = juce::jmax (-range.getStart(), range.getEnd());
                if (loudest > peaks[(size_t) bin]) // NaN never wins
                    peaks[(size_t) bin] = loudest;
            }

            frame = segmentEnd;
        }
    }

    juce::Array<float> result() const
    {
        juce::Array<float> clamped;
        clamped.ensureStorageAllocated (AudioImport::peakCount);
        for (const float peak : peaks)
            clamped.add (juce::jlimit (0.0f, 1.0f, peak));
        return clamped;
    }

private:
    int binOf (juce::int64 frame) const
    {
        return (int) juce::jmin<Wide> (AudioImport::peakCount - 1, (Wide) frame * AudioImport::peakCount / length);
    }

    // The first frame whose bin is at least `bin`: ceil(bin × length ÷ peaks).
    juce::int64 firstFrameOf (int bin) const
    {
        if (bin >= AudioImport::peakCount)
            return length;
        return (juce::int64) (((Wide) bin * length + AudioImport::peakCount - 1) / AudioImport::peakCount);
    }

    const juce::int64 length;
    std::array<float, AudioImport::peakCount> peaks {};
};
} // namespace

bool AudioImport::acceptedExtension (juce::String extension)
{
    return mix::acceptedExtension (extension);
}

juce::String AudioImport::refusalForExtension (juce::String extension)
{
    extension = extension.trimCharactersAtStart (".").toLowerCase();
    if (kAccepted.contains (extension))
        return {};
    if (extension == "opus")
        return text::cannotPlay ("Opus");
    if (extension == "caf")
        return text::cannotPlay ("CAF");
    return text::rejectUpload;
}

juce::String AudioImport::mimeFor (const juce::File& file)
{
    return mix::mimeForExtension (extensionOf (file.getFileName()));
}

juce::String AudioImport::formatLabel (const juce::String& displayName)
{
    const auto extension = extensionOf (displayName);
    if (extension == "wav" || extension == "wave") return "WAV";
    if (extension == "aif" || extension == "aiff"
        || extension == "aifc")                    return "AIFF";
    if (extension == "oga")                        return "OGG";
    return extension.toUpperCase();
}

namespace
{
// A reader over a mix the rule takes, or the refusal: the file exists and is not empty, its name
// has an accepted extension, it is small enough, a format reads it, and its channels, sample rate
// and length are what a mix may have.
struct OpenedMix
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String refusal;
    platform::MixFrames frames {}; // the reader's frames that hold the mix
};

OpenedMix openMix (FormatRegistry& formats, const juce::File& file, const juce::String& displayName)
{
    const auto refuse = [] (const juce::String& text) { return OpenedMix { nullptr, text }; };

    if (! file.existsAsFile() || file.getSize() < 1)
        return refuse (text::rejectUpload);
    if (const auto refusal = AudioImport::refusalForExtension (extensionOf (displayName)); refusal.isNotEmpty())
        return refuse (refusal);
    if (file.getSize() > AudioImport::maxBytes)
        return refuse (text::tooLarge);

    // What the file holds decides, whatever its name: audio the page's player cannot play, and
    // content no reader of its name reads.
    const auto content = mix::contentOf (file);
    if (const auto refusal = mix::refusalForContent (content); refusal.isNotEmpty())
    {
        const auto what = content.layout == mix::Layout::tooManyChunks ? content.kind + " of more than " + juce::String (mix::maxChunks) + " chunks"
                        : content.layout == mix::Layout::describedTwice ? content.kind + " described twice"
                                                                        : (content.kind + " " + content.compression).trim();
        log::write ("import probe: " + what + " refused in " + displayName);
        return refuse (refusal);
    }
    if (! mix::kindFitsExtension (content.kind, extensionOf (displayName)))
    {
        log::write ("import probe: " + content.kind + " content refused in " + displayName);
        return refuse (text::rejectUpload);
    }
    if (! mix::headerFound (content))
    {
        // Content of no known kind: no reader of ours decodes it. A format chunk that reads, its
        // samples behind a chunk that runs past the end of the file: that chunk says why.
        juce::String why = "no " + content.kind + " header";
        if (juce::FileInputStream in (file); content.channels >= 0 && in.openedOk())
            if (const auto fault = platform::chunkFault (in); fault.isNotEmpty())
                why = fault;
        log::write (content.kind == mix::kind::unknown ? "import probe: could not decode " + displayName
                                                       : "import probe: " + why + " in " + displayName);
        return refuse (text::rejectUpload);
    }
    // The channels the header states decide before a reader sees them: JUCE's WAV reader makes a
    // channel set of them, beyond its channel types for more than 128.
    if (content.channels >= 0 && ! mix::channelsTaken (content.channels))
    {
        log::write ("import probe: " + juce::String (content.channels) + " channels in the header refused in " + displayName);
        return refuse (text::tooManyChannels);
    }
    // So does the rate it states: JUCE's AIFF reader truncates 192000.5 Hz to 192000.
    if (content.sampleRate >= 0 && ! mix::sampleRateTaken (content.sampleRate))
    {
        log::write ("import probe: " + juce::String (content.sampleRate, 1) + " Hz in the header refused in " + displayName);
        return refuse (text::sampleRateNotTaken);
    }

    // A chunk that runs past the end would have the readers allocate what it claims.
    if (juce::FileInputStream in (file); in.openedOk())
        if (const auto fault = platform::chunkFault (in); fault.isNotEmpty())
        {
            log::write ("import probe: " + fault + " in " + displayName);
            return refuse (text::rejectUpload);
        }

    // The formats' readers count only the frames a file holds (platform/audio/MixFormats.h).
    auto reader = createReader (formats, file, content);
    if (reader == nullptr || ! (reader->sampleRate > 0) || reader->numChannels < 1)
    {
        log::write ("import probe: could not decode " + displayName);
        return refuse (text::rejectUpload);
    }

    // What the service refuses is refused here, before a buffer is sized by the header.
    if (! mix::channelsTaken (reader->numChannels))
    {
        log::write ("import probe: " + juce::String (reader->numChannels) + " channels refused in " + displayName);
        return refuse (text::tooManyChannels);
    }
    if (const auto refusal = mix::refusalForChannels (mix::compressedKind (content.kind), (int) reader->numChannels); refusal.isNotEmpty())
    {
        log::write ("import probe: " + juce::String (reader->numChannels) + " compressed channels refused in " + displayName);
        return refuse (refusal);
    }
    if (! mix::sampleRateTaken (reader->sampleRate))
    {
        log::write ("import probe: " + juce::String (reader->sampleRate) + " Hz refused in " + displayName);
        return refuse (text::sampleRateNotTaken);
    }

    // The length compared is the mix's own: an MP3's stated length (MixFormats.h).
    const auto frames = platform::mixFramesOf (*reader);
    if (frames.count < 1)
    {
        log::write ("import probe: could not decode " + displayName);
        return refuse (text::rejectUpload);
    }
    if ((double) frames.count / reader->sampleRate > AudioImport::maxSeconds)
        return refuse (text::tooLong);

    return { std::move (reader), {}, frames };
}
} // namespace

juce::String AudioImport::check (FormatRegistry& formats, const juce::File& file, const juce::String& name)
{
    return openMix (formats, file, name.isNotEmpty() ? name : file.getFileName()).refusal;
}

Outcome<TrackInfo> AudioImport::probe (FormatRegistry& formats, const juce::File& file, const juce::String& name,
                                       const CancelFlag& cancel)
{
    using Result = Outcome<TrackInfo>;

    const auto displayName = name.isNotEmpty() ? name : file.getFileName();
    const auto extension = extensionOf (displayName);
    const auto bytes = file.getSize();

    auto opened = openMix (formats, file, displayName);
    if (opened.reader == nullptr)
        return Result::failure (opened.refusal, 0);
    const auto& reader = opened.reader;

    TrackInfo track;
    track.path = file.getFullPathName();
    track.name = displayName;
    track.mime = mix::mimeForExtension (extension);
    track.format = formatLabel (displayName);
    track.sampleRate = reader->sampleRate;
    track.channels = (int) reader->numChannels;
    track.bitDepth = (int) reader->bitsPerSample;
    track.bytes = bytes;
    track.duration = (double) opened.frames.count / reader->sampleRate;

    const juce::int64 first = opened.frames.first;
    const juce::int64 length = opened.frames.count;
    PeakScan scan (length);
    juce::AudioBuffer<float> block (track.channels, (int) juce::jmin<juce::int64> (blockFrames, length));

    for (juce::int64 start = 0; start < length; start += blockFrames)
    {
        if (isSet (cancel))
            return Result::cancellation();

        const int frames = (int) juce::jmin<juce::int64> (blockFrames, length - start);
        // A reader may leave samples unwritten: they read as silence, never as an earlier block.
        block.clear();
        if (! reader->read (&block, 0, frames, first + start, true, true))
            break; // the peaks so far stand

        scan.add (block, start, frames);
    }

    track.peaks = scan.result();

    log::write ("import probe ok " + displayName + " " + track.format + " " + juce::String (track.duration, 2) + " s "
                + juce::String ((juce::int64) std::llround (track.sampleRate)) + " Hz ch=" + juce::String (track.channels));
    return Result::success (std::move (track));
}
} // namespace quorvane::master
