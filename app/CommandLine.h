#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// The files a command line names, in order: tokens split at spaces, tabs and line breaks, with
// double quotes grouping a path that holds spaces (the quotes are removed). Only absolute paths
// ("/…", or "~" for the home folder) of existing files that are not folders count; bare words,
// relative paths, folders and missing files are skipped.
juce::Array<juce::File> filesOnCommandLine (const juce::String& commandLine);
} // namespace quorvane::master

namespace quorvane::master
{
// "--page-script <file>": a script the page runs once it has loaded, for driving the application
// from outside (tests, the headless run). Honoured only on the first launch's own command line,
// never from a hand-over. `commandLine` is the rest, without the option and its value.
struct StartOptions
{
    juce::String commandLine;
    juce::File pageScript;
    bool askedForPageScript = false;
};

StartOptions takeStartOptions (const juce::String& commandLine);
} // namespace quorvane::master
