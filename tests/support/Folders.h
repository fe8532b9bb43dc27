#pragma once

// A test's scratch folder removed with everything in it. juce::File::deleteRecursively lists only
// files and folders, so a folder holding a socket (a program's single-instance socket, a bus)
// stays behind; a program that has just ended may also still be removing files of its own.
#include <juce_core/juce_core.h>

#include "tests/support/Eventually.h"

#include <filesystem>
#include <system_error>

namespace quorvane::test
{
inline bool removeFolder (const juce::File& folder)
{
    const std::filesystem::path path (folder.getFullPathName().toStdString());
    return eventually ([&]
                       {
                           std::error_code error;
                           std::filesystem::remove_all (path, error);
                           return ! std::filesystem::exists (path, error);
                       },
                       5000);
}
} // namespace quorvane::test
