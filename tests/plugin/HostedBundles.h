#pragma once

// The built LV2 and VST3 bundles as a Linux host finds and loads them, through JUCE's own
// plug-in hosting.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace quorvane::testing
{
struct Format
{
    const char* name;
    std::function<juce::AudioPluginFormat*()> make;
    juce::String identifier;   // what the format finds the plug-in by
    juce::String searchFolder; // where it looks, "" when it loads the identifier as a file
};

inline void PrintTo (const Format& format, std::ostream* out) { *out << format.name; }

inline std::vector<Format> formats()
{
    const juce::File lv2Bundle (QUORVANE_LV2_BUNDLE);
    const juce::File vst3Binary (QUORVANE_VST3_BINARY_DIR);
    return {
        { "LV2", [] { return new juce::LV2PluginFormat(); }, QUORVANE_LV2_URI, lv2Bundle.getParentDirectory().getFullPathName() },
        { "VST3", [] { return new juce::VST3PluginFormat(); }, vst3Binary.getParentDirectory().getParentDirectory().getFullPathName(), {} },
    };
}

// Finds the plug-in in the format's bundle and makes an instance for the rate and largest block.
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (juce::AudioPluginFormatManager& manager, const Format& bundle,
                                                              double rate, int maxBlock)
{
    auto* format = bundle.make();
    manager.addFormat (format);
    if (bundle.searchFolder.isNotEmpty())
        (void) format->searchPathsForPlugins (juce::FileSearchPath (bundle.searchFolder), false, false);

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, bundle.identifier);
    if (found.isEmpty())
        return {};

    EXPECT_EQ (found[0]->name, "Quorvane Analysis");
    EXPECT_EQ (found[0]->numInputChannels, 2);
    EXPECT_EQ (found[0]->numOutputChannels, 2);

    juce::String error;
    auto instance = manager.createPluginInstance (*found[0], rate, maxBlock, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}
} // namespace quorvane::testing
