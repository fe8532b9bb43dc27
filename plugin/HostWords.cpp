#include "HostWords.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvane
{
namespace
{
juce::String detectedHostName()
{
    const juce::PluginHostType host;
    if (host.type == juce::PluginHostType::UnknownHost)
        return {};
    if (host.isReaper())
        return "REAPER";
    return host.getHostDescription();
}
} // namespace

HostWords HostWords::forName (const juce::String& hostName)
{
    const auto name = hostName.trim();
    if (name.isEmpty())
        return { {}, "your DAW", "Your DAW", "DAW" };
    return { name, name, name, name };
}

const HostWords& HostWords::current()
{
   #if JUCE_MAC
    static const HostWords words { "Logic", "Logic", "Logic", "Logic" };
   #else
    static const HostWords words = forName (detectedHostName());
   #endif
    return words;
}

juce::String HostWords::platform()
{
   #if JUCE_MAC
    return "macos";
   #else
    return "linux";
   #endif
}
} // namespace quorvane
