// The thread-pool executor: named worker threads, completions through the message queue,
// and a shut-down that drops queued work and waits for running work without killing it.
#include "session/Executor.h"
#include "tests/support/Eventually.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvane::master
{
namespace
{
using test::eventually;

TEST (ThreadPoolExecutor, RunsBackgroundWorkOnTwoThreadsNamedQuorvaneMaster)
{
    ThreadPoolExecutor executor;
    std::atomic<int> started { 0 };
    std::atomic<bool> release { false };
    juce::StringArray names;
    std::mutex namesLock;

    for (int i = 0; i < 2; ++i)
        executor.background ([&]
        {
            {
                const std::lock_guard<std::mutex> guard (namesLock);
                names.add (juce::Thread::getCurrentThread()->getThreadName());
            }
            ++started;
            while (! release) // both run at once, or this never ends
                juce::Thread::sleep (1);
        });

    EXPECT_TRUE (eventually ([&] { return started == 2; }, 5000));
    release = true;
    EXPECT_TRUE (eventually ([&] { return started == 2; }, 5000));
    EXPECT_EQ (names, juce::StringArray ({ "QuorvaneMaster", "QuorvaneMaster" }));
}

TEST (ThreadPoolExecutor, MainWithoutAMessageManagerDestroysTheWorkUnrun)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    ThreadPoolExecutor executor;
    bool ran = false;
    auto token = std::make_shared<int> (1);

    executor.main ([&ran, token] { ran = true; });

    EXPECT_FALSE (ran);
    EXPECT_EQ (token.use_count(), 1);
}

TEST (ThreadPoolExecutor, MainRunsTheWorkOnTheMessageThread)
{
    auto* messageManager = juce::MessageManager::getInstance(); // this thread becomes the message thread
    {
        ThreadPoolExecutor executor;
        bool ranOnMessageThread = false;

        executor.background ([&]
        {
            executor.main ([&]
            {
                ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
        });

        std::atomic<bool> done { false };
        std::thread watchdog ([&] {
            for (int i = 0; i < 1000 && ! done; ++i)
                juce::Thread::sleep (10);
            if (! done)
                messageManager->stopDispatchLoop();
        });

        messageManager->runDispatchLoop();
        done = true;
        watchdog.join();
        EXPECT_TRUE (ranOnMessageThread);
    }
}

TEST (ThreadPoolExecutor, DestructionDropsQueuedWorkAndWaitsForRunningWork)
{
    std::atomic<int> running { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<int> queuedRan { 0 };
    std::atomic<bool> stop { false };

    auto executor = std::make_unique<ThreadPoolExecutor>();
    for (int i = 0; i < 2; ++i)
        executor->background ([&]
        {
            ++running;
            while (! stop) // a job that watches its cancel flag
                juce::Thread::sleep (1);
            juce::Thread::sleep (50);
            ++finished;
        });
    for (int i = 0; i < 5; ++i)
        executor->background ([&] { ++queuedRan; });

    ASSERT_TRUE (eventually ([&] { return running == 2; }, 5000));

    std::thread owner ([&] { juce::Thread::sleep (100); stop = true; });
    executor.reset();
    owner.join();

    EXPECT_EQ (finished, 2);
    EXPECT_EQ (queuedRan, 0);
}
TEST (ThreadPoolExecutor, AJobStillRunningAfterTheWaitIsLoggedAndStillWaitedFor)
{
    const auto logFile = juce::File::createTempFile ("executor.log");
    ::setenv ("QUORVANE_MASTER_LOG", logFile.getFullPathName().toRawUTF8(), 1);

    std::atomic<bool> running { false }, release { false }, finished { false };
    auto executor = std::make_unique<ThreadPoolExecutor> (20);
    executor->background ([&]
    {
        running = true;
        while (! release) // a job that does not see its cancel flag for a while
            juce::Thread::sleep (1);
        finished = true;
    });
    ASSERT_TRUE (eventually ([&] { return running.load(); }, 5000));

    std::atomic<bool> destroyed { false }, finishedBeforeReturn { false };
    std::thread owner ([&] { executor.reset(); finishedBeforeReturn = finished.load(); destroyed = true; });

    // The wait is over and logged, yet the destructor has not returned while the job runs.
    EXPECT_TRUE (eventually ([&] { return logFile.loadFileAsString().contains ("executor: jobs still running after 20 ms, waiting for them to finish"); }, 60000));
    EXPECT_FALSE (destroyed.load());
    release = true;
    owner.join();

    EXPECT_TRUE (finishedBeforeReturn.load());
    ::unsetenv ("QUORVANE_MASTER_LOG");
    logFile.deleteFile();
}
} // namespace
} // namespace quorvane::master
