// The application's pure rules as tables: command lines, log text, the main view's navigation
// policy, the checkout window's return page and place, the receipts of paid masters and what a
// later start makes of the service's answer about one.
#include "app/CheckoutReturn.h"
#include "app/CheckoutWindow.h"
#include "app/CommandLine.h"
#include "app/DownloadLeftovers.h"
#include "app/EarlierPaidMasters.h"
#include "app/PaidReceipts.h"
#include "shared/LogText.h"
#include "app/PageResources.h"
#include "session/MasterSession.h"
#include "tests/support/HostileAudio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::master
{
namespace
{
// A mix of exactly `size` bytes without writing them (a sparse file).
// The head of a WAV whose samples (of size 0: to the end of the file) follow.
std::string wavHead()
{
    return test::hostile::riff (test::hostile::fmt (2, 44100) + test::hostile::chunk ("data", 0, {}));
}

bool makeFileOfSize (const juce::File& file, juce::int64 size)
{
    const auto head = wavHead();
    return file.replaceWithData (head.data(), head.size()) && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}

TEST (CommandLine, EachArgumentIsOnePathFromTheLaunchFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("Music Mixes");
    ASSERT_TRUE (folder.createDirectory());
    const auto spaced = folder.getChildFile ("My Mix.wav");
    const auto plain = home.getChildFile ("take2.flac");
    const auto quoted = folder.getChildFile ("Say \"Hi\".wav");
    const auto newline = folder.getChildFile ("two\nlines.wav");
    const auto tab = folder.getChildFile ("a\tb.aiff");
    const auto dashed = folder.getChildFile ("-v2.wav");
    const auto notes = folder.getChildFile ("notes.txt");
    const auto caf = folder.getChildFile ("bounce.caf");
    const auto opus = folder.getChildFile ("voice.opus");
    const auto aifc = folder.getChildFile ("Mix.aifc");
    // Each holds what its name says (the types a mix may not have are refused by name).
    const auto wav = wavHead();
    const auto aiff = test::hostile::aiff (2, 4, {});
    const std::string flac ("fLaC\0\0\0\x22\0\0\0\0", 12);
    for (const auto& f : { spaced, quoted, newline, dashed })
        ASSERT_TRUE (f.replaceWithData (wav.data(), wav.size()));
    for (const auto& f : { tab, aifc })
        ASSERT_TRUE (f.replaceWithData (aiff.data(), aiff.size()));
    ASSERT_TRUE (plain.replaceWithData (flac.data(), flac.size()));
    for (const auto& f : { notes, caf, opus })
        ASSERT_TRUE (f.replaceWithText ("x"));
    // Content a name does not say: a CAF named .m4a, an MP3 frame named .wav.
    const auto cafNamedM4a = folder.getChildFile ("bounce.m4a");
    ASSERT_TRUE (cafNamedM4a.replaceWithData ("caff\0\1\0\0desc\0\0\0\0", 16));
    const auto mp3NamedWav = folder.getChildFile ("frame.wav");
    unsigned char frame[417] { 0xff, 0xfb, 0x90, 0x04 }; // 128 kb/s at 44.1 kHz
    ASSERT_TRUE (mp3NamedWav.replaceWithData (frame, sizeof (frame)));
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.replaceWithText (""));
    const auto atCap = folder.getChildFile ("at cap.wav");
    const auto overCap = folder.getChildFile ("over cap.wav");
    ASSERT_TRUE (makeFileOfSize (atCap, 104857600));
    ASSERT_TRUE (makeFileOfSize (overCap, 104857601));

    const auto inQuotes = [] (const juce::String& text) { return juce::String::fromUTF8 ("\xe2\x80\x9c") + text + juce::String::fromUTF8 ("\xe2\x80\x9d"); };
    const auto here = folder.getFullPathName();
    const juce::String typeText ("Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.");

    struct Case
    {
        juce::StringArray arguments;
        juce::String workingFolder;
        juce::Array<juce::File> files;
        juce::StringArray refusals;
    };
    const Case cases[] {
        { { "My Mix.wav" }, here, { spaced }, {} },                           // relative, from a terminal
        { { "../take2.flac", "./My Mix.wav" }, here, { plain, spaced }, {} }, // in order
        { { quoted.getFileName(), newline.getFileName(), tab.getFileName() }, here, { quoted, newline, tab }, {} },
        { { spaced.getFullPathName() }, "/", { spaced }, {} },                // absolute, spaces and all
        { { "~/take2.flac" }, here, { plain }, {} },                          // "~" is the home folder
        { { "notes.txt", "My Mix.wav" }, here, { spaced }, { inQuotes ("notes.txt") + ": " + typeText } }, // a type a mix may not have
        // Audio this web view cannot play, with that reason.
        { { "bounce.caf", "voice.opus" }, here, {}, { inQuotes ("bounce.caf") + ": This build cannot play CAF files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.",
                                                     inQuotes ("voice.opus") + ": This build cannot play Opus files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file." } },
        { { "bounce.m4a", "frame.wav" }, here, {}, { inQuotes ("bounce.m4a") + ": This build cannot play CAF files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.",
                                                      inQuotes ("frame.wav") + ": " + typeText } }, // by what they hold
        { { "Mix.aifc" }, here, { aifc }, {} },
        { { "empty.wav" }, here, {}, { inQuotes ("empty.wav") + ": This file is empty. Choose another file." } },
        { { "at cap.wav" }, here, { atCap }, {} },
        { { "--", "-v2.wav" }, here, { dashed }, {} },                        // "--" ends the options
        { { "over cap.wav", "My Mix.wav" }, here, { spaced }, { inQuotes ("over cap.wav") + ": Choose an audio file up to 100 MiB." } },
        { { "." }, here, {}, { inQuotes (here) + " is a folder. Choose an audio file inside it." } },
        { { "~" }, here, {}, { inQuotes (home.getFullPathName()) + " is a folder. Choose an audio file inside it." } },
        { { "missing.wav" }, here, {}, { inQuotes (folder.getChildFile ("missing.wav").getFullPathName()) + " was not found." } },
        { { "~other/take2.flac" }, here, {}, { inQuotes (here + "/~other/take2.flac") + " was not found." } },
        { { "--help", "-v2.wav" }, here, {}, { "Unknown option " + inQuotes ("--help") + ".", "Unknown option " + inQuotes ("-v2.wav") + "." } },
        { { "" }, here, {}, { "An empty argument names no file." } },
        { { "My Mix.wav" }, "", {}, { inQuotes ("My Mix.wav") + " is not a full path." } },
        { {}, here, {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto opening = sortArguments (c.arguments, c.workingFolder);
        const auto shown = c.arguments.joinIntoString ("|");
        EXPECT_EQ (opening.files, c.files) << shown;
        EXPECT_EQ (opening.refusals, c.refusals) << shown << "\n" << opening.refusals.joinIntoString ("\n");
    }

    folder.deleteRecursively();
    plain.deleteFile();
}

TEST (CommandLine, ThePageScriptOptionIsTakenOutOfTheFiles)
{
    struct Case
    {
        juce::StringArray arguments, rest;
        juce::String script;
        bool asked;
    };
    const Case cases[] {
        { { "/music/mix.wav" }, { "/music/mix.wav" }, "", false },
        { { "--page-script", "/tmp/drive.js", "/music/mix.wav" }, { "/music/mix.wav" }, "/tmp/drive.js", true },
        { { "/music/mix.wav", "--page-script", "/tmp/a b/drive.js" }, { "/music/mix.wav" }, "/tmp/a b/drive.js", true },
        { { "--page-script", "relative.js" }, {}, "", true },
        { { "--page-script" }, {}, "", true },
        { { "--", "--page-script", "x.js" }, { "--", "--page-script", "x.js" }, "", false }, // after "--" only paths
    };
    for (const auto& c : cases)
    {
        const auto options = takeStartOptions (c.arguments);
        const auto shown = c.arguments.joinIntoString ("|");
        EXPECT_EQ (options.arguments, c.rest) << shown;
        EXPECT_EQ (options.pageScript.getFullPathName(), c.script) << shown;
        EXPECT_EQ (options.askedForPageScript, c.asked) << shown;
    }
}

TEST (DownloadLeftovers, AKilledDownloadsFilesAreRemovedAtTheNextStartAndNothingElse)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = home.getChildFile ("Saved masters");
    const auto list = home.getChildFile ("state/master-downloads.json");
    ASSERT_TRUE (folder.createDirectory());

    const auto killed = folder.getChildFile (juce::String::fromUTF8 ("Song \xf0\x9f\x8e\xb8 (Quorvane Master).wav"));
    const auto temporary = MasterSession::temporaryDownloadFile (killed);
    const auto part = temporary.getSiblingFile (temporary.getFileName() + ".part");
    const auto finished = folder.getChildFile ("Other (Quorvane Master).wav");
    const auto finishedPart = MasterSession::temporaryDownloadFile (finished).getFullPathName() + ".part";

    // A download that was killed, and one that ended (its files became the saved master) in
    // another instance that shared the list meanwhile.
    {
        DownloadLeftovers run (list), other (list);
        run.remember (killed);
        other.remember (finished);
        other.forgetAll();
        ASSERT_TRUE (part.replaceWithText ("half a master"));
        ASSERT_TRUE (temporary.replaceWithText ("a whole master, not yet checked"));
    }

    // What is not ours stays: the saved masters, a look-alike part file of another download, a
    // folder and a link where ours would be, and whatever a tampered list names.
    const auto lookAlike = folder.getChildFile (".Take 3.wav.download.part");
    const juce::File kept[] { killed, finished, lookAlike, juce::File (finishedPart), folder.getChildFile ("notes.txt") };
    for (const auto& file : kept)
        ASSERT_TRUE (file.replaceWithText ("someone's"));

    EXPECT_EQ (DownloadLeftovers (list).removeLeftovers(), (juce::Array<juce::File> { temporary, part }));
    EXPECT_FALSE (temporary.exists());
    EXPECT_FALSE (part.exists());
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_FALSE (list.exists());

    // Only regular files with our hidden names are removed, whatever the list says.
    const auto asFolder = MasterSession::temporaryDownloadFile (folder.getChildFile ("A.wav"));
    ASSERT_TRUE (asFolder.createDirectory());
    const auto asLink = MasterSession::temporaryDownloadFile (folder.getChildFile ("B.wav"));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").createSymbolicLink (asLink, true));
    juce::MemoryOutputStream tampered;
    for (const auto& path : { asFolder.getFullPathName(), asLink.getFullPathName(), killed.getFullPathName(),
                              folder.getChildFile ("notes.txt").getFullPathName(), juce::String ("relative/.x.download") })
    {
        tampered << path;
        tampered.writeByte (0);
    }
    ASSERT_TRUE (list.replaceWithData (tampered.getData(), tampered.getDataSize()));
    EXPECT_TRUE (DownloadLeftovers (list).removeLeftovers().isEmpty());
    EXPECT_TRUE (asFolder.isDirectory());
    EXPECT_TRUE (asLink.isSymbolicLink());
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // A list that is not ours to read removes nothing.
    ASSERT_TRUE (list.replaceWithText (temporary.getFullPathName())); // cut short: no ending NUL
    ASSERT_TRUE (temporary.replaceWithText ("a file of the same name, made since"));
    EXPECT_TRUE (DownloadLeftovers (list).removeLeftovers().isEmpty());
    EXPECT_TRUE (temporary.existsAsFile());
    folder.deleteRecursively();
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
TEST (CheckoutWindow, KeepsItsSizeWhereItFitsAndNeverLeavesTheWorkArea)
{
    struct Case
    {
        const char* screen;
        juce::Rectangle<int> workArea;
        juce::BorderSize<int> frame; // top, left, bottom, right
        juce::Rectangle<int> content;
    };
    const Case cases[] {
        { "large, no window manager", { 0, 0, 1600, 1000 }, {}, { 520, 110, 560, 780 } },
        { "large, framed", { 0, 0, 1600, 1000 }, { 20, 1, 5, 1 }, { 520, 117, 560, 780 } },
        { "1280x768, framed", { 0, 0, 1280, 768 }, { 20, 1, 5, 1 }, { 360, 20, 560, 743 } },
        { "1280x768 below a 32-pixel panel", { 0, 32, 1280, 736 }, { 20, 1, 5, 1 }, { 360, 52, 560, 711 } },
        { "a second screen to the right", { 1920, 0, 1024, 600 }, { 20, 1, 5, 1 }, { 2152, 20, 560, 575 } },
        { "narrower than the window", { 0, 0, 500, 700 }, { 20, 1, 5, 1 }, { 1, 20, 498, 675 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CheckoutWindow::boundsWithin (c.workArea, c.frame), c.content) << c.screen;
}

TEST (PaidReceipts, OneUserOnlyFilePerMasterUntilItIsLetGo)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("receipts");
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 0777) : 0u;
    };
    PaidReceipt first;
    first.objectKey = "mk_first";
    first.checkoutSessionId = "cs_first";
    first.trackName = "Night Drive.wav";
    first.settings.style = "Warm";
    first.suggestedFileName = "Night Drive (Quorvane Master).wav";
    auto confirmed = first;
    confirmed.paymentConfirmed = true;
    PaidReceipt second;
    second.objectKey = "mk_second";
    second.freeOrderId = "fo_second";

    {
        PaidReceipts receipts (folder);
        receipts.keep (first);
        ASSERT_TRUE (receipts.fileFor ("mk_first").existsAsFile());
        EXPECT_EQ (modeOf (folder), 0700u);
        EXPECT_EQ (modeOf (receipts.fileFor ("mk_first")), 0600u);
        EXPECT_FALSE (receipts.fileFor ("mk_first").getFileName().contains ("mk_first"));
        receipts.keep (confirmed); // the same master, now paid: rewritten in place
        EXPECT_EQ (PaidReceipt::fromVar (juce::JSON::parse (receipts.fileFor ("mk_first").loadFileAsString())), confirmed);
        receipts.keep (second);    // another master: the first one's receipt goes
        EXPECT_FALSE (receipts.fileFor ("mk_first").exists());
        EXPECT_TRUE (receipts.earlier().receipts.empty()) << "what this run keeps is no earlier run's";
    }

    // What a later run finds: the receipt, and nothing of what is not one.
    ASSERT_TRUE (folder.getChildFile ("receipt-0000000000000001.json").replaceWithText ("{\"version\": 1, \"objectKey\": \"\"}"));
    ASSERT_TRUE (folder.getChildFile (".receipt-0000000000000002.json.tmp-1").replaceWithText ("{\"vers"));
    ASSERT_EQ (::symlink ("/etc/hostname", folder.getChildFile ("receipt-0000000000000003.json").getFullPathName().toRawUTF8()), 0);
    PaidReceipts later (folder);
    const auto found = later.earlier();
    ASSERT_EQ (found.receipts.size(), 1u);
    auto named = second; // written without a name: named by the day it was written
    named.trackName = found.receipts[0].trackName;
    EXPECT_EQ (found.receipts[0], named);
    EXPECT_TRUE (named.trackName.startsWith ("Mix of ")) << named.trackName;
    EXPECT_EQ (found.unreadable, 2);
    // What cannot be read is set aside, never removed: it may be the only record of a payment.
    EXPECT_FALSE (folder.getChildFile (".receipt-0000000000000002.json.tmp-1").exists());
    EXPECT_TRUE (folder.getChildFile ("receipt-0000000000000001.json.unreadable").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("receipt-0000000000000003.json.unreadable").isSymbolicLink());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
    EXPECT_TRUE (juce::File ("/etc/hostname").existsAsFile());
    EXPECT_EQ (PaidReceipts (folder).earlier().unreadable, 0) << "set aside once, not read again";

    later.remove (second);
    EXPECT_TRUE (later.earlier().receipts.empty());
    folder.deleteRecursively();
}

// A receipt cut short (the disk filled while it was written) still names what may have been paid:
// what it holds whole is taken, and the file itself is set aside.
TEST (PaidReceipts, AReceiptCutShortIsFollowedForWhatItStillHoldsWhole)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("receipts-cut-short");
    PaidReceipt open;
    open.objectKey = "mk_cut";
    open.checkoutSessionId = "cs_cut";
    open.checkoutUrl = "https://pay.example/c/cs_cut";
    open.promoCode = "SAVE20";
    open.trackName = "Night \"Drive\", take 2.wav";
    open.settings.style = "Warm";
    const auto whole = juce::JSON::toString (open.toVar(), true);

    // Its master is named: by the track's name when that is whole, else by the day it was written.
    const auto dayOf = [] (const juce::File& file)
    {
        const auto written = file.getLastModificationTime();
        return "Mix of " + juce::String (written.getDayOfMonth()) + " " + written.getMonthName (false) + " " + juce::String (written.getYear());
    };
    struct Cut
    {
        const char* name;
        juce::String text;
        bool followed;
        juce::String trackName = {}; // empty: named by the day it was written
    };
    const Cut cuts[] = {
        { "inside the settings", whole.upToFirstOccurrenceOf ("\"settings\"", true, false) + ": {\"style\": \"Wa", true, open.trackName },
        { "right after the track's name", whole.upToFirstOccurrenceOf ("take 2.wav\",", true, false), true, open.trackName },
        { "inside the track's name, at its comma", whole.upToFirstOccurrenceOf ("Drive\\\",", true, false), true },
        { "right after the checkout's id", whole.upToFirstOccurrenceOf ("\"cs_cut\",", true, false), true },
        { "inside the checkout's id", whole.upToFirstOccurrenceOf ("\"cs_c", true, false), false },
        { "empty", "", false },
    };
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE (cut.name);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto file = PaidReceipts (folder).fileFor (open.objectKey);
        ASSERT_TRUE (cut.text.isEmpty() ? file.create().wasOk() : file.replaceWithText (cut.text));

        const auto day = dayOf (file);
        const auto found = PaidReceipts (folder).earlier();
        EXPECT_EQ (found.receipts.size(), cut.followed ? 1u : 0u);
        EXPECT_EQ (found.unreadable, cut.followed ? 0 : 1);
        if (cut.followed && ! found.receipts.empty())
        {
            EXPECT_EQ (found.receipts[0].objectKey, open.objectKey);
            EXPECT_EQ (found.receipts[0].checkoutSessionId, open.checkoutSessionId);
            EXPECT_FALSE (found.receipts[0].paymentConfirmed);
            EXPECT_EQ (found.receipts[0].trackName, cut.trackName.isNotEmpty() ? cut.trackName : day);
        }
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".unreadable").loadFileAsString(), cut.text);
    }
    folder.deleteRecursively();
}

TEST (PaidReceipts, AReceiptThatCouldNotBeWrittenIsTriedAgainAtTheNextChange)
{
    const auto inTheWay = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("receipts-in-the-way");
    const auto folder = inTheWay.getChildFile ("paid-masters");
    ASSERT_TRUE (inTheWay.replaceWithText ("a file where the folder's parent should be"));
    PaidReceipt receipt;
    receipt.objectKey = "mk_blocked";
    receipt.freeOrderId = "fo_blocked";
    receipt.paymentConfirmed = true;

    PaidReceipts receipts (folder);
    EXPECT_FALSE (receipts.keep (receipt));
    EXPECT_EQ (receipts.lastFailure(), "Not a directory");
    EXPECT_FALSE (receipts.keep (receipt)); // the same receipt: tried again, not taken as kept

    ASSERT_TRUE (inTheWay.deleteFile());
    EXPECT_TRUE (receipts.keep (receipt));
    EXPECT_EQ (PaidReceipt::fromVar (juce::JSON::parse (receipts.fileFor ("mk_blocked").loadFileAsString())), receipt);
    EXPECT_TRUE (receipts.keep (receipt));
    EXPECT_TRUE (receipts.keep (std::nullopt));
    EXPECT_FALSE (receipts.fileFor ("mk_blocked").exists());

    // A file in the folder's own place.
    ASSERT_TRUE (folder.deleteRecursively() && folder.replaceWithText ("in the way"));
    PaidReceipts blocked (folder);
    EXPECT_FALSE (blocked.keep (receipt));
    EXPECT_EQ (blocked.lastFailure(), "Not a directory");

    EXPECT_EQ (PaidReceipts::notSafeText ("No space left on device"),
               juce::String::fromUTF8 ("Your paid master is not yet safe on disk: Quorvane Master could not keep a record of it (No space left on device), "
                                       "so it would be lost if the program ended now. Save it now with \xe2\x80\x9c" "Download master\xe2\x80\x9d."));
    inTheWay.deleteRecursively();
}

TEST (EarlierPaidMasters, AMasterPutOffIsDueOnceTheSessionHasMovedOn)
{
    using State = MasterSession::State;
    PaidReceipt older;
    older.objectKey = "mk_older";
    struct Case
    {
        const char* name;
        State state;
        const char* heldKey;
        bool due;
    };
    // Put off while the saved master "mk_newer" was in view.
    const Case cases[] {
        { "still in view", State::delivered, "mk_newer", false },
        { "saved again", State::delivering, "mk_newer", true },
        { "new master pressed", State::empty, "", true },
        { "another mix dropped", State::reading, "", true },
    };
    for (const auto& c : cases)
    {
        PutOffMasters putOff;
        putOff.putOff (older, State::delivered, "mk_newer");
        const auto due = putOff.takeDue (c.state, c.heldKey);
        EXPECT_EQ (due.size(), c.due ? 1u : 0u) << c.name;
        EXPECT_TRUE (putOff.takeDue (State::empty, {}).size() == (c.due ? 0u : 1u)) << c.name << ": handed back once";
    }
}

TEST (EarlierPaidMasters, OnlyAFinalAnswerLetsAReceiptGoAndEachMessageSaysPlainlyWhatBecomesOfIt)
{
    using Kind = MasterSession::Restoration::Kind;
    using Check = std::optional<Outcome<PaymentStatus>>;
    const auto checkout = [] (const char* state) { return Check (Outcome<PaymentStatus>::success ({ false, "cs_night", {}, state })); };
    const Check checkoutUnknown (Outcome<PaymentStatus>::failure ("Unknown checkout session.", 404).fromService (true));
    const Check checkoutUnanswered (Outcome<PaymentStatus>::failure (text::verifyFailed, 0));
    const Check paidMeanwhile (Outcome<PaymentStatus>::success ({ true, "cs_night", {}, "paid" }));
    struct Case
    {
        int status;
        bool paymentConfirmed;
        const char* text; // the service's reason
        Kind kind;
        const char* message;
        Check checkout = {};  // the checkout's own state, asked after a 402 for an unconfirmed payment
        bool service = true;  // the service's own JSON error, not a page of a proxy or a portal
    };
    const juce::String paid = juce::String::fromUTF8 ("The master of \xe2\x80\x9cNight Drive.wav\xe2\x80\x9d that you paid for");
    const juce::String maybe = juce::String::fromUTF8 ("If you paid for the master of \xe2\x80\x9cNight Drive.wav\xe2\x80\x9d, it");
    const juce::String again = " It is kept, and Quorvane Master checks it again at its next start.";
    const Case cases[] {
        { 0, true, "", Kind::notNow, " could not be checked with the service just now." },
        { 500, true, "Injected failure", Kind::notNow, " could not be restored just now: Injected failure." },
        { 503, false, "The service is down for maintenance.", Kind::notNow, " could not be restored just now: The service is down for maintenance." },
        { 429, true, "Too many requests, try again in a minute.", Kind::notNow, " could not be restored just now: Too many requests, try again in a minute." },
        { 401, true, "Sign in again.", Kind::notNow, " could not be restored just now: Sign in again." },
        { 403, true, "Forbidden.", Kind::notNow, " could not be restored just now: Forbidden." },
        { 408, true, "Request timeout.", Kind::notNow, " could not be restored just now: Request timeout." },
        { 400, true, "Bad request.", Kind::notNow, " could not be restored just now: Bad request." },
        { 200, true, "The download could not start.", Kind::notNow, " could not be restored just now: The download could not start." },
        { 402, true, "This master has not been paid for.", Kind::notNow,
          " could not be restored just now: the service does not confirm its payment yet." },
        { 402, false, "This master has not been paid for.", Kind::notPaid, nullptr, checkout ("canceled") },
        { 402, false, "This master has not been paid for.", Kind::notPaid, nullptr, checkout ("expired") },
        { 402, false, "This master has not been paid for.", Kind::notPaid, nullptr, checkoutUnknown },
        { 402, false, "This master has not been paid for.", Kind::stillOpen, nullptr, checkout ("open") },
        { 402, false, "This master has not been paid for.", Kind::stillOpen, nullptr, checkout ("") },
        { 402, false, "This master has not been paid for.", Kind::notNow,
          " could not be restored just now: the service does not confirm its payment yet.", checkoutUnanswered },
        { 402, false, "This master has not been paid for.", Kind::notNow,
          " could not be restored just now: the service does not confirm its payment yet.", paidMeanwhile },
        { 404, true, "Unknown master.", Kind::gone, " could not be restored: Unknown master." },
        { 410, false, "This master has expired.", Kind::gone, " could not be restored: This master has expired." },
        { 404, true, "", Kind::notNow, " could not be checked with the service just now.", {}, false },
        { 410, false, "", Kind::notNow, " could not be checked with the service just now.", {}, false },
        { 402, false, "", Kind::notNow, " could not be checked with the service just now.", checkout ("canceled"), false },
    };

    PaidReceipt receipt;
    receipt.objectKey = "mk_night";
    receipt.checkoutSessionId = "cs_night";
    receipt.trackName = "Night Drive.wav";
    for (const auto& c : cases)
    {
        const auto kind = MasterSession::refusalKind (c.status, c.service, c.paymentConfirmed, c.checkout);
        EXPECT_EQ (kind, c.kind) << c.status << (c.paymentConfirmed ? " paid" : " checkout");
        receipt.paymentConfirmed = c.paymentConfirmed;
        const auto message = EarlierPaidMasters::messageFor (receipt, { kind, c.text, c.status });
        const auto expected = c.message == nullptr ? juce::String()
                                                   : (c.paymentConfirmed ? paid : maybe) + c.message + (kind == Kind::notNow ? again : juce::String());
        EXPECT_EQ (message, expected) << c.status;
        EXPECT_FALSE (message.contains ("paid for could not be restored: This master has not been paid for")) << message;
    }
}
} // namespace
} // namespace quorvane::master
