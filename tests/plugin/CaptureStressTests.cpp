// Cancel against the audio thread's own stops, many times over: every arm ends in exactly one
// result, and the writer is never destroyed under a write. Built with ThreadSanitizer (the
// engine's sources only), which fails the program on any data race it sees.
#include "CaptureDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

namespace quorvane::testing
{
namespace
{
TEST (CaptureStress, CancelAgainstStopGivesOneResultPerArm)
{
    juce::MessageManager::getInstance();
    const auto cacheDir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stress-" + juce::Uuid().toString());
    int results = 0;
    {
        ImportStore store (cacheDir);
        CaptureEngine engine (store);
        engine.minSeconds = 0;
        engine.fifoSeconds = 0.2; // a small FIFO keeps each arm cheap
        engine.onFinished = [&] (const CaptureEngine::Result&) { ++results; };
        engine.prepare (48000.0, 2);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            ScriptedPlayHead head;
            TransportFollower follower;
            BlockSource source;
            std::minstd_rand random (1);
            while (running.load())
            {
                // Stop and play in stretches of a few blocks, now and then bypassed; blocks long
                // enough that a cancel often lands inside a write.
                head.playing = ! head.playing;
                for (int i = (int) (random() % 6); i >= 0 && running.load(); --i)
                {
                    if (random() % 50 == 0)
                        engine.processBypassed();
                    else
                        engine.process (source.next (2, 2048), follower.next (&head), false);
                }
            }
        });

        std::minstd_rand random (2);
        constexpr int arms = 2000;
        for (int i = 0; i < arms; ++i)
        {
            juce::String error;
            ASSERT_TRUE (engine.arm (error)) << error;
            std::this_thread::sleep_for (std::chrono::microseconds (random() % 400));

            if (random() % 2 == 0)
                engine.cancel();
            while (engine.getState() != CaptureEngine::standby)
            {
                engine.timerCallback();
                if (random() % 4 == 0)
                    engine.cancel();
                std::this_thread::yield();
            }
            ASSERT_EQ (results, i + 1);
        }

        running = false;
        audio.join();
    }
    EXPECT_EQ (results, 2000);
    (void) cacheDir.deleteRecursively();
}
} // namespace
} // namespace quorvane::testing
