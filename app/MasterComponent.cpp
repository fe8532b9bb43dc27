// The application's web host: construction and shut-down order, files handed over by the
// system, the payment poll, the checkout window following the session, and the receipts of
// paid masters kept and brought back.
#include "MasterComponent.h"

#include "platform/audio/MixFormats.h"
#include "platform/desktop/ExternalLinks.h"
#include "platform/desktop/FilePanels.h"
#include "session/AudioImport.h"
#include "shared/LogText.h"
#include "session/ServiceBases.h"
#include "session/Texts.h"
#include "shared/Log.h"
#include "shared/NativeArgs.h"
#include "shared/Paths.h"

#include <algorithm>

namespace quorvane::master
{
MasterComponent::MasterComponent()
    : api (transport, ServiceBases::apiBase(), ServiceBases::siteBase()),
      session (api, formats, executor, paths::masterPreviewsDir()),
      importStore (paths::masterImportsDir()),
      downloadLeftovers (paths::masterDownloadsList()),
      paidReceipts (paths::masterReceiptsDir()),
      earlierPaidMasters (session, paidReceipts, *this, [this]
      {
          const auto files = std::exchange (filesAwaitingRestore, {});
          if (! files.empty())
              announceWaitingFiles();
          for (const auto& file : files)
              openHandedOverFile (file);
      }),
      quitGuard (session, *this, { [this] (std::function<void (const juce::var&)> done) { download ({}, std::move (done)); },
                                   [this] { discardPaidMaster(); },
                                   [this] { return checkoutNotOnRecord(); },
                                   [this] { closeReceiptNotices(); } }),
      browser (browserOptions())
{
    platform::registerMixFormats (formats.manager);

    log::write (juce::String ("---- Quorvane Master ") + version + " started, api=" + api.apiBase + " site=" + api.siteBase);

    // A copy of a mix serves only the run that made it: what ended runs left (a crash, a kill)
    // goes now, unless another live run uses the folder.
    importsInUse = std::make_unique<FolderUse> (importStore.getCacheDir().getFullPathName().toStdString(),
                                                [this] { importStore.removeLeftovers(); });
    if (! importsInUse->isMarking())
        log::write ("import cache: the folder could not be marked as in use, so what ended runs left there stays");
    else if (! importsInUse->wasAlone())
        log::write ("import cache: another run uses the folder, so what ended runs left there stays");

    const int deleted = importStore.cleanup (ImportStore::CleanupPolicy {});
    log::write ("import cache cleanup deleted=" + juce::String (deleted));

    previewsInUse = MasterSession::usePreviewFolder (session.previewDir);

    session.onChange = [this] { sessionChanged(); };
    session.onPaidElsewhere = [this] (const PaidReceipt& receipt)
    {
        // Kept on disk for a later start until it is brought back, and offered in this run.
        (void) paidReceipts.leaveForNextStart (receipt);
        earlierPaidMasters.offerPaidThisRun (receipt);
    };
    // A new page does not listen until it has asked for its state.
    browser.onPageLoading = [this]
    {
        pageListens = false;
        pageReading = {};
        pageRenewalUnderWay = false; // a load ends a renewal
    };
    browser.onRenewalEnded = [this] (bool) { pageRenewalUnderWay = false; };
    browser.onWebProcessEnded = [this] (bool stoppedResponding) { webProcessEnded (stoppedResponding); };

    addAndMakeVisible (browser);
    setSize (1440, 900);

    browser.goToURL (Browser::getResourceProviderRoot() + "master");
    startTimer (timerIntervalMs);
}

MasterComponent::~MasterComponent()
{
    stopTimer();
    aliveFlag->store (false);
    quoteCancel->store (true);
    quitGuard.dismiss();

    checkoutWindow.reset();
    session.onChange = nullptr;

    log::write ("---- Quorvane Master closed");
    // Members go in reverse: the web view, the panel, the import store (waits for its copies),
    // the session (cancels its job: a download removes its part file), then the executor, which
    // waits up to 15 s for running jobs.
}

Browser::Options MasterComponent::browserOptions()
{
    auto options = withOwnStorage (Browser::Options {}, "master")
                       .withBackgroundColour (juce::Colour (background))
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden()
                       .withResourceProvider ([this] (const juce::String& path)
                       {
                           return providePageResource (path, importStore, session);
                       })
                       .withInitialisationData ("masterVersion", version)
                      #if JUCE_MAC
                       .withInitialisationData ("masterPlatform", "macos");
                      #else
                       .withInitialisationData ("masterPlatform", "linux");
                      #endif

    for (auto& [name, function] : nativeFunctions())
        options = options.withNativeFunction (name, std::move (function));

    return options;
}

MasterComponent::NativeFunctionTable MasterComponent::nativeFunctions()
{
    using Member = void (MasterComponent::*) (const Args&, Completion);
    const auto bind = [this] (Member member) -> Browser::NativeFunction
    {
        return [this, member] (const Args& args, Completion done) { (this->*member) (args, std::move (done)); };
    };

    return {
        { "master_getState", bind (&MasterComponent::getState) },
        { "master_pickFile", bind (&MasterComponent::pickFile) },
        { "master_importBegin", bind (&MasterComponent::importBegin) },
        { "master_importChunk", bind (&MasterComponent::importChunk) },
        { "master_importEnd", bind (&MasterComponent::importEnd) },
        { "master_useImport", bind (&MasterComponent::useImport) },
        { "master_setSettings", bind (&MasterComponent::setSettings) },
        { "master_start", bind (&MasterComponent::start) },
        { "master_cancel", bind (&MasterComponent::cancel) },
        { "master_reset", bind (&MasterComponent::reset) },
        { "master_quote", bind (&MasterComponent::quote) },
        { "master_checkout", bind (&MasterComponent::checkout) },
        { "master_checkoutInBrowser", bind (&MasterComponent::checkoutInBrowser) },
        { "master_checkoutVerify", bind (&MasterComponent::checkoutVerify) },
        { "master_download", bind (&MasterComponent::download) },
        { "master_reveal", bind (&MasterComponent::reveal) },
        { "master_openExternal", bind (&MasterComponent::openExternal) },
        { "master_log", bind (&MasterComponent::log) },
        { "master_reading", bind (&MasterComponent::reading) },
        { "master_atRest", bind (&MasterComponent::pageAtRest) },
    };
}

void MasterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (background));
}

void MasterComponent::resized()
{
    browser.setBounds (getLocalBounds());
}

void MasterComponent::timerCallback()
{
    session.pollPayment (paymentPollTicks);
}

void MasterComponent::removeDownloadLeftovers()
{
    for (const auto& file : downloadLeftovers.removeLeftovers())
        log::write ("removed a leftover of an unfinished download: " + file.getFullPathName());
}

void MasterComponent::checkMix (const juce::File& file, std::function<void (const juce::String& refusal)> then)
{
    // An empty file stops no player: the page refuses it with its own words.
    if (file.getSize() < 1)
        return then ({});

    // Off the message thread: a reader may scan a whole file for its frames.
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    executor.background ([weakAlive, registry = &formats, file, then = std::move (then)]
    {
        auto refusal = AudioImport::check (*registry, file, {});
        juce::MessageManager::callAsync ([weakAlive, refusal = std::move (refusal), then]
        {
            const auto alive = weakAlive.lock();
            if (alive != nullptr && alive->load())
                then (refusal);
        });
    });
}

void MasterComponent::openHandedOverFile (const juce::File& file)
{
    if (earlierPaidMasters.checking())
    {
        log::write ("handed-over file waits for the paid master of an earlier run: " + logSafe (file.getFileName()));
        filesAwaitingRestore.push_back (file);
        announceWaitingFiles();
        return;
    }

    // A copy is kept at once, and the copy is checked, read by the page and mastered: the file may
    // be moved or removed once handed over. What the probe cannot read never reaches the page's
    // player: WebKit's media player can stop the page for good on a file that is no audio.
    announceIncomingFile (file.getFileName());
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    executor.background ([this, weakAlive, registry = &formats, file, cacheDir = importStore.getCacheDir()]
    {
        const auto copy = ImportStore::keepCopy (file, cacheDir);
        juce::String refusal;
        if (copy == juce::File())
            refusal = text::movedOrRemoved (file.getFileName());
        else if (copy.getSize() > 0) // an empty file stops no player: the page refuses it in its own words
            if (const auto why = AudioImport::check (*registry, copy, file.getFileName()); why.isNotEmpty())
                refusal = text::quoted (file.getFileName()) + ": " + why;
        if (refusal.isNotEmpty())
            (void) copy.deleteFile();

        juce::MessageManager::callAsync ([this, weakAlive, file, copy, refusal]
        {
            const auto alive = weakAlive.lock();
            if (alive == nullptr || ! alive->load())
                return;
            if (refusal.isEmpty())
                return announceHandedOverFile (file, copy);

            log::write ("not opened: " + logSafe (refusal));
            announceFileNotOpened (file.getFileName());
            openNotice.add ({ refusal }, *this);
        });
    });
}

juce::var MasterComponent::waitingFileNames() const
{
    juce::Array<juce::var> names;
    for (const auto& file : filesAwaitingRestore)
        names.add (file.getFileName());
    return names;
}

void MasterComponent::announceWaitingFiles()
{
    // A page that does not listen yet finds them in its master_getState.
    if (pageListens)
        browser.emitEventIfBrowserIsVisible ("masterOpenFile", object ({ { "waiting", waitingFileNames() } }));
}

void MasterComponent::announceIncomingFile (const juce::String& name)
{
    incomingFiles.add (name);
    if (pageListens)
        browser.emitEventIfBrowserIsVisible ("masterOpenFile", object ({ { "incoming", name } }));
}

void MasterComponent::announceFileNotOpened (const juce::String& name)
{
    incomingFiles.removeString (name);
    if (pageListens)
        browser.emitEventIfBrowserIsVisible ("masterOpenFile", object ({ { "notOpened", name } }));
}

void MasterComponent::announceHandedOverFile (const juce::File& file, const juce::File& copy)
{
    incomingFiles.removeString (file.getFileName());
    const auto id = importStore.registerExisting (file, copy);
    if (id.isEmpty())
    {
        announceFileNotOpened (file.getFileName());
        return;
    }

    // A page that listens hears it now and never again (not even after it loads anew); one
    // that does not listen yet, or does not hear events now, finds it in its next master_getState.
    auto* announced = new juce::DynamicObject();
    announced->setProperty ("id", id);
    announced->setProperty ("name", file.getFileName());
    announced->setProperty ("mime", AudioImport::mimeFor (file));
    const bool heard = pageListens && browser.emitEventIfBrowserIsVisible ("masterOpenFile", juce::var (announced));
    pendingOpenFileId = heard ? juce::String() : id;
}

void MasterComponent::sessionChanged()
{
    pageLetGo = false;
    if (session.state == MasterSession::State::reading)
        pageRenewalTries = 0; // a new mix: its return to the upload step may renew the page again
    if (session.state != MasterSession::State::delivering)
        downloadLeftovers.forgetAll();
    if (keepsReceipts)
        keepReceipt();
    syncCheckoutWindow();
    browser.emitEventIfBrowserIsVisible ("masterState", session.toVar());
    quitGuard.sessionChanged();
    earlierPaidMasters.sessionChanged();
}

void MasterComponent::keepReceipt()
{
    const auto wanted = session.receiptsToKeep();
    (void) paidReceipts.keepAll (wanted);

    // Each said once per master; a later change that writes it again ends the warning. A checkout
    // that may still be paid is said too: without its receipt, a payment after a quit is lost.
    const auto notOnDisk = [this, &wanted] (bool confirmed)
    {
        return std::find_if (wanted.begin(), wanted.end(), [this, confirmed] (const PaidReceipt& receipt)
        {
            return receipt.paymentConfirmed == confirmed && ! paidReceipts.isOnDisk (receipt.objectKey);
        });
    };
    const auto sayOnce = [this, &wanted] (std::vector<PaidReceipt>::const_iterator unsafe, juce::String& toldKey, NoticeBox& box,
                                          const juce::String& text)
    {
        if (unsafe == wanted.end())
        {
            toldKey = {};
            return;
        }
        if (toldKey == unsafe->objectKey)
            return;
        toldKey = unsafe->objectKey;
        box.add ({ text }, *this);
    };
    sayOnce (notOnDisk (true), unsafeReceiptKey, receiptNotice, PaidReceipts::notSafeText (paidReceipts.lastFailure()));
    sayOnce (notOnDisk (false), unrecordedCheckoutKey, checkoutRecordNotice, PaidReceipts::checkoutNotSafeText (paidReceipts.lastFailure()));
}

bool MasterComponent::checkoutNotOnRecord()
{
    if (keepsReceipts)
        keepReceipt(); // once more, just before the quit
    const auto wanted = session.receiptsToKeep();
    return std::any_of (wanted.begin(), wanted.end(), [this] (const PaidReceipt& receipt)
    {
        return ! receipt.paymentConfirmed && ! paidReceipts.isOnDisk (receipt.objectKey);
    });
}

void MasterComponent::webProcessEnded (bool stoppedResponding)
{
    if (pageReading.isEmpty())
        return;

    // The same file would only stop the page again: it is refused, not offered again.
    pageRefusal = text::quoted (pageReading) + (stoppedResponding ? " stopped the window from responding while it was read"
                                            : " stopped the window while it was read")
                  + ", so it was not opened. Please choose another file.";
    if (const auto entry = importStore.get (pendingOpenFileId); entry && entry->name == pageReading)
        pendingOpenFileId = {};
    pageReading = {};
    log::write ("not opened: " + logSafe (pageRefusal));
}

bool MasterComponent::holdsUnsavedPaidMaster() const
{
    return session.state == MasterSession::State::paid || session.state == MasterSession::State::delivering;
}

void MasterComponent::requestQuit (std::function<void()> quit)
{
    // An open panel is answered first: it comes forward with its question, instead of staying
    // behind a prompt that would replace it.
    const bool panelOpen = isPanelOpen();
    if (panelOpen && platform::bringFilePanelForward (*fileChooser))
    {
        log::write ("quit asked while a file panel is open: the panel comes forward");
        return;
    }
    if (panelOpen)
    {
        // The panel was answered a moment ago and its answer (a file to save, or none) is on its
        // way: it is taken first, then the quit is asked about what it started.
        log::write ("quit asked while a file panel's answer is on its way");
        std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
        juce::MessageManager::callAsync ([this, weakAlive, quit = std::move (quit)]() mutable
        {
            const auto alive = weakAlive.lock();
            if (alive != nullptr && alive->load())
                quitGuard.requestQuit (std::move (quit));
        });
        return;
    }
    quitGuard.requestQuit (std::move (quit));
}

void MasterComponent::closeReceiptNotices()
{
    // One message at a time: the quit's question says what these said, and more.
    receiptNotice.close();
    checkoutRecordNotice.close();
}

void MasterComponent::discardPaidMaster()
{
    // The person chose to quit without it: no later start offers it again. Checkouts that may
    // still be paid stay for the next start.
    log::write ("paid master let go: its receipt is removed");
    auto wanted = session.receiptsToKeep();
    wanted.erase (std::remove_if (wanted.begin(), wanted.end(), [this] (const PaidReceipt& receipt)
    {
        return session.hasMaster && receipt.objectKey == session.objectKey;
    }), wanted.end());
    paidReceipts.keepAll (wanted);
    keepsReceipts = false;
}

void MasterComponent::restoreEarlierPaidMaster()
{
    // A checkout not known to be paid is followed during this run; paid masters are brought back.
    auto earlier = paidReceipts.earlier();
    std::vector<PaidReceipt> paidMasters;
    for (auto& receipt : earlier.receipts)
    {
        if (! receipt.paymentConfirmed && receipt.checkoutSessionId.isNotEmpty())
            session.openCheckouts.follow (receipt, 0);
        else
            paidMasters.push_back (std::move (receipt));
    }
    keepReceipt();
    earlierPaidMasters.start (std::move (paidMasters), earlier.unreadable);
}

void MasterComponent::openCheckoutInBrowser()
{
    // The checkout under way in its window, or the way back to one left open.
    juce::String address;
    if (session.state == MasterSession::State::ready && session.hasMaster)
        if (const auto* open = session.openCheckouts.forMaster (session.objectKey); open != nullptr && ! open->payment.has_value())
            address = open->receipt.checkoutUrl;
    if (session.state == MasterSession::State::checkout && ! session.inBrowser)
        address = session.checkoutUrl;
    if (address.isEmpty() || address == browserOpening)
        return; // pressed again while the browser is asked: opened once

    // The checkout goes on there only once the browser opened; else the way it had stays, and the
    // page says so, also when the browser fails a little later.
    browserOpening = address;
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    platform::openInDefaultBrowser (address, { "https", "http" }, [this, weakAlive, address] (bool opened)
    {
        juce::MessageManager::callAsync ([this, weakAlive, address, opened]
        {
            const auto alive = weakAlive.lock();
            if (alive == nullptr || ! alive->load())
                return;
            if (browserOpening == address)
                browserOpening = {};
            if (! opened)
                return session.browserDidNotOpen (address);

            if (session.state == MasterSession::State::ready)
            {
                const auto* open = session.hasMaster ? session.openCheckouts.forMaster (session.objectKey) : nullptr;
                if (open != nullptr && ! open->payment.has_value() && open->receipt.checkoutUrl == address)
                    session.reopenCheckout (true);
            }
            else if (session.state == MasterSession::State::checkout && session.checkoutUrl == address)
            {
                session.markInBrowser();
            }
            if (session.state == MasterSession::State::checkout && session.inBrowser)
                closeCheckoutWindowSoon();
        });
    });
}

bool MasterComponent::checkoutWindowWanted() const
{
    return session.state == MasterSession::State::checkout && session.checkoutUrl.isNotEmpty() && ! session.inBrowser;
}

bool MasterComponent::checkoutWindowIsStale() const
{
    // The session went back to the master and opened its checkout again (a new generation): the
    // window of the visit before has had its outcome and takes no other.
    return checkoutWindow != nullptr && checkoutWindowGeneration != session.generation;
}

void MasterComponent::syncCheckoutWindow()
{
    const bool wanted = checkoutWindowWanted();
    if (wanted && checkoutWindow == nullptr)
        openCheckoutWindow();
    else if (checkoutWindow != nullptr && (! wanted || checkoutWindowIsStale()))
        closeCheckoutWindowSoon();
}

void MasterComponent::comeForward()
{
    if (checkoutWindow != nullptr && checkoutWindowWanted())
    {
        log::write ("launch while the checkout window is open: that window stays in front");
        checkoutWindow->toFront (true);
        return;
    }
    if (auto* top = getTopLevelComponent())
        top->toFront (true);
}

void MasterComponent::closeCheckoutWindowSoon()
{
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    juce::MessageManager::callAsync ([this, weakAlive]
    {
        const auto alive = weakAlive.lock();
        if (alive == nullptr || ! alive->load())
            return;

        if (! checkoutWindowWanted() || checkoutWindowIsStale())
            checkoutWindow.reset();

        // A checkout opened again meanwhile gets a window of its own, in front.
        if (checkoutWindowWanted())
        {
            if (checkoutWindow == nullptr)
                openCheckoutWindow();
            return;
        }

        if (auto* top = getTopLevelComponent())
            top->toFront (true);
    });
}

void MasterComponent::openCheckoutWindow()
{
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    const auto whileAlive = [weakAlive] (auto action)
    {
        return [weakAlive, action] (auto&&... args)
        {
            const auto alive = weakAlive.lock();
            if (alive != nullptr && alive->load())
                action (args...);
        };
    };

    CheckoutWindow::Callbacks callbacks;
    callbacks.onResult = whileAlive ([this] (bool paid, const juce::String& checkoutSessionId)
    {
        if (session.state == MasterSession::State::checkout)
            session.checkoutReturned (paid, checkoutSessionId);
        closeCheckoutWindowSoon();
    });
    callbacks.onClosed = whileAlive ([this]
    {
        session.checkoutClosed();
        closeCheckoutWindowSoon();
    });
    callbacks.onOpenInBrowser = whileAlive ([this] { openCheckoutInBrowser(); });

    checkoutWindow = std::make_unique<CheckoutWindow> (session.checkoutUrl, api.siteBase, std::move (callbacks), getTopLevelComponent());
    checkoutWindowGeneration = session.generation;
}
} // namespace quorvane::master
