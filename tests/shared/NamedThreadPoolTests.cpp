#include "shared/NamedThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
using quorvane::NamedThreadPool;

TEST (NamedThreadPool, RunsJobsInOrderOnNamedThreads)
{
    std::vector<int> order;
    std::mutex m;
    juce::StringArray names;
    {
        NamedThreadPool pool ("QuorvaneImportCache", 1);
        for (int i = 0; i < 20; ++i)
            pool.addJob ([&, i] {
                const std::lock_guard<std::mutex> g (m);
                order.push_back (i);
                names.addIfNotAlreadyThere (juce::Thread::getCurrentThread()->getThreadName());
            });
        ASSERT_TRUE (pool.waitForIdle (5000));
        EXPECT_EQ (pool.getNumJobs(), 0);
    }
    ASSERT_EQ (order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_EQ (names, juce::StringArray ("QuorvaneImportCache"));
}

TEST (NamedThreadPool, CountsRemovesAndTimesOutWithoutKilling)
{
    std::atomic<bool> release { false };
    std::atomic<int> started { 0 };
    std::atomic<int> ran { 0 };
    std::atomic<bool> finishedNormally { false };
    {
        NamedThreadPool pool ("QuorvaneMaster", 2);
        for (int i = 0; i < 2; ++i)
            pool.addJob ([&] { ++started; while (! release) juce::Thread::sleep (1); ++ran; finishedNormally = true; });
        for (int i = 0; i < 5; ++i)
            pool.addJob ([&] { ++ran; });

        // Both threads hold a blocked job (a loaded machine starts the second one late), so the
        // five quick ones are all still queued.
        while (started < 2) juce::Thread::sleep (1);
        EXPECT_EQ (pool.getNumJobs(), 7);
        EXPECT_FALSE (pool.waitForIdle (50)); // blocked jobs keep running: time-out, no kill
        EXPECT_EQ (pool.removeQueuedJobs(), 5);
        EXPECT_EQ (pool.getNumJobs(), 2);

        release = true;
        EXPECT_TRUE (pool.waitForIdle (5000));
    }
    EXPECT_EQ (ran.load(), 2);
    EXPECT_TRUE (finishedNormally);
}

TEST (NamedThreadPool, DestructionDropsQueuedJobsAndWaitsForRunningOne)
{
    std::atomic<bool> started { false }, done { false };
    std::atomic<int> queuedRan { 0 };
    {
        NamedThreadPool pool ("QuorvaneMaster", 1);
        pool.addJob ([&] { started = true; juce::Thread::sleep (100); done = true; });
        pool.addJob ([&] { ++queuedRan; });
        while (! started) juce::Thread::sleep (1);
    }
    EXPECT_TRUE (done);
    EXPECT_EQ (queuedRan.load(), 0);
}
} // namespace
