#pragma once

#include "platform/desktop/SingleInstance.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quorvane::master
{
// What a launch's arguments come to: the files to open, in order, and one message for each
// argument that is not one (a folder, a missing or unreadable file, a type a mix may not have by
// its name or by what it holds, a mix over the size cap, an unknown option). Each argument is one path, whatever characters it
// holds; a relative path is taken from the launch's folder, "~" and "~/…" from the home folder.
// "--" ends the options.
struct Opening
{
    juce::Array<juce::File> files;
    juce::StringArray refusals;
};

Opening sortArguments (const juce::StringArray& arguments, const juce::String& workingFolder);

// "--page-script <file>": a script the page runs once it has loaded, for driving the application
// from outside (tests, the headless run). Honoured only on the first launch's own arguments,
// never from a hand-over. `arguments` is the rest, without the option and its value.
struct StartOptions
{
    juce::StringArray arguments;
    juce::File pageScript;
    bool askedForPageScript = false;
};

StartOptions takeStartOptions (const juce::StringArray& arguments);

// What a launch's options ask for before any window is made: "--help" and "--version" answer
// on standard output with status 0, an unknown option or a missing option value on standard
// error with status 2 (the launch then reaches no running instance). Nothing when the launch
// opens the application (or hands its files to the running one).
struct ImmediateAnswer
{
    int exitStatus = 0;
    juce::String standardOutput, standardError;
};

std::optional<ImmediateAnswer> immediateAnswer (const juce::StringArray& arguments, const juce::String& version);

// For a launch that handed its arguments to the running instance: says on standard error what
// it named that cannot be opened, and answers its exit status (1 when something cannot be opened).
int tellHandOver (const platform::Launch& launch);
} // namespace quorvane::master
