#include "CommandLine.h"

#include "shared/Paths.h"

namespace quorvane::master
{
juce::Array<juce::File> filesOnCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    juce::Array<juce::File> files;
    for (auto token : tokens)
    {
        token = token.removeCharacters ("\"");
        const bool absolute = token.startsWithChar ('/') || token == "~" || token.startsWith ("~/");
        if (! absolute) // "~name" (another user's home) is not resolved either
            continue;

        const auto file = paths::expandUserPath (token);
        if (file.existsAsFile())
            files.add (file);
    }
    return files;
}
} // namespace quorvane::master
