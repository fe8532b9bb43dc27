#pragma once

#include "FormatRegistry.h"
#include "Outcome.h"
#include "TrackInfo.h"
#include "shared/MixRule.h"
#include "shared/Transport.h"

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// The audio file extensions a mix may have, lower case without the dot.
extern const juce::StringArray kAccepted;

// Which files are accepted as mixes, what they are called, and the probe that checks one.
struct AudioImport
{
    // Leading dots removed, compared in lower case.
    static bool acceptedExtension (juce::String extension);

    // Why a mix may not have this extension: "" when it may; the text for audio the page's player
    // cannot play in this build (CAF, Opus); else text::rejectUpload.
    static juce::String refusalForExtension (juce::String extension);

    // The MIME type of the file's extension; "application/octet-stream" when unknown.
    static juce::String mimeFor (const juce::File& file);

    // The page's short format label of a display name: "WAV", "AIFF", "OGG", "FLAC", "M4A", …
    static juce::String formatLabel (const juce::String& displayName);

    // Checks the file (exists, accepted, size), decodes its header, checks its channels, sample
    // rate and length against the mix rule and scans it once into peakCount peaks. Runs on a worker thread; stops between blocks once
    // the cancel flag is set. Only reader creation happens under the registry's lock.
    // The probe's checks without its scan: "" when the file is a mix the probe reads, else the
    // text it would fail with. Opens a reader (only reader creation under the registry's lock);
    // for a worker thread.
    static juce::String check (FormatRegistry& formats, const juce::File& file, const juce::String& displayName);

    static Outcome<TrackInfo> probe (FormatRegistry& formats,
                                     const juce::File& file,
                                     const juce::String& displayName,
                                     const CancelFlag& cancel);

    static constexpr juce::int64 maxBytes = mix::maxBytes;
    static constexpr double maxSeconds = mix::maxSeconds;
    static constexpr int peakCount = 480;
    static constexpr int blockFrames = 65536;
};
} // namespace quorvane::master
