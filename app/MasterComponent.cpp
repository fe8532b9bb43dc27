// The application's web host: construction and shut-down order, files handed over by the
// system, the payment poll, and the checkout window following the session.
#include "MasterComponent.h"

#include "platform/audio/MixFormats.h"
#include "session/AudioImport.h"
#include "session/ServiceBases.h"
#include "shared/Log.h"
#include "shared/Paths.h"

namespace quorvane::master
{
MasterComponent::MasterComponent()
    : api (transport, ServiceBases::apiBase(), ServiceBases::siteBase()),
      session (api, formats, executor, paths::masterPreviewsDir()),
      importStore (paths::masterImportsDir()),
      downloadLeftovers (paths::masterDownloadsList()),
      browser (browserOptions())
{
    platform::registerMixFormats (formats.manager);

    log::write (juce::String ("---- Quorvane Master ") + version + " started, api=" + api.apiBase + " site=" + api.siteBase);

    const int deleted = importStore.cleanup (ImportStore::CleanupPolicy {});
    log::write ("import cache cleanup deleted=" + juce::String (deleted));

    MasterSession::deletePreviewFiles (session.previewDir);

    session.onChange = [this] { sessionChanged(); };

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
    quitPrompt.reset();
    quitOnceSaved = nullptr;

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
    };
}

void MasterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff050508));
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

void MasterComponent::openHandedOverFile (const juce::File& file)
{
    const auto id = importStore.registerExisting (file);
    if (id.isEmpty())
        return;

    pendingOpenFileId = id;

    auto* announced = new juce::DynamicObject();
    announced->setProperty ("id", id);
    announced->setProperty ("name", file.getFileName());
    announced->setProperty ("mime", AudioImport::mimeFor (file));
    browser.emitEventIfBrowserIsVisible ("masterOpenFile", juce::var (announced));
}

void MasterComponent::sessionChanged()
{
    if (session.state != MasterSession::State::delivering)
        downloadLeftovers.forgetAll();
    syncCheckoutWindow();
    browser.emitEventIfBrowserIsVisible ("masterState", session.toVar());

    // A save chosen in the quit prompt: quit once the WAV is on disk; a failed save keeps the
    // application open with the page showing why.
    if (quitOnceSaved != nullptr && session.state != MasterSession::State::delivering)
    {
        auto quit = std::exchange (quitOnceSaved, nullptr);
        if (session.state == MasterSession::State::delivered)
        {
            log::write ("quit: the master is saved");
            juce::MessageManager::callAsync ([weakAlive = std::weak_ptr<std::atomic<bool>> (aliveFlag), quit]
            {
                if (const auto alive = weakAlive.lock(); alive != nullptr && alive->load())
                    quit();
            });
        }
        else
        {
            log::write ("quit: the save did not finish; staying open");
        }
    }
}

bool MasterComponent::holdsUnsavedPaidMaster() const
{
    return session.state == MasterSession::State::paid || session.state == MasterSession::State::delivering;
}

void MasterComponent::requestQuit (std::function<void()> quit)
{
    if (! holdsUnsavedPaidMaster())
        return quit();

    pendingQuit = std::move (quit);
    if (quitPrompt != nullptr)
    {
        quitPrompt->toFront (true);
        return;
    }

    log::write ("quit asked: the paid master is not saved yet");
    quitPrompt = std::make_unique<juce::AlertWindow> ("Save your paid master?",
                                                      juce::CharPointer_UTF8 ("You paid for this master but haven\u2019t saved the WAV yet. "
                                                                              "If you quit now, it is gone."),
                                                      juce::MessageBoxIconType::NoIcon, this);
    quitPrompt->addButton (juce::CharPointer_UTF8 ("Save master\u2026"), 1, juce::KeyPress (juce::KeyPress::returnKey));
    quitPrompt->addButton ("Quit anyway", 2, juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0));
    quitPrompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The page's dark surface and violet edge.
    quitPrompt->setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff17131f));
    quitPrompt->setColour (juce::AlertWindow::textColourId, juce::Colour (0xfff2f0ff));
    quitPrompt->setColour (juce::AlertWindow::outlineColourId, juce::Colour (0x88ae8aff));
    for (auto* child : quitPrompt->getChildren())
    {
        if (auto* choice = dynamic_cast<juce::TextButton*> (child))
        {
            const bool save = choice->getButtonText().startsWith ("Save");
            choice->setColour (juce::TextButton::buttonColourId, juce::Colour (save ? 0xff5a2bc4 : 0xff221c2e));
            choice->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f0ff));
            choice->setColour (juce::ComboBox::outlineColourId, juce::Colour (save ? 0xffc8a9ff : 0x44ffffff));
        }
    }

    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    quitPrompt->enterModalState (true, juce::ModalCallbackFunction::create ([this, weakAlive] (int choice)
    {
        if (const auto alive = weakAlive.lock(); alive != nullptr && alive->load())
            quitPromptAnswered (choice);
    }), false);
}

void MasterComponent::quitPromptAnswered (int choice)
{
    // The prompt is deleted once its own click has finished.
    juce::MessageManager::callAsync ([weakAlive = std::weak_ptr<std::atomic<bool>> (aliveFlag), this]
    {
        if (const auto alive = weakAlive.lock(); alive != nullptr && alive->load())
            quitPrompt.reset();
    });

    auto quit = std::exchange (pendingQuit, nullptr);
    if (choice == 2 || (choice == 1 && ! holdsUnsavedPaidMaster()))
    {
        log::write ("quit: quit anyway");
        if (quit != nullptr)
            quit();
        return;
    }
    if (choice != 1 || session.state == MasterSession::State::delivering)
    {
        log::write (choice == 1 ? "quit: waiting for the running download" : "quit cancelled");
        if (choice == 1)
            quitOnceSaved = std::move (quit);
        return;
    }

    log::write ("quit: save first");
    download ({}, [this, weakAlive = std::weak_ptr<std::atomic<bool>> (aliveFlag), quit] (const juce::var& answer)
    {
        const auto alive = weakAlive.lock();
        if (alive == nullptr || ! alive->load())
            return;
        if (session.state == MasterSession::State::delivering)
            quitOnceSaved = quit;
        else
            log::write (answer.getProperty ("cancelled", false) ? juce::String ("quit cancelled at the save panel")
                                                                 : juce::String ("quit: the save did not start; staying open"));
    });
}

bool MasterComponent::checkoutWindowWanted() const
{
    return session.state == MasterSession::State::checkout && session.checkoutUrl.isNotEmpty() && ! session.inBrowser;
}

void MasterComponent::syncCheckoutWindow()
{
    const bool wanted = checkoutWindowWanted();
    if (wanted && checkoutWindow == nullptr)
        openCheckoutWindow();
    else if (! wanted && checkoutWindow != nullptr)
        closeCheckoutWindowSoon();
}

void MasterComponent::closeCheckoutWindowSoon()
{
    std::weak_ptr<std::atomic<bool>> weakAlive = aliveFlag;
    juce::MessageManager::callAsync ([this, weakAlive]
    {
        const auto alive = weakAlive.lock();
        if (alive == nullptr || ! alive->load())
            return;

        if (! checkoutWindowWanted())
            checkoutWindow.reset();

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
    callbacks.onOpenInBrowser = whileAlive ([this]
    {
        session.markInBrowser();
        closeCheckoutWindowSoon();
    });

    checkoutWindow = std::make_unique<CheckoutWindow> (session.checkoutUrl, api.siteBase, std::move (callbacks));
}
} // namespace quorvane::master
