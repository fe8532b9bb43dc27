#include "FileHold.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvane
{
FileHold::FileHold (const juce::File& file)
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock (fd, LOCK_SH | LOCK_NB) != 0)
    {
        ::close (fd);
        fd = -1;
    }
}

FileHold::~FileHold()
{
    if (fd >= 0)
        ::close (fd); // releases the lock
}

bool FileHold::isHeld (const juce::File& file)
{
    const int probe = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (probe < 0)
        return false;

    // A lock taken on a descriptor of its own conflicts with every other hold, also in this process.
    const bool held = ::flock (probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (probe);
    return held;
}
} // namespace quorvane
