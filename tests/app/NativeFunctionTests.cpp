// The page's native functions called through the table the web view registers, on a real web
// host (the page loads in the helper under Xvfb) with the local stand-in as the service.
#include "LogCapture.h"
#include "../support/Eventually.h"
#include "../webview/support/DesktopWindows.h"
#include "../webview/support/MessageThread.h"
#include "../webview/support/TestPage.h"

#include "app/MasterApplication.h"
#include "session/Texts.h"
#include "tools/standin/StandinProcess.h"
#include "../session/StandinControls.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvane::master
{
namespace
{
using test::MessageThread;

juce::File writeWav (const juce::File& file, double seconds)
{
    (void) file.deleteFile();
    juce::AudioBuffer<float> buffer (2, (int) (44100 * seconds));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

class NativeFunctions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        standin = std::make_unique<standin::StandinProcess>();
        ::setenv ("QUORVANE_API_BASE", (standin->baseUrl() + "/").c_str(), 1);
        ::setenv ("QUORVANE_SITE_BASE", standin->baseUrl().c_str(), 1);

        // openExternal and reveal reach the desktop through xdg-open: a recording stand-in.
        tools = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-app-tools-" + juce::Uuid().toString());
        tools.createDirectory();
        opened = tools.getChildFile ("opened.txt");
        auto opener = tools.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.getFullPathName() + "\"\n", false, false, "\n");
        opener.setExecutePermission (true);
        const juce::String path (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin");
        ::setenv ("PATH", (tools.getFullPathName() + ":" + path).toRawUTF8(), 1);

        log = std::make_unique<test::LogCapture>();
        MessageThread::get().call ([] { component = std::make_unique<MasterComponent>(); });
    }

    static void TearDownTestSuite()
    {
        MessageThread::get().call ([] { component.reset(); });
        log.reset();
        standin.reset();
        tools.deleteRecursively();
    }

    // Calls a registered function as the page does; the answer, or a marker after the time-out.
    static juce::var call (const juce::String& name, juce::Array<juce::var> args = {}, int timeoutMs = 20000)
    {
        auto answer = std::make_shared<std::promise<juce::var>>();
        auto answered = std::make_shared<std::atomic<int>> (0);
        auto future = answer->get_future();

        MessageThread::get().call ([&]
        {
            for (auto& [registered, function] : component->nativeFunctions())
                if (registered.toString() == name)
                    function (args, [answer, answered] (juce::var value)
                    {
                        if (answered->fetch_add (1) == 0)
                            answer->set_value (value);
                    });
        });

        if (future.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
            return "no answer";
        return future.get();
    }

    // Calls master_pickFile as the page does, without waiting: the future of its answer.
    static std::future<juce::var> pickFile()
    {
        auto answer = std::make_shared<std::promise<juce::var>>();
        auto future = answer->get_future();
        MessageThread::get().call ([&]
        {
            for (auto& [name, function] : component->nativeFunctions())
                if (name.toString() == "master_pickFile")
                    function ({}, [answer] (juce::var v) { answer->set_value (v); });
        });
        return future;
    }

    static juce::String json (const juce::var& value) { return juce::JSON::toString (value, true); }

    // The same JSON text as json() writes it.
    static juce::String norm (const juce::String& jsonText) { return json (juce::JSON::parse (jsonText)); }

    template <typename Fn>
    static auto onMessageThread (Fn&& fn) { return MessageThread::get().call (std::forward<Fn> (fn)); }

    static bool waitForState (MasterSession::State state)
    {
        return MessageThread::get().waitUntil ([state] { return component->getSession().state == state; });
    }

    static juce::File file (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    }

    static inline std::unique_ptr<standin::StandinProcess> standin;
    static inline std::unique_ptr<test::LogCapture> log;
    static inline std::unique_ptr<MasterComponent> component;
    static inline juce::File tools, opened;
};

TEST_F (NativeFunctions, AllAreRegisteredInTableOrder)
{
    juce::StringArray names;
    onMessageThread ([&] { for (auto& entry : component->nativeFunctions()) names.add (entry.first.toString()); });
    EXPECT_EQ (names.joinIntoString (" "),
               "master_getState master_pickFile master_importBegin master_importChunk master_importEnd master_useImport "
               "master_setSettings master_start master_cancel master_reset master_quote master_checkout "
               "master_checkoutInBrowser master_checkoutVerify master_download master_reveal master_openExternal master_log "
               "master_reading master_atRest");

    const auto lines = log->lines();
    EXPECT_TRUE (lines.contains ("---- Quorvane Master 0.1.0 started, api=" + juce::String (standin->baseUrl()) + " site=" + standin->baseUrl()))
        << lines.joinIntoString ("\n");
}

TEST_F (NativeFunctions, ImportsAreCheckedAndAnsweredAsValues)
{
    struct Case
    {
        const char* function;
        juce::Array<juce::var> args;
        juce::String answer;
    };
    const auto error = [] (const juce::String& text) { return "{\"error\":" + juce::JSON::toString (text) + "}"; };

    const Case cases[] {
        { "master_importBegin", { "notes.txt", 10, "text/plain" }, error (text::rejectUpload) }, // before any size check
        { "master_importBegin", { "notes.txt", 0, "text/plain" }, error (text::rejectUpload) },
        { "master_importBegin", { "mix.wav", 0, "audio/wav" }, error (text::tooLarge) },
        { "master_importBegin", { "mix.wav", 104857601, "audio/wav" }, error (text::tooLarge) },
        { "master_importBegin", { "mix.wav" }, error (text::tooLarge) },                           // missing size reads as 0
        { "master_importBegin", { "mix", 10, "audio/wav" }, error (text::rejectUpload) },          // no extension
        { "master_importBegin", { "bounce.caf", 10, "audio/x-caf" }, error (text::cannotPlay ("CAF")) }, // this web view cannot play a CAF
        { "master_importChunk", {}, "{\"ok\":false}" },
        { "master_importChunk", { "0123456789abcdef0123456789abcdef" }, "{\"ok\":false}" },
        { "master_importChunk", { "0123456789abcdef0123456789abcdef", "AAAA" }, "{\"ok\":false}" }, // no open import
        { "master_importEnd", {}, "{\"ok\":false,\"error\":\"\"}" },
        { "master_importEnd", { "" }, "{\"ok\":false,\"error\":\"\"}" },
        { "master_importEnd", { "0123456789abcdef0123456789abcdef" }, "{\"ok\":false,\"error\":\"unknown import\"}" },
        { "master_useImport", {}, "{\"ok\":false,\"error\":" + juce::JSON::toString (text::rejectUpload) + "}" },
        { "master_useImport", { "../../etc/passwd" }, "{\"ok\":false,\"error\":" + juce::JSON::toString (text::rejectUpload) + "}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (json (call (c.function, c.args)), norm (c.answer)) << c.function << " " << json (juce::var (c.args));

    // A missing name and type read as "import.wav" and "audio/wav"; the chunks then complete it.
    const auto begun = call ("master_importBegin", { juce::var(), 4 });
    const auto id = begun["id"].toString();
    ASSERT_EQ (id.length(), 32) << json (begun);
    EXPECT_EQ (json (call ("master_importChunk", { id, "UklGRg==" })), norm ("{\"ok\":true}"));
    EXPECT_EQ (json (call ("master_importEnd", { id })), norm ("{\"ok\":true}"));
    onMessageThread ([&]
    {
        const auto entry = component->getImportStore().get (id);
        ASSERT_TRUE (entry.has_value());
        EXPECT_EQ (entry->name, "import.wav");
        EXPECT_EQ (entry->mime, "audio/wav");
        EXPECT_TRUE (entry->complete);
    });

    // A chunk past the announced size is refused whole: nothing of it stays, and the import fails.
    const auto over = call ("master_importBegin", { "over.wav", 3, "audio/wav" })["id"].toString();
    ASSERT_EQ (over.length(), 32);
    EXPECT_EQ (json (call ("master_importChunk", { over, "UklGRg==" })), norm ("{\"ok\":false}"));
    EXPECT_EQ (json (call ("master_importEnd", { over })), norm ("{\"ok\":false,\"error\":\"chunk refused: past the announced 3 bytes\"}"));
    EXPECT_EQ (json (call ("master_useImport", { over })), norm ("{\"ok\":false,\"error\":" + juce::JSON::toString (text::rejectUpload) + "}"));
    onMessageThread ([&]
    {
        const auto& store = component->getImportStore();
        EXPECT_FALSE (store.cacheFileFor (over, "part").exists());
        EXPECT_FALSE (store.cacheFileFor (over, "wav").exists());
    });
}

TEST_F (NativeFunctions, UseImportProbesOnceAndAgainAfterAFailedProbe)
{
    const auto mix = writeWav (file ("use-import mix.wav"), 1.0);
    juce::String id;
    onMessageThread ([&] { id = component->getImportStore().registerExisting (mix); });

    EXPECT_EQ (json (call ("master_useImport", { id })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (waitForState (MasterSession::State::loaded));
    EXPECT_EQ (json (call ("master_useImport", { id })), norm ("{\"ok\":true,\"reloaded\":false}"));
    EXPECT_EQ (onMessageThread ([] { return component->getSession().state; }), MasterSession::State::loaded);

    // Not audio after all: the probe fails (state empty), and the next use probes again.
    const auto fake = file ("not audio.wav");
    fake.replaceWithText ("this is text");
    juce::String fakeId;
    onMessageThread ([&] { fakeId = component->getImportStore().registerExisting (fake); });
    EXPECT_EQ (json (call ("master_useImport", { fakeId })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return component->getSession().state == MasterSession::State::empty
                                                            && component->getSession().error.isNotEmpty(); }));
    EXPECT_EQ (json (call ("master_useImport", { fakeId })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return component->getSession().state == MasterSession::State::empty
                                                            && component->getSession().error.isNotEmpty(); }));
    call ("master_reset");
}

TEST_F (NativeFunctions, HandedOverFileIsPendingOnceForGetState)
{
    const auto first = writeWav (file ("first.wav"), 0.5);
    const auto second = writeWav (file ("second take.wav"), 0.5);
    const auto registered = [&]
    {
        int count = 0;
        for (const auto& line : log->lines())
            count += line.startsWith ("import registerExisting") ? 1 : 0;
        return count;
    };
    // Each is checked off the message thread before it is announced.
    onMessageThread ([&] { component->openHandedOverFile (first); });
    ASSERT_TRUE (test::eventually ([&] { return registered() == 1; }, 20000));
    onMessageThread ([&] { component->openHandedOverFile (second); });
    ASSERT_TRUE (test::eventually ([&] { return registered() == 2; }, 20000));

    const auto state = call ("master_getState");
    EXPECT_EQ (state["open"]["name"].toString(), "second take.wav");
    EXPECT_EQ (state["open"]["mime"].toString(), "audio/wav");
    EXPECT_EQ (state["open"]["id"].toString().length(), 32);
    EXPECT_EQ (state["session"]["state"].toString(), "empty");

    const auto again = call ("master_getState");
    EXPECT_TRUE (again["open"].isVoid() || again["open"].isUndefined()) << json (again);
    EXPECT_TRUE (again["session"].isObject());
}

// What the probe cannot read (here text named .wav, or a program named .mp3) never reaches the
// page's player, whose reading of it could stop the page for good: it is refused as it comes in;
// so is what the page's player cannot play, by what it holds whatever its name (a CAF named .m4a).
TEST_F (NativeFunctions, AHandedOverFileTheProbeCannotReadIsRefusedBeforeThePageSeesIt)
{
    const auto text = file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio at all"));
    const auto program = file ("tool.mp3");
    ASSERT_TRUE (juce::File ("/bin/sh").copyFileTo (program));
    // A CAF (its file header and the start of its "desc" chunk) under an accepted name.
    const auto caf = file ("bounce.m4a");
    ASSERT_TRUE (caf.replaceWithData ("caff\0\1\0\0desc\0\0\0\0\0\0\0\x20", 20));
    log->fresh();
    onMessageThread ([&]
    {
        component->openHandedOverFile (text);
        component->openHandedOverFile (program);
        component->openHandedOverFile (caf);
    });
    const auto refused = [&] (const char* name, const juce::String& reason = text::rejectUpload)
    {
        return "not opened: " + juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d: ") + reason;
    };
    juce::StringArray lines;
    ASSERT_TRUE (test::eventually ([&] { lines.addArray (log->fresh()); return lines.contains (refused ("notes.wav")) && lines.contains (refused ("tool.mp3"))
                                                                                  && lines.contains (refused ("bounce.m4a", text::cannotPlay ("CAF"))); }, 20000))
        << lines.joinIntoString ("\n");
    EXPECT_TRUE (onMessageThread ([&] { return component->getPendingOpenFileId(); }).isEmpty());
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("import registerExisting"));
}

// A mix renamed, moved or removed once it came in: one handed over is mastered from the copy kept
// as it was handed over (the mix that was checked is the one mastered); one picked where it lies,
// and one gone before it could be copied, are named as moved or removed.
TEST_F (NativeFunctions, AMixMovedAfterItCameInIsMasteredFromItsCopyOrSaidToBeGone)
{
    const auto session = [] () -> MasterSession& { return component->getSession(); };
    const auto reach = [&] (MasterSession::State state)
    { return MessageThread::get().waitUntil ([&] { return session().state == state; }, std::chrono::seconds (60)); };
    const auto gone = [] (const char* name)
    { return juce::String::fromUTF8 ("\xe2\x80\x9c") + name + juce::String::fromUTF8 ("\xe2\x80\x9d was moved or removed. Open it again from where it is now."); };

    // Handed over, then moved: "Ready to master", then "Create my master" masters the copy.
    const auto handed = writeWav (file ("handed then moved.wav"), 1.0);
    log->fresh();
    onMessageThread ([&] { component->openHandedOverFile (handed); });
    juce::StringArray lines;
    ASSERT_TRUE (test::eventually ([&] { lines.addArray (log->fresh()); return lines.joinIntoString ("\n").contains ("import registerExisting"); }, 20000))
        << lines.joinIntoString ("\n");
    const auto offered = call ("master_getState")["open"];
    EXPECT_EQ (offered["name"].toString(), "handed then moved.wav");
    ASSERT_TRUE (handed.moveFileTo (file ("renamed.wav")));
    EXPECT_EQ (json (call ("master_useImport", { offered["id"] })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (reach (MasterSession::State::loaded)) << session().error;
    EXPECT_EQ (onMessageThread ([&] { return session().track.name; }), "handed then moved.wav");
    onMessageThread ([&] { session().master(); });
    ASSERT_TRUE (reach (MasterSession::State::ready)) << session().error;
    call ("master_reset");

    // Picked where it lies, then removed.
    const auto picked = writeWav (file ("picked then removed.wav"), 1.0);
    juce::String pickedId;
    onMessageThread ([&] { pickedId = component->getImportStore().registerExisting (picked); });
    ASSERT_TRUE (picked.deleteFile());
    EXPECT_EQ (call ("master_useImport", { pickedId })["error"].toString(), gone ("picked then removed.wav"));
    EXPECT_EQ (onMessageThread ([&] { return session().state; }), MasterSession::State::empty);

    // Gone before its copy was made: shown in front of the window, never offered to the page.
    log->fresh();
    onMessageThread ([&] { component->openHandedOverFile (file ("gone at once.wav")); });
    lines.clear();
    ASSERT_TRUE (test::eventually ([&] { lines.addArray (log->fresh()); return lines.contains ("not opened: " + gone ("gone at once.wav")); }, 20000))
        << lines.joinIntoString ("\n");
    EXPECT_TRUE (onMessageThread ([&] { return component->getPendingOpenFileId(); }).isEmpty());
}

// The page's web process ended while the page read a file (it stopped answering, or crashed): the
// page that loads next is told, once, that this file was not opened and why.
TEST_F (NativeFunctions, AFileThatStoppedThePageIsRefusedToThePageThatLoadsNext)
{
    auto& browser = component->getBrowser();
    call ("master_reading", { "Stuck.m4a" });
    onMessageThread ([&] { browser.webProcessEnded (true); });
    const auto text = juce::String::fromUTF8 ("\xe2\x80\x9cStuck.m4a\xe2\x80\x9d stopped the window from responding while it was read, so it was not opened. Please choose another file.");
    EXPECT_EQ (call ("master_getState")["refused"].toString(), text);
    EXPECT_EQ (call ("master_getState")["refused"].toString(), "");
    EXPECT_TRUE (log->lines().contains ("not opened: " + text));

    // A file the page has finished reading is not blamed.
    call ("master_reading", { "Fine.wav" });
    call ("master_reading", { juce::var() });
    onMessageThread ([&] { browser.webProcessEnded (false); });
    EXPECT_EQ (call ("master_getState")["refused"].toString(), "");
}

// The page at rest is renewed only when it has nothing to take from native code once: a page
// loaded in its place is told the session's mix and master were left behind, until the session
// changes; a refusal still to be told keeps the page as it is.
TEST_F (NativeFunctions, APageAtRestIsRenewedOnlyWithNothingToTellAndItsSuccessorShowsTheStart)
{
    auto& browser = component->getBrowser();
    call ("master_reset");
    EXPECT_FALSE (call ("master_getState")["letGo"]);

    call ("master_reading", { "Stuck.m4a" });
    onMessageThread ([&] { browser.webProcessEnded (true); });
    EXPECT_FALSE (call ("master_atRest")["renewing"]);
    EXPECT_FALSE (call ("master_getState")["letGo"]); // and the refusal is told

    EXPECT_TRUE (call ("master_atRest")["renewing"]);
    EXPECT_TRUE (call ("master_getState")["letGo"]);
    EXPECT_TRUE (call ("master_getState")["letGo"]);

    const auto mix = writeWav (file ("next mix.wav"), 1.0);
    juce::String id;
    onMessageThread ([&] { id = component->getImportStore().registerExisting (mix); });
    call ("master_useImport", { id });
    EXPECT_FALSE (call ("master_getState")["letGo"]);

    // A mix loaded is on the page: renewing it would lose it.
    ASSERT_TRUE (waitForState (MasterSession::State::loaded));
    EXPECT_FALSE (call ("master_atRest")["renewing"]);
    EXPECT_FALSE (call ("master_getState")["letGo"]);
    call ("master_reset");
}

// The web view layer gave up on its helper: the window says so instead of staying empty, and
// the notice goes once the page has loaded again.
TEST_F (NativeFunctions, AViewGivenUpOnShowsANoticeUntilThePageLoadsAgain)
{
    auto& browser = component->getBrowser();
    log->fresh();
    onMessageThread ([&] { browser.viewGaveUp(); });
    EXPECT_TRUE (browser.isShowingStoppedNotice());
    EXPECT_TRUE (log->fresh().contains ("page stopped working; notice shown until it loads again"));

    onMessageThread ([&] { browser.pageFinishedLoading (Browser::getResourceProviderRoot() + "master"); });
    EXPECT_FALSE (browser.isShowingStoppedNotice());
}

TEST_F (NativeFunctions, SessionCallsAnswerWithValuesInEveryState)
{
    EXPECT_EQ (call ("master_setSettings")["target"], juce::var (-14));
    const auto stored = call ("master_setSettings", { juce::JSON::parse (R"({"style":"Warm","target":-11,"width":70,"low":20,"clarity":90})") });
    EXPECT_EQ (json (stored), norm (R"({"style":"Warm","target":-11,"width":70,"low":20,"clarity":90})"));
    EXPECT_EQ (json (call ("master_setSettings")), json (stored));                // no argument: read only
    EXPECT_EQ (json (call ("master_setSettings", { "nonsense" })), norm (R"({"style":"Balanced","target":-14,"width":50,"low":50,"clarity":50})"));

    // Refused by the session in state empty: the snapshot (or nothing) answers, never an error.
    EXPECT_EQ (call ("master_start")["state"].toString(), "empty");
    EXPECT_EQ (call ("master_checkout", { "SAVE20" })["state"].toString(), "empty");
    EXPECT_TRUE (call ("master_cancel").isVoid());
    EXPECT_TRUE (call ("master_reset").isVoid());
    EXPECT_TRUE (call ("master_checkoutVerify").isVoid());
    EXPECT_TRUE (call ("master_checkoutInBrowser").isVoid());
    EXPECT_EQ (json (call ("master_download")), norm ("{\"ok\":false}"));              // before payment
    EXPECT_EQ (json (call ("master_reveal")), norm ("{\"ok\":false}"));                // nothing saved yet
}

TEST_F (NativeFunctions, QuotesComeFromTheSiteExceptForAnEmptyCode)
{
    struct Case
    {
        juce::var code;
        juce::String answer;
    };
    const Case cases[] {
        { "  ", R"({"amount":9.0,"free":false,"code":"","label":""})" },
        { juce::var(), R"({"amount":9.0,"free":false,"code":"","label":""})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (json (call ("master_quote", { c.code })), norm (c.answer));

    const auto save = call ("master_quote", { " save20 " });
    EXPECT_DOUBLE_EQ ((double) save["amount"], 7.2) << json (save);
    EXPECT_EQ (save["free"], juce::var (false));
    EXPECT_EQ (save["code"].toString(), "SAVE20");

    const auto free = call ("master_quote", { "FREEMASTER" });
    EXPECT_DOUBLE_EQ ((double) free["amount"], 0.0) << json (free);
    EXPECT_EQ (free["free"], juce::var (true));

    const auto invalid = call ("master_quote", { "NOPE" });
    EXPECT_TRUE (invalid["error"].toString().isNotEmpty()) << json (invalid);
}

TEST_F (NativeFunctions, ExternalAddressesOnlyHttpsAndMailThroughArgv)
{
    opened.deleteFile();
    for (const auto* url : { "http://example.com/", "file:///etc/passwd", "https://quorvane.com/help", "javascript:alert(1)",
                             "mailto:help@quorvane.com", "https://example.com/$(touch pwned)", "" })
        EXPECT_TRUE (call ("master_openExternal", { url }).isVoid());
    EXPECT_TRUE (call ("master_openExternal").isVoid());

    ASSERT_TRUE (MessageThread::get().waitUntil ([]
    {
        const auto text = opened.loadFileAsString();
        return text.contains ("mailto:") && text.contains ("https://quorvane.com/help");
    }));
    juce::Thread::sleep (300); // any refused address would have been written by now
    juce::StringArray urls;
    urls.addLines (opened.loadFileAsString());
    urls.removeEmptyStrings();
    urls.sort (false); // each opens from a process of its own, in any order
    EXPECT_EQ (urls.joinIntoString (" "), "https://quorvane.com/help mailto:help@quorvane.com");
}

TEST_F (NativeFunctions, PageLogLinesStayOneLine)
{
    log->fresh();
    EXPECT_TRUE (call ("master_log").isVoid());
    EXPECT_TRUE (call ("master_log", { "hello\nforged line\x1b[2J" }).isVoid());
    EXPECT_EQ (log->fresh().joinIntoString ("|"), "[js] hello\\x0aforged line\\x1b[2J");

    // 8 MB from the page: one line, cut at the log's limit.
    EXPECT_TRUE (call ("master_log", { juce::String::repeatedString ("abcdefgh", 1 << 20) }).isVoid());
    const auto lines = log->fresh();
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("[js] abcdefgh"));
    EXPECT_TRUE (lines[0].endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")));
    EXPECT_LE (lines[0].getNumBytesAsUTF8(), log::maxTextBytes + 3);
}

TEST_F (NativeFunctions, AReplacedPanelAnswersCancelled)
{
    auto firstAnswer = pickFile();
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return juce::TopLevelWindow::getNumTopLevelWindows() > 0; }));

    // A second panel replaces the first, whose call is answered instead of left hanging.
    auto secondAnswer = pickFile();
    ASSERT_EQ (firstAnswer.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_EQ (json (firstAnswer.get()), norm ("{\"cancelled\":true}"));
}
// The result of a script in the page, as text ("" while it fails).
juce::String evaluate (Browser& browser, const juce::String& script)
{
    auto result = std::make_shared<std::promise<juce::String>>();
    auto future = result->get_future();
    MessageThread::get().call ([&]
    {
        browser.evaluateJavascript (script, [result] (Browser::EvaluationResult r)
        {
            result->set_value (r.getResult() != nullptr ? r.getResult()->toString() : juce::String());
        });
    });
    return future.wait_for (std::chrono::seconds (20)) == std::future_status::ready ? future.get() : juce::String();
}

// In the main window a user's click on a web link opens the default browser while the page stays;
// a script sending the page to the web opens nothing. Both are cancelled and logged.
TEST_F (NativeFunctions, OnlyAUsersClickOnAWebLinkOpensTheBrowser)
{
    std::unique_ptr<MainWindow> window;
    onMessageThread ([&] { window = std::make_unique<MainWindow> ("Quorvane Master"); });
    const std::shared_ptr<void> closeWindow (nullptr, [&] (void*) { onMessageThread ([&] { window.reset(); }); });
    auto& browser = window->getMasterComponent()->getBrowser();

    ASSERT_TRUE (test::eventually ([&] { return evaluate (browser, "location.href + ' ' + document.readyState") == "juce://juce.backend/master complete"; }, 30000));
    // A link over the page's top left corner.
    const juce::String addLink = R"(
        (function () {
          if (document.getElementById("probe-link")) return "there";
          var a = document.createElement("a");
          a.id = "probe-link";
          a.href = "https://example.com/clicked";
          a.textContent = "link";
          a.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;display:block;z-index:2147483647;background:#f00";
          document.body.appendChild(a);
          return "added";
        })())";
    // Added once the page has routed (its controller has drawn the page it stays on).
    ASSERT_TRUE (test::eventually ([&] { return evaluate (browser, "document.body.getAttribute('data-page') || ''").isNotEmpty(); }, 30000));
    ASSERT_EQ (evaluate (browser, addLink), "added");
    ASSERT_EQ (evaluate (browser, addLink), "there");

    opened.deleteFile();
    log->fresh();
    const auto at = onMessageThread ([&] { return browser.getScreenPosition() + juce::Point<int> (200, 150); });
    ASSERT_TRUE (test::clickAt (at));
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return opened.loadFileAsString().contains ("https://example.com/clicked"); }))
        << log->lines().joinIntoString ("\n") << "\nclicked at " << at.toString() << " "
        << evaluate (browser, "(function(){var a=document.querySelector('a[href=\"https://example.com/clicked\"]'); if(!a) return 'no link'; var r=a.getBoundingClientRect(); var cs=getComputedStyle(a); return JSON.stringify([r.left,r.top,r.width,r.height,cs.display,cs.visibility,cs.pointerEvents,cs.position, document.elementFromPoint(200,150).outerHTML.slice(0,200)]);})()");
    // The page's layer hands a clicked web link to master_openExternal before the web view
    // navigates; either way the page stays where it is.
    EXPECT_EQ (evaluate (browser, "location.href"), "juce://juce.backend/master");

    evaluate (browser, "location.href = 'https://example.com/scripted'; 'sent'");
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return log->lines().contains ("navigation blocked: https://example.com/scripted"); }));
    EXPECT_FALSE (opened.loadFileAsString().contains ("scripted"));
    EXPECT_EQ (evaluate (browser, "location.href"), "juce://juce.backend/master");
}

// A file handed over while the page listens reaches it once, by its event; the page loaded anew
// (as after WebKit's web process ended) is not offered it again.
TEST_F (NativeFunctions, AHandedOverFileIsOfferedOnceAlsoAfterThePageLoadsAgain)
{
    std::unique_ptr<MainWindow> window;
    onMessageThread ([&] { window = std::make_unique<MainWindow> ("Quorvane Master"); });
    const std::shared_ptr<void> closeWindow (nullptr, [&] (void*) { onMessageThread ([&] { window.reset(); }); });
    auto* masterComponent = window->getMasterComponent();
    auto& browser = masterComponent->getBrowser();

    // The page's answer to its first master_getState, once it has one.
    const auto answered = [&]
    {
        const juce::String script = "(function () {"
                                    "  if (!window.MasterNative) return '';"
                                    "  if (!window.__answer) MasterNative.ready.then(function (a) { window.__answer = JSON.stringify({ open: a.open || null }); });"
                                    "  return window.__answer || '';"
                                    "})()";
        juce::String answer;
        for (int attempt = 0; attempt < 300 && answer.isEmpty(); ++attempt, juce::Thread::sleep (100))
            answer = evaluate (browser, script);
        return answer;
    };
    ASSERT_EQ (answered(), R"({"open":null})");
    evaluate (browser, "window.__heard = []; MasterNative.on('masterOpenFile', function (r) {"
                       " window.__heard.push(r.id ? r.name : 'coming: ' + r.incoming); }); 'ok'");

    // Scripts in the page are answered on the message thread: these waits run on this one.
    const auto pageSays = [&] (const juce::String& script, const juce::String& expected)
    {
        return test::eventually ([&] { return evaluate (browser, script) == expected; }, 30000);
    };

    const auto mix = writeWav (file ("handed over.wav"), 1.0);
    onMessageThread ([&] { masterComponent->openHandedOverFile (mix); });
    // The page hears it coming at once, before native has copied and checked it.
    EXPECT_TRUE (pageSays ("JSON.stringify(window.__heard)", R"(["coming: handed over.wav","handed over.wav"])"))
        << evaluate (browser, "JSON.stringify(window.__heard)");
    EXPECT_TRUE (onMessageThread ([&] { return masterComponent->getPendingOpenFileId(); }).isEmpty());

    evaluate (browser, "location.reload(); 'reloading'");
    ASSERT_TRUE (pageSays ("window.__heard ? 'old' : 'new'", "new"));
    EXPECT_EQ (answered(), R"({"open":null})");
}

// Every checkout window on screen.
juce::Array<CheckoutWindow*> checkoutWindows()
{
    juce::Array<CheckoutWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<CheckoutWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            found.add (window);
    return found;
}

Browser* browserIn (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* browser = dynamic_cast<Browser*> (child))
            return browser;
        if (auto* inner = browserIn (*child))
            return inner;
    }
    return nullptr;
}

// The checkout window follows the session: it opens with the checkout, catches the site's
// return page (here a cancel), and closes when the 3-second poll finds the payment made.
TEST_F (NativeFunctions, TheCheckoutWindowFollowsTheSession)
{
    const auto mix = writeWav (file ("checkout mix.wav"), 2.0);
    auto& session = component->getSession();
    const auto reach = [&] (MasterSession::State state)
    {
        return MessageThread::get().waitUntil ([&] { return session.state == state; }, std::chrono::seconds (60));
    };

    onMessageThread ([&] { session.loadFile (mix, mix.getFileName()); });
    ASSERT_TRUE (reach (MasterSession::State::loaded));
    onMessageThread ([&] { session.master(); });
    ASSERT_TRUE (reach (MasterSession::State::ready)) << session.error;

    log->fresh();
    EXPECT_EQ (call ("master_checkout", { "" })["state"].toString(), "checkout");
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return checkoutWindows().size() == 1; }, std::chrono::seconds (30)));
    EXPECT_EQ (onMessageThread ([] { return checkoutWindows()[0]->getName(); }), juce::String::fromUTF8 ("Quorvane Master · Checkout"));

    // The provider sends the buyer back cancelled: caught in the window, never shown there.
    const auto cancelAddress = juce::String (standin->baseUrl()) + "/master?checkout=canceled";
    ASSERT_TRUE (MessageThread::get().waitUntil ([&]
    {
        auto* browser = browserIn (*checkoutWindows()[0]);
        if (browser == nullptr)
            return false;
        browser->evaluateJavascript ("location.href = " + juce::JSON::toString (cancelAddress));
        return true;
    }));
    ASSERT_TRUE (reach (MasterSession::State::ready));
    EXPECT_EQ (session.notice, text::checkoutCancelled);
    EXPECT_TRUE (MessageThread::get().waitUntil ([] { return checkoutWindows().isEmpty(); }));
    const auto lines = log->fresh();
    EXPECT_TRUE (lines.contains ("checkout window opened")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("checkout window: return canceled")) << lines.joinIntoString ("\n");

    // Paid on the provider's page (outside the window's own navigation): the poll confirms it.
    EXPECT_EQ (call ("master_checkout", { "" })["state"].toString(), "checkout");
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return session.checkoutSessionId.isNotEmpty() && checkoutWindows().size() == 1; },
                                                 std::chrono::seconds (30)));
    const auto checkoutUrl = onMessageThread ([&] { return session.checkoutUrl; });
    EXPECT_EQ (testing::StandinControls::pressCheckoutButton (checkoutUrl, "pay"), 303);
    ASSERT_TRUE (reach (MasterSession::State::paid)) << session.error;
    EXPECT_TRUE (MessageThread::get().waitUntil ([] { return checkoutWindows().isEmpty(); }));

    call ("master_reset");
}

// Presses a file panel's button after typing a name, as a user would; false while no panel shows.
bool answerPanel (const juce::String& name, const juce::String& buttonText)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            juce::FileBrowserComponent* files = nullptr;
            juce::TextButton* button = nullptr;
            std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
            {
                for (auto* child : parent.getChildren())
                {
                    if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child)) files = b;
                    if (auto* t = dynamic_cast<juce::TextButton*> (child); t != nullptr && t->getButtonText() == buttonText) button = t;
                    find (*child);
                }
            };
            find (*dialog);
            if (files == nullptr || button == nullptr)
                return false;
            files->setFileName (name);
            button->triggerClick();
            return true;
        }
    return false;
}

// The folder the open panel shows; empty while no panel shows.
juce::File shownPanelFolder()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            std::function<juce::FileBrowserComponent* (juce::Component&)> find = [&] (juce::Component& parent) -> juce::FileBrowserComponent*
            {
                for (auto* child : parent.getChildren())
                {
                    if (auto* files = dynamic_cast<juce::FileBrowserComponent*> (child))
                        return files;
                    if (auto* files = find (*child))
                        return files;
                }
                return nullptr;
            };
            if (auto* files = find (*dialog))
                return files->getRoot();
        }
    return {};
}

// The page at rest is not renewed while the open panel is open (its answer would go to a page no
// longer shown), and a renewal given up is asked again at most three times for one mix; the next
// mix may renew the page again.
TEST_F (NativeFunctions, APageAtRestIsNotRenewedWithAPanelOpenNorAskedAgainAndAgainForOneMix)
{
    auto& browser = component->getBrowser();
    call ("master_reset");
    const auto renewing = [] { return bool (call ("master_atRest")["renewing"]); };
    const auto givenUp = [&] { onMessageThread ([&] { browser.pageRenewalGivenUp ("the page shown was not at rest in time"); }); };
    givenUp(); // whatever an earlier test left under way

    // A mix read starts the count afresh; the panel is open when the page comes to rest.
    const auto mix = writeWav (file ("rest mix.wav"), 1.0);
    juce::String id;
    onMessageThread ([&] { id = component->getImportStore().registerExisting (mix); });
    call ("master_useImport", { id });
    ASSERT_TRUE (waitForState (MasterSession::State::loaded));
    call ("master_reset");

    auto pickedAnswer = pickFile();
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return shownPanelFolder() != juce::File(); }));
    EXPECT_FALSE (renewing()) << "panel open";
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return answerPanel ({}, "Cancel"); }));
    ASSERT_EQ (pickedAnswer.wait_for (std::chrono::seconds (30)), std::future_status::ready);

    log->fresh();
    for (int tried = 1; tried <= 3; ++tried)
    {
        EXPECT_TRUE (renewing()) << tried;
        givenUp();
    }
    EXPECT_FALSE (renewing());
    EXPECT_FALSE (renewing());
    const auto lines = log->fresh().joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("page renewal asked again (3 of 3 for this mix)")) << lines;
    EXPECT_EQ (lines.indexOf ("page not renewed again for this mix"), lines.lastIndexOf ("page not renewed again for this mix")) << "said once";
    EXPECT_TRUE (lines.contains ("page not renewed again for this mix: 3 renewals were given up")) << lines;

    call ("master_useImport", { id });
    ASSERT_TRUE (waitForState (MasterSession::State::loaded));
    call ("master_reset");
    EXPECT_TRUE (renewing()) << "the next mix";
    givenUp();
}

// The open panel starts in the music folder the desktop names, then where the last mix was
// chosen (also in a later run), never in the folder the program was started from.
TEST_F (NativeFunctions, TheOpenPanelStartsWhereTheLastMixWasChosenElseInTheMusicFolder)
{
    const auto music = file ("Musik");
    const auto mixes = file ("Mixes of today");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (mixes.createDirectory());
    const auto mix = writeWav (mixes.getChildFile ("chosen.wav"), 1.0);
    const auto userDirs = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("user-dirs.dirs");
    ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());
    ASSERT_TRUE (userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Musik\"\n"));
    paths::masterFoldersFile().deleteFile();

    const auto pick = [] (std::shared_ptr<std::promise<juce::var>> answer)
    {
        onMessageThread ([&]
        {
            for (auto& [name, function] : component->nativeFunctions())
                if (name.toString() == "master_pickFile")
                    function ({}, [answer] (juce::var v) { answer->set_value (v); });
        });
    };

    auto first = std::make_shared<std::promise<juce::var>>();
    auto firstAnswer = first->get_future();
    pick (first);
    juce::File shown;
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return (shown = shownPanelFolder()) != juce::File(); }));
    EXPECT_EQ (shown, music);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return answerPanel (mix.getFullPathName(), "Open"); }));
    ASSERT_EQ (firstAnswer.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    EXPECT_EQ (firstAnswer.get()["name"].toString(), "chosen.wav");
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return shownPanelFolder() == juce::File(); }));

    // The next panel, and a panel of a later run (the folder is kept on disk), start there.
    for (const bool laterRun : { false, true })
    {
        if (laterRun)
            EXPECT_EQ (platform::RememberedFolders (paths::masterFoldersFile()).get ("mix"), mixes);
        auto next = std::make_shared<std::promise<juce::var>>();
        auto nextAnswer = next->get_future();
        pick (next);
        ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return (shown = shownPanelFolder()) != juce::File(); }));
        EXPECT_EQ (shown, mixes) << (laterRun ? "later run" : "same run");
        ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return answerPanel ({}, "Cancel"); }));
        ASSERT_EQ (nextAnswer.wait_for (std::chrono::seconds (30)), std::future_status::ready);
        EXPECT_EQ (json (nextAnswer.get()), norm ("{\"cancelled\":true}"));
        ASSERT_TRUE (MessageThread::get().waitUntil ([] { return shownPanelFolder() == juce::File(); }));
    }

    // Gone, the folder is passed over for the music folder again.
    mixes.deleteRecursively();
    auto last = std::make_shared<std::promise<juce::var>>();
    auto lastAnswer = last->get_future();
    pick (last);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return (shown = shownPanelFolder()) != juce::File(); }));
    EXPECT_EQ (shown, music);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return answerPanel ({}, "Cancel"); }));
    ASSERT_EQ (lastAnswer.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return shownPanelFolder() == juce::File(); }));

    userDirs.deleteFile();
    music.deleteRecursively();
}

// After payment the save panel proposes the Downloads folder; a name typed with another
// extension is saved as a WAV file.
TEST_F (NativeFunctions, DownloadSavesAWavWhateverExtensionIsTyped)
{
    const auto mix = writeWav (file ("download mix.wav"), 2.0);
    const auto downloads = file ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    auto& session = component->getSession();
    const auto reach = [&] (MasterSession::State state)
    {
        return MessageThread::get().waitUntil ([&] { return session.state == state; }, std::chrono::seconds (60));
    };

    onMessageThread ([&] { session.loadFile (mix, mix.getFileName()); });
    ASSERT_TRUE (reach (MasterSession::State::loaded));
    onMessageThread ([&] { session.master(); });
    ASSERT_TRUE (reach (MasterSession::State::ready)) << session.error;
    EXPECT_EQ (call ("master_checkout", { "FREEMASTER" })["state"].toString(), "checkout");
    ASSERT_TRUE (reach (MasterSession::State::paid)) << session.error;

    auto saved = std::make_shared<std::promise<juce::var>>();
    auto answer = saved->get_future();
    onMessageThread ([&]
    {
        for (auto& [name, function] : component->nativeFunctions())
            if (name.toString() == "master_download")
                function ({}, [saved] (juce::var v) { saved->set_value (v); });
    });
    ASSERT_TRUE (MessageThread::get().waitUntil ([] { return answerPanel ("My Master.mp3", "Save"); }));
    ASSERT_EQ (answer.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    EXPECT_EQ (json (answer.get()), norm ("{\"ok\":true}"));

    ASSERT_TRUE (reach (MasterSession::State::delivered)) << session.error;
    EXPECT_EQ (session.savedPath, downloads.getChildFile ("My Master.wav").getFullPathName());
    EXPECT_TRUE (downloads.getChildFile ("My Master.wav").existsAsFile());
    EXPECT_FALSE (downloads.getChildFile ("My Master.mp3").exists());

    call ("master_reset");
    downloads.deleteRecursively();
}

// A paid master that is not saved yet is never replaced by loading a track; a page that loads
// again finds the import the track came from.
TEST_F (NativeFunctions, APaidMasterIsReplacedOnlyAfterTheSessionIsReset)
{
    const auto mix = writeWav (file ("paid mix.wav"), 2.0);
    auto& session = component->getSession();
    const auto reach = [&] (MasterSession::State state)
    {
        return MessageThread::get().waitUntil ([&] { return session.state == state; }, std::chrono::seconds (60));
    };
    juce::String id;
    onMessageThread ([&] { id = component->getImportStore().registerExisting (mix); });

    EXPECT_EQ (json (call ("master_useImport", { id })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (reach (MasterSession::State::loaded));
    onMessageThread ([&] { session.master(); });
    ASSERT_TRUE (reach (MasterSession::State::ready)) << session.error;
    call ("master_checkout", { "FREEMASTER" });
    ASSERT_TRUE (reach (MasterSession::State::paid)) << session.error;

    const auto state = call ("master_getState");
    EXPECT_EQ (json (state["track"]), json (juce::JSON::parse ("{\"id\":\"" + id + "\",\"name\":\"paid mix.wav\",\"mime\":\"audio/wav\"}")));

    EXPECT_EQ (json (call ("master_useImport", { id })),
               json (juce::JSON::parse ("{\"ok\":false,\"error\":\"Your paid master is not saved yet. Download it first, or discard it.\"}")));
    EXPECT_EQ (onMessageThread ([&] { return session.state; }), MasterSession::State::paid);

    call ("master_reset");
    EXPECT_TRUE (call ("master_getState")["track"].isVoid());
    EXPECT_EQ (json (call ("master_useImport", { id })), norm ("{\"ok\":true,\"reloaded\":true}"));
    ASSERT_TRUE (reach (MasterSession::State::loaded));
    call ("master_reset");
}

// Quitting (the close button and SIGTERM both end in the component's destruction) while a paid
// master downloads: the closing line is written, and no part of the download is left behind.
TEST_F (NativeFunctions, QuittingDuringADownloadLeavesNothingHalfWritten)
{
    const auto mix = writeWav (file ("quit mix.wav"), 2.0);
    const auto destinationFolder = file ("Quit Downloads");
    ASSERT_TRUE (destinationFolder.createDirectory());

    std::unique_ptr<MasterComponent> own;
    onMessageThread ([&] { own = std::make_unique<MasterComponent>(); });
    const auto session = [&own]() -> MasterSession& { return own->getSession(); };
    const auto reach = [&] (MasterSession::State state)
    {
        return MessageThread::get().waitUntil ([&] { return session().state == state; }, std::chrono::seconds (60));
    };

    onMessageThread ([&]
    {
        own->getSession().loadFile (mix, mix.getFileName());
    });
    ASSERT_TRUE (reach (MasterSession::State::loaded));
    onMessageThread ([&] { session().master(); });
    ASSERT_TRUE (reach (MasterSession::State::ready)) << session().error;
    onMessageThread ([&] { session().startCheckout ("FREEMASTER"); });
    ASSERT_TRUE (reach (MasterSession::State::paid)) << session().error;

    // The master's bytes trickle in, so the download is still running when the program quits.
    CurlTransport control;
    const auto rule = juce::JSON::parse (R"({"path":"/masters/*","method":"GET","times":0,"kind":"slow","chunkBytes":512,"intervalMs":100})");
    ASSERT_EQ (control.postJson (juce::String (standin->baseUrl()) + "/__test/fault", rule, {}).status, 200);

    const auto destination = destinationFolder.getChildFile ("quit mix (Quorvane Master).wav");
    onMessageThread ([&] { session().download (destination); });
    ASSERT_TRUE (reach (MasterSession::State::delivering));
    ASSERT_TRUE (MessageThread::get().waitUntil ([&]
    {
        return destinationFolder.findChildFiles (juce::File::findFiles, false, "*.part").size() > 0;
    }, std::chrono::seconds (30)));

    log->fresh();
    onMessageThread ([&] { own.reset(); });
    EXPECT_TRUE (log->fresh().contains ("---- Quorvane Master closed"));

    EXPECT_FALSE (destination.exists());
    EXPECT_EQ (destinationFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 0)
        << destinationFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*")[0].getFileName();

    (void) control.postJson (juce::String (standin->baseUrl()) + "/__test/reset", juce::JSON::parse ("{}"), {});
    destinationFolder.deleteRecursively();
}
} // namespace
} // namespace quorvane::master
