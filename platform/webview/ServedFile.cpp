#include "ServedFile.h"

#include "shared/ImportStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::platform
{
using Browser = platform::WebBrowserComponent;

juce::String importMimeType (const juce::String& recordedType)
{
    const auto type = recordedType.trim().toLowerCase();
    const bool audio = type.startsWith ("audio/") && type.length() > 6
                       && type.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789/.+-");
    return audio ? type : juce::String ("application/octet-stream");
}

std::optional<Browser::Resource> fileResource (const juce::File& file, const juce::String& mimeType)
{
    // Opened without blocking and checked on the open descriptor: a pipe, device or folder put
    // at the path is never read, and a file swapped after the check is not the one read.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > ImportStore::maxImportBytes)
    {
        ::close (fd);
        return std::nullopt;
    }

    Browser::Resource resource;
    resource.mimeType = mimeType;
    resource.data.resize ((size_t) info.st_size);

    size_t done = 0;
    while (done < resource.data.size())
    {
        const auto n = ::read (fd, resource.data.data() + done, resource.data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }

    // A file that grew while it was read is short of its end: no answer either.
    char extra = 0;
    const bool complete = done == resource.data.size() && ::read (fd, &extra, 1) == 0;
    ::close (fd);

    if (! complete)
        return std::nullopt;
    return resource;
}
} // namespace quorvane::platform
