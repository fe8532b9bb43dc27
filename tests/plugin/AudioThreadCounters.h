#pragma once

// Counts, on the thread that watches, every allocation and every call that locks, signals,
// sleeps or does I/O on a descriptor. AudioThreadCounters.cpp interposes the functions for the
// whole test program that links it.
#include <atomic>

namespace quorvane::testing::counters
{
inline thread_local bool watching = false;
inline std::atomic<int> allocations { 0 };
inline std::atomic<int> blockingCalls { 0 };

inline void reset()
{
    allocations = 0;
    blockingCalls = 0;
}

inline void noteAllocation() { if (watching) ++allocations; }
inline void noteBlocking() { if (watching) ++blockingCalls; }

// Watches the calls made inside its scope on this thread.
struct Watch
{
    Watch() { watching = true; }
    ~Watch() { watching = false; }
};
} // namespace quorvane::testing::counters

