// The web view with the real helper process under Xvfb: the test page from the resource
// root, calls, events, resources, navigation, audio, crashes, a retained page and a window
// destroyed with the page inside.

#include "support/DesktopWindows.h"
#include "support/ProcessTree.h"
#include "support/TestPage.h"
#include "tests/support/Eventually.h"

#include "platform/desktop/ChildProcesses.h"
#include "shared/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace quorvane::test
{
namespace
{
using Options = WebBrowserComponent::Options;

const juce::String root = WebBrowserComponent::getResourceProviderRoot();

std::string jsonOf (const std::optional<juce::var>& value)
{
    return value ? juce::JSON::toString (*value, true).toStdString() : std::string ("<nothing>");
}

// Waits until the log holds a line containing text.
bool logMentions (const juce::String& text, std::chrono::milliseconds timeout = std::chrono::seconds (20))
{
    return MessageThread::get().waitUntil ([text] { return quorvane::log::currentFile().loadFileAsString().contains (text); }, timeout);
}

// Files under folder (recursively) whose name starts with prefix.
juce::StringArray filesNamed (const juce::File& folder, const juce::String& prefix)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, prefix + "*", juce::File::findFilesAndDirectories))
        found.add (entry.getFile().getFullPathName());
    return found;
}

// Runs xdotool with args (real input through XTest) and waits for it; false when it did not start.
bool xdotool (std::vector<std::string> args)
{
    platform::ChildProcessRequest request;
    request.argv = { "xdotool" };
    request.argv.insert (request.argv.end(), args.begin(), args.end());
    std::string error;
    const auto pid = platform::startChildProcess (request, error);
    if (pid <= 0)
        return false;
    int status = 0;
    ::waitpid (pid, &status, 0);
    return true;
}

class WebViewPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Audio goes to a fake sink that still plays in real time: deterministic without a sound card.
        ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    }

    void TearDown() override
    {
        MessageThread::get().call ([this] { window.reset(); retained.reset(); });

        // Helpers end once their socket closes; wait, so no test sees another's processes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! childrenNamed (::getpid(), "quorvane-webvie").empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    Options options()
    {
        auto site = std::make_shared<std::map<std::string, WebBrowserComponent::Resource>> (testSite());
        return Options {}
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withInitialisationData ("testVersion", "0.1.0")
            .withResourceProvider ([site] (const juce::String& path) -> std::optional<WebBrowserComponent::Resource>
            {
                auto p = path.upToFirstOccurrenceOf ("?", false, false).trimCharactersAtStart ("/").toStdString();
                if (p.empty())
                    p = "index.html";
                auto it = site->find (p);
                if (it == site->end())
                    return std::nullopt;
                return it->second;
            })
            .withNativeFunction ("echo", [] (const juce::Array<juce::var>& params, auto completion) { completion (params); })
            .withNativeFunction ("emitThenAnswer", [this] (const juce::Array<juce::var>& params, auto completion)
            {
                window->browser().emitEventIfBrowserIsVisible ("testEvent", params[0]);
                completion ("answer");
            })
            .withNativeFunction ("hold", [this] (const juce::Array<juce::var>&, auto completion) { held = std::move (completion); })
            .withNativeFunction ("count", [this] (const juce::Array<juce::var>&, auto completion) { completion (++calls); })
            .withNativeFunction ("ready", [this] (const juce::Array<juce::var>&, auto completion)
            {
                if (holdReady)
                    heldReady = std::move (completion);
                else
                    completion (true);
            });
    }

    // Opens the window on the test page and waits until it has loaded.
    void open (const Options& opts, bool useRetained = false)
    {
        MessageThread::get().call ([this, opts, useRetained]
        {
            auto browser = useRetained ? std::make_unique<RecordingBrowser> (opts, retained)
                                       : std::make_unique<RecordingBrowser> (opts);
            window = std::make_unique<TestWindow> (std::move (browser));
            if (! window->browser().isShowingRetainedPage())
                window->browser().goToURL (root);
        });
        // A first page load starts a helper and WebKit's processes: slow on a busy machine.
        ASSERT_TRUE (waitForValue (browser(), "window.call !== undefined && document.readyState === 'complete'", std::chrono::seconds (60)));
    }

    RecordingBrowser& browser() { return window->browser(); }

    // The colours on screen at the component's centre (a little lower, below the heading) and
    // near its bottom-right corner, once both show the page's background, or the last seen after
    // a minute (WebKit may need a moment to paint again after a re-embedding).
    juce::String coloursShown()
    {
        const auto shot = juce::File::createTempFile (".png");
        juce::String colours;
        eventually ([&]
        {
            // Read each time: a window manager may still be placing the window.
            const auto points = MessageThread::get().call ([this]
            {
                const auto bounds = browser().getScreenBounds();
                return std::make_pair (bounds.getCentre().translated (0, 100), bounds.getBottomRight().translated (-20, -20));
            });
            if (! screenshot (shot))
                return false;
            const auto image = juce::ImageFileFormat::loadFrom (shot);
            colours = image.getPixelAt (points.first.x, points.first.y).toDisplayString (false) + " "
                    + image.getPixelAt (points.second.x, points.second.y).toDisplayString (false);
            return colours == "1E8C5A 1E8C5A";
        }, 60000);
        shot.deleteFile();
        return colours;
    }

    int finishedCount()
    {
        return MessageThread::get().call ([this] { return window->browser().finished.size(); });
    }

    std::unique_ptr<TestWindow> window;
    WebBrowserComponent::RetainedPage retained;
    WebBrowserComponent::NativeFunctionCompletion held;
    int calls = 0;
    bool holdReady = false; // the page's "ready" call waits in heldReady
    WebBrowserComponent::NativeFunctionCompletion heldReady;
};

TEST_F (WebViewPage, LoadsFromTheRootWithStartupValuesAndAnswersCalls)
{
    open (options());

    EXPECT_EQ (jsonOf (evaluate (browser(), "document.title")), "\"webview test\"");
    EXPECT_EQ (jsonOf (evaluate (browser(), "location.href")), "\"" + root.toStdString() + "\"");
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.__JUCE__.initialisationData.testVersion")), "[\"0.1.0\"]");

    evaluate (browser(), "call('echo', 1, 'two', {three: [3]}, null).then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.echoed")), "[1, \"two\", {\"three\": [3]}, null]");

    const auto loaded = MessageThread::get().call ([this] { return browser().finished; });
    ASSERT_FALSE (loaded.isEmpty());
    EXPECT_EQ (loaded[0], root);
}

TEST_F (WebViewPage, AnEventSentDuringACallArrivesBeforeItsCompletion)
{
    open (options());

    evaluate (browser(), "call('emitThenAnswer', {n: 1}).then(r => window.log.push(['complete', r])), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.log.length === 2 && window.log")),
               "[[\"event\", {\"n\": 1}], [\"complete\", \"answer\"]]");
}

TEST_F (WebViewPage, ServesResourcesRawAndAnswersMissingOnesWith404)
{
    open (options());

    evaluate (browser(), "fetch('missing.js').then(r => window.missing = [r.status, r.ok]), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.missing")), "[404, false]");

    evaluate (browser(), "fetch('binary.bin').then(r => r.arrayBuffer()).then(b => { const a = new Uint8Array(b);"
                         " window.binary = [a.length, a[0], a[10], a[255]]; }), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.binary")), "[256, 0, 10, 255]");

    // Imported data keeps its type and nosniff.
    evaluate (browser(), "fetch('import/abc').then(r => window.imported = [r.headers.get('content-type'), r.headers.get('x-content-type-options')]), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.imported")), "[\"text/html\", \"nosniff\"]");
}

TEST_F (WebViewPage, WorkersAndLocalStorageWorkOnTheScheme)
{
    open (options());

    evaluate (browser(), "const w = new Worker('worker.js?v=2'); w.onmessage = e => window.fromWorker = e.data; 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.fromWorker")), "\"worker:hello from the scheme\"");

    evaluate (browser(), "localStorage.setItem('quorvane-test', 'kept'); 0");
    EXPECT_EQ (jsonOf (evaluate (browser(), "[window.isSecureContext, localStorage.getItem('quorvane-test')]")), "[true, \"kept\"]");
}

TEST_F (WebViewPage, EveryNavigationGoesThroughTheHookAndDataIsNeverShownAsAPage)
{
    open (options());
    const auto marker = jsonOf (evaluate (browser(), "window.marker"));

    evaluate (browser(), "location.href = 'https://example.invalid/away'; 0");
    evaluate (browser(), "const f = document.createElement('iframe'); f.src = 'https://example.invalid/frame'; document.body.appendChild(f); 0");
    evaluate (browser(), "window.open('https://example.invalid/popup'); 0");
    evaluate (browser(), "const g = document.createElement('iframe'); g.src = 'import/abc'; document.body.appendChild(g); 0");
    evaluate (browser(), "window.addEventListener('message', e => window.importRan = true); 0");

    // Popups ask the hook first; only an allowed one reaches newWindowAttemptingToLoad.
    evaluate (browser(), "window.open('data:text/plain,popup'); 0");
    for (const auto* url : { "https://example.invalid/away", "https://example.invalid/frame", "https://example.invalid/popup", "data:text/plain,popup" })
        EXPECT_TRUE (MessageThread::get().waitUntil ([this, url] { return browser().aboutToLoad.contains (url); })) << url;
    EXPECT_EQ (MessageThread::get().call ([this] { return browser().newWindows.joinIntoString (" "); }), "data:text/plain,popup");

    // The imported file never reaches the hook, never loads, never runs.
    evaluate (browser(), "location.href = 'import/abc'; 0");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_FALSE (MessageThread::get().call ([this] { return browser().aboutToLoad.joinIntoString (" ").contains ("import/"); }));
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), marker);
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.importRan === true")), "false");
    EXPECT_EQ (jsonOf (evaluate (browser(), "location.href")), "\"" + root.toStdString() + "\"");
}

TEST_F (WebViewPage, TheHookKnowsWhichNavigationsTheUserStartedAndScriptsCannotOpenWindows)
{
    open (options());
    auto kindOf = [this] (const juce::String& url) { return MessageThread::get().call ([this, url] { return browser().kindOf (url); }); };
    auto seen = [this] (const juce::String& url) { return MessageThread::get().waitUntil ([this, url] { return browser().aboutToLoad.contains (url); }); };

    // Links the user clicks, in the top frame and in a sub-frame, one with a target; and a frame.
    evaluate (browser(), R"js(
        const place = (element, top) => { element.style = 'position:fixed;left:40px;width:300px;height:60px;display:block;top:' + top + 'px';
                                          document.body.appendChild(element); return element; };
        const link = (href, top, target) => { const a = document.createElement('a'); a.href = href; a.textContent = href;
                                              if (target) a.target = target; return place(a, top); };
        link('https://example.invalid/clicked', 100);
        link('https://example.invalid/clicked-blank', 180, '_blank');
        link('https://example.invalid/script-clicked', 260).id = 'scripted';
        window.addEventListener('message', e => { if (e.data === 'frame ready') window.frameReady = true; });
        const frame = place(document.createElement('iframe'), 340);
        frame.src = 'data:text/html,<a href="https://example.invalid/clicked-in-frame" style="display:block;height:100px">in frame</a>'
                  + '<script>parent.postMessage("frame ready", "*")</' + 'script>';
        0)js");
    ASSERT_TRUE (waitForValue (browser(), "window.frameReady === true"));
    evaluate (browser(), "const f = document.createElement('iframe'); f.src = 'https://example.invalid/frame'; document.body.appendChild(f); 0");
    evaluate (browser(), "document.getElementById('scripted').click(); 0");

    const auto origin = MessageThread::get().call ([this]
    {
        browser().allowedPrefix = "https://example.invalid/clicked-blank"; // a new window: never opened, only reported
        return browser().getScreenPosition();
    });
    for (const auto y : { 130, 210, 370 })
        ASSERT_TRUE (clickAt (origin + juce::Point<int> (100, y)));

    struct Case
    {
        const char* url;
        const char* kind;
    };
    const Case cases[] = {
        { "https://example.invalid/clicked", "main user" },
        { "https://example.invalid/clicked-blank", "main new-window user" },
        { "https://example.invalid/clicked-in-frame", "sub user" },
        { "https://example.invalid/script-clicked", "main" },
        { "https://example.invalid/frame", "sub" },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (seen (c.url)) << c.url;
        EXPECT_EQ (kindOf (c.url), c.kind) << c.url;
    }
    EXPECT_EQ (MessageThread::get().call ([this] { return browser().newWindows.joinIntoString (" "); }), "https://example.invalid/clicked-blank");

    // A page's scripts open no window without the user: the pop-up blocker stops them before the hook.
    evaluate (browser(), "window.addEventListener('message', e => window.popupsTried = e.data); const p = document.createElement('iframe');"
                         " p.src = 'popups.html'; document.body.appendChild(p); 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.popupsTried")), "\"popups tried\"");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (MessageThread::get().call ([this] { return browser().aboutToLoad.joinIntoString (" ").contains ("blocked-popup"); }));
}

TEST_F (WebViewPage, NoViewDownloadsAnything)
{
    const auto download = [this] (const juce::String& href)
    {
        evaluate (browser(), "const a = document.createElement('a'); a.href = '" + href + "'; a.download = 'probe.desktop';"
                             " document.body.appendChild(a); a.click(); 0");
    };

    // The page of the resource root.
    open (options());
    download ("data:text/plain,probe");
    EXPECT_TRUE (logMentions ("refused a download: data:text/plain,probe"));

    // A web site in a view with default options (as the checkout window).
    LoopbackHttpServer server;
    MessageThread::get().call ([this, &server]
    {
        window = std::make_unique<TestWindow> (std::make_unique<RecordingBrowser> (Options {}));
        window->browser().allowedPrefix = server.url ("/");
        window->browser().goToURL (server.url ("/start"));
    });
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return browser().finished.contains (server.url ("/start")); }));
    download ("/probe-file");
    EXPECT_TRUE (logMentions ("refused a download: " + server.url ("/probe-file")));

    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (filesNamed (juce::File::getSpecialLocation (juce::File::userHomeDirectory), "probe").joinIntoString (" "), "");
}

TEST_F (WebViewPage, OversizedPageMessagesAreDroppedAndTextsKeepTheirLength)
{
    auto received = std::make_shared<juce::Array<juce::var>>();
    open (options().withEventListener ("pageEvent", [received] (juce::var payload) { received->add (payload); }));
    evaluate (browser(), "window.marker = 'kept'; 0");

    // A text over the limit never reaches native code and the call fails at once; the page
    // stays as it is.
    evaluate (browser(), "call('echo', 'x'.repeat(65 * 1024 * 1024)).catch(e => window.tooLong = e.name), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.tooLong")), "\"RangeError\"");
    EXPECT_TRUE (logMentions ("dropped a page message of"));

    // A NUL after a complete message does not make a different message of it.
    ASSERT_TRUE (waitForValue (browser(), "window.marker === 'kept'"));
    evaluate (browser(), R"js(window.__JUCE__.postMessage('{"eventId":"pageEvent","payload":"cut"}\u0000{"tail":1}');
                             window.__JUCE__.backend.emitEvent('pageEvent', 'whole'); 0)js");
    ASSERT_TRUE (MessageThread::get().waitUntil ([received] { return ! received->isEmpty(); })) << quorvane::log::currentFile().loadFileAsString();
    EXPECT_EQ (MessageThread::get().call ([received] { return juce::JSON::toString (juce::var (*received), true); }), "[\"whole\"]");

    evaluate (browser(), "call('echo', 'after').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.echoed")), "[\"after\"]");
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), "\"kept\"");
}

TEST_F (WebViewPage, ADefaultViewShowsWebPagesAndRedirectsReachTheHookBeforeTheyLoad)
{
    // As the checkout window: default options (no integration, no provider) on a web page.
    LoopbackHttpServer server;
    MessageThread::get().call ([this, &server]
    {
        window = std::make_unique<TestWindow> (std::make_unique<RecordingBrowser> (Options {}));
        window->browser().allowedPrefix = server.url ("/");
        window->browser().goToURL (server.url ("/start"));
    });
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return browser().finished.contains (server.url ("/start")); }));
    EXPECT_EQ (jsonOf (evaluate (browser(), "[typeof window.__JUCE__, document.body.textContent]")), "[\"undefined\", \"loopback page\\n\"]");

    // The redirect's target is refused (the checkout window catches its return page this way):
    // the hook sees it first, and the server never gets the request.
    MessageThread::get().call ([&] { browser().allowedPrefix = server.url ("/redirect"); });
    evaluate (browser(), "location.href = '/redirect'; 0");
    const auto target = server.url ("/master?checkout=success&session_id=cs_1");
    EXPECT_TRUE (MessageThread::get().waitUntil ([this, target] { return browser().aboutToLoad.contains (target); }))
        << MessageThread::get().call ([this] { return browser().aboutToLoad.joinIntoString (" "); });
    EXPECT_EQ (server.requestedPaths().joinIntoString (" "), "/start /redirect");
    EXPECT_EQ (MessageThread::get().call ([&] { return browser().kindOf (target); }), "main redirect");

    // A page that cannot be reached reports a network error to its hook.
    const auto closed = LoopbackHttpServer().url ("/");
    MessageThread::get().call ([this, closed] { browser().allowedPrefix = closed; browser().goToURL (closed); });
    EXPECT_TRUE (MessageThread::get().waitUntil ([this] { return ! browser().networkErrors.isEmpty(); }))
        << MessageThread::get().call ([this] { return browser().aboutToLoad.joinIntoString (" ") + " | " + browser().finished.joinIntoString (" "); });
}

TEST_F (WebViewPage, WithoutKeepLoadedThePageIsUnloadedWhileHiddenAndReloadedWhenShown)
{
    open (Options {}.withNativeIntegrationEnabled().withResourceProvider (options().getResourceProvider()));
    evaluate (browser(), "window.marker = 'first'; 0");

    MessageThread::get().call ([this] { window->setVisible (false); });
    EXPECT_TRUE (waitForValue (browser(), "location.href === 'about:blank'"));
    MessageThread::get().call ([this] { window->setVisible (true); });
    EXPECT_TRUE (waitForValue (browser(), "window.call !== undefined && location.href === '" + root + "'"));
    EXPECT_NE (jsonOf (evaluate (browser(), "window.marker")), "\"first\"");
}

TEST_F (WebViewPage, ClicksAndTypingReachThePage)
{
    open (options());
    evaluate (browser(), "const i = document.createElement('input'); i.id = 'code';"
                         " i.style = 'position:fixed;left:100px;top:300px;width:300px;height:40px;font-size:20px';"
                         " document.body.appendChild(i); 0");
    const auto at = MessageThread::get().call ([this] { return browser().getScreenPosition() + juce::Point<int> (150, 320); });

    ASSERT_TRUE (xdotool ({ "mousemove", std::to_string (at.x), std::to_string (at.y), "click", "1", "sleep", "0.3", "type", "--delay", "30", "SAVE10" }));

    EXPECT_EQ (jsonOf (waitForValue (browser(), "document.getElementById('code').value === 'SAVE10' && document.getElementById('code').value")), "\"SAVE10\"")
        << jsonOf (evaluate (browser(), "document.getElementById('code').value"));
}

// WebKit hands keys to the page one at a time, each after the page has taken the one before; a
// page drawing long animation frames (its canvas on a busy machine) made each key, and each Shift
// around a capital, wait for a frame of its own. Typed quickly on such a page, a key waits at most
// for the frame being drawn when it comes, and every letter arrives in order.
TEST_F (WebViewPage, KeysReachAPageDrawingLongFramesAtOnceAndInOrder)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    open (options());
    evaluate (browser(), "const i = document.createElement('input'); i.id = 'code';"
                         " i.style = 'position:fixed;left:100px;top:300px;width:300px;height:40px;font-size:20px';"
                         " document.body.appendChild(i);"
                         " window.frameStarts = []; window.keys = []; window.framesWaited = [];"
                         " i.addEventListener('keydown', e => {"
                         "   if (e.key.length === 1) keys.push(e.key);"
                         "   framesWaited.push(frameStarts.filter(t => t > e.timeStamp).length);"
                         " });"
                         // Each frame holds the page's main thread for 120 ms.
                         " (function frame (time) {"
                         "   const start = performance.now(); frameStarts.push(start);"
                         "   while (performance.now() - start < 120) {}"
                         "   requestAnimationFrame(frame);"
                         " })(); 0");
    const auto at = MessageThread::get().call ([this] { return browser().getScreenPosition() + juce::Point<int> (150, 320); });
    ASSERT_TRUE (clickAt (at));
    ASSERT_TRUE (waitForValue (browser(), "document.activeElement === document.getElementById('code')"));

    ASSERT_TRUE (xdotool ({ "type", "--delay", "60", "FREEMASTER" }));

    EXPECT_TRUE (waitForValue (browser(), "document.getElementById('code').value === 'FREEMASTER'"));
    EXPECT_EQ (jsonOf (evaluate (browser(), "keys.join('')")), "\"FREEMASTER\"");
    // Frames begun after a key was typed and before the page had it.
    EXPECT_EQ (jsonOf (evaluate (browser(), "Math.max(...framesWaited) <= 1")), "true")
        << jsonOf (evaluate (browser(), "framesWaited.join(' ')"));
}

// The page's frames for the two tests below: each holds the page's main thread for 200 ms, and
// notes when it began.
static const char* longFramesScript = " window.frameStarts = [];"
                                      " (function frame () {"
                                      "   const start = performance.now(); frameStarts.push(start);"
                                      "   while (performance.now() - start < 200) {}"
                                      "   requestAnimationFrame(frame);"
                                      " })(); 0";

// WebKit gives the page mouse and key events in two queues: on a page drawing long frames a click
// waits a frame for each of its events while a key typed right after it went ahead, to whatever
// had the focus before the click. A key typed just after the click that focuses a field lands in it.
TEST_F (WebViewPage, AKeyTypedRightAfterAClickGoesToWhatTheClickFocused)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    open (options());
    evaluate (browser(), std::string ("const i = document.createElement('input'); i.id = 'code';"
                                      " i.style = 'position:fixed;left:100px;top:300px;width:300px;height:40px;font-size:20px';"
                                      " document.body.appendChild(i); window.keysAt = [];"
                                      " window.addEventListener('keydown', e => keysAt.push(e.key + '@' + (document.activeElement.id || 'body')), true);")
                             + longFramesScript);
    const auto origin = MessageThread::get().call ([this] { return browser().getScreenPosition(); });
    ASSERT_TRUE (clickAt (origin + juce::Point<int> (150, 120)));
    ASSERT_TRUE (waitForValue (browser(), "document.activeElement === document.body && document.hasFocus()"));

    const auto field = origin + juce::Point<int> (150, 320);
    ASSERT_TRUE (xdotool ({ "mousemove", std::to_string (field.x), std::to_string (field.y), "click", "1", "key", "q" }));

    EXPECT_EQ (jsonOf (waitForValue (browser(), "keysAt.length === 1 && keysAt[0]")), "\"q@code\"");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "document.getElementById('code').value")), "\"q\"");
}

// A press is the page's first work: the frame after it paints what the press changed (here the
// button's width, seen by a resize observer in that frame's rendering) before the page's animation
// frame callbacks, drawing long frames, run again.
TEST_F (WebViewPage, TheFrameAfterAPressPaintsItBeforeThePageDrawsAgain)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    open (options());
    evaluate (browser(), std::string ("const b = document.createElement('button'); b.id = 'press';"
                                      " b.style = 'position:fixed;left:100px;top:300px;width:200px;height:40px';"
                                      " document.body.appendChild(b); window.pressedAt = null; window.shownAt = null;"
                                      " b.addEventListener('pointerdown', () => { pressedAt = performance.now(); b.style.width = '210px'; });"
                                      " new ResizeObserver(() => { if (pressedAt !== null && shownAt === null) shownAt = performance.now(); }).observe(b);")
                             + longFramesScript);
    const auto at = MessageThread::get().call ([this] { return browser().getScreenPosition() + juce::Point<int> (150, 320); });
    ASSERT_TRUE (clickAt (at));

    ASSERT_TRUE (waitForValue (browser(), "shownAt !== null"));
    // Frames the page began after the press and before its change was laid out for painting.
    EXPECT_EQ (jsonOf (evaluate (browser(), "frameStarts.filter(t => t > pressedAt && t < shownAt).length")), "0");
}

// A page's web process keeps much of what the page ever held. The page is loaded again in a new
// process under the one shown and takes its place once both say they are at rest: the old process
// ends, the new page's calls are answered to it while it loads, and focus, keys and events go to
// it from then on.
TEST_F (WebViewPage, ARenewedPageTakesTheOldOnesPlaceInANewWebProcess)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    open (options());
    const auto origin = MessageThread::get().call ([this] { return browser().getScreenPosition(); });
    ASSERT_TRUE (clickAt (origin + juce::Point<int> (150, 320)));
    const auto oldMarker = jsonOf (evaluate (browser(), "window.marker"));

    const auto helpers = childrenNamed (::getpid(), "quorvane-webvie");
    ASSERT_EQ (helpers.size(), 1u);
    const auto before = childrenNamed (helpers.front(), "WebKitWebProces");
    ASSERT_EQ (before.size(), 1u);

    MessageThread::get().call ([this] { browser().renewPageOutOfSight ("Boolean(window.restReady && window.restReady())"); });
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return browser().renewals == 1; }, std::chrono::seconds (90)))
        << quorvane::log::currentFile().loadFileAsString();

    // The page shown is the new one, in a process of its own; the old process is gone.
    EXPECT_NE (jsonOf (evaluate (browser(), "window.marker")), oldMarker);
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.readyAnswer")), "true");
    const auto gone = [&] { const auto now = childrenNamed (helpers.front(), "WebKitWebProces"); return now.size() == 1 && now.front() != before.front(); };
    EXPECT_TRUE (MessageThread::get().waitUntil (gone, std::chrono::seconds (30)));
    EXPECT_EQ (coloursShown(), "1E8C5A 1E8C5A");

    // Keys, events and calls reach it.
    ASSERT_TRUE (xdotool ({ "type", "--delay", "40", "NEW" }));
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.keysSeen === 'NEW' && window.keysSeen")), "\"NEW\"")
        << jsonOf (evaluate (browser(), "window.keysSeen"));
    MessageThread::get().call ([this] { browser().emitEventIfBrowserIsVisible ("testEvent", 7); });
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.log.length === 1 && window.log")), "[[\"event\", 7]]");
    evaluate (browser(), "call('echo', 'renewed').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.echoed")), "[\"renewed\"]");
}

// The page shown is renewed only while it says it is at rest and has called nothing since: asked
// again until it is. An event for it while the new page loads (the new page would miss it) ends
// the renewal: the old page stays, in its process, and has the event.
TEST_F (WebViewPage, ARenewalWaitsForThePageShownToBeAtRestAndEndsWithAnEventForIt)
{
    open (options());
    const auto helper = childrenNamed (::getpid(), "quorvane-webvie").front();
    const auto renew = [this] { MessageThread::get().call ([this] { browser().renewPageOutOfSight ("Boolean(window.restReady && window.restReady())"); }); };

    // Busy, asked twice, then at rest.
    evaluate (browser(), "window.restAnswer = false; 0");
    auto marker = jsonOf (evaluate (browser(), "window.marker"));
    renew();
    ASSERT_TRUE (waitForValue (browser(), "window.restAsked >= 2", std::chrono::seconds (90)));
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), marker);
    EXPECT_EQ (MessageThread::get().call ([this] { return browser().renewals; }), 0);

    // At rest, but calling native code as it says so: the answer would go to a page no longer
    // shown, so it keeps its place, asked again.
    evaluate (browser(), "window.quietReady = window.restReady;"
                         "window.restReady = () => { const yes = window.quietReady(); if (yes) call('echo', 'at rest'); return yes; };"
                         "window.restAnswer = true; window.askedBefore = window.restAsked; 0");
    ASSERT_TRUE (waitForValue (browser(), "window.restAsked >= window.askedBefore + 3", std::chrono::seconds (90)));
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), marker);
    EXPECT_EQ (MessageThread::get().call ([this] { return browser().renewals; }), 0);
    evaluate (browser(), "window.restReady = window.quietReady; 0");
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return browser().renewals == 1; }, std::chrono::seconds (60)));
    EXPECT_NE (jsonOf (evaluate (browser(), "window.marker")), marker);

    // An event while the new page's own call waits.
    MessageThread::get().call ([this] { holdReady = true; heldReady = nullptr; });
    marker = jsonOf (evaluate (browser(), "window.marker"));
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return childrenNamed (helper, "WebKitWebProces").size() == 1; })); // the old one has ended
    const auto before = childrenNamed (helper, "WebKitWebProces");
    renew();
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return heldReady != nullptr; }, std::chrono::seconds (60)));
    MessageThread::get().call ([this] { browser().emitEventIfBrowserIsVisible ("testEvent", 1); });
    MessageThread::get().call ([this] { std::exchange (heldReady, nullptr) (true); });
    EXPECT_TRUE (logMentions ("page renewal given up: an event came for the page shown", std::chrono::seconds (60)));
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.log.length === 1 && window.log")), "[[\"event\", 1]]");
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), marker);
    EXPECT_TRUE (MessageThread::get().waitUntil ([&] { return childrenNamed (helper, "WebKitWebProces") == before; }));
    EXPECT_EQ (MessageThread::get().call ([this] { return browser().renewals; }), 1);
}

TEST_F (WebViewPage, OnlyTheTopFrameOfTheRootReachesNativeCode)
{
    open (options());

    // A frame of another origin sees neither the interop object nor the message handler.
    evaluate (browser(), "const f = document.createElement('iframe');"
                         "f.src = 'data:text/html,<script>parent.postMessage([typeof window.__JUCE__,"
                         " typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__JUCE__)], \"*\")</script>';"
                         "window.addEventListener('message', e => window.frameSaw = e.data); document.body.appendChild(f); 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.frameSaw")), "[\"undefined\", \"undefined\"]");

    // Nor does the page's own world reach the handler directly.
    EXPECT_EQ (jsonOf (evaluate (browser(), "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__JUCE__)")),
               "\"undefined\"");
}

TEST_F (WebViewPage, AReloadDropsTheCompletionOfTheEarlierPage)
{
    open (options());

    evaluate (browser(), "call('hold'); 0");
    ASSERT_TRUE (MessageThread::get().waitUntil ([this] { return held != nullptr; }));
    const auto stale = MessageThread::get().call ([this] { return std::exchange (held, nullptr); });

    const auto before = finishedCount();
    evaluate (browser(), "location.reload(); 0");
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return finishedCount() > before; }));
    ASSERT_TRUE (waitForValue (browser(), "window.call !== undefined"));

    // The new page's first call has the same id as the held one.
    evaluate (browser(), "call('hold'); 0");
    ASSERT_TRUE (waitForValue (browser(), "window.pendingCount() === 1"));
    MessageThread::get().call ([stale] { stale ("stale"); });

    evaluate (browser(), "call('echo', 'after').then(r => window.after = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.after")), "[\"after\"]");
    EXPECT_EQ (jsonOf (evaluate (browser(), "[window.pendingCount(), window.staleSeen]")), "[1, false]");
}

TEST_F (WebViewPage, AnAudioElementPlaysABlobToItsEnd)
{
    open (options());

    evaluate (browser(), R"js(
        fetch('tone.wav').then(r => r.blob()).then(blob => {
          const audio = new Audio(URL.createObjectURL(blob));
          audio.addEventListener('ended', () => window.audioResult = ['ended', audio.currentTime > 0.5]);
          audio.addEventListener('error', () => window.audioResult = ['error', audio.error && audio.error.code]);
          return audio.play();
        }).catch(e => window.audioResult = ['rejected', String(e)]); 0)js");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.audioResult", std::chrono::seconds (30))), "[\"ended\", true]");
}

TEST_F (WebViewPage, ACrashedWebProcessReloadsAndAnEndedHelperIsRestarted)
{
    open (options());
    auto* host = &browser();

    // The helper is our child, the web process the helper's.
    const auto helpers = childrenNamed (::getpid(), "quorvane-webvie");
    ASSERT_EQ (helpers.size(), 1u);
    const auto helper = helpers.front();
    const auto webProcesses = childrenNamed (helper, "WebKitWebProces");
    ASSERT_FALSE (webProcesses.empty());

    const auto loads = finishedCount();
    evaluate (*host, "window.marker = 'before crash'; 0");
    ::kill (webProcesses.front(), SIGKILL);
    // Restarts start processes anew: allow a busy machine a minute for each.
    const auto restartTime = std::chrono::seconds (60);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return finishedCount() > loads; }, restartTime));
    ASSERT_TRUE (waitForValue (*host, "window.call !== undefined && window.marker !== 'before crash'", restartTime));
    evaluate (*host, "call('echo', 'after crash').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (*host, "window.echoed")), "[\"after crash\"]");
    EXPECT_EQ (MessageThread::get().call ([host] { return host->processEnds.joinIntoString (","); }), "crashed");

    // The helper itself: the component starts a new one on the same page.
    const auto loadsBefore = finishedCount();
    ::kill (helper, SIGKILL);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return finishedCount() > loadsBefore; }, restartTime));
    ASSERT_TRUE (waitForValue (*host, "window.call !== undefined", restartTime));
    evaluate (*host, "call('echo', 'after restart').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (*host, "window.echoed")), "[\"after restart\"]");
    EXPECT_TRUE (childrenNamed (::getpid(), "quorvane-webvie").size() == 1);
}

// A page whose web process stops answering (here its own endless script; in the field, a media
// player stuck reading a file) never runs its own time-outs: the view ends that process and loads
// the page again as after a crash. A page merely busy for some seconds is left alone.
TEST_F (WebViewPage, AWebProcessThatStopsAnsweringIsEndedAndItsPageLoadedAgain)
{
    open (options());
    auto* host = &browser();
    evaluate (*host, "window.marker = 'busy'; setTimeout(() => { const end = Date.now() + 8000; while (Date.now() < end) {} }, 0); 0");
    ASSERT_TRUE (logMentions ("web process responds again", std::chrono::seconds (60)));
    EXPECT_EQ (jsonOf (evaluate (*host, "window.marker")), "\"busy\"");
    EXPECT_TRUE (MessageThread::get().call ([host] { return host->processEnds.isEmpty(); }));

    const auto loads = finishedCount();
    evaluate (*host, "window.marker = 'blocked'; setTimeout(() => { for (;;) {} }, 0); 0");
    // Ended once it has not answered for 60 s; a loaded machine may take a while longer to load again.
    const auto limit = std::chrono::seconds (180);
    ASSERT_TRUE (MessageThread::get().waitUntil ([&] { return finishedCount() > loads; }, limit));
    ASSERT_TRUE (waitForValue (*host, "window.call !== undefined && window.marker !== 'blocked'", std::chrono::seconds (60)))
        << quorvane::log::currentFile().loadFileAsString();
    EXPECT_EQ (MessageThread::get().call ([host] { return host->processEnds.joinIntoString (","); }), "stopped responding");
    EXPECT_TRUE (logMentions ("web process stopped responding; reloading the page"));
    evaluate (*host, "call('echo', 'answering').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (*host, "window.echoed")), "[\"answering\"]");
}

TEST_F (WebViewPage, ThePageSurvivesHidingAndTheEditorClosingAndEventsWaitForVisibility)
{
    open (options(), true);
    evaluate (browser(), "window.marker = 'kept'; 0");

    // Hidden: events are dropped, the page stays.
    MessageThread::get().call ([this] { window->setVisible (false); });
    evaluate (browser(), "call('emitThenAnswer', 'while hidden').then(r => window.hiddenAnswer = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.hiddenAnswer")), "\"answer\"");
    MessageThread::get().call ([this] { window->setVisible (true); });
    EXPECT_EQ (jsonOf (evaluate (browser(), "[window.marker, window.log.length]")), "[\"kept\", 0]");

    // Closed and reopened with the retained page: same page, new native functions.
    MessageThread::get().call ([this] { window.reset(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    auto reopened = options().withNativeFunction ("echo", [] (const juce::Array<juce::var>&, auto completion) { completion ("new editor"); });
    open (reopened, true);
    EXPECT_TRUE (MessageThread::get().call ([this] { return browser().isShowingRetainedPage(); }));
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), "\"kept\"");
    evaluate (browser(), "call('echo').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.echoed")), "\"new editor\"");

    // The reopened window shows the page, filling the component.
    EXPECT_EQ (coloursShown(), "1E8C5A 1E8C5A");

    // Editors closed and reopened quickly, as a person might on a busy machine.
    for (const auto pause : { 0, 100 })
    {
        MessageThread::get().call ([this] { window.reset(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (pause));
        open (reopened, true);
        EXPECT_EQ (coloursShown(), "1E8C5A 1E8C5A") << "reopened after " << pause << " ms";
    }
}

// The window the page is embedded in is destroyed with the page's plug still inside: what the X
// server does to the windows of a program whose connection ended, or a host that destroys its own
// window before the editor in it. The helper's requests on its plug fail then (BadWindow), and GTK
// would destroy the plug and the page with it: the helper goes on, and the page, as it was, comes
// back in a new plug that the component embeds.
TEST_F (WebViewPage, ThePageOutlivesTheWindowItWasEmbeddedIn)
{
    open (options());
    evaluate (browser(), "window.marker = 'kept'; 0");
    const auto helpers = childrenNamed (::getpid(), "quorvane-webvie");
    ASSERT_EQ (helpers.size(), 1u);

    const auto top = MessageThread::get().call ([this] { return reinterpret_cast<unsigned long> (window->getPeer()->getNativeHandle()); });
    ASSERT_NE (Desktop().destroyEmbeddingWindow (top), 0ul);

    ASSERT_TRUE (logMentions ("the window showing the page was destroyed with it", std::chrono::seconds (60)))
        << quorvane::log::currentFile().loadFileAsString();
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), "\"kept\"");
    EXPECT_EQ (childrenNamed (::getpid(), "quorvane-webvie"), helpers);
    EXPECT_EQ (coloursShown(), "1E8C5A 1E8C5A");
    evaluate (browser(), "call('echo', 'still here').then(r => window.echoed = r), 0");
    EXPECT_EQ (jsonOf (waitForValue (browser(), "window.echoed")), "[\"still here\"]");
    EXPECT_FALSE (quorvane::log::currentFile().loadFileAsString().contains ("restarting the web view helper"));
}

// A plug stays mapped inside a minimised window: the view itself hides the page (no animation
// frames, visibilitychange) while its window is minimised, entirely covered or closed, and shows
// it again as soon as it can be seen.
TEST_F (WebViewPage, ThePageIsHiddenWhileItsWindowCannotBeSeen)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    // Each visibility change the page reported (message thread); the page may outlive the test body.
    auto states = std::make_shared<std::vector<juce::String>>();
    auto opts = options().withNativeFunction ("visibility", [states] (const juce::Array<juce::var>& params, auto completion)
    {
        states->push_back (params[0].toString());
        completion ({});
    });
    open (opts, true);
    evaluate (browser(), "window.framesWhileHidden = 0;"
                         "document.addEventListener('visibilitychange', () => call('visibility', document.visibilityState));"
                         "(function tick () { if (document.hidden) framesWhileHidden++; requestAnimationFrame(tick); })(); 0");
    const auto reported = [states] (std::vector<juce::String> expected)
    {
        return MessageThread::get().waitUntil ([&] { return *states == expected; });
    };
    const auto top = MessageThread::get().call ([this] { return reinterpret_cast<unsigned long> (window->getPeer()->getNativeHandle()); });
    ASSERT_EQ (jsonOf (evaluate (browser(), "document.visibilityState")), "\"visible\"");

    const Desktop desktop;
    ASSERT_TRUE (desktop.minimise (top));
    EXPECT_TRUE (reported ({ "hidden" })) << "minimised";
    ASSERT_TRUE (desktop.activate (top));
    EXPECT_TRUE (reported ({ "hidden", "visible" })) << "restored";

    {
        ScreenCover cover;
        EXPECT_TRUE (reported ({ "hidden", "visible", "hidden" })) << "covered";
    }
    EXPECT_TRUE (reported ({ "hidden", "visible", "hidden", "visible" })) << "uncovered";

    // The editor closed with its page kept, then opened again.
    MessageThread::get().call ([this] { window.reset(); });
    EXPECT_TRUE (reported ({ "hidden", "visible", "hidden", "visible", "hidden" })) << "closed";
    open (opts, true);
    EXPECT_TRUE (reported ({ "hidden", "visible", "hidden", "visible", "hidden", "visible" })) << "reopened";
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.framesWhileHidden")), "0");
    EXPECT_EQ (coloursShown(), "1E8C5A 1E8C5A");
}

// A host that builds an editor and destroys it without showing it (as at project load) starts
// no process; a page no window has shown for its idle time ends with its processes, and the
// next component starts it anew.
TEST_F (WebViewPage, ARetainedPageStartsWhenShownAndEndsWhenUnseen)
{
    const auto helpers = [] { return childrenNamed (::getpid(), "quorvane-webvie").size(); };
    WebBrowserComponent::RetainedPage kept { std::chrono::milliseconds (1500) };

    // Never on screen, and on screen but destroyed before the message loop ran again.
    MessageThread::get().call ([&]
    {
        RecordingBrowser offScreen (options(), kept);
        offScreen.goToURL (root);
    });
    MessageThread::get().call ([&]
    {
        TestWindow shownAndGone (std::make_unique<RecordingBrowser> (options(), kept));
        shownAndGone.browser().goToURL (root);
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (helpers(), 0u);
    EXPECT_FALSE (MessageThread::get().call ([&] { return kept.hasPage(); }));

    const auto openKept = [&]
    {
        MessageThread::get().call ([&]
        {
            window = std::make_unique<TestWindow> (std::make_unique<RecordingBrowser> (options(), kept));
            if (! window->browser().isShowingRetainedPage())
                window->browser().goToURL (root);
        });
        return waitForValue (browser(), "window.call !== undefined && document.readyState === 'complete'", std::chrono::seconds (60)).has_value();
    };
    ASSERT_TRUE (openKept());
    EXPECT_EQ (helpers(), 1u);
    evaluate (browser(), "window.marker = 'kept'; 0");

    // Closed and opened again within the idle time: the same page.
    MessageThread::get().call ([this] { window.reset(); });
    ASSERT_TRUE (openKept());
    EXPECT_EQ (jsonOf (evaluate (browser(), "window.marker")), "\"kept\"");

    // Closed for longer: the page and its helper end.
    MessageThread::get().call ([this] { window.reset(); });
    EXPECT_TRUE (logMentions ("page ended after 1.5 s without a window"));
    EXPECT_TRUE (MessageThread::get().waitUntil ([&] { return helpers() == 0; }, std::chrono::seconds (20)));
    EXPECT_FALSE (MessageThread::get().call ([&] { return kept.hasPage(); }));

    ASSERT_TRUE (openKept());
    EXPECT_FALSE (MessageThread::get().call ([this] { return browser().isShowingRetainedPage(); }));
    EXPECT_NE (jsonOf (evaluate (browser(), "window.marker")), "\"kept\"");
    MessageThread::get().call ([this] { window.reset(); });
}

// What shows where the page draws nothing: the given colour, not WebKit's white, also on the
// blank page a closed editor leaves.
TEST_F (WebViewPage, ABlankPageShowsTheViewsBackgroundColour)
{
    open (options().withBackgroundColour (juce::Colour (0xff07070e)));
    MessageThread::get().call ([this] { browser().goToURL ("about:blank"); });
    ASSERT_TRUE (waitForValue (browser(), "location.href === 'about:blank' && document.readyState === 'complete'"));

    const auto shot = juce::File::createTempFile (".png");
    const auto centre = MessageThread::get().call ([this] { return browser().getScreenBounds().getCentre(); });
    juce::String colour;
    eventually ([&]
    {
        if (screenshot (shot))
            colour = juce::ImageFileFormat::loadFrom (shot).getPixelAt (centre.x, centre.y).toDisplayString (false);
        return colour == "07070E";
    }, 60000);
    shot.deleteFile();
    EXPECT_EQ (colour, "07070E");
}

// Enlarged while its page is busy (its web process cannot draw at the new size for a while), the
// view shows the background colour in its new area, not black, until the page draws there.
TEST_F (WebViewPage, NewAreaOfAnEnlargedViewShowsTheBackgroundColourUntilThePageDrawsThere)
{
    open (options().withBackgroundColour (juce::Colour (0xff07070e)));
    // The page's main thread held for 45 s (the web process is ended only after 60 s unanswered).
    evaluate (browser(), "setTimeout(() => { const t = performance.now(); while (performance.now() - t < 45000) {} }, 0); 0");
    const auto corner = MessageThread::get().call ([this]
    {
        window->setSize (window->getWidth() + 200, window->getHeight() + 150);
        return browser().getScreenBounds().getBottomRight().translated (-20, -20);
    });

    // What the new area shows once something is drawn there: the colour, or the page at last.
    const auto shot = juce::File::createTempFile (".png");
    juce::String colour;
    eventually ([&]
    {
        if (screenshot (shot))
            colour = juce::ImageFileFormat::loadFrom (shot).getPixelAt (corner.x, corner.y).toDisplayString (false);
        return colour == "07070E" || colour == "1E8C5A";
    }, 120000);
    shot.deleteFile();
    EXPECT_EQ (colour.toStdString(), "07070E");
}

// A page whose layout shows its size: blocks placed by the window's width and height, coloured
// by them (blue 0xC8), over the view's background colour. Each of its frames holds its main
// thread for 150 ms, so a resize lands while it draws.
static const char* layoutBySizeScript = " document.body.innerHTML = '';"
                                        " document.body.style = 'margin:0;overflow:hidden;background:#07070e';"
                                        " const parts = [0, 1, 2, 3].map(() => {"
                                        "   const d = document.createElement('div'); d.style.position = 'fixed';"
                                        "   document.body.appendChild(d); return d;"
                                        " });"
                                        " window.framesAt = {};"
                                        " function layOut () {"
                                        "   const w = innerWidth, h = innerHeight;"
                                        "   const colour = `rgb(${40 + (w * 7) % 200}, ${40 + (h * 3) % 200}, 200)`;"
                                        "   parts.forEach((d, i) => {"
                                        "     const column = i < 3;"
                                        "     d.style.left = (column ? Math.round(w * (0.05 + 0.3 * i)) : w - 184) + 'px';"
                                        "     d.style.top = (column ? Math.round(h * 0.1) : h - 64) + 'px';"
                                        "     d.style.width = (column ? Math.round(w * 0.25) : 160) + 'px';"
                                        "     d.style.height = (column ? Math.round(h * 0.5) : 40) + 'px';"
                                        "     d.style.background = colour;"
                                        "   });"
                                        " }"
                                        " addEventListener('resize', layOut);"
                                        " (function frame () {"
                                        "   layOut(); const size = innerWidth + 'x' + innerHeight;"
                                        "   framesAt[size] = (framesAt[size] || 0) + 1;"
                                        "   const start = performance.now(); while (performance.now() - start < 150) {}"
                                        "   requestAnimationFrame(frame);"
                                        " })(); 0";

// Grown and shrunk by the window manager while its page draws long frames, at once or in steps as
// a drag of its corner does, the view shows one layout at a time: every grab of the view's window,
// from the first request until the page has drawn frames at the last size, holds the blocks of one
// size at most, and elsewhere only the view's background colour (no white, no black, no older frame
// beside a newer one).
TEST_F (WebViewPage, AResizedViewNeverShowsTwoLayoutsAtOnce)
{
    WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    open (options().withBackgroundColour (juce::Colour (0xff07070e)));
    // The window paints the page's background where the view is not yet, as the application's does.
    MessageThread::get().call ([this] { window->setBackgroundColour (juce::Colour (0xff07070e)); });
    evaluate (browser(), layoutBySizeScript);
    const auto top = MessageThread::get().call ([this] { return reinterpret_cast<unsigned long> (window->getPeer()->getNativeHandle()); });
    const auto embedding = Desktop().embeddingWindow (top);
    ASSERT_NE (embedding, 0ul);

    struct Resize
    {
        int width, height;
        int steps; // sizes on the way there, the last one included
    };
    const auto viewSize = [this] { return MessageThread::get().call ([this] { return browser().getLocalBounds(); }); };
    for (const auto& resize : std::vector<Resize> { { 1300, 860, 1 }, { 1000, 700, 1 }, { 1450, 920, 1 }, { 900, 640, 1 },
                                                    { 1400, 900, 10 }, { 1000, 680, 10 } })
    {
        const auto size = std::to_string (resize.width) + "x" + std::to_string (resize.height);
        SCOPED_TRACE (size + " in " + std::to_string (resize.steps) + " steps");
        const auto from = viewSize();
        ASSERT_TRUE (waitForValue (browser(), "(framesAt['" + juce::String (from.getWidth()) + "x" + juce::String (from.getHeight()) + "'] || 0) >= 3"));

        // Grabs of the view's window, on a connection and a thread of their own, until stopped.
        std::atomic<bool> stop { false };
        int grabs = 0;
        std::vector<std::string> wrong;
        std::thread grabber ([&]
        {
            const Desktop desktop;
            while (! stop)
            {
                const auto colours = desktop.coloursShown (embedding);
                if (! colours)
                    continue;
                ++grabs;
                int layouts = 0;
                bool foreign = false;
                for (const auto& [colour, count] : *colours)
                {
                    layouts += (colour & 0xff) == 0xc8 ? 1 : 0;
                    foreign = foreign || ((colour & 0xff) != 0xc8 && colour != 0x07070e);
                }
                if ((layouts > 1 || foreign) && wrong.size() < 5)
                {
                    std::string seen = "grab " + std::to_string (grabs) + ":";
                    for (const auto& [colour, count] : *colours)
                        seen += " " + juce::String::toHexString ((int) colour).paddedLeft ('0', 6).toUpperCase().toStdString() + "x" + std::to_string (count);
                    wrong.push_back (seen);
                }
            }
        });
        for (int step = 1; step <= resize.steps; ++step)
            ASSERT_TRUE (xdotool ({ "windowsize", std::to_string (top),
                                    std::to_string (from.getWidth() + (resize.width - from.getWidth()) * step / resize.steps),
                                    std::to_string (from.getHeight() + (resize.height - from.getHeight()) * step / resize.steps) }));
        const bool drawn = waitForValue (browser(), "(framesAt['" + juce::String (size) + "'] || 0) >= 4").has_value();
        stop = true;
        grabber.join();
        ASSERT_TRUE (drawn) << "no frames at the new size; the view is " << viewSize().toString();
        EXPECT_GT (grabs, 0);
        EXPECT_EQ (wrong, std::vector<std::string> {}) << grabs << " grabs";
    }
}

// WebKit gives memory back only under its memory limit, which is the web context's and reaches
// every web process the context starts: every view has one, as WebKit's settings hold it, and a
// process limited far below what any page takes, to be ended above its limit, is ended by WebKit.
TEST_F (WebViewPage, ItsWebProcessesKeepToTheMemoryLimitOfItsContext)
{
    open (options());
    EXPECT_TRUE (logMentions ("webview: web process memory limit 500 MB (conservative 0.80, strict 0.90, checked every 5.0 s, never ended)"));
    MessageThread::get().call ([this] { window.reset(); });

    const WebBrowserComponent::MemoryLimit tight { 1, 0.5, 0.6, 0.5, 1.0 };
    MessageThread::get().call ([this, tight]
    {
        window = std::make_unique<TestWindow> (std::make_unique<RecordingBrowser> (options().withWebProcessMemoryLimit (tight)));
        window->browser().goToURL (root);
    });
    EXPECT_TRUE (logMentions ("webview: web process memory limit 1 MB (conservative 0.50, strict 0.60, checked every 0.5 s, ended above 1.00)"));
    EXPECT_TRUE (logMentions ("webview: web process exceeded its memory limit; reloading the page", std::chrono::seconds (120)))
        << quorvane::log::currentFile().loadFileAsString();
}
} // namespace
} // namespace quorvane::test
