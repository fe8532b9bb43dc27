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
    ThreadPoolExecutor();

    // Drops queued jobs and waits up to 15 s for running ones to finish; a thread is never
    // killed. Running jobs stop through the cancel flags their owners set before this.
    ~ThreadPoolExecutor() override;

    void background (std::function<void()> work) override;

    // Without a message manager, or once it is quitting, the function is destroyed unrun.
    void main (std::function<void()> work) override;

    static constexpr int threadCount = 2;
    static constexpr int shutdownWaitMs = 15000;

private:
    std::unique_ptr<NamedThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (ThreadPoolExecutor)
};
} // namespace quorvane::master
