#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane::master
{
// The file a download is written to before it replaces its destination. Writes through a
// 16 KiB buffer and removes only the file it created itself: once its download was cancelled,
// a newer download to the same destination may own that path.
class PartFile
{
public:
    // `permissions` for the new file, before the umask (0600: the user's alone).
    explicit PartFile (const juce::File& file, int permissions = 0666);
    ~PartFile();

    // Replaces any file at the path with a new, empty one.
    bool create();

    bool write (const char* data, size_t length);

    // Flushes and closes; false when a byte could not be written. With `toDisk` the bytes are on
    // the disk before it answers (fsync), so a rename after it never leaves an empty file.
    bool close (bool toDisk = false);

    // Atomically replaces the destination, which stays as it was when this fails.
    bool moveOnto (const juce::File& destination);

    // Closes and deletes the file, if it is still the one created here.
    void discard();

    // The errno of the first call that failed (0 when none did): why the file could not be written.
    int failureCode() const noexcept { return failure; }

private:
    static constexpr size_t bufferSize = 16384;

    bool isStillOurs() const;
    bool failed(); // records errno once; always false
    bool flushBuffer();
    bool writeAll (const char* data, size_t length);

    const std::string path;
    const int permissions;
    int fd = -1;
    bool created = false;
    int failure = 0;
    dev_t device {};
    ino_t inode {};
    std::vector<char> buffer;

    JUCE_DECLARE_NON_COPYABLE (PartFile)
};
} // namespace quorvane::master
