#pragma once

#include "CommandLine.h"
#include "MasterComponent.h"
#include "NoticeBox.h"
#include "PageScript.h"
#include "QuitSignals.h"

#include "platform/desktop/SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace quorvane::master
{
// The one main window; closing it quits the application.
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void closeButtonPressed() override;

    MasterComponent* getMasterComponent() const noexcept { return component; }

private:
    MasterComponent* component = nullptr; // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

// Quorvane Master: one instance per user (a second launch hands its arguments and folder over
// and quits), one main window; the files a launch names are registered and announced to the
// page, and what cannot be opened is logged and shown in a message box.
class MasterApplication : public juce::JUCEApplication
{
public:
    MasterApplication();
    ~MasterApplication() override;

    const juce::String getApplicationName() override { return QUORVANE_MASTER_NAME; } // also its windows' class
    const juce::String getApplicationVersion() override { return MasterComponent::version; }
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    // The close button and the system's quit: asks first while a paid master is not saved.
    void systemRequestedQuit() override;
    static void quitNow();

    // Opens what a launch names (relative paths from its folder); refusals are logged and shown.
    void openLaunch (const platform::Launch& launch);

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The single-instance name: one running Quorvane Master per user.
    static constexpr const char* instanceId = "quorvane-master";

private:
    platform::SingleInstance::Role claimInstance();
    void openHandedOver (const platform::Launch& launch);
    void showRefusals (const juce::StringArray& refusals);
    void startPageScript (const StartOptions& options);

    platform::SingleInstance singleInstance { instanceId };
    std::optional<platform::SingleInstance::Role> role;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<PageScript> pageScript;
    NoticeBox refusalNotice { "Could not open" };
};
} // namespace quorvane::master
