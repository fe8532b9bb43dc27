#pragma once

// Waiting in a test for what happens elsewhere: another thread, another process, the display.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvane::test
{
// True once the condition holds; false when it still does not after timeoutMs. It is checked at
// once, then after pauses that grow from 1 ms to 100 ms: soon seen when it is nearly there,
// light on a busy machine when it takes seconds.
inline bool eventually (const std::function<bool()>& condition, int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds (timeoutMs);
    for (auto pause = milliseconds (1);; pause = std::min (pause * 2, milliseconds (100)))
    {
        if (condition())
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (pause);
    }
}
} // namespace quorvane::test
