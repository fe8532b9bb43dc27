#pragma once

// The diagnostics log of one test, read back line by line (texts without time and thread tag).
#include "shared/Log.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace quorvane::test
{
class LogCapture
{
public:
    LogCapture()
    {
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("quorvane-app-log-" + juce::Uuid().toString() + ".log");
        ::setenv ("QUORVANE_MASTER_LOG", file.getFullPathName().toRawUTF8(), 1);
    }

    ~LogCapture()
    {
        ::unsetenv ("QUORVANE_MASTER_LOG");
        file.deleteFile();
    }

    // Every line written so far.
    juce::StringArray lines() const
    {
        juce::StringArray all;
        all.addLines (file.loadFileAsString());
        all.removeEmptyStrings();
        for (auto& line : all)
            line = line.fromFirstOccurrenceOf ("] ", false, false).trimCharactersAtEnd ("\r");
        return all;
    }

    // The lines written since the last call.
    juce::StringArray fresh()
    {
        const auto all = lines();
        juce::StringArray result;
        for (int i = seen; i < all.size(); ++i)
            result.add (all[i]);
        seen = all.size();
        return result;
    }

    juce::File file;

private:
    int seen = 0;
};
} // namespace quorvane::test
