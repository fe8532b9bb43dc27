#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <vector>

namespace quorvane
{
// A fixed set of worker threads that carry one name and run jobs in the order queued.
// Unlike juce::ThreadPool (JUCE 7) the threads keep the owner's name and are never killed:
// the destructor drops queued jobs and waits for the running ones, which must finish by
// themselves (jobs watch their own cancellation flags).
class NamedThreadPool
{
public:
    using Job = std::function<void()>;

    NamedThreadPool (const juce::String& threadName, int numberOfThreads);
    ~NamedThreadPool();

    void addJob (Job job);

    // Queued plus running jobs.
    int getNumJobs() const;

    // Drops jobs that have not started; returns how many were dropped.
    int removeQueuedJobs();

    // Waits until no job is queued or running; false when the time-out passed first.
    bool waitForIdle (int timeoutMs) const;

    const juce::String& getName() const noexcept { return name; }

private:
    class Worker;

    bool takeNextJob (Job& job);
    void jobFinished();

    const juce::String name;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Job> queue;
    int running = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (NamedThreadPool)
};
} // namespace quorvane
