#include "MasterApplication.h"

#include "AppIcon.h"
#include "CommandLine.h"
#include "platform/desktop/WindowBackground.h"
#include "platform/desktop/WindowIcon.h"
#include "platform/desktop/WorkArea.h"
#include "shared/Log.h"

namespace quorvane::master
{
MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (0xff07070e), juce::DocumentWindow::allButtons,
                            false) // on the desktop once its place is set: JUCE maps a desktop window whenever it remakes it
{
    setUsingNativeTitleBar (true);

    component = new MasterComponent();
    setContentOwned (component, true);

    // The screen without its panels and docks.
    const auto workArea = platform::workAreaNear (nullptr, { 0, 0, 1400 + 40, 876 + 52 });
    const int availableWidth = workArea.getWidth() - 40;
    const int availableHeight = workArea.getHeight() - 52;

    setResizable (true, true);
    setResizeLimits (juce::jmin (availableWidth, 1240), juce::jmin (availableHeight, 760), 3200, 2000);
    setBounds (juce::Rectangle<int> (juce::jmin (availableWidth, 1440), juce::jmin (availableHeight, 900)).withCentre (workArea.getCentre()));

    // Mapped once, in its place, showing the page's dark until its first paint.
    addToDesktop();
    if (auto* peer = getPeer())
        peer->setConstrainer (getConstrainer());
    platform::setWindowBackground (*this, juce::Colour (MasterComponent::background));
    platform::setWindowIcon (*this, applicationIcon());
    setVisible (true);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

MasterApplication::MasterApplication() = default;

MasterApplication::~MasterApplication()
{
    pageScript.reset();
    mainWindow.reset();
}

platform::SingleInstance::Role MasterApplication::claimInstance()
{
    if (! role.has_value())
    {
        role = singleInstance.claim (platform::Launch::ofThisProcess (getCommandLineParameterArray()));
        if (*role == platform::SingleInstance::Role::failed)
            log::write ("single instance unavailable: " + singleInstance.getError());
    }
    return *role;
}

bool MasterApplication::moreThanOneInstanceAllowed()
{
    // Our own check in initialise() hands the command line over (the framework's drops it on
    // Linux, and its lock lives in /var/tmp for the whole machine: it would quietly end another
    // user's or another session's launch).
    return true;
}

void MasterApplication::initialise (const juce::String&)
{
    const auto launch = platform::Launch::ofThisProcess (getCommandLineParameterArray());
    if (claimInstance() == platform::SingleInstance::Role::handedOver)
    {
        // The running instance opens the files and shows what it could not open; the terminal
        // that started this launch hears it too, and the exit status says it.
        setApplicationReturnValue (tellHandOver (launch));
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    // A signal (a session ending, `kill`, Ctrl-C) quits at once: nobody is there to answer a question.
    quitSignals = std::make_unique<QuitSignals> ([] { quitNow(); });

    const auto options = takeStartOptions (launch.arguments);
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    if (claimInstance() == platform::SingleInstance::Role::primary)
    {
        mainWindow->getMasterComponent()->removeDownloadLeftovers();
        mainWindow->getMasterComponent()->restoreEarlierPaidMaster();
    }
    else
    {
        log::write ("unfinished downloads left alone: another instance may be saving");
        log::write ("paid masters of earlier runs left alone: another instance may hold them");
    }
    singleInstance.setLaunchHandler ([this] (const platform::Launch& handedOver) { openHandedOver (handedOver); });
    openLaunch ({ options.arguments, launch.workingFolder });
    startPageScript (options);
}

void MasterApplication::startPageScript (const StartOptions& options)
{
    if (! options.askedForPageScript || mainWindow == nullptr || mainWindow->getMasterComponent() == nullptr)
        return;

    const auto& file = options.pageScript;
    if (! file.existsAsFile())
    {
        log::write ("page script not found: " + file.getFullPathName());
        return;
    }
    log::write ("page script: " + file.getFullPathName());
    pageScript = std::make_unique<PageScript> (mainWindow->getMasterComponent()->getBrowser(), file.loadFileAsString());
}

void MasterApplication::shutdown()
{
    pageScript.reset();
    mainWindow.reset();
    quitSignals.reset();
}

void MasterApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // Only the framework calls this, with a joined command line; our own hand-over keeps the
    // arguments apart (openHandedOver).
    auto arguments = juce::StringArray::fromTokens (commandLine, true);
    for (auto& argument : arguments)
        argument = argument.unquoted();
    arguments.removeEmptyStrings();
    openHandedOver (platform::Launch::ofThisProcess (arguments));
}

void MasterApplication::openHandedOver (const platform::Launch& launch)
{
    // A hand-over may name files, nothing else: a page script there is dropped.
    const auto options = takeStartOptions (launch.arguments);
    if (options.askedForPageScript)
        log::write ("page script ignored: it came with a hand-over");
    if (auto* component = mainWindow != nullptr ? mainWindow->getMasterComponent() : nullptr)
        component->comeForward();
    else if (mainWindow != nullptr)
        mainWindow->toFront (true);
    openLaunch ({ options.arguments, launch.workingFolder });
}

void MasterApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr && mainWindow->getMasterComponent() != nullptr)
        mainWindow->getMasterComponent()->requestQuit (&MasterApplication::quitNow);
    else
        quitNow();
}

void MasterApplication::quitNow()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

void MasterApplication::openLaunch (const platform::Launch& launch)
{
    auto* component = mainWindow != nullptr ? mainWindow->getMasterComponent() : nullptr;
    if (component == nullptr)
        return;

    const auto opening = sortArguments (launch.arguments, launch.workingFolder);
    for (const auto& file : opening.files)
        component->openHandedOverFile (file);

    for (const auto& refusal : opening.refusals)
        log::write ("not opened: " + refusal);
    if (! opening.refusals.isEmpty())
        showRefusals (opening.refusals);
}

void MasterApplication::showRefusals (const juce::StringArray& refusals)
{
    // In front of the main window and owned by it; what a later hand-over refuses while it is
    // open joins it.
    if (mainWindow != nullptr)
        refusalNotice.add (refusals, *mainWindow);
}
} // namespace quorvane::master
