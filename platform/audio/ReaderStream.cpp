#include "ReaderStream.h"

#include <cstring>

namespace quorvane::platform
{
ReaderStream::ReaderStream (juce::InputStream& sourceIn)
    : source (sourceIn), length (sourceIn.getTotalLength()), position (sourceIn.getPosition()), buffer (bufferBytes)
{
}

void ReaderStream::hold (std::vector<HeldBytes> bytes)
{
    held = std::move (bytes);
    buffered = 0;
}

void ReaderStream::endAt (juce::int64 end)
{
    if (end >= 0 && (length < 0 || end < length))
        length = end;
    buffered = 0;
}

void ReaderStream::own()
{
    owned.reset (&source);
}

bool ReaderStream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax (juce::int64 (0), newPosition);
    return true;
}

int ReaderStream::readSource (juce::int64 at, char* into, int count)
{
    if (! source.setPosition (at))
        return 0;
    int got = 0;
    while (got < count)
    {
        const int n = source.read (into + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    for (const auto& h : held)
    {
        const auto from = juce::jmax (at, h.at);
        const auto to = juce::jmin (at + got, h.at + (juce::int64) h.bytes.getSize());
        if (from < to)
            std::memcpy (into + (from - at), static_cast<const char*> (h.bytes.getData()) + (from - h.at), (size_t) (to - from));
    }
    return got;
}

int ReaderStream::read (void* destination, int maxBytes)
{
    if (length >= 0)
        maxBytes = (int) juce::jlimit (juce::int64 (0), (juce::int64) juce::jmax (0, maxBytes), length - position);
    auto* into = static_cast<char*> (destination);
    int done = 0;
    while (done < maxBytes)
    {
        if (position >= bufferStart && position < bufferStart + buffered)
        {
            const int n = (int) juce::jmin ((juce::int64) (maxBytes - done), bufferStart + buffered - position);
            std::memcpy (into + done, buffer + (position - bufferStart), (size_t) n);
            done += n;
            position += n;
            continue;
        }
        // What a buffer would not hold goes straight to the caller.
        if (maxBytes - done >= bufferBytes)
        {
            const int n = readSource (position, into + done, maxBytes - done);
            done += n;
            position += n;
            break;
        }
        bufferStart = position;
        buffered = readSource (position, buffer, bufferBytes);
        if (buffered <= 0)
        {
            buffered = 0;
            break;
        }
    }
    return done;
}
} // namespace quorvane::platform
