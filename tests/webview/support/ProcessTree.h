#pragma once

// The processes below this one (the web view's helpers and WebKit's processes under them), read
// from /proc.
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane::test
{
struct ProcessInfo
{
    pid_t pid = 0;
    std::string name;      // the kernel's command name (at most 15 characters)
    long residentKiB = 0;  // VmRSS
};

// Every descendant of root (children, their children, …), root itself not included.
std::vector<ProcessInfo> descendantsOf (pid_t root);

// The descendants whose command name starts with prefix.
std::vector<ProcessInfo> descendantsNamed (pid_t root, const std::string& prefix);

// The direct children of parent whose command name starts with prefix.
std::vector<pid_t> childrenNamed (pid_t parent, const std::string& prefix);

// The CPU time (user and system) that root and its descendants have used so far, in seconds.
double cpuSecondsOfTree (pid_t root);

// Proportional memory of root's descendants, from /proc/<pid>/smaps_rollup: all of it (shared
// pages split between the processes mapping them, so it moves a little with what else runs on
// the machine) and its anonymous part (what the processes allocated themselves).
struct ProportionalMemory
{
    double allMiB = 0.0, anonymousMiB = 0.0;
};
ProportionalMemory proportionalMemoryBelow (pid_t root);
} // namespace quorvane::test
