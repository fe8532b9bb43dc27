#pragma once

#include "shared/NamedThreadPool.h"

#include <functional>

namespace quorvane::master
{
// Runs work in the background and hands work back to the message thread.
class Executor
{
public:
    virtual ~Executor() = default;

    // Runs the function on a worker thread.
    virtual void background (std::function<void()> work) = 0;

    // Runs the function on the message thread later.
    virtual void main (std::function<void()> work) = 0;
};

// Two worker threads named "QuorvaneMaster"; completions go through the message queue.
class ThreadPoolExecutor final : public Executor
{
public:
    explicit ThreadPoolExecutor (int shutdownWaitMs = defaultShutdownWaitMs);

    // Drops queued jobs, then waits for the running ones: quietly for up to shutdownWaitMs,
    // then, after a log line saying so, for as long as they take. A thread is never killed
    // and never abandoned (a running job may still post through this executor); running jobs
    // stop through the cancel flags their owners set before this.
    ~ThreadPoolExecutor() override;

    void background (std::function<void()> work) override;

    // Without a message manager, or once it is quitting, the function is destroyed unrun.
    void main (std::function<void()> work) override;

    static constexpr int threadCount = 2;
    static constexpr int defaultShutdownWaitMs = 15000;

private:
    const int shutdownWaitMs;
    std::unique_ptr<NamedThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (ThreadPoolExecutor)
};
} // namespace quorvane::master
