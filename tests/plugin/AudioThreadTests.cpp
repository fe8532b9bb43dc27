// Every audio-thread path of the processor, watched for allocations and for calls that lock,
// signal, sleep or do I/O. Its own program: it replaces the allocator and the lock functions.
#include "AudioThreadCounters.h"
#include "CaptureDriver.h"

#include "plugin/AnalysisProcessor.h"

#include <gtest/gtest.h>

namespace quorvane::testing
{
namespace
{
class AudioThreadTest : public ::testing::Test
{
protected:
    AudioThreadTest()
    {
        juce::MessageManager::getInstance();
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
    }

    ~AudioThreadTest() override { processor.setPlayHead (nullptr); }

    struct Counts
    {
        int allocations = 0;
        int blockingCalls = 0;
    };

    // Runs blocks the way the host would, counting only inside the audio callbacks.
    Counts run (int blocks, bool playing, bool bypassed = false, bool nonRealtime = false, int frames = 512)
    {
        processor.setNonRealtime (nonRealtime);
        Counts counts;
        for (int i = 0; i < blocks; ++i)
        {
            head.playing = playing;
            auto& block = source.next (2, frames);
            counters::reset();
            {
                const counters::Watch watch;
                if (bypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);
            }
            counts.allocations += counters::allocations.load();
            counts.blockingCalls += counters::blockingCalls.load();
        }
        return counts;
    }

    void arm()
    {
        juce::String error;
        ASSERT_TRUE (processor.captureEngine.arm (error)) << error;
    }

    QuorvaneAudioProcessor processor;
    ScriptedPlayHead head;
    BlockSource source;
    juce::MidiBuffer midi;
};

TEST_F (AudioThreadTest, NoPathAllocatesLocksOrBlocks)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::function<Counts()> blocks;
    };

    auto& engine = processor.captureEngine;
    const std::vector<Case> cases {
        { "standby", [] {}, [&] { return run (4, true); } },
        { "armed and stopped", [&] { arm(); }, [&] { return run (4, false); } },
        { "play edge and capture", [&] { arm(); run (2, false); }, [&] { return run (50, true); } },
        { "stop request", [&] { arm(); run (2, false); run (3, true); }, [&] { return run (2, false); } },
        { "bypass while capturing", [&] { arm(); run (2, false); run (3, true); }, [&] { return run (2, true, true); } },
        { "bypass while armed", [&] { arm(); }, [&] { return run (2, false, true); } },
        { "bounce while capturing", [&] { arm(); run (2, false); run (3, true); }, [&] { return run (2, true, false, true); } },
        { "bounce while armed", [&] { arm(); }, [&] { return run (2, true, false, true); } },
        { "FIFO full", [&] { engine.fifoSeconds = 0.01; arm(); run (2, false); }, [&] { return run (3, true, false, false, 8192); } },
        { "size limit", [&] { engine.maxBytes = 4096 + 6 * 1000; arm(); run (2, false); }, [&] { return run (4, true); } },
        { "format changed while capturing", [&] { arm(); run (2, false); run (3, true); processor.prepareToPlay (44100.0, 512); }, [&] { return run (2, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.fifoSeconds = 0;
        engine.maxBytes = 0;
        c.setUp();
        const auto counts = c.blocks();
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.blockingCalls, 0);
        engine.cancel();
        processor.prepareToPlay (48000.0, 512);
    }
}

// The counters catch what they are there for: JUCE's own threaded writer wakes its thread
// through an event that takes a mutex on the writing thread.
TEST_F (AudioThreadTest, TheCountersSeeJucesThreadedWriterLock)
{
    juce::TimeSliceThread thread ("writer");
    thread.startThread();
    juce::MemoryOutputStream* sink = new juce::MemoryOutputStream();
    juce::WavAudioFormat wav;
    auto* writer = wav.createWriterFor (sink, 48000.0, 2, 24, {}, 0);
    ASSERT_NE (writer, nullptr);
    juce::AudioFormatWriter::ThreadedWriter threaded (writer, thread, 48000);

    auto& block = source.next (2, 512);
    counters::reset();
    {
        const counters::Watch watch;
        threaded.write (block.getArrayOfReadPointers(), 512);
    }
    EXPECT_GT (counters::blockingCalls.load(), 0);
}
} // namespace
} // namespace quorvane::testing
