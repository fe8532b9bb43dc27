#pragma once

// The audio types a mix may come as, one list for every door that takes a file in: the
// application's open panel, intake and import probe, the plug-in's file picker and bridge, and the
// import store's types. The page holds the same list (QuorvaneMixRule.EXTENSIONS); a page test
// checks that they agree.
#include <juce_core/juce_core.h>

namespace quorvane::mix
{
struct AudioType
{
    const char* extension; // lower case, without the dot
    const char* mime;
    bool playedEverywhere; // false: only where the web view has Core Audio's readers (macOS)
    bool compressed;       // the page decodes it with the web view's decoder, never from its own bytes
};

inline constexpr AudioType audioTypes[] {
    { "wav", "audio/wav", true, false },   { "wave", "audio/wav", true, false },  { "aiff", "audio/aiff", true, false },
    { "aif", "audio/aiff", true, false },  { "flac", "audio/flac", true, true },   { "mp3", "audio/mpeg", true, true },
    { "m4a", "audio/mp4", true, true },    { "aac", "audio/aac", true, true },    { "ogg", "audio/ogg", true, true },
    { "oga", "audio/ogg", true, true },    { "aifc", "audio/aiff", true, false }, { "caf", "audio/x-caf", false, true },
};

inline bool playedHere (const AudioType& type)
{
#if JUCE_MAC
    return true;
#else
    return type.playedEverywhere;
#endif
}

// The type of an extension (leading dots and letter case ignored), or nullptr.
inline const AudioType* audioTypeOf (juce::String extension)
{
    extension = extension.trimCharactersAtStart (".").toLowerCase();
    for (const auto& type : audioTypes)
        if (extension == type.extension)
            return &type;
    return nullptr;
}

// The extensions a mix may have in this build, in the table's order.
inline juce::StringArray acceptedExtensions()
{
    juce::StringArray extensions;
    for (const auto& type : audioTypes)
        if (playedHere (type))
            extensions.add (type.extension);
    return extensions;
}

inline bool acceptedExtension (const juce::String& extension)
{
    const auto* type = audioTypeOf (extension);
    return type != nullptr && playedHere (*type);
}

// The MIME type of a known audio extension, accepted here or not; else "application/octet-stream".
inline juce::String mimeForExtension (const juce::String& extension)
{
    const auto* type = audioTypeOf (extension);
    return type != nullptr ? juce::String (type->mime) : juce::String ("application/octet-stream");
}

// Whether a mix of this extension holds compressed audio (FLAC, MP3, AAC, Vorbis, …).
inline bool compressedExtension (const juce::String& extension)
{
    const auto* type = audioTypeOf (extension);
    return type != nullptr && type->compressed;
}

// A file panel's patterns of the accepted extensions: "*.wav;*.wave;…".
inline juce::String filePatterns()
{
    juce::StringArray patterns;
    for (const auto& extension : acceptedExtensions())
        patterns.add ("*." + extension);
    return patterns.joinIntoString (";");
}
} // namespace quorvane::mix
