// Loads the built LV2 and VST3 bundles with JUCE's own plug-in hosting, as a Linux host would,
// and drives them: pass-through, play heads, bypass, bouncing and a saved state.
#include "CaptureDriver.h"

#include "shared/Paths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace quorvane::testing
{
namespace
{
// What the host's transport does between blocks.
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    enum Mode { none, everyBlock, onlyChanges };

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (mode == none || (mode == onlyChanges && ! changed))
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }

    void setPlaying (bool nowPlaying)
    {
        changed = nowPlaying != playing || first;
        playing = nowPlaying;
        first = false;
    }

    Mode mode = everyBlock;
    bool playing = false;
    bool changed = true;
    bool first = true;
    juce::int64 time = 0;
};

struct Format
{
    const char* name;
    std::function<juce::AudioPluginFormat*()> make;
    juce::String identifier;   // what the format finds the plug-in by
    juce::String searchFolder; // where it looks, "" when it loads the identifier as a file
};

void PrintTo (const Format& format, std::ostream* out) { *out << format.name; }

std::vector<Format> formats()
{
    const juce::File lv2Bundle (QUORVANE_LV2_BUNDLE);
    const juce::File vst3Binary (QUORVANE_VST3_BINARY_DIR);
    return {
        { "LV2", [] { return new juce::LV2PluginFormat(); }, QUORVANE_LV2_URI, lv2Bundle.getParentDirectory().getFullPathName() },
        { "VST3", [] { return new juce::VST3PluginFormat(); }, vst3Binary.getParentDirectory().getParentDirectory().getFullPathName(), {} },
    };
}

class HostedBundleTest : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto* format = GetParam().make();
        manager.addFormat (format);
        if (GetParam().searchFolder.isNotEmpty())
            (void) format->searchPathsForPlugins (juce::FileSearchPath (GetParam().searchFolder), false, false);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, GetParam().identifier);
        if (found.isEmpty())
            return {};

        EXPECT_EQ (found[0]->name, "Quorvane Analysis");
        EXPECT_EQ (found[0]->numInputChannels, 2);
        EXPECT_EQ (found[0]->numOutputChannels, 2);

        juce::String error;
        auto instance = manager.createPluginInstance (*found[0], rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Processes blocks of the test signal; false when any output differs from its input.
    bool passesThrough (juce::AudioPluginInstance& plugin, int blocks, bool playing)
    {
        bool exact = true;
        for (int i = 0; i < blocks; ++i)
        {
            head.setPlaying (playing);
            auto& block = source.next (2, blockSize);
            const auto input = block;
            plugin.processBlock (block, midi);
            head.time += blockSize;
            for (int ch = 0; ch < 2; ++ch)
                exact = exact && std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), (size_t) blockSize * sizeof (float)) == 0;
        }
        return exact;
    }

    static juce::String pluginLog() { return paths::pluginLogFile().loadFileAsString(); }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioPluginFormatManager manager;
    HostPlayHead head;
    BlockSource source;
    juce::MidiBuffer midi;
};

TEST_P (HostedBundleTest, PassesAudioThroughBitExactlyUnderEveryPlayHead)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);

    for (const auto mode : { HostPlayHead::everyBlock, HostPlayHead::onlyChanges, HostPlayHead::none })
    {
        SCOPED_TRACE ((int) mode);
        head.mode = mode;
        EXPECT_TRUE (passesThrough (*plugin, 20, false));
        EXPECT_TRUE (passesThrough (*plugin, 100, true));
        EXPECT_TRUE (passesThrough (*plugin, 20, false));
    }

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    EXPECT_TRUE (pluginLog().contains ("wrapper=" + juce::String (GetParam().name))) << pluginLog();
}

TEST_P (HostedBundleTest, BypassedAndBouncedBlocksPassThrough)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the wrapper's own bypass";
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (passesThrough (*plugin, 20, true));
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (passesThrough (*plugin, 5, true));

    plugin->setNonRealtime (true);
    EXPECT_TRUE (passesThrough (*plugin, 20, true));
    plugin->setNonRealtime (false);

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

TEST_P (HostedBundleTest, TheSavedStateComesBackInANewInstance)
{
    juce::MemoryBlock saved;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        first->prepareToPlay (rate, blockSize);
        first->getStateInformation (saved);
        first->releaseResources();
    }
    ASSERT_GT (saved.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    second->prepareToPlay (rate, blockSize);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, saved);

    const auto log = pluginLog();
    EXPECT_TRUE (log.contains ("host gave state")) << log;
    EXPECT_TRUE (log.contains ("state restored, lastResult bytes=0")) << log;
    EXPECT_FALSE (log.contains ("state NOT restored")) << log;
    second->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedBundleTest, ::testing::ValuesIn (formats()),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
} // namespace quorvane::testing
