#include "Log.h"
#include "Paths.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace quorvane::log
{
namespace
{
std::atomic<Target> currentTarget { Target::master };

juce::CriticalSection& lock()
{
    static juce::CriticalSection cs;
    return cs;
}

juce::String threadTag()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread() ? "ui" : "bg";
}

juce::String timestamp()
{
    const auto now = juce::Time (juce::Time::currentTimeMillis());
    return now.formatted ("%Y-%m-%d %H:%M:%S");
}

// The caller's text on one line: control characters (C0, DEL, C1) and the Unicode line and
// paragraph separators are written as escapes, so no text (a file name, a server's answer) can
// break an entry or forge one. "\n", "\r" and "\t" keep their usual spelling. The result holds
// at most maxTextBytes of the text, then "…" when some was left out.
std::string escapeControls (const juce::String& text)
{
    std::string out;
    out.reserve (std::min ((size_t) text.getNumBytesAsUTF8(), maxTextBytes) + 8);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        char piece[12] {};
        if (c == '\n')
            std::strcpy (piece, "\\n");
        else if (c == '\r')
            std::strcpy (piece, "\\r");
        else if (c == '\t')
            std::strcpy (piece, "\\t");
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
        {
            if (c <= 0xff)
                std::snprintf (piece, sizeof piece, "\\x%02x", (unsigned) c);
            else
                std::snprintf (piece, sizeof piece, "\\u%04x", (unsigned) c);
        }
        else
            juce::CharPointer_UTF8 (piece).write ((juce::juce_wchar) c);

        const auto pieceBytes = std::strlen (piece);
        if (out.size() + pieceBytes > maxTextBytes)
        {
            out += "\xe2\x80\xa6"; // …
            break;
        }
        out.append (piece, pieceBytes);
    }
    return out;
}

// Appends with one write on a file created user-only (it holds order identifiers).
void appendToFile (const juce::File& file, const std::string& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;

    size_t written = 0;
    while (written < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    ::close (fd);
}
} // namespace

void setTarget (Target target) { currentTarget = target; }
Target getTarget() { return currentTarget; }

juce::File currentFile()
{
    if (currentTarget == Target::analysis)
        return paths::pluginLogFile();

    if (const char* override = std::getenv ("QUORVANE_MASTER_LOG"); override != nullptr && override[0] != 0)
        return paths::expandUserPath (juce::String::fromUTF8 (override));

    return paths::masterLogFile();
}

void write (const juce::String& text)
{
    const juce::ScopedLock guard (lock());

    const auto file = currentFile();
    (void) file.getParentDirectory().createDirectory();

    const auto entry = (timestamp() + " [" + threadTag() + "] ").toStdString() + escapeControls (text) + "\r\n";
    appendToFile (file, entry);
}

juce::String redact (const juce::String& secret)
{
    if (secret.isEmpty())
        return {};

    return secret.substring (0, 6) + "…";
}
} // namespace quorvane::log
