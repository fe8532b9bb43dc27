#pragma once

// Counts, on the thread that watches, every allocation and every call that locks, signals,
// sleeps or does I/O on a descriptor. AudioThreadCounters.cpp interposes the functions for the
// whole test program that links it.
#include <atomic>
#include <cstdint>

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

// Set, only allocations with a frame of that code on the stack count: a plug-in's own among its
// host's. The range of a loaded binary's code comes from codeOf.
struct CodeRange
{
    std::uintptr_t begin = 0, end = 0;
};
inline CodeRange countedCode;
CodeRange codeOf (const char* binaryNameEnd); // the loaded binary whose path ends so, empty when none
bool calledFrom (const CodeRange& code);      // a frame of the calling thread's stack lies in it

inline void noteAllocation()
{
    if (watching && (countedCode.end == 0 || calledFrom (countedCode)))
        ++allocations;
}
inline void noteBlocking() { if (watching) ++blockingCalls; }

// Watches the calls made inside its scope on this thread.
struct Watch
{
    Watch() { watching = true; }
    ~Watch() { watching = false; }
};
} // namespace quorvane::testing::counters

