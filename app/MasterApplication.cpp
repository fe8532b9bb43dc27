#include "MasterApplication.h"

#include "CommandLine.h"
#include "shared/Log.h"

namespace quorvane::master
{
MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (0xff07070e), juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    component = new MasterComponent();
    setContentOwned (component, true);

    int availableWidth = 1400, availableHeight = 876;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        availableWidth = display->userArea.getWidth() - 40;
        availableHeight = display->userArea.getHeight() - 52;
    }

    setResizable (true, true);
    setResizeLimits (juce::jmin (availableWidth, 1240), juce::jmin (availableHeight, 760), 3200, 2000);
    centreWithSize (juce::jmin (availableWidth, 1440), juce::jmin (availableHeight, 900));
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
        role = singleInstance.claim (getCommandLineParameters());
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

void MasterApplication::initialise (const juce::String& commandLine)
{
    if (claimInstance() == platform::SingleInstance::Role::handedOver)
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    // A signal (a session ending, `kill`, Ctrl-C) quits at once: nobody is there to answer a question.
    quitSignals = std::make_unique<QuitSignals> ([] { quitNow(); });

    const auto options = takeStartOptions (commandLine);
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    singleInstance.setCommandLineHandler ([this] (const juce::String& handedOver) { anotherInstanceStarted (handedOver); });
    openFromCommandLine (options.commandLine);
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
    // A hand-over may name files, nothing else: a page script there is dropped.
    const auto options = takeStartOptions (commandLine);
    if (options.askedForPageScript)
        log::write ("page script ignored: it came with a hand-over");
    openFromCommandLine (options.commandLine);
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

void MasterApplication::openFromCommandLine (const juce::String& commandLine)
{
    for (const auto& file : filesOnCommandLine (commandLine))
    {
        if (mainWindow == nullptr || mainWindow->getMasterComponent() == nullptr)
            return;
        mainWindow->getMasterComponent()->openHandedOverFile (file);
    }
}
} // namespace quorvane::master
