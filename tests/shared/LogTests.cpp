#include "shared/Log.h"
#include "shared/LogText.h"
#include "shared/Paths.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace
{
using namespace quorvane;

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("logs");
        logFile = folder.getChildFile ("deep/er/master.log");
        ::setenv ("QUORVANE_MASTER_LOG", logFile.getFullPathName().toRawUTF8(), 1);
        log::setTarget (log::Target::master);
    }

    void TearDown() override
    {
        ::unsetenv ("QUORVANE_MASTER_LOG");
        folder.deleteRecursively();
    }

    juce::String contents() const { return logFile.loadFileAsString(); }

    juce::File folder, logFile;
};

// Entry text after the "YYYY-MM-DD HH:MM:SS [tag] " prefix.
juce::String afterPrefix (const juce::String& line)
{
    return line.fromFirstOccurrenceOf ("] ", false, false);
}

TEST_F (LogTest, EveryEntryIsOneLineEndingInCrLfWithControlCharactersEscaped)
{
    struct Case { juce::String text; juce::String expectedAfterPrefix; };
    const auto utf8 = juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\xa6");
    const Case cases[] = {
        { "plain",            "plain\r\n" },
        { "",                 "\r\n" },
        { "two\nlines",       "two\\nlines\r\n" },
        { "ends crlf\r\n",    "ends crlf\\r\\n\r\n" },
        { "tab\there",        "tab\\there\r\n" },
        { utf8,               utf8 + "\r\n" },
        // A file name that tries to forge an entry of its own.
        { "import name=mix\r\n2026-12-13 14:00:00 [ui] payment verified.wav",
          "import name=mix\\r\\n2026-12-13 14:00:00 [ui] payment verified.wav\r\n" },
        { juce::String ("esc\x1b[2Jdel\x7f"), "esc\\x1b[2Jdel\\x7f\r\n" },
        { juce::String::fromUTF8 ("nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9"), "nel\\x85ls\\u2028ps\\u2029\r\n" },
    };

    for (const auto& c : cases)
    {
        logFile.deleteFile();
        log::write (c.text);
        const auto text = contents();
        EXPECT_TRUE (text.matchesWildcard ("????-??-?? ??:??:?? [bg] *", false)) << text;
        EXPECT_EQ (afterPrefix (text), c.expectedAfterPrefix) << c.text;
        EXPECT_EQ (text.indexOf ("\r\n"), text.length() - 2) << "one line only: " << text;
    }
}

// A page or a server can hand over any length of text: one entry keeps the first
// log::maxTextBytes of it, whole characters only, and marks the cut with "…".
TEST_F (LogTest, ALongTextIsOneEntryCutAtTheLimit)
{
    const int cap = (int) log::maxTextBytes;
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");
    struct Case { const char* name; juce::String text; juce::String expectedAfterPrefix; };
    const Case cases[] = {
        { "exactly the limit",      juce::String::repeatedString ("a", cap),           juce::String::repeatedString ("a", cap) },
        { "one byte over",          juce::String::repeatedString ("a", cap + 1),       juce::String::repeatedString ("a", cap) + ellipsis },
        { "8 MB",                   juce::String::repeatedString ("abcdefgh", 1 << 20), juce::String::repeatedString ("abcdefgh", cap / 8) + ellipsis },
        { "two-byte characters",    "x" + juce::String::repeatedString (e, cap),       "x" + juce::String::repeatedString (e, cap / 2 - 1) + ellipsis },
        { "escapes count as written", juce::String::repeatedString ("\n", cap),       juce::String::repeatedString ("\\n", cap / 2) + ellipsis },
    };

    for (const auto& c : cases)
    {
        logFile.deleteFile();
        log::write (c.text);
        const auto text = contents();
        EXPECT_EQ (afterPrefix (text), c.expectedAfterPrefix + "\r\n") << c.name;
        EXPECT_EQ (text.indexOf ("\r\n"), text.length() - 2) << c.name << ": one line only";
    }
}

// What the bridges log of a page's text: one line, control characters escaped, cut like an entry.
// An 8 MB text once took minutes here, appended one character at a time.
TEST (LogSafe, EscapesAndCutsInOnePass)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const int cap = (int) log::maxTextBytes;
    struct Case { const char* name; juce::String text; juce::String expected; };
    const Case cases[] = {
        { "controls",  juce::String ("a\nb\x1b") + juce::String::charToString (0x85) + juce::String::charToString (0x2028),
                       "a\\x0ab\\x1b\\x85\\u2028" },
        { "unicode",   juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\xa6"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\xa6") },
        { "8 MB",      juce::String::repeatedString ("abcdefgh", 1 << 20), juce::String::repeatedString ("abcdefgh", cap / 8) + ellipsis },
        { "escapes",   juce::String::repeatedString ("\t", cap),          juce::String::repeatedString ("\\x09", cap / 4) + ellipsis },
    };
    for (const auto& c : cases)
        EXPECT_EQ (master::logSafe (c.text), c.expected) << c.name;
}

TEST_F (LogTest, FileIsUserOnlyAndRecreatedAfterDeletion)
{
    log::write ("first");
    struct stat st {};
    ASSERT_EQ (::stat (logFile.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    folder.deleteRecursively();
    log::write ("second");
    EXPECT_TRUE (contents().contains ("] second\r\n"));
    EXPECT_FALSE (contents().contains ("first"));
}

TEST_F (LogTest, TagsMessageThreadUiAndOthersBg)
{
    juce::MessageManager::getInstance(); // this thread becomes the message thread
    log::write ("from ui");
    std::thread ([] { log::write ("from bg"); }).join();
    juce::MessageManager::deleteInstance();
    log::write ("after shutdown");

    const auto lines = juce::StringArray::fromLines (contents().trimEnd());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].contains ("[ui] from ui"));
    EXPECT_TRUE (lines[1].contains ("[bg] from bg"));
    EXPECT_TRUE (lines[2].contains ("[bg] after shutdown"));
}

TEST_F (LogTest, ConcurrentWritersProduceWholeLines)
{
    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t] {
            for (int i = 0; i < perThread; ++i)
                log::write ("writer " + juce::String (t) + " line " + juce::String (i) + " " + juce::String::repeatedString ("x", 300));
        });
    for (auto& w : writers)
        w.join();

    const auto text = contents();
    const auto lines = juce::StringArray::fromTokens (text, "\n", "");
    int whole = 0;
    for (const auto& line : lines)
        if (line.isNotEmpty())
        {
            EXPECT_TRUE (line.matchesWildcard ("????-??-?? ??:??:?? [bg] writer * line * x*\r", false)) << line.substring (0, 60);
            ++whole;
        }
    EXPECT_EQ (whole, threads * perThread);
}

TEST (LogTarget, EachDeliverableHasItsFile)
{
    ::unsetenv ("QUORVANE_MASTER_LOG");
    log::setTarget (log::Target::analysis);
    EXPECT_EQ (log::currentFile(), paths::pluginLogFile());
    ::setenv ("QUORVANE_MASTER_LOG", "/elsewhere/m.log", 1);
    EXPECT_EQ (log::currentFile(), paths::pluginLogFile()); // the plug-in has no override

    log::setTarget (log::Target::master);
    EXPECT_EQ (log::currentFile().getFullPathName(), "/elsewhere/m.log");
    ::setenv ("QUORVANE_MASTER_LOG", "", 1);
    EXPECT_EQ (log::currentFile(), paths::masterLogFile()); // empty counts as unset
    ::setenv ("QUORVANE_MASTER_LOG", "~/x/m.log", 1);
    EXPECT_EQ (log::currentFile(), paths::homeDirectory().getChildFile ("x/m.log"));
    ::unsetenv ("QUORVANE_MASTER_LOG");
}

TEST (LogRedact, KeepsOnlyAShortPrefix)
{
    EXPECT_EQ (log::redact (""), "");
    EXPECT_EQ (log::redact ("cs_test_abcdefghijklmnop"), juce::String::fromUTF8 ("cs_tes\xe2\x80\xa6"));
    EXPECT_FALSE (log::redact ("masters/0123456789abcdef").contains ("89abcdef"));
}
} // namespace
