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
