#include "LogText.h"
#include "Log.h"

#include <cstdio>
#include <string>

namespace quorvane::master
{
juce::String logSafe (const juce::String& text)
{
    // Built as UTF-8 bytes and made a string once: appending to a juce::String finds its end
    // anew on every append, which made a long text take quadratic time.
    std::string out;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        char piece[12] {};
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            std::snprintf (piece, sizeof piece, "\\x%02x", (unsigned) c);
        else if (c == 0x2028 || c == 0x2029)
            std::snprintf (piece, sizeof piece, "\\u%x", (unsigned) c);
        else
            juce::CharPointer_UTF8 (piece).write ((juce::juce_wchar) c);

        const auto pieceBytes = std::char_traits<char>::length (piece);
        if (out.size() + pieceBytes > log::maxTextBytes)
        {
            out += "\xe2\x80\xa6"; // …
            break;
        }
        out.append (piece, pieceBytes);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace quorvane::master
