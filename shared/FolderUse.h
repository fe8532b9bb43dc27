#pragma once

#include <functional>
#include <string>

namespace quorvane
{
// Marks a folder as used by this process for as long as the mark lives: a shared advisory lock
// (flock) on the folder's lock file, which the system lets go when the process ends, however it
// ends (a crash, kill -9). So what ended runs left in a folder can be told from what a live one
// is using: while no other process marks the folder, nothing in it belongs to a live run.
class FolderUse
{
public:
    static constexpr const char* lockFileName = ".lock";

    // Marks the folder (which must exist). When no other process marks it, `whileAlone` runs
    // first, with every other process kept from marking it until it returns: the moment to
    // remove what ended runs left.
    FolderUse (const std::string& folder, const std::function<void()>& whileAlone);
    ~FolderUse();

    FolderUse (const FolderUse&) = delete;
    FolderUse& operator= (const FolderUse&) = delete;

    // False when the folder's lock file could not be made or locked (nothing is then marked).
    bool isMarking() const noexcept { return fd >= 0; }
    bool wasAlone() const noexcept { return alone; }

    // Whether a file is the lock file of a marked folder, or one being made: never a run's data.
    static bool isLockFile (const std::string& fileName);

    // Removes the whole folder when it was marked by a run that has ended; a folder a live run
    // marks, or one never marked (or still being set up), stays. True when it was removed.
    static bool removeIfEnded (const std::string& folder);

private:
    int fd = -1;
    bool alone = false;
};
} // namespace quorvane
