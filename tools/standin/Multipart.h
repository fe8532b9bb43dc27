#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::standin
{
// One part of a multipart/form-data body. A part with a filename parameter is a file part; its
// content is left in the body (offset, size); a text part's content is copied into `value`.
struct MultipartPart
{
    std::string name;
    bool isFile = false;
    std::string fileName;
    std::string contentType;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string value;
};

struct MultipartLimits
{
    int maxParts = 32;
    std::size_t maxPartHeadBytes = 8 * 1024;
    std::size_t maxTextBytes = 64 * 1024;
};

// The boundary of a "multipart/form-data; boundary=..." content type, or nothing.
std::optional<std::string> multipartBoundary (const std::string& contentType);

// Splits a complete body; nothing when it is not well formed or breaks a limit. The opening
// delimiter and the end of a part are searched for a window at a time, and `scanned` told how far
// into the body the search has passed (a mapped body's pages behind it can go); a part's head is
// searched no further than its limit.
std::optional<std::vector<MultipartPart>> parseMultipart (std::string_view body, const std::string& boundary,
                                                          MultipartLimits limits = {},
                                                          const std::function<void (std::size_t passed)>& scanned = {});

// A read-only view of a whole file (memory-mapped).
class MappedFile
{
public:
    explicit MappedFile (const std::string& path);
    ~MappedFile();
    MappedFile (const MappedFile&) = delete;
    MappedFile& operator= (const MappedFile&) = delete;

    bool isOpen() const { return opened; }
    std::string_view view() const { return { data, size }; }

    // The pages wholly before `offset` leave the process's memory; read again, they come back
    // from the file.
    void letGoBefore (std::size_t offset);

private:
    const char* data = nullptr;
    std::size_t size = 0;
    bool opened = false;
};
} // namespace quorvane::standin
