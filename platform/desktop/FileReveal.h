#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::platform
{
enum class RevealOutcome
{
    shownInFileManager, // org.freedesktop.FileManager1.ShowItems on the session bus answered
    folderOpened,       // no file manager service: the folder was opened with xdg-open
    failed              // the file does not exist, or nothing could be started
};

// Shows the file selected in the file manager, else opens its folder. Blocks for at most a
// few seconds (the D-Bus call); never runs a shell. Never starts a session bus: only an
// existing one (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) is used.
RevealOutcome revealInFileManagerNow (const juce::File& file);

// The same off the calling thread: false at once when the file does not exist (or is a folder).
bool revealInFileManager (const juce::File& file);
} // namespace quorvane::platform
