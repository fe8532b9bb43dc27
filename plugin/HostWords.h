#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{
/** How the plug-in's texts name the host it runs in. A macOS build names Logic, as its texts
    always did; other builds name the host JUCE recognises by its executable ("Ardour", "REAPER",
    "Bitwig Studio"…) and say "your DAW" where it recognises none. */
struct HostWords
{
    juce::String name;       ///< the host's name, "" when unknown (the page's start-up value)
    juce::String inSentence; ///< "Ardour", "your DAW"
    juce::String atStart;    ///< "Ardour", "Your DAW"
    juce::String inFileName; ///< "Ardour", "DAW"

    /** The words for a host of that name ("" for an unknown host) outside macOS. */
    static HostWords forName (const juce::String& hostName);

    /** The words for the host of this process (worked out once). */
    static const HostWords& current();

    /** "macos" or "linux": which column of the page's platform words applies. */
    static juce::String platform();
};
} // namespace quorvane
