#include "Log.h"
#include "Paths.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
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

// Every line feed becomes CR LF; a CR LF already in the text stays as it is.
std::string toCrLf (const juce::String& entry)
{
    const std::string utf8 = entry.toStdString();
    std::string out;
    out.reserve (utf8.size() + 8);
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (utf8[i]);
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

    const auto entry = timestamp() + " [" + threadTag() + "] " + text + "\n";
    appendToFile (file, toCrLf (entry));
}

juce::String redact (const juce::String& secret)
{
    if (secret.isEmpty())
        return {};

    return secret.substring (0, 6) + "…";
}
} // namespace quorvane::log
