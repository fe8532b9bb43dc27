// The plug-in page's native side without a window: the resource provider, the navigation
// policy, the start-up values and the native functions through the table the web view registers.
#include "CaptureDriver.h"
#include "MessagePump.h"

#include "plugin/AnalysisProcessor.h"
#include "plugin/HostWords.h"
#include "plugin/WebBridge.h"
#include "session/AudioImport.h"
#include "shared/Log.h"
#include "shared/MixKind.h"
#include "shared/Paths.h"
#include "tests/support/HostileAudio.h"

#include <gtest/gtest.h>

namespace quorvane::testing
{
namespace
{
juce::String logText() { return paths::pluginLogFile().loadFileAsString(); }

// Log lines written while a test step runs.
class LogWatch
{
public:
    LogWatch() : start (logText().length()) {}
    juce::String since() const { return logText().substring (start); }

private:
    int start;
};

juce::String asText (const std::optional<Browser::Resource>& r)
{
    return r ? juce::String::fromUTF8 (reinterpret_cast<const char*> (r->data.data()), (int) r->data.size()) : juce::String();
}

int count (const juce::String& text, const juce::String& what)
{
    int n = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++n;
    return n;
}

//==============================================================================
TEST (PluginResources, MimeTable)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "html", "text/html" }, { "css", "text/css" }, { "js", "text/javascript" }, { "mjs", "text/javascript" },
        { "json", "application/json" }, { "svg", "image/svg+xml" }, { "png", "image/png" }, { "ico", "image/x-icon" },
        { "wav", "audio/wav" }, { "WAV", "audio/wav" }, { "flac", "audio/flac" }, { "mp3", "audio/mpeg" },
        { "woff2", "font/woff2" }, { "woff", "font/woff" }, { "txt", "text/plain" }, { "map", "application/json" },
        { "aiff", "application/octet-stream" }, { "", "application/octet-stream" },
    };
    for (const auto& [extension, mime] : cases)
        EXPECT_EQ (WebResources::mimeFor (extension), mime) << extension;
}

// One list of the types a mix may have: the plug-in's open panel offers each type the application
// and the bridge accept, nothing else, and the import store names each as the probe does.
TEST (PluginPicker, OffersEveryTypeTheApplicationAccepts)
{
    const auto offered = juce::StringArray::fromTokens (WebBridge::pickPatterns(), ";", "");
    juce::StringArray accepted;
    for (const auto& extension : master::kAccepted)
    {
        accepted.add ("*." + extension);
        const auto file = juce::File ("/mixes/mix." + extension);
        EXPECT_NE (ImportStore::mimeForFile (file), "application/octet-stream") << extension;
        EXPECT_EQ (ImportStore::mimeForFile (file), master::AudioImport::mimeFor (file)) << extension;
    }
    EXPECT_EQ (offered, accepted);
    for (const char* extension : { "m4a", "aac", "ogg", "oga", "aifc" })
        EXPECT_TRUE (offered.contains (juce::String ("*.") + extension)) << extension;
}

class PluginResourcesTest : public ::testing::Test
{
protected:
    PluginResourcesTest() : logToPlugin ((log::setTarget (log::Target::analysis), true)), store (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-res-" + juce::Uuid().toString())) {}
    ~PluginResourcesTest() override { store.getCacheDir().deleteRecursively(); }

    bool logToPlugin;
    ImportStore store;
};

TEST_F (PluginResourcesTest, EmbeddedFilesAndRoutes)
{
    struct Case
    {
        const char* path;
        const char* mime; // "" when nothing is served
        const char* logged;
    };
    const std::vector<Case> cases {
        { "/analyze?v=3", "text/html", "" },
        { "/", "text/html", "" },
        { "", "text/html", "" },
        { "/analyze/", "text/html", "" },
        { "/index.html", "text/html", "" },
        { "/quorvane-base.js?v=abc", "text/javascript", "" },
        { "/backend.js", "text/javascript", "" },
        { "/plugin/plugin-bridge.js", "text/javascript", "" },
        { "/plugin/plugin.css", "text/css", "" },
        { "/assets/logo.svg", "image/svg+xml", "" },
        { "/assets/engine/blur-worker.js?v=1", "text/javascript", "" },
        { "/api/track/pageview", "", "" },
        { "/unknown-script.js", "", "resource 404 unknown-script.js" },
        { "/plugin/../quorvane.css", "", "" },
        { "/assets/..", "", "" },
        { "/Backend.js", "", "resource 404 Backend.js" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const LogWatch watch;
        const auto resource = WebResources::provide (c.path, store);
        EXPECT_EQ (resource.has_value(), juce::String (c.mime).isNotEmpty());
        if (resource)
        {
            EXPECT_EQ (resource->mimeType, c.mime);
            EXPECT_GT (resource->data.size(), 0u);
        }
        if (juce::String (c.logged).isNotEmpty())
        {
            EXPECT_TRUE (watch.since().contains (c.logged)) << watch.since();
        }
        else
        {
            EXPECT_FALSE (watch.since().contains ("resource 404")) << watch.since();
        }
    }

    EXPECT_TRUE (asText (WebResources::provide ("/analyze", store)).contains ("/plugin/plugin-bridge.js"));
}

// The native side knows the host before the page loads: the page arrives naming it, so its first
// paint does ("your DAW" stays for a host nobody recognised); nothing else changes.
TEST_F (PluginResourcesTest, ThePageArrivesNamingTheHost)
{
    const auto page = asText (WebResources::provide ("/analyze", store));
    ASSERT_EQ (count (page, "<span data-qx-host>your DAW</span>"), 3) << page;

    struct Case
    {
        const char* host;
        const char* shown;
    };
    const std::vector<Case> cases {
        { "", "your DAW" },
        { "  ", "your DAW" },
        { "Ardour", "Ardour" },
        { "Bitwig Studio", "Bitwig Studio" },
        { "Tom & \"Jerry\" <DAW>", "Tom &amp; &quot;Jerry&quot; &lt;DAW&gt;" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        const auto served = asText (WebResources::provide ("/analyze?v=2", store, c.host));
        EXPECT_EQ (count (served, juce::String ("<span data-qx-host>") + c.shown + "</span>"), 3);
        EXPECT_EQ (served.length() - juce::String (c.shown).length() * 3, page.length() - juce::String ("your DAW").length() * 3);
        EXPECT_EQ (asText (WebResources::provide ("/quorvane-base.js", store, c.host)), asText (WebResources::provide ("/quorvane-base.js", store)));
    }
}

TEST_F (PluginResourcesTest, ImportsAreServedOnlyWhenCompleteAndAsAudioOrBytes)
{
    // A chunked import: 404 with a log line until it is finished, then the entry's type.
    const auto id = store.beginImport ("mix.wav", 4, "audio/wav");
    ASSERT_TRUE (ImportStore::isValidId (id));
    {
        const LogWatch watch;
        EXPECT_FALSE (WebResources::provide ("/import/" + id, store));
        EXPECT_TRUE (watch.since().contains ("resource 404 import import/" + id)) << watch.since();
    }
    ASSERT_TRUE (store.appendChunk (id, "UklGRg=="));
    juce::String error;
    ASSERT_TRUE (store.finishImport (id, error)) << error;
    const auto served = WebResources::provide ("/import/" + id + "?x=1", store);
    ASSERT_TRUE (served);
    EXPECT_EQ (served->mimeType, "audio/wav");
    EXPECT_EQ (asText (served), "RIFF");

    // A type the page announced never makes an import a page or a script.
    const auto page = store.beginImport ("mix.wav", 4, "text/html");
    ASSERT_TRUE (store.appendChunk (page, "PGI+eA=="));
    ASSERT_TRUE (store.finishImport (page, error));
    EXPECT_EQ (WebResources::provide ("/import/" + page, store)->mimeType, "application/octet-stream");

    // An entry whose file is gone: nothing served, nothing logged.
    const auto gone = store.getCacheDir().getChildFile ("gone.wav");
    ASSERT_TRUE (gone.replaceWithText ("RIFFxxxx"));
    const auto goneId = store.registerExisting (gone);
    ASSERT_TRUE (gone.deleteFile());
    const LogWatch watch;
    EXPECT_FALSE (WebResources::provide ("/import/" + goneId, store));
    EXPECT_FALSE (WebResources::provide ("/import/not-an-id", store));
    EXPECT_FALSE (watch.since().contains ("resource 404 import import/" + goneId)) << watch.since();
}

TEST (PluginNavigation, Policy)
{
    using Action = SinglePageBrowser::Action;
    struct Case
    {
        juce::String url;
        bool userClick;
        Action action;
    };
    const std::vector<Case> cases {
        { Browser::getResourceProviderRoot() + "analyze", false, Action::load },
        { "about:blank", false, Action::load },
        { "https://quorvane.com/master", true, Action::openInBrowser },
        { "http://example.com/", true, Action::openInBrowser },
        { "https://quorvane.com/master", false, Action::refuse }, // a script's navigation
        { "HTTPS://quorvane.com/", true, Action::refuse },
        { "mailto:hello@quorvane.com", true, Action::refuse },
        { "file:///etc/passwd", true, Action::refuse },
        { "juce://other.host/analyze", false, Action::refuse },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SinglePageBrowser::actionFor (c.url, c.userClick), c.action) << c.url;
}

//==============================================================================
class BridgeTest : public ::testing::Test
{
protected:
    BridgeTest() { juce::MessageManager::getInstance(); }

    // Calls a native function through the table the web view registers.
    juce::var call (WebBridge& bridge, const juce::String& name, juce::Array<juce::var> args = {})
    {
        const auto options = bridge.buildOptions();
        const auto& table = options.getNativeFunctions();
        const auto it = table.find (juce::Identifier (name));
        EXPECT_NE (it, table.end()) << name;
        if (it == table.end())
            return {};

        juce::var answer;
        int answers = 0;
        it->second (args, [&] (juce::var v) { answer = v; ++answers; });
        EXPECT_LE (answers, 1) << name;
        lastAnswered = answers == 1;
        return answer;
    }

    static juce::var startValue (const Browser::Options& options, const char* name)
    {
        const auto values = options.getInitialisationData()[name];
        EXPECT_TRUE (values.isArray() && values.size() == 1) << name;
        return values.isArray() && values.size() == 1 ? values[0] : juce::var();
    }

    // Records a short capture that finishes with no editor listening.
    void captureWhileClosed()
    {
        processor.captureEngine.minSeconds = 0.1;
        processor.captureEngine.prepare (48000.0, 2);
        juce::String error;
        ASSERT_TRUE (processor.captureEngine.arm (error)) << error;
        CaptureDriver driver (processor.captureEngine);
        driver.run ({ stopFor(), playFor (0.5), stopFor() });
        processor.captureEngine.timerCallback();
        ASSERT_TRUE (processor.captureEngine.pendingResult.has_value());
    }

    QuorvaneAudioProcessor processor;
    bool lastAnswered = false;
};

TEST_F (BridgeTest, StartUpValues)
{
    WebBridge bridge (processor);
    const auto options = bridge.buildOptions();

    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_EQ (options.getNativeFunctions().size(), 15u);

    EXPECT_EQ (startValue (options, "quorvaneVersion").toString(), "0.1.0");
    EXPECT_EQ (startValue (options, "quorvaneApiBase").toString(), processor.uploadService.getApiBase());
    EXPECT_FALSE (startValue (options, "quorvaneApiBase").toString().endsWithChar ('/'));
    EXPECT_TRUE (ImportStore::isValidId (startValue (options, "quorvaneInstallId").toString()));
    EXPECT_EQ (startValue (options, "quorvaneLastResult").toString(), "");
    EXPECT_EQ (startValue (options, "quorvaneLastTrackName").toString(), "");
    EXPECT_EQ (startValue (options, "quorvaneLastImport")["available"], juce::var (false));
    EXPECT_TRUE (startValue (options, "quorvanePendingCapture").isVoid());
    EXPECT_EQ (startValue (options, "quorvaneCaptureState")["state"].toString(), "standby");
    EXPECT_EQ (startValue (options, "quorvanePlatform").toString(), "linux");
    EXPECT_EQ (startValue (options, "quorvaneHost").toString(), ""); // a test program is no host JUCE knows

    // The install id is made once and kept in the settings file.
    WebBridge second (processor);
    EXPECT_EQ (startValue (second.buildOptions(), "quorvaneInstallId"), startValue (options, "quorvaneInstallId"));
    EXPECT_TRUE (paths::pluginSettingsFile().loadFileAsString().contains (startValue (options, "quorvaneInstallId").toString()));
}

TEST_F (BridgeTest, ACaptureFinishedWhileClosedIsOfferedOnce)
{
    captureWhileClosed();

    WebBridge bridge (processor);
    const auto first = startValue (bridge.buildOptions(), "quorvanePendingCapture");
    EXPECT_EQ (first["ok"], juce::var (true));
    EXPECT_TRUE (ImportStore::isValidId (first["id"].toString()));
    EXPECT_EQ (first["mime"].toString(), "audio/wav");
    EXPECT_GT ((juce::int64) first["size"], 1024);
    EXPECT_EQ ((int) first["channels"], 2);
    EXPECT_FALSE (first.getDynamicObject()->hasProperty ("path"));

    EXPECT_TRUE (startValue (bridge.buildOptions(), "quorvanePendingCapture").isVoid());
}

TEST_F (BridgeTest, EventsNeedAnEditor)
{
    {
        WebBridge bridge (processor);
        EXPECT_NE (processor.captureEngine.onStatus, nullptr);
        EXPECT_NE (processor.captureEngine.onFinished, nullptr);
    }
    EXPECT_EQ (processor.captureEngine.onStatus, nullptr);
    EXPECT_EQ (processor.captureEngine.onFinished, nullptr);
}

TEST_F (BridgeTest, NativeFunctions)
{
    WebBridge bridge (processor);
    const auto file = paths::pluginImportsDir().getChildFile ("fixture.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF----WAVE"));
    const auto picked = processor.importStore.registerExisting (file);
    const auto unfinished = processor.importStore.beginImport ("later.wav", 10, "audio/wav");
    const auto overrun = processor.importStore.beginImport ("over.wav", 3, "audio/wav");

    struct Case
    {
        const char* name;
        juce::Array<juce::var> args;
        std::function<void (const juce::var&)> check;
    };
    const auto isError = [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), WebBridge::pickError); };
    const auto isTypeError = [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), WebBridge::typeError()); };
    const std::vector<Case> cases {
        { "quorvane_importBegin", { "mix.wav", 0, "audio/wav" }, isError },
        { "quorvane_importBegin", { "mix.wav", 104857601, "audio/wav" }, isError },
        { "quorvane_importBegin", { "page.html", 10, "text/html" }, isTypeError },
        { "quorvane_importBegin", { "noextension", 10, "audio/wav" }, isTypeError },
        { "quorvane_importBegin", { "mix.wav.txt", 10, "audio/wav" }, isTypeError },
        { "quorvane_importBegin", { "mix.wav", 104857600, "audio/wav" },
          [] (const juce::var& v) { EXPECT_TRUE (ImportStore::isValidId (v["id"].toString())); } },
        { "quorvane_importChunk", { "x" }, [] (const juce::var& v) { EXPECT_EQ (v["ok"], juce::var (false)); } },
        { "quorvane_importChunk", { unfinished, "QUJD" }, [] (const juce::var& v) { EXPECT_EQ (v["ok"], juce::var (true)); } },
        { "quorvane_importEnd", { unfinished }, [] (const juce::var& v)
          {
              EXPECT_EQ (v["ok"], juce::var (false));
              EXPECT_TRUE (v["error"].toString().startsWith ("size mismatch"));
          } },
        // 4 bytes of 3: refused whole, and the import fails.
        { "quorvane_importChunk", { overrun, "UklGRg==" }, [] (const juce::var& v) { EXPECT_EQ (v["ok"], juce::var (false)); } },
        { "quorvane_importEnd", { overrun }, [] (const juce::var& v)
          {
              EXPECT_EQ (v["ok"], juce::var (false));
              EXPECT_EQ (v["error"].toString(), "chunk refused: past the announced 3 bytes");
          } },
        { "quorvane_upload", { overrun }, [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), "The file is not ready yet"); } },
        { "quorvane_upload", { "0123456789abcdef0123456789abcdef" }, [] (const juce::var& v)
          {
              EXPECT_EQ ((int) v["status"], 0);
              EXPECT_EQ (v["error"].toString(), "The file is not ready yet");
          } },
        { "quorvane_upload", {}, [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), "The file is not ready yet"); } },
        { "quorvane_cancelUpload", {}, [] (const juce::var& v) { EXPECT_EQ (v["ok"], juce::var (true)); } },
        { "quorvane_revealImport", { "0123456789abcdef0123456789abcdef" }, [] (const juce::var& v)
          {
              EXPECT_EQ (v["ok"], juce::var (false));
              EXPECT_EQ (v["error"].toString(), "File not found");
          } },
        { "quorvane_openExternal", { "mailto:a@b.c" }, [] (const juce::var& v) { EXPECT_TRUE (v.isVoid()); } },
        { "quorvane_openExternal", { "file:///etc/passwd" }, [] (const juce::var& v) { EXPECT_TRUE (v.isVoid()); } },
        { "quorvane_log", { "hello\nforged line" }, [] (const juce::var& v) { EXPECT_TRUE (v.isVoid()); } },
        { "quorvane_captureStatus", {}, [] (const juce::var& v) { EXPECT_EQ (v["state"].toString(), "standby"); } },
        { "quorvane_captureCancel", {}, [] (const juce::var& v) { EXPECT_EQ (v["state"].toString(), "standby"); } },
        { "quorvane_captureArm", {}, [] (const juce::var& v)
          {
              EXPECT_EQ (v["ok"], juce::var (false)); // not prepared yet
              EXPECT_TRUE (v["error"].toString().isNotEmpty());
              EXPECT_EQ (v["state"].toString(), "standby");
          } },
        { "quorvane_saveResult", {}, [] (const juce::var& v) { EXPECT_EQ (v["ok"], juce::var (true)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = call (bridge, c.name, c.args);
        EXPECT_TRUE (lastAnswered);
        c.check (answer);
    }

    EXPECT_TRUE (logText().contains ("[js] hello\\x0aforged line"));
    EXPECT_EQ (processor.analysisState.getLastResultJson(), ""); // saveResult without arguments stores nothing
    (void) picked;
}

TEST_F (BridgeTest, APickedFileIsRefusedByTypeBeforeSize)
{
    WebBridge bridge (processor);
    const auto folder = paths::pluginImportsDir().getChildFile ("picked");
    ASSERT_TRUE (folder.createDirectory());
    const auto sized = [&] (const char* name, juce::int64 bytes)
    {
        // A WAV's head (its samples, of size 0, run to the end), then sparse up to the last byte.
        const auto head = test::hostile::riff (test::hostile::fmt (2, 44100) + test::hostile::chunk ("data", 0, {}));
        const auto file = folder.getChildFile (name);
        juce::FileOutputStream out (file);
        out.write (head.data(), head.size());
        out.setPosition (bytes - 1);
        out.writeByte (0);
        return file;
    };
    const auto isCancelled = [] (const juce::var& v) { EXPECT_EQ (v["cancelled"], juce::var (true)); };
    const auto isTypeError = [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), WebBridge::typeError()); };
    const auto isSizeError = [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), WebBridge::pickError); };
    struct Case
    {
        const char* name;
        juce::File file;
        std::function<void (const juce::var&)> check;
    };
    const std::vector<Case> cases {
        { "nothing chosen", {}, isCancelled },
        { "a folder", folder, isCancelled },
        { "gone", folder.getChildFile ("gone.wav"), isCancelled },
        { "no extension", sized ("mix", 1000), isTypeError },
        { "not audio and too large", sized ("notes.txt", 104857601), isTypeError },
        { "audio but too large", sized ("huge.wav", 104857601), isSizeError },
        { "a CAF named .m4a: by what it holds", [&]
          {
              const auto file = folder.getChildFile ("bounce.m4a");
              EXPECT_TRUE (file.replaceWithData ("caff\0\1\0\0desc\0\0\0\0", 16));
              return file;
          }(), [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), mix::text::cannotPlay ("CAF")); } },
        { "an MP3 frame named .wav", [&]
          {
              const auto file = folder.getChildFile ("frame.wav");
              unsigned char frame[417] { 0xff, 0xfb, 0x90, 0x04 }; // 128 kb/s at 44.1 kHz
              EXPECT_TRUE (file.replaceWithData (frame, sizeof (frame)));
              return file;
          }(), isTypeError },
        { "empty", [&]
          {
              const auto file = folder.getChildFile ("empty.wav");
              EXPECT_TRUE (file.replaceWithText (""));
              return file;
          }(), [] (const juce::var& v) { EXPECT_EQ (v["error"].toString(), "This file is empty. Choose another file."); } },
        { "audio at the limit", sized ("mix.wav", 104857600), [] (const juce::var& v)
          {
              EXPECT_TRUE (ImportStore::isValidId (v["id"].toString()));
              EXPECT_EQ (v["name"].toString(), "mix.wav");
              EXPECT_EQ ((juce::int64) v["size"], juce::int64 (104857600));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (bridge.answerForPickedFile (c.file));
    }
}

TEST_F (BridgeTest, ArmAndCancelACapture)
{
    WebBridge bridge (processor);
    processor.captureEngine.prepare (48000.0, 2);

    const auto armed = call (bridge, "quorvane_captureArm");
    EXPECT_EQ (armed["ok"], juce::var (true));
    EXPECT_EQ (armed["error"].toString(), "");
    EXPECT_EQ (armed["state"].toString(), "armed");

    const auto cancelled = call (bridge, "quorvane_captureCancel");
    EXPECT_EQ (cancelled["state"].toString(), "standby");
    EXPECT_FALSE (processor.captureEngine.pendingResult.has_value()); // the bridge took the failed result
}

TEST_F (BridgeTest, SaveResultStoresTheStateAndTheFile)
{
    WebBridge bridge (processor);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-" + juce::Uuid().toString() + ".wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF----WAVE"));
    const auto id = processor.importStore.registerExisting (file);

    EXPECT_EQ (call (bridge, "quorvane_saveResult", { "{\"id\":\"r\"}", "My mix.wav", id })["ok"], juce::var (true));
    const auto& state = processor.analysisState;
    EXPECT_EQ (state.getLastResultJson(), "{\"id\":\"r\"}");
    EXPECT_EQ (state.getLastTrackName(), "My mix.wav");
    EXPECT_EQ (state.get (AnalysisState::lastImportId).toString(), id);
    EXPECT_EQ (state.get (AnalysisState::lastSourcePath).toString(), file.getFullPathName());
    EXPECT_EQ (state.get (AnalysisState::lastSourceMime).toString(), "audio/wav");
    EXPECT_TRUE (pumpUntil ([&] { return processor.importStore.get (id)->cached; }, 10000));

    // Only a result text: the rest empty, the time still stamped.
    EXPECT_EQ (call (bridge, "quorvane_saveResult", { "{}" })["ok"], juce::var (true));
    EXPECT_EQ (state.get (AnalysisState::lastImportId).toString(), "");
    EXPECT_EQ (state.get (AnalysisState::lastSourcePath).toString(), "");
    EXPECT_EQ (state.get (AnalysisState::lastTrackName).toString(), "");
    const auto stamp = state.get (AnalysisState::lastResultAt).toString();
    EXPECT_TRUE (stamp.length() >= 24 && stamp[4] == '-' && stamp[10] == 'T' && stamp[19] == '.') << stamp;
    EXPECT_TRUE (logText().contains ("result saved, bytes=2"));
    file.deleteFile();
}

// The page asks to load again in a new web process only with a saved report and nothing under
// way; the page that loads reads the report saved since its opening from native, once.
TEST_F (BridgeTest, APageLoadsAgainOnlyWhenQuietAndReadsTheSavedReportOnce)
{
    WebBridge bridge (processor);
    processor.captureEngine.prepare (48000.0, 2);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-" + juce::Uuid().toString() + ".wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF----WAVE"));
    const auto id = processor.importStore.registerExisting (file);
    const auto renew = [&] { return call (bridge, "quorvane_renewPage")["renewed"]; };

    EXPECT_EQ (renew(), juce::var (false)) << "no saved report";
    EXPECT_EQ (call (bridge, "quorvane_saveResult", { "{\"id\":\"fresh\"}", "Fresh mix.wav", id })["ok"], juce::var (true));
    EXPECT_EQ (call (bridge, "quorvane_captureArm")["ok"], juce::var (true));
    EXPECT_EQ (renew(), juce::var (false)) << "a capture armed";
    call (bridge, "quorvane_captureCancel");
    EXPECT_EQ (call (bridge, "quorvane_renewedPage")["renewed"], juce::var (false)) << "not asked yet";

    EXPECT_EQ (renew(), juce::var (true));
    EXPECT_TRUE (logText().contains ("page loads again in a new web process"));
    const auto renewed = call (bridge, "quorvane_renewedPage");
    EXPECT_EQ (renewed["renewed"], juce::var (true));
    EXPECT_EQ (renewed["lastResult"].toString(), "{\"id\":\"fresh\"}");
    EXPECT_EQ (renewed["lastTrackName"].toString(), "Fresh mix.wav");
    EXPECT_EQ (renewed["lastImport"]["available"], juce::var (true));
    EXPECT_EQ (renewed["lastImport"]["id"].toString(), id);
    EXPECT_EQ (renewed["captureState"]["state"].toString(), "standby");
    EXPECT_EQ (call (bridge, "quorvane_renewedPage")["renewed"], juce::var (false)) << "read once";
    file.deleteFile();
}

TEST (BridgeTimestamp, OffsetsAndZulu)
{
    const auto text = WebBridge::localTimestamp (juce::Time (2026, 11, 13, 9, 5, 7, 250, false));
    EXPECT_TRUE (text.startsWith ("2026-12-13T09:05:07.250")) << text;
    EXPECT_TRUE (text.endsWith ("Z") || text.substring (23).matchesWildcard ("?##:##", false)) << text;
}

TEST_F (BridgeTest, LastImport)
{
    auto& state = processor.analysisState;
    const auto original = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-" + juce::Uuid().toString() + ".wav");
    ASSERT_TRUE (original.replaceWithText ("RIFF----WAVE"));
    const auto restoredId = juce::Uuid().toString();

    struct Case
    {
        const char* what;
        juce::String result, id, path, mime;
        bool available;
        juce::String servedAs;
    };
    const std::vector<Case> cases {
        { "no result saved", "", restoredId, original.getFullPathName(), "audio/wav", false, {} },
        { "an id that is not ours", "{}", "../../etc/passwd", original.getFullPathName(), "audio/wav", false, {} },
        { "a path that is no audio file", "{}", juce::Uuid().toString(), "/etc/passwd", "audio/wav", false, {} },
        { "a relative path", "{}", juce::Uuid().toString(), "mix.wav", "audio/wav", false, {} },
        { "the original, a foreign type", "{}", restoredId, original.getFullPathName(), "text/html", true, "audio/wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        state.set (AnalysisState::lastResult, c.result);
        state.set (AnalysisState::lastImportId, c.id);
        state.set (AnalysisState::lastSourcePath, c.path);
        state.set (AnalysisState::lastSourceMime, c.mime);
        state.set (AnalysisState::lastTrackName, "Mix.wav");

        const LogWatch watch;
        WebBridge bridge (processor);
        const auto value = bridge.resolveLastImport();
        EXPECT_EQ (value["available"], juce::var (c.available));
        if (c.result.isEmpty())
        {
            EXPECT_FALSE (watch.since().contains ("last import")) << watch.since();
        }
        else if (! c.available)
        {
            EXPECT_TRUE (watch.since().contains ("last import not available")) << watch.since();
            EXPECT_FALSE (processor.importStore.get (c.id).has_value());
        }
        if (c.available)
        {
            EXPECT_EQ (value["id"].toString(), c.id);
            EXPECT_EQ (value["name"].toString(), "Mix.wav");
            const auto served = WebResources::provide ("/import/" + c.id, processor.importStore);
            ASSERT_TRUE (served);
            EXPECT_EQ (served->mimeType, c.servedAs);
        }
    }
    processor.importStore.pendingCopies();
    original.deleteFile();
}
TEST (HostWordsTest, NamesTheHostOrTheDaw)
{
    struct Case { const char* host; const char* name; const char* inSentence; const char* atStart; const char* inFileName; };
    const Case cases[] = {
        { "Ardour", "Ardour", "Ardour", "Ardour", "Ardour" },
        { " REAPER ", "REAPER", "REAPER", "REAPER", "REAPER" },
        { "Bitwig Studio", "Bitwig Studio", "Bitwig Studio", "Bitwig Studio", "Bitwig Studio" },
        { "", "", "your DAW", "Your DAW", "DAW" },
    };
    for (const auto& c : cases)
    {
        const auto words = HostWords::forName (c.host);
        EXPECT_EQ (words.name, c.name) << c.host;
        EXPECT_EQ (words.inSentence, c.inSentence) << c.host;
        EXPECT_EQ (words.atStart, c.atStart) << c.host;
        EXPECT_EQ (words.inFileName, c.inFileName) << c.host;
    }
    EXPECT_EQ (HostWords::current().inSentence, "your DAW");
}
} // namespace
} // namespace quorvane::testing
