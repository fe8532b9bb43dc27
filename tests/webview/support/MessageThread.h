#pragma once

// Runs JUCE's message loop on a thread of its own for the whole test program (as a plug-in's
// message thread runs), so test bodies on the main thread can wait for asynchronous work.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace quorvane::test
{
class MessageThread
{
public:
    static MessageThread& get();

    // Runs fn on the message thread (at once when already there) and returns its result.
    template <typename Fn>
    auto call (Fn&& fn) -> std::invoke_result_t<Fn>
    {
        using Result = std::invoke_result_t<Fn>;
        if (juce::MessageManager::existsAndIsCurrentThread())
            return fn();
        std::packaged_task<Result()> task (std::forward<Fn> (fn));
        auto future = task.get_future();
        auto shared = std::make_shared<std::packaged_task<Result()>> (std::move (task));
        juce::MessageManager::callAsync ([shared] { (*shared)(); });
        return future.get();
    }

    // Polls predicate on the message thread until it is true or the time is up (by default far
    // above the few seconds a web view's helper takes to start with every core busy).
    bool waitUntil (std::function<bool()> predicate, std::chrono::milliseconds timeout = std::chrono::seconds (60));

    void stop();

private:
    MessageThread();
    void run();

    std::thread thread;
    std::promise<void> started;
};
} // namespace quorvane::test
