#pragma once

// Delivers what other threads post to this (message) thread, without a dispatch loop that could
// only run once per program.
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's Linux message queue
}

namespace quorvane::testing
{
// Delivers posted messages until the condition holds or the time is up; false on time-out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    juce::MessageManager::getInstance();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Delivers whatever arrives during the next `ms` milliseconds.
inline void pumpFor (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    pumpUntil ([end] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}
} // namespace quorvane::testing
