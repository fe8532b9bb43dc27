// Quorvane Analysis with its window, under a private X display: the real editor, page and web
// view, the local stand-in as the analysis service, and a host's transport played from this
// thread (as an audio thread would). A capture armed on the page is recorded, handed to the
// page, analysed and saved in the state; the reopened window loads the page afresh and puts the
// saved analysis back.
#include "CaptureDriver.h"

#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "shared/Paths.h"
#include "tests/support/Eventually.h"
#include "tests/webview/support/MessageThread.h"
#include "tests/webview/support/ProcessTree.h"
#include "tools/standin/StandinProcess.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvane::testing
{
namespace
{
using test::eventually;
using test::MessageThread;

juce::String logText() { return paths::pluginLogFile().loadFileAsString(); }
int count (const juce::String& text, const juce::String& what)
{
    int n = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++n;
    return n;
}

class EditorJourney : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        standin = std::make_unique<standin::StandinProcess>();
        ::setenv ("QUORVANE_API_BASE", standin->baseUrl().c_str(), 1);
        // No sound card under Xvfb: WebKit's media elements play into GStreamer's fake sink.
        ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    }
    static void TearDownTestSuite() { standin.reset(); }

    void SetUp() override
    {
        MessageThread::get().call ([this]
        {
            processor = std::make_unique<QuorvaneAudioProcessor>();
            processor->setPlayHead (&transport);
            processor->captureEngine.minSeconds = 1.0;
            processor->prepareToPlay (48000.0, 512);
        });
    }

    void TearDown() override
    {
        MessageThread::get().call ([this]
        {
            closeEditor();
            processor.reset();
        });
    }

    void openEditor()
    {
        MessageThread::get().call ([this]
        {
            editor.reset (processor->createEditorIfNeeded());
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        });
    }

    void closeEditor()
    {
        MessageThread::get().call ([this]
        {
            if (editor != nullptr)
                processor->editorBeingDeleted (editor.get());
            editor.reset();
        });
    }

    juce::String evaluate (const juce::String& script)
    {
        auto result = std::make_shared<std::promise<juce::String>>();
        auto future = result->get_future();
        MessageThread::get().call ([&]
        {
            auto* e = dynamic_cast<QuorvaneAudioProcessorEditor*> (editor.get());
            e->getBrowser().evaluateJavascript (script, [result] (Browser::EvaluationResult r)
            {
                result->set_value (r.getResult() != nullptr ? r.getResult()->toString() : juce::String());
            });
        });
        return future.wait_for (std::chrono::seconds (20)) == std::future_status::ready ? future.get() : juce::String();
    }

    void play (double seconds)
    {
        juce::MidiBuffer midi;
        const auto blocks = (int) std::ceil (seconds * 48000.0 / 512);
        for (int b = 0; b < blocks + 4; ++b)
        {
            transport.playing = b >= 2 && b < blocks + 2;
            processor->processBlock (source.next (2, 512), midi);
            juce::Thread::sleep (2);
        }
    }

    // Arms a capture with the page's own button, plays, and has the page analyse and save it; the
    // web process must not end meanwhile. Returns the capture's import id ("" on failure).
    juce::String analyseACapture()
    {
        const auto readyBefore = count (logText(), "bridge ready v0.1.0");
        openEditor();
        EXPECT_TRUE (eventually ([&] { return count (logText(), "bridge ready v0.1.0") > readyBefore; }, 60000)) << logText();
        EXPECT_TRUE (eventually ([&] { return evaluate ("document.body.getAttribute('data-qx')") == "ready"; }, 60000));

        // The web process must not end while the page reads the capture: the view would reload the
        // page without it, and the person's recording would be gone from the window.
        const auto endsBefore = count (logText(), "; reloading the page");
        const auto ended = [&] { return count (logText(), "; reloading the page") > endsBefore; };
        const auto handedBefore = count (logText(), "capture handed to site: loaded=true");

        // The page's own button arms the capture.
        evaluate ("document.getElementById('qx-analyze').click(), 'ok'");
        if (! eventually ([&] { return processor->captureEngine.getState() == CaptureEngine::armed; }, 60000))
        {
            ADD_FAILURE() << "the page's button did not arm the capture";
            return {};
        }
        play (3.0);

        if (! eventually ([&] { return count (logText(), "capture handed to site: loaded=true") > handedBefore || ended(); }, 120000) || ended())
        {
            ADD_FAILURE() << "the capture was not handed to the page, or the web process ended while it read it\n" << logText();
            return {};
        }
        const auto id = logText().fromLastOccurrenceOf ("capture done: ", false, false).fromFirstOccurrenceOf ("(id ", false, false).substring (0, 32);

        // "Analyze my mix" on the panel starts the journey's analysis; the page saves its result.
        // The button is enabled in the markup: wait until the panel shows the loaded capture, when
        // it follows the journey's own button (disabled while the site still prepares the file).
        if (! eventually ([&] { return ended() || evaluate ("String(document.body.getAttribute('data-qx') === 'captured'"
                                                              " && !document.getElementById('qx-analyze2').disabled)") == "true"; }, 60000) || ended())
        {
            ADD_FAILURE() << "the page did not offer the capture for analysis, or its web process ended\n" << logText();
            return {};
        }
        evaluate ("document.getElementById('qx-analyze2').click(), 'ok'");
        if (! eventually ([&] { return processor->analysisState.getLastResultJson().isNotEmpty() || ended(); }, 120000) || ended())
        {
            ADD_FAILURE() << "the page did not save the analysis, or its web process ended\n" << logText();
            return {};
        }
        return id;
    }

    void setEditorVisible (bool visible)
    {
        MessageThread::get().call ([&] { editor->setVisible (visible); });
    }

    static inline std::unique_ptr<standin::StandinProcess> standin;
    Transport transport;
    BlockSource source;
    std::unique_ptr<QuorvaneAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (EditorJourney, ACaptureIsAnalysedSavedAndRestoredWhenTheWindowOpensAgain)
{
    const auto id = analyseACapture();
    ASSERT_TRUE (ImportStore::isValidId (id)) << id;
    EXPECT_EQ (processor->analysisState.get (AnalysisState::lastImportId).toString(), id);
    const auto result = juce::JSON::parse (processor->analysisState.getLastResultJson());
    EXPECT_EQ (result["kind"].toString(), "analyze");
    EXPECT_TRUE (logText().contains ("upload result status=200"));
    const auto endsBefore = count (logText(), "; reloading the page");
    const auto ended = [&] { return count (logText(), "; reloading the page") > endsBefore; };

    // Closed and opened again: the page loads afresh in the kept web view and shows the result.
    closeEditor();
    EXPECT_TRUE (logText().contains ("editor closed after "));
    const auto readyAgain = count (logText(), "bridge ready v0.1.0");
    openEditor();
    ASSERT_TRUE (eventually ([&] { return count (logText(), "bridge ready v0.1.0") > readyAgain; }, 60000)) << logText();
    ASSERT_TRUE (eventually ([&] { return logText().contains ("saved result restored (attempt"); }, 150000)) << logText();
    EXPECT_EQ (evaluate ("document.body.getAttribute('data-step')"), "results");
    EXPECT_EQ (evaluate ("document.visibilityState"), "visible");
    EXPECT_FALSE (ended()) << "the web process ended while the reopened page put the analysis back\n" << logText();
}

// A fresh report leaves WebKit holding what reading and analysing the capture took: once saved
// and the window hidden (as a host keeps a closed window), the page loads again in a new web
// process and shows the saved report with its audio, not the capture a second time.
TEST_F (EditorJourney, AFreshReportLoadsAgainInANewWebProcessWhenTheWindowIsHidden)
{
    const auto webProcess = []
    {
        const auto processes = test::descendantsNamed (::getpid(), "WebKitWebProces");
        return processes.size() == 1 ? processes.front().pid : pid_t (0);
    };
    const auto id = analyseACapture();
    ASSERT_TRUE (ImportStore::isValidId (id)) << id;
    // The report follows the saved analysis after the processing view's minimum of 15 s; with every
    // core busy three times over, WebKit fires that page timer up to four times late (57 s seen).
    ASSERT_TRUE (eventually ([&] { return evaluate ("document.body.getAttribute('data-step')") == "results"; }, 180000))
        << evaluate ("document.body.getAttribute('data-step') + ' ' + document.body.getAttribute('data-qx')") << "\n" << logText();
    const auto analysedIn = webProcess();
    ASSERT_NE (analysedIn, 0);
    const auto renewedBefore = count (logText(), "page loads again in a new web process");
    EXPECT_FALSE (eventually ([&] { return count (logText(), "page loads again in a new web process") > renewedBefore; }, 3000))
        << "asked while the report is on screen";

    const auto restoredBefore = count (logText(), "saved result restored (attempt");
    const auto handedBefore = count (logText(), "capture handed to site");
    setEditorVisible (false);
    ASSERT_TRUE (eventually ([&] { return count (logText(), "page loads again in a new web process") > renewedBefore; }, 120000)) << logText();
    ASSERT_TRUE (eventually ([&] { return count (logText(), "saved result restored (attempt") > restoredBefore; }, 150000)) << logText();
    const auto renewedIn = webProcess();
    EXPECT_NE (renewedIn, analysedIn);
    EXPECT_NE (renewedIn, 0);
    EXPECT_TRUE (logText().contains ("[js] page loaded again in a new web process"));
    EXPECT_EQ (count (logText(), "capture handed to site"), handedBefore) << "the capture was handed to the page again";

    setEditorVisible (true);
    ASSERT_TRUE (eventually ([&] { return evaluate ("document.visibilityState") == "visible"; }, 60000));
    const auto shown = juce::JSON::parse (evaluate ("JSON.stringify({ step: document.body.getAttribute('data-step'),"
                                                    " id: window.QuorvaneSession.results.analyze.id,"
                                                    " audio: !!window.QuorvaneAudio.getState().sources.original.loaded })"));
    EXPECT_EQ (shown["step"].toString(), "results");
    EXPECT_EQ (shown["id"].toString(), juce::JSON::parse (processor->analysisState.getLastResultJson())["id"].toString());
    EXPECT_EQ (shown["audio"], juce::var (true));
    EXPECT_EQ (count (logText(), "page loads again in a new web process"), renewedBefore + 1) << "asked once";
}

TEST_F (EditorJourney, ACaptureFinishedWhileClosedIsOfferedAtTheNextOpening)
{
    juce::String error;
    ASSERT_TRUE (MessageThread::get().call ([&] { return processor->captureEngine.arm (error); })) << error;
    play (1.5);
    ASSERT_TRUE (eventually ([&] { return MessageThread::get().call ([&] { return processor->captureEngine.pendingResult.has_value(); }); }, 60000));

    // An editor a host builds and destroys unseen (at project load) does not use up the offer.
    MessageThread::get().call ([this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> unseen (processor->createEditorIfNeeded());
        processor->editorBeingDeleted (unseen.get());
    });
    EXPECT_TRUE (MessageThread::get().call ([&] { return processor->captureEngine.pendingResult.has_value(); }));

    openEditor();
    ASSERT_TRUE (eventually ([&] { return evaluate ("String(window.QuorvanePlugin && window.QuorvanePlugin.hasPendingCapture())") == "true"; }, 60000));
    ASSERT_TRUE (eventually ([&] { return evaluate ("document.body.getAttribute('data-qx')") == "captured"; }, 90000));
    EXPECT_EQ (evaluate ("document.getElementById('qx-source').textContent"), "Captured from your DAW");

    // Offered once: the next opening has no pending capture.
    closeEditor();
    openEditor();
    ASSERT_TRUE (eventually ([&] { return evaluate ("String(window.QuorvanePlugin && window.QuorvanePlugin.hasPendingCapture())") == "false"; }, 60000));
}

TEST_F (EditorJourney, AViewGivenUpOnShowsANoticeUntilThePluginPageLoadsAgain)
{
    const auto pageAddress = Browser::getResourceProviderRoot() + "analyze";
    const auto loadedBefore = count (logText(), "page finished loading: " + pageAddress);
    openEditor();
    // Given up on only after the page's own load, which would otherwise take the notice away.
    ASSERT_TRUE (eventually ([&] { return count (logText(), "page finished loading: " + pageAddress) > loadedBefore; }, 60000)) << logText();

    auto& browser = dynamic_cast<QuorvaneAudioProcessorEditor&> (*editor).getBrowser();
    const auto noticesBefore = count (logText(), "page stopped working; notice shown until it loads again");
    MessageThread::get().call ([&] { browser.viewGaveUp(); });
    EXPECT_TRUE (browser.isShowingStoppedNotice());
    EXPECT_EQ (count (logText(), "page stopped working; notice shown until it loads again"), noticesBefore + 1);
    // The view's own painting (a helper that has really ended has taken its embedded window away).
    const auto corner = MessageThread::get().call ([&]
    {
        juce::Image image (juce::Image::ARGB, browser.getWidth(), browser.getHeight(), true);
        juce::Graphics g (image);
        browser.paint (g);
        return image.getPixelAt (2, 2);
    });
    EXPECT_EQ (corner.getARGB(), juce::Colour (0xff050508).getARGB());

    // The blank page a closing window leaves is no sign the view works again; the plug-in page is.
    MessageThread::get().call ([&] { browser.pageFinishedLoading ("about:blank"); });
    EXPECT_TRUE (browser.isShowingStoppedNotice());
    MessageThread::get().call ([&] { browser.pageFinishedLoading (pageAddress); });
    EXPECT_FALSE (browser.isShowingStoppedNotice());
}
// Reopening within the keep time: each closing leaves the page blank in a new web process and
// ends the one that showed it, so nothing of a left page (its documents, canvases, GL contexts)
// piles up over openings.
TEST_F (EditorJourney, EachClosingEndsTheWebProcessThatShowedThePage)
{
    const auto webProcesses = []
    {
        std::vector<pid_t> pids;
        for (const auto& process : test::descendantsNamed (::getpid(), "WebKitWebProces"))
            pids.push_back (process.pid);
        return pids;
    };
    const auto loaded = "page finished loading: " + Browser::getResourceProviderRoot() + "analyze";

    std::vector<pid_t> shown;
    for (int opening = 0; opening < 3; ++opening)
    {
        const auto loadedBefore = count (logText(), loaded);
        openEditor();
        ASSERT_TRUE (eventually ([&] { return count (logText(), loaded) > loadedBefore; }, 120000)) << logText();
        const auto showing = webProcesses();
        ASSERT_EQ (showing.size(), 1u);
        shown.push_back (showing.front());

        closeEditor();
        ASSERT_TRUE (eventually ([&] { const auto now = webProcesses(); return now.size() == 1 && now.front() != shown.back(); }, 60000))
            << "the web process that showed the page is still there after closing";
        EXPECT_EQ (test::descendantsNamed (::getpid(), "quorvane-webvie").size(), 1u) << "the page is kept for a reopening";
        if (opening > 0)
        {
            EXPECT_NE (shown[(size_t) opening], shown[(size_t) opening - 1]);
        }
    }
    EXPECT_FALSE (logText().contains ("web process terminated")) << "an ending on purpose is no failure";
}

// A host builds an editor for each instance at project load and destroys it at once: no web
// view process starts for it. A window that was open keeps its page for a quick reopening, and
// the page with its processes ends once no window has shown it for the processor's idle time.
TEST_F (EditorJourney, AnUnshownEditorStartsNoWebViewAndAClosedWindowsPageEndsWhenUnseen)
{
    const auto helpers = [] { return test::descendantsNamed (::getpid(), "quorvane-webvie").size(); };
    MessageThread::get().call ([this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> neverShown (processor->createEditorIfNeeded());
        processor->editorBeingDeleted (neverShown.get());
        neverShown.reset();

        std::unique_ptr<juce::AudioProcessorEditor> shownAndGone (processor->createEditorIfNeeded());
        shownAndGone->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        shownAndGone->setVisible (true);
        processor->editorBeingDeleted (shownAndGone.get());
    });
    // Well past the moment a started helper would have shown up.
    EXPECT_FALSE (eventually ([&] { return helpers() > 0; }, 2000));
    EXPECT_FALSE (MessageThread::get().call ([this] { return processor->retainedPage.hasPage(); }));
    EXPECT_GE (count (logText(), "editor closed after "), 2);

    const auto loaded = "page finished loading: " + Browser::getResourceProviderRoot() + "analyze";
    const auto loadedBefore = count (logText(), loaded);
    openEditor();
    ASSERT_TRUE (eventually ([&] { return count (logText(), loaded) > loadedBefore; }, 60000)) << logText();
    EXPECT_EQ (helpers(), 1u);

    closeEditor();
    const auto closedAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (helpers(), 1u) << "the page is kept for a reopening";
    const auto idle = std::chrono::duration<double> (QuorvaneAudioProcessor::pageKeptFor).count();
    ASSERT_TRUE (eventually ([&] { return helpers() == 0; }, ((int) idle + 60) * 1000)) << logText();
    EXPECT_GE ((juce::Time::getMillisecondCounterHiRes() - closedAt) / 1000.0, idle - 1.0);
    EXPECT_TRUE (logText().contains ("webview: page ended after " + juce::String (idle, 1) + " s without a window")) << logText();
    EXPECT_FALSE (MessageThread::get().call ([this] { return processor->retainedPage.hasPage(); }));
}

} // namespace
} // namespace quorvane::testing
