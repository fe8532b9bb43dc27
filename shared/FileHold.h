#pragma once

#include <juce_core/juce_core.h>

namespace quorvane
{
// Marks a file as in use by a live instance, across instances and processes: a shared
// advisory lock (flock) on a descriptor of its own, released when the hold goes. The cache
// clean-up of every instance leaves held files alone.
class FileHold
{
public:
    explicit FileHold (const juce::File& file);
    ~FileHold();

    bool isHolding() const noexcept { return fd >= 0; }

    // True when some hold (in this process or another) is on the file.
    static bool isHeld (const juce::File& file);

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileHold)
};
} // namespace quorvane
