#include "FolderUse.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace quorvane
{
namespace
{
// Open-file-description locks: owned by the open lock file, so they conflict within a process as
// across processes, go with the process however it ends, and change from exclusive to shared
// without a moment unlocked between.
bool lockWhole (int fd, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int result;
    do
        result = ::fcntl (fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string lockPathOf (const std::string& folder)
{
    return folder + "/" + FolderUse::lockFileName;
}

// The folder's lock file, opened for locking. A missing one is made so that it is never seen
// unlocked: written under a name of its own, locked exclusively, and only then linked under its
// name. `created` says this call made it (and holds it exclusively).
int openLockFile (const std::string& folder, bool& created)
{
    const auto path = lockPathOf (folder);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        created = false;
        const int existing = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (existing >= 0 || errno != ENOENT)
            return existing;

        std::string temporary = path + "-XXXXXX";
        const int fresh = ::mkostemp (temporary.data(), O_CLOEXEC);
        if (fresh < 0)
            return -1;
        const bool linked = lockWhole (fresh, F_WRLCK, false) && ::link (temporary.c_str(), path.c_str()) == 0;
        const int why = errno;
        ::unlink (temporary.c_str());
        if (linked)
        {
            created = true;
            return fresh;
        }
        ::close (fresh);
        if (why != EEXIST)
            return -1;
        // Another process linked its own first: that one is opened next.
    }
    return -1;
}
} // namespace

FolderUse::FolderUse (const std::string& folder, const std::function<void()>& whileAlone)
{
    bool created = false;
    fd = openLockFile (folder, created);
    if (fd < 0)
        return;

    alone = created || lockWhole (fd, F_WRLCK, false);
    if (alone && whileAlone)
        whileAlone();

    // Shared from now on; waits while another process that came alone removes what ended runs left.
    if (! lockWhole (fd, F_RDLCK, true))
    {
        ::close (fd);
        fd = -1;
    }
}

FolderUse::~FolderUse()
{
    if (fd >= 0)
        ::close (fd); // lets the lock go
}

bool FolderUse::isLockFile (const std::string& fileName)
{
    const std::string name = lockFileName;
    return fileName == name || fileName.rfind (name + "-", 0) == 0;
}

bool FolderUse::removeIfEnded (const std::string& folder)
{
    const int probe = ::open (lockPathOf (folder).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0)
        return false;

    bool removed = false;
    if (lockWhole (probe, F_WRLCK, false))
    {
        std::error_code error;
        std::filesystem::remove_all (folder, error);
        removed = ! error;
    }
    ::close (probe);
    return removed;
}
} // namespace quorvane
