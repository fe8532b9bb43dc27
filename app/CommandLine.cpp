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

namespace quorvane::master
{
StartOptions takeStartOptions (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    tokens.removeEmptyStrings();

    StartOptions options;
    juce::StringArray rest;
    for (int i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i] != "--page-script")
        {
            rest.add (tokens[i]);
            continue;
        }
        options.askedForPageScript = true;
        const auto value = tokens[++i].unquoted();
        if (juce::File::isAbsolutePath (value))
            options.pageScript = juce::File (value);
    }
    options.commandLine = rest.joinIntoString (" ");
    return options;
}
} // namespace quorvane::master
