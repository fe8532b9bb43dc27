#include "LogText.h"

namespace quorvane::master
{
juce::String logSafe (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if (c == 0x2028 || c == 0x2029)
            out << "\\u" << juce::String::toHexString ((int) c);
        else
            out << juce::String::charToString (c);
    }
    return out;
}
} // namespace quorvane::master
