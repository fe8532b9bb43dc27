// The built LV2 and VST3 bundles, hosted as a Linux host loads them, run blocks of every length a
// host may give up to the largest it announced: fixed, random and growing. Nothing the plug-in's
// binary does inside the host's audio callback allocates (JUCE's hosting allocates on its own
// side: only allocations with a frame of the plug-in's code on the stack count). Its own program:
// it replaces the allocator.
#include "AudioThreadCounters.h"
#include "CaptureDriver.h"
#include "HostedBundles.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvane::testing
{
namespace
{
constexpr double rate = 48000.0;
constexpr int largestBlock = 2048;

std::vector<int> fixedLengths (int length, int blocks) { return std::vector<int> ((size_t) blocks, length); }

std::vector<int> randomLengths (int blocks)
{
    std::mt19937 random (74);
    std::uniform_int_distribution<int> length (1, largestBlock);
    std::vector<int> lengths;
    for (int i = 0; i < blocks; ++i)
        lengths.push_back (length (random));
    return lengths;
}

// A host splitting its cycles at loop points and automation: short blocks, each a little longer.
std::vector<int> cyclingLengths (int from, int to, int blocks)
{
    std::vector<int> lengths;
    for (int i = 0; i < blocks; ++i)
        lengths.push_back (from + i % (to - from + 1));
    return lengths;
}

std::vector<int> doublingLengths (int rounds)
{
    std::vector<int> lengths;
    for (int round = 0; round < rounds; ++round)
        for (int length = 1; length <= largestBlock; length *= 2)
            lengths.push_back (length);
    return lengths;
}

class HostedAudioThreadTest : public ::testing::TestWithParam<Format>
{
protected:
    // Allocations counted inside the plug-in's audio callbacks only.
    int allocationsIn (juce::AudioPluginInstance& plugin, const std::vector<int>& lengths, bool playing)
    {
        int allocations = 0;
        head.playing = playing;
        for (const auto length : lengths)
        {
            auto& block = source.next (2, length);
            counters::reset();
            {
                const counters::Watch watch;
                plugin.processBlock (block, midi);
            }
            allocations += counters::allocations.load();
        }
        return allocations;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioPluginFormatManager manager;
    ScriptedPlayHead head;
    BlockSource source;
    juce::MidiBuffer midi;
};

TEST_P (HostedAudioThreadTest, NoBlockLengthAllocates)
{
    auto plugin = loadBundle (manager, GetParam(), rate, largestBlock);
    ASSERT_NE (plugin, nullptr);
    counters::countedCode = counters::codeOf ("Quorvane Analysis.so");
    ASSERT_NE (counters::countedCode.end, 0u) << "the plug-in's binary is not loaded";
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, largestBlock);

    struct Case
    {
        const char* name;
        std::vector<int> lengths;
        bool playing = true;
        bool offline = false;
        bool bypassed = false;
    };
    const std::vector<Case> cases {
        { "stopped, largest blocks", fixedLengths (largestBlock, 10), false },
        { "playing, largest blocks", fixedLengths (largestBlock, 20) },
        { "playing, small blocks", fixedLengths (64, 50) },
        { "random lengths", randomLengths (243) },
        { "7 to 59 samples, over and over", cyclingLengths (7, 59, 1501) },
        { "1 to the largest, doubling", doublingLengths (3) },
        { "offline, random lengths", randomLengths (705), true, true },
        { "bypassed, growing", cyclingLengths (7, 59, 200), true, false, true },
    };

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plugin->setNonRealtime (c.offline);
        bypass->setValueNotifyingHost (c.bypassed ? 1.0f : 0.0f);
        EXPECT_EQ (allocationsIn (*plugin, c.lengths, c.playing), 0);
    }

    counters::countedCode = {};
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedAudioThreadTest, ::testing::ValuesIn (formats()),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
} // namespace quorvane::testing
