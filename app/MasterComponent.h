#pragma once

#include "AppBrowser.h"
#include "CheckoutWindow.h"
#include "DownloadLeftovers.h"
#include "EarlierPaidMasters.h"
#include "NoticeBox.h"
#include "PageResources.h"
#include "PaidReceipts.h"
#include "QuitGuard.h"

#include "shared/CurlTransport.h"
#include "session/Executor.h"
#include "session/FormatRegistry.h"
#include "session/MasterApi.h"
#include "session/MasterSession.h"
#include "shared/FolderUse.h"
#include "shared/ImportStore.h"
#include "shared/Paths.h"
#include "platform/desktop/PanelFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane::master
{
// The main window's content and the owner of every long-lived object of the application: the
// mastering session with its service client and executor, the import store, the open or save
// panel, the checkout window and the web view with the page. Everything here runs on the
// message thread.
class MasterComponent final : public juce::Component, private juce::Timer
{
public:
    using Args = juce::Array<juce::var>;
    using Completion = Browser::NativeFunctionCompletion;
    using NativeFunctionTable = std::vector<std::pair<juce::Identifier, Browser::NativeFunction>>;

    MasterComponent();
    ~MasterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Deletes what downloads of a killed run left beside their destinations. Only for the one
    // running instance: another one could be saving right now.
    void removeDownloadLeftovers();

    // Brings back a paid master that an earlier run held unsaved (it ended without saving it), once
    // the service confirms it, or says why it cannot. Only for the one running instance.
    void restoreEarlierPaidMaster();

    // Keeps a copy of a file handed over by the system (command line, second launch) and checks it
    // as the probe would; refused (or gone before it was copied), it is logged and shown in front
    // of the window. Else registers the copy under the file's name and announces it:
    // to the page at once when it listens, else through the page's next master_getState. Either
    // way it is offered once. While a paid master of an earlier run is being checked, the file
    // waits until that has settled, so the page asks about it with the master in view.
    void openHandedOverFile (const juce::File& file);

    // A launch came for this program: its main window comes to the front, unless a checkout is
    // under way in its own window, which then stays in front of it.
    void comeForward();

    // The page's native functions, in registration order, each bound to this component.
    NativeFunctionTable nativeFunctions();

    // Paid (or being downloaded) and not yet on disk: quitting or loading another track would lose it.
    bool holdsUnsavedPaidMaster() const;

    // The close button and the system's quit: `quit` runs at once unless a paid master would be
    // lost (QuitGuard says when the person is asked first). While a file panel is open, the panel
    // comes forward instead.
    void requestQuit (std::function<void()> quit);

    MasterSession& getSession() noexcept { return session; }
    ImportStore& getImportStore() noexcept { return importStore; }
    AppBrowser& getBrowser() noexcept { return browser; }
    const juce::String& getPendingOpenFileId() const noexcept { return pendingOpenFileId; }

    static constexpr const char* version = QUORVANE_VERSION; // the project's version in CMake
    static constexpr int timerIntervalMs = 200;
    static constexpr juce::uint32 background = 0xff050508; // the page's dark, also before its first frame

private:
    void timerCallback() override;

    // Checks a file the application is handed (or picks) with the probe's checks before the page
    // sees it; `then` gets "" or the refusal, on the message thread, while the component lives.
    void checkMix (const juce::File& file, std::function<void (const juce::String& refusal)> then);

    // The session's onChange: the checkout window follows the session, then the page is told.
    void sessionChanged();

    // The checkout window exists exactly while the session wants one.
    bool checkoutWindowWanted() const;
    void syncCheckoutWindow();
    bool checkoutWindowIsStale() const;
    void closeCheckoutWindowSoon();
    void openCheckoutWindow();

    // "Open in browser instead" (the checkout window's or the page's): the checkout goes on in the
    // browser once it opened; when it does not open, the session says so and keeps its way.
    void openCheckoutInBrowser();

    // Launches a panel, replacing the one held; the replaced panel's call answers {cancelled: true}.
    void launchPanel (std::unique_ptr<juce::FileChooser> panel, int panelFlags, Completion done,
                      std::function<void (const juce::File&, Completion)> onClosed);

    bool isPanelOpen() const noexcept { return fileChooser != nullptr && panelCompletion != nullptr && *panelCompletion != nullptr; }

    // Native functions (the page's master_* calls).
    void getState (const Args&, Completion);
    void pickFile (const Args&, Completion);
    void importBegin (const Args&, Completion);
    void importChunk (const Args&, Completion);
    void importEnd (const Args&, Completion);
    void useImport (const Args&, Completion);
    void setSettings (const Args&, Completion);
    void start (const Args&, Completion);
    void cancel (const Args&, Completion);
    void reset (const Args&, Completion);
    void quote (const Args&, Completion);
    void checkout (const Args&, Completion);
    void checkoutInBrowser (const Args&, Completion);
    void checkoutVerify (const Args&, Completion);
    void download (const Args&, Completion);
    void reveal (const Args&, Completion);
    void openExternal (const Args&, Completion);
    void log (const Args&, Completion);
    void reading (const Args&, Completion);
    void pageAtRest (const Args&, Completion);

    // The page's web process ended: a file the page was reading then is refused, with the reason,
    // to the page that loads next.
    void webProcessEnded (bool stoppedResponding);

    Browser::Options browserOptions();

    void discardPaidMaster();

    // Keeps the session's receipt on disk (tried again at each change until it is written) and
    // says once when a paid master, or a checkout that may still be paid, is not safe there.
    void keepReceipt();

    // A checkout that may still be paid has no receipt on disk (tried again first).
    bool checkoutNotOnRecord();
    void closeReceiptNotices();
    void announceHandedOverFile (const juce::File& file, const juce::File& copy);

    // A file coming in (copied and checked before the page may read it) is told to the page at
    // once, so that it shows the file being read from that moment; one that then does not come
    // is told too. A page that loads meanwhile finds the newest in its master_getState.
    void announceIncomingFile (const juce::String& name);
    void announceFileNotOpened (const juce::String& name);

    // The names of the handed-over files that wait for a paid master of an earlier run to be
    // checked, told to the page so that it shows they are coming.
    juce::var waitingFileNames() const;
    void announceWaitingFiles();

    FormatRegistry formats;
    CurlTransport transport;
    MasterApi api;
    std::unique_ptr<FolderUse> previewsInUse;         // the preview folder marked as this run's, until its last job has ended
    ThreadPoolExecutor executor;
    MasterSession session;
    std::unique_ptr<FolderUse> importsInUse;          // the import folder marked as this run's, until the store is gone
    ImportStore importStore;
    DownloadLeftovers downloadLeftovers;
    PaidReceipts paidReceipts;
    bool keepsReceipts = true;                         // false once the person let the paid master go
    juce::String unsafeReceiptKey;                     // the paid master whose receipt could not be written, once told
    NoticeBox receiptNotice { "Paid master not safe yet" };
    juce::String unrecordedCheckoutKey;                // the open checkout whose receipt could not be written, once told
    NoticeBox checkoutRecordNotice { "Open checkout not on record" };
    NoticeBox openNotice { "Could not open" };
    EarlierPaidMasters earlierPaidMasters;
    std::vector<juce::File> filesAwaitingRestore;      // handed over while an earlier master was checked
    juce::StringArray incomingFiles;                   // names of files being copied or checked, oldest first
    std::unique_ptr<CheckoutWindow> checkoutWindow;
    int checkoutWindowGeneration = 0;                  // the session's generation when it opened
    juce::String browserOpening;                       // the checkout address the browser was asked to open
    platform::RememberedFolders panelFolders { paths::masterFoldersFile() }; // where the panels were last used
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::shared_ptr<Completion> panelCompletion;      // the held panel's unanswered call
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    CancelFlag quoteCancel = std::make_shared<std::atomic<bool>> (false); // set when the component goes
    juce::String pendingOpenFileId;
    bool pageListens = false;                          // the page now loaded asked for its state
    juce::String pageReading;                          // the name of the file the page is reading, if any
    juce::String pageRefusal;                          // told to the next page that asks for its state
    bool pageLetGo = false;                            // the page left the session's mix or master behind (until it changes)
    int pageRenewalTries = 0;                          // renewals asked of the web view since the last mix was read
    bool pageRenewalUnderWay = false;                  // one asked has neither shown nor been given up
    juce::String trackImportId;                        // the import the session's track was loaded from
    QuitGuard quitGuard;
    int paymentPollTicks = 0;
    AppBrowser browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterComponent)
};
} // namespace quorvane::master
