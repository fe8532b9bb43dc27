#include "Executor.h"

#include "shared/Log.h"

#include <juce_events/juce_events.h>

namespace quorvane::master
{
ThreadPoolExecutor::ThreadPoolExecutor (int waitMs)
    : shutdownWaitMs (waitMs), pool (std::make_unique<NamedThreadPool> ("QuorvaneMaster", threadCount))
{
}

ThreadPoolExecutor::~ThreadPoolExecutor()
{
    pool->removeQueuedJobs();

    if (! pool->waitForIdle (shutdownWaitMs))
        log::write ("executor: jobs still running after " + juce::String (shutdownWaitMs) + " ms, waiting for them to finish");

    // Joined here, without a limit, while this object is whole: a job still running may post
    // through main().
    pool.reset();
}

void ThreadPoolExecutor::background (std::function<void()> work)
{
    if (work != nullptr && pool != nullptr)
        pool->addJob (std::move (work));
}

void ThreadPoolExecutor::main (std::function<void()> work)
{
    if (work == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    // callAsync destroys the function itself when the message manager is quitting.
    juce::MessageManager::callAsync (std::move (work));
}
} // namespace quorvane::master
