#include "AnyThreadTimer.h"

namespace quorvane
{
class AnyThreadTimer::Ticker final : public juce::Timer
{
public:
    explicit Ticker (std::shared_ptr<Shared> s) : shared (std::move (s)) {}
    ~Ticker() override { stopTimer(); }

    void timerCallback() override
    {
        const std::lock_guard<std::recursive_mutex> hold (shared->tickLock);
        if (shared->live)
            shared->onTick();
    }

private:
    std::shared_ptr<Shared> shared;
};

AnyThreadTimer::AnyThreadTimer (std::function<void()> onTick)
    : shared (std::make_shared<Shared>()),
      ticker (std::make_unique<Ticker> (shared))
{
    shared->onTick = std::move (onTick);
}

AnyThreadTimer::~AnyThreadTimer()
{
    stop();
}

void AnyThreadTimer::start (int intervalMs)
{
    const std::lock_guard<std::recursive_mutex> hold (shared->tickLock);
    if (shared->live && ticker != nullptr)
        ticker->startTimer (intervalMs);
}

void AnyThreadTimer::stop()
{
    {
        const std::lock_guard<std::recursive_mutex> hold (shared->tickLock);
        shared->live = false;
    }
    if (ticker == nullptr)
        return;

    ticker->stopTimer();
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        ticker.reset();
        return;
    }
    // Deleted on the message thread once the framework is done with it (it may be about to call
    // it, or be inside the very tick that stops it); when no message can be posted, no message
    // loop calls timers any more and it goes at once.
    std::shared_ptr<Ticker> last (ticker.release());
    juce::MessageManager::callAsync ([last] {});
}
} // namespace quorvane
