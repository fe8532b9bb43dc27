#include "ProcessTree.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace quorvane::test
{
namespace
{
struct Entry
{
    pid_t parent = 0;
    std::string name;
};

std::map<pid_t, Entry> allProcesses()
{
    std::map<pid_t, Entry> found;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (dir))
        {
            const auto pid = static_cast<pid_t> (std::atol (entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
            std::string line;
            std::getline (stat, line);
            const auto open = line.find ('(');
            const auto close = line.rfind (')');
            if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size())
                continue;
            found[pid] = { static_cast<pid_t> (std::atol (line.c_str() + close + 4)), line.substr (open + 1, close - open - 1) };
        }
        ::closedir (dir);
    }
    return found;
}

double cpuSecondsOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto close = line.rfind (')');
    if (close == std::string::npos || close + 2 >= line.size())
        return 0.0;
    // After the command name come the state (field 3) and fields 4 to 13, then utime and stime.
    std::istringstream fields (line.substr (close + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14)
            ticks += std::atol (field.c_str());
    return static_cast<double> (ticks) / static_cast<double> (::sysconf (_SC_CLK_TCK));
}

long residentKiB (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return 0;
}
} // namespace

std::vector<ProcessInfo> descendantsOf (pid_t root)
{
    const auto processes = allProcesses();
    std::vector<ProcessInfo> found;
    std::vector<pid_t> parents { root };
    while (! parents.empty())
    {
        const auto parent = parents.back();
        parents.pop_back();
        for (const auto& [pid, entry] : processes)
        {
            if (entry.parent != parent)
                continue;
            found.push_back ({ pid, entry.name, residentKiB (pid) });
            parents.push_back (pid);
        }
    }
    return found;
}

std::vector<ProcessInfo> descendantsNamed (pid_t root, const std::string& prefix)
{
    std::vector<ProcessInfo> found;
    for (auto& process : descendantsOf (root))
        if (process.name.rfind (prefix, 0) == 0)
            found.push_back (std::move (process));
    return found;
}

std::vector<pid_t> childrenNamed (pid_t parent, const std::string& prefix)
{
    std::vector<pid_t> found;
    for (const auto& [pid, entry] : allProcesses())
        if (entry.parent == parent && entry.name.rfind (prefix, 0) == 0)
            found.push_back (pid);
    return found;
}

double cpuSecondsOfTree (pid_t root)
{
    double seconds = cpuSecondsOf (root);
    for (const auto& process : descendantsOf (root))
        seconds += cpuSecondsOf (process.pid);
    return seconds;
}

ProportionalMemory proportionalMemoryBelow (pid_t root)
{
    ProportionalMemory sum;
    for (const auto& process : descendantsOf (root))
    {
        std::ifstream rollup ("/proc/" + std::to_string (process.pid) + "/smaps_rollup");
        for (std::string line; std::getline (rollup, line);)
        {
            if (line.rfind ("Pss:", 0) == 0)
                sum.allMiB += std::atof (line.c_str() + 4) / 1024.0;
            else if (line.rfind ("Pss_Anon:", 0) == 0)
                sum.anonymousMiB += std::atof (line.c_str() + 9) / 1024.0;
        }
    }
    return sum;
}
} // namespace quorvane::test
