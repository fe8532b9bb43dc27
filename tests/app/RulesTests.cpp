// The application's pure rules as tables: command lines, log text, the main view's navigation
// policy and the checkout window's return page.
#include "app/CheckoutReturn.h"
#include "app/CommandLine.h"
#include "shared/LogText.h"
#include "app/PageResources.h"

#include <gtest/gtest.h>

namespace quorvane::master
{
namespace
{
TEST (CommandLine, OnlyAbsolutePathsOfExistingFilesCount)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("Music Mixes");
    ASSERT_TRUE (folder.createDirectory());
    const auto spaced = folder.getChildFile ("My Mix.wav");
    const auto plain = home.getChildFile ("take2.flac");
    const auto notes = folder.getChildFile ("notes.txt");
    for (const auto& f : { spaced, plain, notes })
        ASSERT_TRUE (f.replaceWithText ("x"));

    const auto q = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };

    struct Case
    {
        juce::String commandLine;
        juce::Array<juce::File> expected;
    };
    const Case cases[] {
        { q (spaced), { spaced } },                                        // quoted path with spaces: one file
        { spaced.getFullPathName(), {} },                                  // unquoted, it splits into parts that name nothing
        { plain.getFullPathName() + "\t" + q (spaced), { plain, spaced } }, // two files, in order
        { "\"~/Music Mixes/My Mix.wav\" ~/take2.flac", { spaced, plain } }, // "~" is the home folder
        { "take2.flac Music\\ Mixes/My\\ Mix.wav --flag -psn_0_1", {} },  // bare words and relative paths
        { folder.getFullPathName().quoted(), {} },                         // a folder
        { "/no/such/file.wav", {} },
        { "~other/take2.flac", {} },                                       // another user's home is not looked up
        { q (notes), { notes } },                                          // any file: the page checks it later
        { plain.getFullPathName() + "\r\n" + plain.getFullPathName(), { plain, plain } },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (filesOnCommandLine (c.commandLine), c.expected) << c.commandLine;

    folder.deleteRecursively();
    plain.deleteFile();
}

TEST (CommandLine, ThePageScriptOptionIsTakenOutOfTheFiles)
{
    struct Case
    {
        juce::String commandLine, rest, script;
        bool asked;
    };
    const Case cases[] {
        { "/music/mix.wav", "/music/mix.wav", "", false },
        { "--page-script /tmp/drive.js /music/mix.wav", "/music/mix.wav", "/tmp/drive.js", true },
        { "/music/mix.wav --page-script \"/tmp/a b/drive.js\"", "/music/mix.wav", "/tmp/a b/drive.js", true },
        { "--page-script relative.js", "", "", true },
        { "--page-script", "", "", true },
    };
    for (const auto& c : cases)
    {
        const auto options = takeStartOptions (c.commandLine);
        EXPECT_EQ (options.commandLine, c.rest) << c.commandLine;
        EXPECT_EQ (options.pageScript.getFullPathName(), c.script) << c.commandLine;
        EXPECT_EQ (options.askedForPageScript, c.asked) << c.commandLine;
    }
}

TEST (LogText, ControlCharactersFromThePageAreEscaped)
{
    struct Case
    {
        juce::String text, expected;
    };
    const Case cases[] {
        { juce::String::fromUTF8 ("plain text · “quotes” ünïcode"), juce::String::fromUTF8 ("plain text · “quotes” ünïcode") },
        { "two\nlines\r\n", "two\\x0alines\\x0d\\x0a" },
        { juce::String ("esc") + juce::String::charToString (0x1b) + "[31mred", "esc\\x1b[31mred" },
        { juce::String ("del") + juce::String::charToString (0x7f), "del\\x7f" },
        { juce::String ("c1") + juce::String::charToString (0x85), "c1\\x85" },
        { juce::String ("sep") + juce::String::charToString (0x2028), "sep\\u2028" },
        { "tab\there", "tab\\x09here" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (logSafe (c.text), c.expected);
}

TEST (NavigationPolicy, OnlyThePageLoadsAndOnlyAUsersWebLinkOpensTheBrowser)
{
    using A = NavigationAction;
    struct Case
    {
        const char* url;
        bool userLink;
        A expected;
    };
    const Case cases[] {
        { "juce://juce.backend/master", false, A::load },
        { "juce://juce.backend/index.html?v=2", true, A::load },
        { "about:blank", false, A::load },
        { "https://quorvane.com/pricing", true, A::openInBrowser },
        { "HTTP://example.com/", true, A::openInBrowser },
        { "https://quorvane.com/pricing", false, A::block },    // a script's redirect, a frame, a pop-up
        { "http://example.com/", false, A::block },
        { "mailto:help@quorvane.com", true, A::block },         // the page uses master_openExternal
        { "file:///etc/passwd", true, A::block },
        { "javascript:alert(1)", true, A::block },
        { "juce://juce.backend.example.com/", true, A::block }, // not the root
        { "about:blank#x", false, A::block },
        { "data:text/html,hi", true, A::block },
    };
    for (const auto& c : cases)
        EXPECT_EQ (navigationActionFor (c.url, c.userLink), c.expected) << c.url;
}

TEST (CheckoutReturn, TheSitesMasterPageIsCaughtAsPaidOrCancelled)
{
    struct Case
    {
        const char* url;
        const char* siteBase;
        int outcome; // -1 not a return, 0 cancelled, 1 paid
        const char* sessionId;
    };
    const Case cases[] {
        { "https://quorvane.com/master?checkout=success&session_id=cs_1", "https://quorvane.com", 1, "cs_1" },
        { "https://www.quorvane.com/master/?checkout=success&session_id=cs_2", "https://quorvane.com", 1, "cs_2" },
        { "https://WWW.Quorvane.COM/master?checkout=success", "https://quorvane.com", 1, "" },
        { "https://quorvane.com/master?session_id=cs_3", "https://quorvane.com", 1, "cs_3" },
        { "https://quorvane.com/master?checkout=canceled&session_id=cs_4", "https://quorvane.com", 0, "" },
        { "https://quorvane.com/master?checkout=cancelled", "https://quorvane.com", 0, "" },
        { "https://quorvane.com/master?checkout=success&checkout=canceled", "https://quorvane.com", 0, "" }, // the last one counts
        { "https://quorvane.com/master?session_id=a&session_id=cs%5F5", "https://quorvane.com", 1, "cs_5" },
        { "https://quorvane.com:443/master?checkout=success#top", "https://quorvane.com", 1, "" },
        { "http://127.0.0.1:5123/master?checkout=success&session_id=cs_6", "http://127.0.0.1:5123", 1, "cs_6" },
        { "http://127.0.0.1:5123/master?checkout=success", "https://quorvane.com", -1, "" },    // another host
        { "https://evil.example/master?checkout=success", "https://quorvane.com", -1, "" },
        { "https://quorvane.com.evil.example/master?checkout=success", "https://quorvane.com", -1, "" },
        { "https://quorvane.com@evil.example/master?checkout=success", "https://quorvane.com", -1, "" },
        { "https://quorvane.com/master?checkout=pending", "https://quorvane.com", -1, "" },
        { "https://quorvane.com/master", "https://quorvane.com", -1, "" },
        { "https://quorvane.com/masters?checkout=success", "https://quorvane.com", -1, "" },
        { "https://quorvane.com/en/master?checkout=success", "https://quorvane.com", -1, "" },
        { "https://checkout.stripe.com/c/pay/cs_7#fid", "https://quorvane.com", -1, "" },
        { "https://quorvane.com/master?checkout=success", "", 1, "" },                         // no site base host
    };
    for (const auto& c : cases)
    {
        const auto caught = checkoutReturnFor (c.url, c.siteBase);
        if (c.outcome < 0)
        {
            EXPECT_FALSE (caught.has_value()) << c.url;
            continue;
        }
        ASSERT_TRUE (caught.has_value()) << c.url;
        EXPECT_EQ (caught->paid, c.outcome == 1) << c.url;
        EXPECT_EQ (caught->sessionId, juce::String (c.sessionId)) << c.url;
    }
}
} // namespace
} // namespace quorvane::master
