#include "PartFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::master
{
PartFile::PartFile (const juce::File& file, int permissionsIn)
    : path (file.getFullPathName().toStdString()), permissions (permissionsIn)
{
}

PartFile::~PartFile() { discard(); }

bool PartFile::create()
{
    ::unlink (path.c_str());
    fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, (mode_t) permissions);
    if (fd < 0)
        return failed();

    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        ::close (fd);
        fd = -1;
        ::unlink (path.c_str());
        return false;
    }

    device = info.st_dev;
    inode = info.st_ino;
    created = true;
    buffer.reserve (bufferSize);
    return true;
}

bool PartFile::write (const char* data, size_t length)
{
    if (buffer.size() + length > bufferSize && ! flushBuffer())
        return false;

    if (length >= bufferSize)
        return writeAll (data, length);

    buffer.insert (buffer.end(), data, data + length);
    return true;
}

bool PartFile::close (bool toDisk)
{
    bool ok = flushBuffer();
    if (fd >= 0)
    {
        if (toDisk && ::fsync (fd) != 0)
            ok = failed();
        if (::close (fd) != 0)
            ok = failed();
        fd = -1;
    }
    return ok;
}

bool PartFile::moveOnto (const juce::File& destination)
{
    if (! isStillOurs() || ::rename (path.c_str(), destination.getFullPathName().toRawUTF8()) != 0)
        return false;

    created = false;
    return true;
}

void PartFile::discard()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }

    if (created && isStillOurs())
        ::unlink (path.c_str());

    created = false;
}

bool PartFile::isStillOurs() const
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool PartFile::failed()
{
    if (failure == 0)
        failure = errno;
    return false;
}

bool PartFile::flushBuffer()
{
    const bool ok = buffer.empty() || writeAll (buffer.data(), buffer.size());
    buffer.clear();
    return ok;
}

bool PartFile::writeAll (const char* data, size_t length)
{
    if (fd < 0)
        return false;

    while (length > 0)
    {
        const auto written = ::write (fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failed();
        if (written == 0)
        {
            errno = ENOSPC; // write(2) answers 0 only when nothing more fits
            return failed();
        }
        data += written;
        length -= (size_t) written;
    }
    return true;
}
} // namespace quorvane::master
