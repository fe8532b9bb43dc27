// Loads the built LV2 and VST3 bundles with JUCE's own plug-in hosting, as a Linux host would,
// and drives them: pass-through, play heads, bypass, bouncing and a saved state; then the
// plug-in's window embedded in the host's, clicked as a user would, against the local stand-in.
#include "CaptureDriver.h"
#include "HostedBundles.h"
#include "MessagePump.h"

#include "shared/Paths.h"
#include "tests/webview/support/DesktopWindows.h"
#include "tests/webview/support/TestPage.h"
#include "tools/standin/StandinProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iostream>

namespace quorvane::testing
{
namespace
{
// What the host's transport does between blocks.
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    enum Mode { none, everyBlock, onlyChanges };

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (mode == none || (mode == onlyChanges && ! changed))
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }

    void setPlaying (bool nowPlaying)
    {
        changed = nowPlaying != playing || first;
        playing = nowPlaying;
        first = false;
    }

    Mode mode = everyBlock;
    bool playing = false;
    bool changed = true;
    bool first = true;
    juce::int64 time = 0;
};

class HostedBundleTest : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load() { return loadBundle (manager, GetParam(), rate, blockSize); }

    // Processes blocks of the test signal; false when any output differs from its input.
    bool passesThrough (juce::AudioPluginInstance& plugin, int blocks, bool playing)
    {
        bool exact = true;
        for (int i = 0; i < blocks; ++i)
        {
            head.setPlaying (playing);
            auto& block = source.next (2, blockSize);
            const auto input = block;
            plugin.processBlock (block, midi);
            head.time += blockSize;
            for (int ch = 0; ch < 2; ++ch)
                exact = exact && std::memcmp (block.getReadPointer (ch), input.getReadPointer (ch), (size_t) blockSize * sizeof (float)) == 0;
        }
        return exact;
    }

    static juce::String pluginLog() { return paths::pluginLogFile().loadFileAsString(); }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioPluginFormatManager manager;
    HostPlayHead head;
    BlockSource source;
    juce::MidiBuffer midi;
};

TEST_P (HostedBundleTest, PassesAudioThroughBitExactlyUnderEveryPlayHead)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);

    for (const auto mode : { HostPlayHead::everyBlock, HostPlayHead::onlyChanges, HostPlayHead::none })
    {
        SCOPED_TRACE ((int) mode);
        head.mode = mode;
        EXPECT_TRUE (passesThrough (*plugin, 20, false));
        EXPECT_TRUE (passesThrough (*plugin, 100, true));
        EXPECT_TRUE (passesThrough (*plugin, 20, false));
    }

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    EXPECT_TRUE (pluginLog().contains ("wrapper=" + juce::String (GetParam().name))) << pluginLog();
}

TEST_P (HostedBundleTest, BypassedAndBouncedBlocksPassThrough)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the wrapper's own bypass";
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (passesThrough (*plugin, 20, true));
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (passesThrough (*plugin, 5, true));

    plugin->setNonRealtime (true);
    EXPECT_TRUE (passesThrough (*plugin, 20, true));
    plugin->setNonRealtime (false);

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

TEST_P (HostedBundleTest, TheSavedStateComesBackInANewInstance)
{
    juce::MemoryBlock saved;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        first->prepareToPlay (rate, blockSize);
        first->getStateInformation (saved);
        first->releaseResources();
    }
    ASSERT_GT (saved.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    second->prepareToPlay (rate, blockSize);

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, saved);

    const auto log = pluginLog();
    EXPECT_TRUE (log.contains ("host gave state")) << log;
    EXPECT_TRUE (log.contains ("state restored, lastResult bytes=0")) << log;
    EXPECT_FALSE (log.contains ("state NOT restored")) << log;
    second->releaseResources();
}

// A host's whole session with the plug-in, as a headless session host runs one: insert, play,
// export (rendered offline), save, and destroy, sessions in a row, each opening the last one's
// saved state, while the plug-in's own message thread keeps delivering its timers.
TEST_P (HostedBundleTest, SessionsFromInsertToDestructionEndCleanly)
{
    const auto destroyedBefore = pluginLog().length();
    juce::MemoryBlock saved;
    constexpr int sessions = 8;
    for (int session = 0; session < sessions; ++session)
    {
        SCOPED_TRACE (session);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&head);
        if (saved.getSize() > 0)
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        plugin->prepareToPlay (rate, blockSize);
        EXPECT_TRUE (passesThrough (*plugin, 100, true));
        plugin->setNonRealtime (true);
        EXPECT_TRUE (passesThrough (*plugin, 100, true));
        plugin->setNonRealtime (false);
        plugin->getStateInformation (saved);
        plugin->releaseResources();
        plugin.reset();
    }
    const auto since = pluginLog().substring (destroyedBefore);
    int destroyed = 0;
    for (auto at = since.indexOf ("processor destroyed"); at >= 0; at = since.indexOf (at + 1, "processor destroyed"))
        ++destroyed;
    EXPECT_GE (destroyed, sessions) << since;
    EXPECT_FALSE (since.contains ("state NOT restored")) << since;
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedBundleTest, ::testing::ValuesIn (formats()),
                          [] (const auto& test) { return std::string (test.param.name); });

// A host loads many plug-ins into one process: a bundle that exported its JUCE (or the lilv it
// carries) would have its code bound to another plug-in's copies. Both bundles, loaded side by
// side as a host scanning both formats does, show only their format's entry points.
TEST (HostedBundles, ExportOnlyTheirFormatsEntryPoints)
{
    struct Bundle
    {
        juce::File binary;
        std::vector<const char*> entryPoints;
    };
    const std::vector<Bundle> bundles {
        { juce::File (QUORVANE_LV2_BUNDLE).getChildFile ("libQuorvane Analysis.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
        { juce::File (QUORVANE_VST3_BINARY_DIR).getChildFile ("Quorvane Analysis.so"), { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    };
    // JUCE's code, the LV2 host library it carries and the project's own processor.
    const std::vector<const char*> internals { "_ZN4juce6String8fromUTF8EPKci", "lilv_world_new",
                                               "_ZN8quorvane22QuorvaneAudioProcessorC1Ev" };

    std::vector<void*> handles;
    for (const auto& bundle : bundles)
    {
        SCOPED_TRACE (bundle.binary.getFullPathName());
        auto* handle = ::dlopen (bundle.binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << ::dlerror();
        handles.push_back (handle);
        for (const auto* name : bundle.entryPoints)
            EXPECT_NE (::dlsym (handle, name), nullptr) << name;
        for (const auto* name : internals)
            EXPECT_EQ (::dlsym (handle, name), nullptr) << name;
    }
    for (auto* handle : handles)
        ::dlclose (handle);
}

// The host's side of the plug-in's window: the editor the format gives (its own window embeds
// the plug-in's), shown as a host shows it, and what a person sees in it.
class HostedEditorTest : public HostedBundleTest
{
protected:
    static void SetUpTestSuite()
    {
        standin = std::make_unique<standin::StandinProcess>();
        ::setenv ("QUORVANE_API_BASE", standin->baseUrl().c_str(), 1);
        // No sound card under Xvfb: WebKit's media elements play into GStreamer's fake sink.
        ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    }

    static void TearDownTestSuite()
    {
        ::unsetenv ("QUORVANE_API_BASE");
        standin.reset();
    }

    // The host closes the window before it lets go of the plug-in.
    void TearDown() override
    {
        closeEditor();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // Opens the window and waits until the page of this opening is ready (a first opening
    // starts WebKit: slow on a busy machine).
    void openEditor()
    {
        const auto readyBefore = count (pluginLog(), "[js] ui: ready (");
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return count (pluginLog(), "[js] ui: ready (") > readyBefore; }, 180000)) << pluginLog();
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        editor.reset();
        pumpFor (200);
    }

    // The window's pixels as a person sees them, as soon as `shown` accepts them (nothing after
    // 60 s); lastSeen gets the last picture taken, to report what was there instead.
    std::optional<juce::Image> shownWhen (const std::function<bool (const juce::Image&)>& shown, juce::Image* lastSeen = nullptr)
    {
        const auto shot = juce::File::createTempFile (".png");
        std::optional<juce::Image> found;
        pumpUntil ([&]
        {
            pumpFor (250);
            if (! test::screenshot (shot))
                return false;
            auto image = juce::ImageFileFormat::loadFrom (shot).getClippedImage (editor->getScreenBounds());
            if (lastSeen != nullptr)
                *lastSeen = image;
            if (image.isValid() && shown (image))
                found = image;
            return found.has_value();
        }, 60000);
        shot.deleteFile();
        return found;
    }

    // The violet fill of the panel's primary button.
    static bool isPrimaryFill (juce::Colour c)
    {
        const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
        return r >= 0x40 && r <= 0x80 && g >= 0x28 && g <= 0x50 && b >= 0x60 && b <= 0xa0 && b > r && r > g;
    }

    // The centre of the panel's primary button ("Analyze my mix"): the rows where the button's
    // violet fill runs across the panel's middle on both sides of its label; nothing while the
    // button is not shown (or disabled, when it is paler).
    static std::optional<juce::Point<int>> primaryButton (const juce::Image& image)
    {
        const auto isFill = isPrimaryFill;
        const int cx = image.getWidth() / 2;
        const auto rows = firstRunOfRows (0, image.getHeight(), [&] (int y)
        {
            bool row = true;
            for (int dx = 80; dx <= 125 && row; dx += 5)
                row = isFill (image.getPixelAt (cx - dx, y)) && isFill (image.getPixelAt (cx + dx, y));
            return row;
        });
        if (! rows || rows->getLength() < 20)
            return std::nullopt;
        return juce::Point<int> (cx, rows->getStart() + rows->getLength() / 2);
    }

    // The first run of consecutive rows from `from` (before `end`) that match, first to last.
    static std::optional<juce::Range<int>> firstRunOfRows (int from, int end, const std::function<bool (int)>& matches)
    {
        int first = -1, last = -1;
        for (int y = from; y < end; ++y)
        {
            if (matches (y))
            {
                first = first < 0 ? y : first;
                last = y;
            }
            else if (first >= 0)
            {
                break;
            }
        }
        return first < 0 ? std::nullopt : std::optional<juce::Range<int>> ({ first, last });
    }

    // The centre of the plain action right under the primary button ("Choose a file instead"):
    // the rows of its lilac label below the button's fill.
    static std::optional<juce::Point<int>> actionUnderPrimaryButton (const juce::Image& image)
    {
        const auto button = primaryButton (image);
        if (! button)
            return std::nullopt;
        const int cx = button->x;
        int y = button->y;
        while (y < image.getHeight() && isPrimaryFill (image.getPixelAt (cx - 100, y)))
            ++y;
        const auto isLabel = [] (juce::Colour c) { return c.getRed() >= 0x70 && c.getBlue() >= 0x90 && c.getBlue() > c.getGreen(); };
        const auto labelRow = [&] (int row)
        {
            for (int dx = -90; dx <= 90; ++dx)
                if (isLabel (image.getPixelAt (cx + dx, row)))
                    return true;
            return false;
        };
        const int end = std::min (image.getHeight(), y + 120);
        while (y < end && labelRow (y)) // the button's lilac border
            ++y;
        const auto rows = firstRunOfRows (y, end, labelRow);
        if (! rows || rows->getLength() < 5)
            return std::nullopt;
        return juce::Point<int> (cx, rows->getStart() + rows->getLength() / 2);
    }

    // Clicks "Choose a file instead" on the ready panel once it shows.
    bool clickChooseAFile()
    {
        std::optional<juce::Point<int>> choose;
        const auto shown = shownWhen ([&] (const juce::Image& image)
        {
            choose = actionUnderPrimaryButton (image);
            readyButton = choose ? primaryButton (image) : std::nullopt;
            return choose.has_value();
        });
        return shown && test::clickAt (editor->getScreenPosition() + *choose);
    }

    // Clicks the ready panel's primary button ("Analyze my mix", which arms a capture) once it shows.
    void clickReadyPrimaryButton()
    {
        std::optional<juce::Point<int>> at;
        ASSERT_TRUE (shownWhen ([&] (const juce::Image& image) { return (at = primaryButton (image)).has_value(); }))
            << "no button on the page";
        readyButton = at;
        ASSERT_TRUE (test::clickAt (editor->getScreenPosition() + *at));
    }

    // Clicks "Analyze my mix" under a loaded file's name: once the page (since `before`) has
    // loaded the file and offers the button, and in a picture of that panel; a picture of the
    // panel before (whose own primary button sits elsewhere) can still be on the screen of a busy
    // machine after the page has changed.
    void clickLoadedFilesPrimaryButton (const juce::String& before)
    {
        const auto offered = [&]
        {
            const auto since = pluginLog().substring (before.length());
            return since.contains (" -> captured\r\n") || since.contains ("; reloading the page");
        };
        ASSERT_TRUE (pumpUntil (offered, 240000)) << pluginLog().substring (before.length());
        ASSERT_FALSE (pluginLog().substring (before.length()).contains ("; reloading the page")) << "the web process ended while the page read the file";
        // The same place in two pictures in a row: a panel still laying itself out (fonts, the
        // file's line, the disc's size on a busy machine) moves its button from under a press.
        std::optional<juce::Point<int>> at, seenBefore;
        ASSERT_TRUE (shownWhen ([&] (const juce::Image& image)
        {
            const auto previous = std::exchange (seenBefore, primaryButton (image));
            at = seenBefore;
            return at.has_value() && (! readyButton.has_value() || std::abs (at->y - readyButton->y) > 8)
                && previous.has_value() && previous->getDistanceFrom (*at) <= 2;
        })) << "no \"Analyze my mix\" under the loaded file";
        const auto clicked = [&] { return count (pluginLog(), "[js] ui: analyze clicked") > count (before, "[js] ui: analyze clicked"); };
        ASSERT_TRUE (test::clickAt (editor->getScreenPosition() + *at));
        // The press reaches the page (a busy machine can hold its web process for half a minute).
        ASSERT_TRUE (pumpUntil (clicked, 120000)) << "\"Analyze my mix\" was pressed at " << at->toString()
                                                   << " but the page did not start the analysis\n" << pluginLog().substring (before.length());
    }

    // The host's transport: stopped, playing for seconds, stopped; blocks at about five times
    // real time with the message loop served between them (a host's run loop keeps running).
    void play (double seconds)
    {
        const auto blocks = (int) std::ceil (seconds * rate / blockSize);
        for (int b = 0; b < blocks + 8; ++b)
        {
            head.setPlaying (b >= 4 && b < blocks + 4);
            plugin->processBlock (source.next (2, blockSize), midi);
            head.time += blockSize;
            pumpFor (2);
        }
    }

    static int count (const juce::String& text, const juce::String& what)
    {
        int n = 0;
        for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
            ++n;
        return n;
    }

    static inline std::unique_ptr<standin::StandinProcess> standin;
    std::optional<juce::Point<int>> readyButton; // where the ready panel showed its primary button
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// A person's road in a host: open the window, arm, play, analyse, close, open again.
TEST_P (HostedEditorTest, ACaptureIsAnalysedSavedAndShownAgainInAReopenedWindow)
{
    plugin = load();
    ASSERT_NE (plugin, nullptr);
    head.mode = HostPlayHead::everyBlock;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);

    openEditor();
    EXPECT_EQ (editor->getWidth(), 860);
    EXPECT_EQ (editor->getHeight(), 760);

    // "Analyze my mix" arms the capture, the host plays, the page receives the capture, and
    // "Analyze my mix" on it has the stand-in analyse it and the page save the result.
    // The web process must not end while the page reads or analyses the capture: the view would
    // reload the page without it, and the person's recording would be gone from the window.
    {
        const auto before = pluginLog();
        const auto grew = [&] (const char* line) { return count (pluginLog(), line) > count (before, line); };
        const auto ended = [&] { return grew ("; reloading the page"); };

        clickReadyPrimaryButton();
        ASSERT_TRUE (pumpUntil ([&] { return grew ("[js] capture armed"); }, 60000)) << pluginLog();
        play (6.0);
        ASSERT_TRUE (pumpUntil ([&] { return grew ("capture handed to site: loaded=true") || ended(); }, 240000)) << pluginLog();
        ASSERT_FALSE (ended()) << "the web process ended while the page read the capture\n" << pluginLog().substring (before.length());
        EXPECT_TRUE (grew ("[js] capture done: ")) << pluginLog();

        clickLoadedFilesPrimaryButton (before);
        ASSERT_TRUE (pumpUntil ([&] { return grew ("result saved, bytes=") || ended(); }, 240000)) << pluginLog();
        ASSERT_FALSE (ended()) << "the web process ended while the page analysed the capture\n" << pluginLog().substring (before.length());
    }
    EXPECT_TRUE (pluginLog().contains ("upload result status=200"));

    // The host saves the project: the state it gets holds the result.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto given = pluginLog().fromLastOccurrenceOf ("host asked for state: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GT (given.fromFirstOccurrenceOf ("lastResult bytes=", false, false).getIntValue(), 0) << given;

    // Closed and opened again: the page loads afresh and puts the saved analysis back; the
    // window shows it (the report's text on the page's background, not a black window).
    closeEditor();
    EXPECT_TRUE (pluginLog().contains ("editor closed after "));
    // Shares of the picture: near-black pixels (a window with nothing in it) and bright ones
    // (the report's text and figures).
    const auto shares = [] (const juce::Image& image)
    {
        int black = 0, bright = 0, total = 0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4, ++total)
            {
                const auto c = image.getPixelAt (x, y);
                black += c.getRed() + c.getGreen() + c.getBlue() < 6 ? 1 : 0;
                bright += c.getPerceivedBrightness() > 0.5f ? 1 : 0;
            }
        return std::make_pair (black / (double) juce::jmax (1, total), bright / (double) juce::jmax (1, total));
    };
    const auto windowTree = []
    {
        juce::ChildProcess tree;
        return tree.start (juce::StringArray { "xwininfo", "-root", "-tree" }) ? tree.readAllProcessOutput() : juce::String ("(no xwininfo)");
    };
    // Opened again: the window shows the restored report as soon as the page has restored it
    // (reading the saved capture back, where the web process must not end either).
    const auto restoredBefore = count (pluginLog(), "saved result restored (attempt");
    const auto beforeReopen = pluginLog();
    const auto endedSinceReopen = [&] { return count (pluginLog(), "; reloading the page") > count (beforeReopen, "; reloading the page"); };
    openEditor();
    ASSERT_TRUE (pumpUntil ([&] { return count (pluginLog(), "saved result restored (attempt") > restoredBefore || endedSinceReopen(); }, 240000))
        << pluginLog().substring (beforeReopen.length());
    ASSERT_FALSE (endedSinceReopen()) << "the web process ended while the page put the saved analysis back\n"
                                      << pluginLog().substring (beforeReopen.length());
    juce::Image lastSeen;
    const auto shown = shownWhen ([&] (const juce::Image& image)
    {
        const auto [black, bright] = shares (image);
        return black < 0.5 && bright > 0.005;
    }, &lastSeen);
    // Said when the host's window missed the editor's size and the editor sent it again.
    const auto reopenedLog = pluginLog().substring (beforeReopen.length());
    if (reopenedLog.contains (": size sent again"))
        std::cout << reopenedLog.fromFirstOccurrenceOf ("host window ", true, false).upToFirstOccurrenceOf ("\n", false, false) << std::endl;
    if (! shown.has_value())
    {
        const auto [black, bright] = shares (lastSeen);
        const auto shot = juce::File::createTempFile (".png");
        if (auto out = shot.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (lastSeen, *out);
        ADD_FAILURE() << "the reopened window does not show the page: black " << black << ", bright " << bright
                      << " at " << editor->getScreenBounds().toString() << " (picture " << shot.getFullPathName() << ")\n"
                      << reopenedLog << "\nwindows:\n" << windowTree();
    }
}

// "Choose a file instead" in a host's window on a desktop: the chooser opens as a window of its
// own in front of the host's window, with the keyboard; the file a person types into it is read
// on the page and analysed.
TEST_P (HostedEditorTest, ChoosingAFileOpensAChooserInFrontOfTheHostsWindow)
{
    const test::WindowManager windowManager;
    ASSERT_TRUE (windowManager.isManaging()) << "openbox did not start";
    const test::Desktop desktop;

    struct Folder
    {
        Folder() { (void) file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
        const juce::File file = juce::File::createTempFile ("");
    } folder;
    const auto mix = folder.file.getChildFile ("chosen mix.wav");
    const auto wav = test::toneWav (6.0);
    ASSERT_TRUE (mix.replaceWithData (wav.data(), wav.size()));

    plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);
    openEditor();

    // Escape closes the chooser, as its Cancel button does.
    ASSERT_TRUE (clickChooseAFile()) << "no \"Choose a file instead\" on the page";
    std::optional<test::DesktopWindow> chooser;
    ASSERT_TRUE (pumpUntil ([&] { return (chooser = desktop.windowNamed ("Choose your mix")).has_value(); }, 60000)) << "no chooser window shown";
    ASSERT_TRUE (pumpUntil ([&] { return desktop.hasKeyboardFocus (chooser->id); }, 10000)) << "the chooser does not have the keyboard";
    ASSERT_TRUE (test::pressKey ("Escape"));
    ASSERT_TRUE (pumpUntil ([&] { return ! desktop.windowNamed ("Choose your mix").has_value(); }, 10000)) << "Escape left the chooser open";

    // The chooser again: the file a person types into it is read on the page, without its web
    // process ending, and analysed.
    const auto before = pluginLog();
    const auto grew = [&] (const char* line) { return count (pluginLog(), line) > count (before, line); };
    const auto ended = [&] { return grew ("; reloading the page"); };

    ASSERT_TRUE (clickChooseAFile()) << "no \"Choose a file instead\" on the page";

    // A window of its own, mapped, above the host's window (stacked by the window manager),
    // over the plug-in's window, holding the keyboard.
    ASSERT_TRUE (pumpUntil ([&] { return (chooser = desktop.windowNamed ("Choose your mix")).has_value(); }, 60000))
        << "no chooser window shown\n" << pluginLog().substring (before.length());
    const auto hostWindow = desktop.describe ((unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());
    ASSERT_TRUE (hostWindow.has_value());
    ASSERT_TRUE (pumpUntil ([&] { chooser = desktop.windowNamed ("Choose your mix"); return chooser && chooser->stackingPlace > hostWindow->stackingPlace; }, 10000))
        << "the chooser is stacked under the host's window";
    EXPECT_TRUE (chooser->screenBounds.intersects (editor->getScreenBounds())) << chooser->screenBounds.toString();
    ASSERT_TRUE (pumpUntil ([&] { return desktop.hasKeyboardFocus (chooser->id); }, 10000)) << "the chooser does not have the keyboard";

    // A person types the file's path and presses Return (the path goes to the file list) and
    // Return again (open); the page reads the file and analyses it.
    ASSERT_TRUE (test::typeText (mix.getFullPathName().toStdString()));
    ASSERT_TRUE (test::pressKey ("Return"));
    ASSERT_TRUE (test::pressKey ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return grew ("[js] pickFile: chosen mix.wav") || ended(); }, 60000))
        << pluginLog().substring (before.length());
    EXPECT_TRUE (pumpUntil ([&] { return ! desktop.windowNamed ("Choose your mix").has_value(); }, 10000));
    ASSERT_FALSE (ended()) << "the web process ended while the page read the chosen mix\n" << pluginLog().substring (before.length());

    clickLoadedFilesPrimaryButton (before);
    ASSERT_TRUE (pumpUntil ([&] { return grew ("result saved, bytes=") || ended(); }, 240000)) << pluginLog().substring (before.length());
    ASSERT_FALSE (ended()) << "the web process ended while the page analysed the chosen mix\n" << pluginLog().substring (before.length());
    EXPECT_TRUE (pluginLog().fromLastOccurrenceOf ("[js] pickFile: chosen mix.wav", false, false).contains ("upload result status=200"));
}

// A host that hides the plug-in's window instead of closing it (Ardour does so with a VST3
// editor) while the chooser is open: the chooser goes with the window, as cancelled, instead of
// staying alone over the host's other windows; shown again, the page chooses anew.
TEST_P (HostedEditorTest, TheChooserGoesWithTheHostsHiddenWindow)
{
    const test::WindowManager windowManager;
    ASSERT_TRUE (windowManager.isManaging()) << "openbox did not start";
    const test::Desktop desktop;

    plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (rate, blockSize);
    openEditor();

    ASSERT_TRUE (clickChooseAFile()) << "no \"Choose a file instead\" on the page";
    std::optional<test::DesktopWindow> chooser;
    ASSERT_TRUE (pumpUntil ([&] { return (chooser = desktop.windowNamed ("Choose your mix")).has_value(); }, 60000)) << "no chooser window shown";
    pumpFor (500); // seen open with its window

    editor->setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! desktop.windowNamed ("Choose your mix").has_value(); }, 10000))
        << "the chooser stays on the desktop without its window";

    editor->setVisible (true);
    pumpFor (1000);
    EXPECT_FALSE (desktop.windowNamed ("Choose your mix").has_value()) << "the chooser came back on its own";
    EXPECT_FALSE (pluginLog().contains ("[js] pickFile error"));

    // The page takes a new choice: its chooser opens in front of the window with the keyboard.
    ASSERT_TRUE (clickChooseAFile()) << "no \"Choose a file instead\" on the page";
    ASSERT_TRUE (pumpUntil ([&] { return (chooser = desktop.windowNamed ("Choose your mix")).has_value(); }, 60000)) << "no chooser window shown";
    EXPECT_TRUE (pumpUntil ([&] { return desktop.hasKeyboardFocus (chooser->id); }, 10000)) << "the chooser does not have the keyboard";
    ASSERT_TRUE (test::pressKey ("Escape"));
    EXPECT_TRUE (pumpUntil ([&] { return ! desktop.windowNamed ("Choose your mix").has_value(); }, 10000)) << "Escape left the chooser open";
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedEditorTest, ::testing::ValuesIn (formats()),
                          [] (const auto& test) { return std::string (test.param.name); });

// The display's desktop atoms before anything draws on it.
struct DesktopAtoms final : ::testing::Environment
{
    void SetUp() override { test::createDesktopAtoms(); }
};
const auto* const desktopAtoms = ::testing::AddGlobalTestEnvironment (new DesktopAtoms);
} // namespace
} // namespace quorvane::testing
