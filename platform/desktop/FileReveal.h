#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace quorvane::platform
{
enum class RevealOutcome
{
    shownInFileManager, // org.freedesktop.FileManager1.ShowItems on the session bus answered
    folderOpened,       // no file manager service: xdg-open took the folder (ended well, or still runs)
    failed              // the file does not exist, nothing could be started, or xdg-open failed
};

// Shows the file selected in the file manager, else opens its folder. Blocks for a few seconds at
// most (the D-Bus call, xdg-open's answer); never runs a shell. Never starts a session bus: only an
// existing one (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) is used.
RevealOutcome revealInFileManagerNow (const juce::File& file);

// The same off the calling thread: false at once when the file does not exist (or is a folder).
// `done`, when given, hears the outcome on the message thread.
bool revealInFileManager (const juce::File& file, std::function<void (RevealOutcome)> done = nullptr);
} // namespace quorvane::platform
