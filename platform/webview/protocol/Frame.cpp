#include "Frame.h"

#include <algorithm>
#include <cstring>

namespace quorvane::platform::wire
{
namespace
{
void putLittleEndian (std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<char> ((value >> (8 * i)) & 0xffu));
}

std::uint64_t getLittleEndian (const char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t> (static_cast<unsigned char> (in[i])) << (8 * i);
    return value;
}

} // namespace

FrameBuilder::FrameBuilder (MessageType t) : type (t), bytes (headerSize, '\0') {}

FrameBuilder& FrameBuilder::u8 (std::uint8_t value)
{
    bytes.push_back (static_cast<char> (value));
    return *this;
}

FrameBuilder& FrameBuilder::u32 (std::uint32_t value)
{
    putLittleEndian (bytes, value, 4);
    return *this;
}

FrameBuilder& FrameBuilder::u64 (std::uint64_t value)
{
    putLittleEndian (bytes, value, 8);
    return *this;
}

FrameBuilder& FrameBuilder::str (std::string_view value)
{
    if (tooLarge || value.size() > maxPayloadSize || bytes.size() - headerSize + 4 + value.size() > maxPayloadSize)
    {
        tooLarge = true;
        return *this;
    }
    putLittleEndian (bytes, value.size(), 4);
    bytes.append (value.data(), value.size());
    return *this;
}

std::string FrameBuilder::finish()
{
    const auto payloadSize = bytes.size() - headerSize;
    if (tooLarge || payloadSize > maxPayloadSize)
        return {};
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t> (i)] = static_cast<char> ((payloadSize >> (8 * i)) & 0xffu);
    bytes[4] = static_cast<char> (type);
    return std::move (bytes);
}

std::string FrameBuilder::finishWithTrailingBody (std::size_t bodySize)
{
    const auto payloadSize = bytes.size() - headerSize + 4 + bodySize;
    if (tooLarge || bodySize > maxPayloadSize || payloadSize > maxPayloadSize)
        return {};
    putLittleEndian (bytes, bodySize, 4);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t> (i)] = static_cast<char> ((payloadSize >> (8 * i)) & 0xffu);
    bytes[4] = static_cast<char> (type);
    return std::move (bytes);
}

bool FieldReader::take (std::size_t n, const char*& where)
{
    if (! good || rest.size() < n)
    {
        good = false;
        return false;
    }
    where = rest.data();
    rest.remove_prefix (n);
    return true;
}

std::uint8_t FieldReader::u8()
{
    const char* p = nullptr;
    return take (1, p) ? static_cast<std::uint8_t> (*p) : 0;
}

std::uint32_t FieldReader::u32()
{
    const char* p = nullptr;
    return take (4, p) ? static_cast<std::uint32_t> (getLittleEndian (p, 4)) : 0;
}

std::uint64_t FieldReader::u64()
{
    const char* p = nullptr;
    return take (8, p) ? getLittleEndian (p, 8) : 0;
}

std::string_view FieldReader::strView()
{
    const auto size = u32();
    const char* p = nullptr;
    if (! take (size, p))
        return {};
    return { p, size };
}

FrameAssembler::Span FrameAssembler::nextSpan()
{
    if (ready || broken)
        return { nullptr, 0 };
    if (! inPayload)
        return { header + headerFill, headerSize - headerFill };
    return { current.payload.data() + payloadFill, current.payload.size() - payloadFill };
}

FrameAssembler::Progress FrameAssembler::commit (std::size_t n)
{
    if (broken)
        return Progress::malformed;

    if (! inPayload)
    {
        headerFill += n;
        if (headerFill < headerSize)
            return Progress::needMore;

        const auto size = getLittleEndian (header, 4);
        if (size > maxPayloadSize)
        {
            broken = true;
            return Progress::malformed;
        }
        current.type = static_cast<MessageType> (header[4]);
        current.payload.assign (static_cast<std::size_t> (size), '\0');
        payloadFill = 0;
        inPayload = true;
    }
    else
    {
        payloadFill += n;
    }

    if (payloadFill == current.payload.size())
    {
        ready = true;
        return Progress::frameReady;
    }
    return Progress::needMore;
}

Frame FrameAssembler::take()
{
    Frame out = std::move (current);
    current = Frame {};
    headerFill = 0;
    payloadFill = 0;
    inPayload = false;
    ready = false;
    return out;
}

FrameAssembler::Progress FrameAssembler::feed (const char* data, std::size_t size, std::vector<Frame>& out)
{
    while (true)
    {
        if (broken)
            return Progress::malformed;

        if (ready)
        {
            out.push_back (take());
            continue;
        }

        // Never empty here: a header announcing an empty payload completes in commit().
        auto span = nextSpan();
        if (size == 0)
            return Progress::needMore;

        const auto n = std::min (span.size, size);
        std::memcpy (span.data, data, n);
        data += n;
        size -= n;
        if (commit (n) == Progress::malformed)
            return Progress::malformed;
    }
}
} // namespace quorvane::platform::wire
