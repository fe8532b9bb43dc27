#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// The hidden files a master download writes beside its destination (the temporary file and the
// transport's ".part" file), remembered in a list file while the download runs. A run that is
// killed mid-way leaves them behind; the next start removes exactly those and nothing else.
class DownloadLeftovers
{
public:
    explicit DownloadLeftovers (juce::File listFile);

    // Before a download to `destination` starts.
    void remember (const juce::File& destination);

    // Once no download runs: its files are gone or have become the saved master.
    void forgetAll();

    // At start, only in the one running instance (no other can be saving): deletes the
    // remembered files that are still there, then empties the list. Answers the files deleted.
    juce::Array<juce::File> removeLeftovers();

private:
    juce::StringArray load() const;
    void save (const juce::StringArray& paths) const;

    const juce::File listFile;
    juce::StringArray remembered;
};
} // namespace quorvane::master
