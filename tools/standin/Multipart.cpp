#include "tools/standin/Multipart.h"

#include "tools/standin/HttpServer.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::standin
{
namespace
{
// Reads `key=value` parameters after the first ';' of a header value; values may be quoted.
std::vector<std::pair<std::string, std::string>> headerParameters (const std::string& value)
{
    std::vector<std::pair<std::string, std::string>> result;
    size_t at = value.find (';');
    while (at != std::string::npos && at < value.size())
    {
        ++at;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        const auto eq = value.find ('=', at);
        if (eq == std::string::npos)
            break;
        std::string key = toLower (trim (value.substr (at, eq - at)));
        at = eq + 1;

        std::string parameter;
        if (at < value.size() && value[at] == '"')
        {
            ++at;
            while (at < value.size() && value[at] != '"')
            {
                if (value[at] == '\\' && at + 1 < value.size())
                    ++at;
                parameter += value[at++];
            }
            if (at >= value.size())
                return {}; // unterminated quote
            ++at;
            at = value.find (';', at);
        }
        else
        {
            const auto end = value.find (';', at);
            parameter = trim (value.substr (at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
        result.emplace_back (std::move (key), std::move (parameter));
    }
    return result;
}

bool parsePartHead (std::string_view head, MultipartPart& part)
{
    bool sawDisposition = false;
    size_t at = 0;
    while (at < head.size())
    {
        auto end = head.find ("\r\n", at);
        if (end == std::string_view::npos)
            end = head.size();
        const std::string line (head.substr (at, end - at));
        at = end + 2;
        if (line.empty())
            continue;

        const auto colon = line.find (':');
        if (colon == std::string::npos)
            return false;
        const std::string name = toLower (trim (line.substr (0, colon)));
        const std::string value = trim (line.substr (colon + 1));

        if (name == "content-disposition")
        {
            if (toLower (trim (value.substr (0, value.find (';')))) != "form-data")
                return false;
            const auto parameters = headerParameters (value);
            bool hasName = false;
            for (const auto& [key, parameter] : parameters)
            {
                if (key == "name")
                {
                    part.name = parameter;
                    hasName = true;
                }
                else if (key == "filename")
                {
                    part.fileName = parameter;
                    part.isFile = true;
                }
            }
            if (! hasName || part.name.empty())
                return false;
            sawDisposition = true;
        }
        else if (name == "content-type")
        {
            part.contentType = value;
        }
    }
    return sawDisposition;
}

// Where `what` starts from `from` on, searched a window at a time; `scanned` hears of every window
// passed.
std::size_t findByWindows (std::string_view body, std::string_view what, std::size_t from,
                           const std::function<void (std::size_t)>& scanned)
{
    constexpr std::size_t window = 4 << 20;
    for (auto at = from; at < body.size(); at += window)
    {
        const auto end = std::min (body.size(), at + window + what.size() - 1);
        if (const auto found = body.substr (0, end).find (what, at); found != std::string_view::npos)
            return found;
        if (scanned)
            scanned (std::min (body.size(), at + window));
    }
    return std::string_view::npos;
}
} // namespace

std::optional<std::string> multipartBoundary (const std::string& contentType)
{
    if (toLower (trim (contentType.substr (0, contentType.find (';')))) != "multipart/form-data")
        return std::nullopt;

    for (const auto& [key, value] : headerParameters (contentType))
    {
        if (key != "boundary")
            continue;
        if (value.empty() || value.size() > 70)
            return std::nullopt;
        for (const char raw : value)
        {
            const auto c = static_cast<unsigned char> (raw);
            if (c < 0x20 || c > 0x7e)
                return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::vector<MultipartPart>> parseMultipart (std::string_view body, const std::string& boundary, MultipartLimits limits,
                                                          const std::function<void (std::size_t)>& scanned)
{
    if (boundary.empty())
        return std::nullopt;

    const std::string delimiter = "--" + boundary;
    const std::string innerDelimiter = "\r\n" + delimiter;

    // The first delimiter opens the body; a preamble before it is allowed.
    size_t at;
    if (body.compare (0, delimiter.size(), delimiter) == 0)
        at = delimiter.size();
    else if (auto found = findByWindows (body, innerDelimiter, 0, scanned); found != std::string_view::npos)
        at = found + innerDelimiter.size();
    else
        return std::nullopt;

    std::vector<MultipartPart> parts;
    for (;;)
    {
        if (body.compare (at, 2, "--") == 0)
            return parts; // closing delimiter; an epilogue after it is ignored

        while (at < body.size() && (body[at] == ' ' || body[at] == '\t'))
            ++at;
        if (body.compare (at, 2, "\r\n") != 0)
            return std::nullopt;
        at += 2;

        if ((int) parts.size() >= limits.maxParts)
            return std::nullopt;

        // A head longer than the limit is refused where the limit ends, not searched to the body's end.
        const auto headEnd = body.substr (0, std::min (body.size(), at + limits.maxPartHeadBytes + 4)).find ("\r\n\r\n", at);
        const bool noHeaders = body.compare (at, 2, "\r\n") == 0;
        if (noHeaders || headEnd == std::string_view::npos)
            return std::nullopt;

        MultipartPart part;
        if (! parsePartHead (body.substr (at, headEnd - at), part))
            return std::nullopt;

        const size_t contentStart = headEnd + 4;
        const auto contentEnd = findByWindows (body, innerDelimiter, contentStart, scanned);
        if (contentEnd == std::string_view::npos)
            return std::nullopt;

        part.offset = contentStart;
        part.size = contentEnd - contentStart;
        if (! part.isFile)
        {
            if (part.size > limits.maxTextBytes)
                return std::nullopt;
            part.value = std::string (body.substr (contentStart, (size_t) part.size));
        }
        parts.push_back (std::move (part));
        at = contentEnd + innerDelimiter.size();
    }
}

MappedFile::MappedFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;

    struct stat info {};
    if (::fstat (fd, &info) == 0)
    {
        size = (std::size_t) info.st_size;
        if (size == 0)
        {
            opened = true;
        }
        else
        {
            void* mapped = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED)
            {
                data = static_cast<const char*> (mapped);
                opened = true;
            }
        }
    }
    ::close (fd);
}

void MappedFile::letGoBefore (std::size_t offset)
{
    const auto page = (std::size_t) ::sysconf (_SC_PAGESIZE);
    const auto whole = std::min (offset, size) / page * page;
    if (data != nullptr && whole > 0)
        ::madvise (const_cast<char*> (data), whole, MADV_DONTNEED);
}

MappedFile::~MappedFile()
{
    if (data != nullptr)
        ::munmap (const_cast<char*> (data), size);
}
} // namespace quorvane::standin
