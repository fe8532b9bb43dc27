#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace quorvane
{
// A message-thread timer whose owner may be destroyed on any thread. A plug-in's processor is
// destroyed on whatever thread the host chooses, while its framework's own message thread goes
// on calling timers: juce::Timer::stopTimer from another thread returns even while the callback
// runs, and the framework may be about to call a timer it has just taken off its queue. stop()
// waits for a tick in progress and lets no tick start after it; the juce::Timer itself is
// deleted on the message thread, after anything the framework still holds of it.
class AnyThreadTimer final
{
public:
    explicit AnyThreadTimer (std::function<void()> onTick);
    ~AnyThreadTimer(); // stop()

    void start (int intervalMs);

    // From any thread; from inside a tick it only ends the ticks to come.
    void stop();

private:
    struct Shared
    {
        std::recursive_mutex tickLock; // held while a tick runs
        bool live = true;
        std::function<void()> onTick;
    };
    class Ticker;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Ticker> ticker;

    JUCE_DECLARE_NON_COPYABLE (AnyThreadTimer)
};
} // namespace quorvane
