#include "NamedThreadPool.h"

namespace quorvane
{
class NamedThreadPool::Worker final : public juce::Thread
{
public:
    Worker (NamedThreadPool& ownerIn, const juce::String& threadName)
        : juce::Thread (threadName), owner (ownerIn) {}

    void run() override
    {
        Job job;
        while (owner.takeNextJob (job))
        {
            job();
            job = nullptr;
            owner.jobFinished();
        }
    }

private:
    NamedThreadPool& owner;
};

NamedThreadPool::NamedThreadPool (const juce::String& threadName, int numberOfThreads)
    : name (threadName)
{
    for (int i = 0; i < juce::jmax (1, numberOfThreads); ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this, name));
        workers.back()->startThread();
    }
}

NamedThreadPool::~NamedThreadPool()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopping = true;
        queue.clear();
    }
    changed.notify_all();

    for (auto& worker : workers)
        worker->stopThread (-1); // waits for the running job; never kills
}

void NamedThreadPool::addJob (Job job)
{
    if (job == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (stopping)
            return;
        queue.push_back (std::move (job));
    }
    changed.notify_all();
}

int NamedThreadPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return (int) queue.size() + running;
}

int NamedThreadPool::removeQueuedJobs()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        dropped.swap (queue);
    }
    changed.notify_all();
    return (int) dropped.size(); // destroyed outside the lock
}

bool NamedThreadPool::waitForIdle (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (mutex);
    return changed.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                             [this] { return queue.empty() && running == 0; });
}

bool NamedThreadPool::takeNextJob (Job& job)
{
    std::unique_lock<std::mutex> guard (mutex);
    changed.wait (guard, [this] { return stopping || ! queue.empty(); });

    if (stopping)
        return false;

    job = std::move (queue.front());
    queue.pop_front();
    ++running;
    return true;
}

void NamedThreadPool::jobFinished()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        --running;
    }
    changed.notify_all();
}
} // namespace quorvane
