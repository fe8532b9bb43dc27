#include "FilePanels.h"

namespace quorvane::platform
{
std::unique_ptr<juce::FileChooser> createFilePanel (const juce::String& title,
                                                    const juce::File& initialFileOrDirectory,
                                                    const juce::String& filePatterns,
                                                    juce::Component* parent)
{
    return std::make_unique<juce::FileChooser> (title, initialFileOrDirectory, filePatterns,
                                                false, // JUCE's own dialog
                                                false,
                                                parent);
}
} // namespace quorvane::platform
