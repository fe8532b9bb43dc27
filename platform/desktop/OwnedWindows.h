#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvane::platform
{
// Makes a top-level window a dialog of the window that holds `owner`: on X11 it becomes transient
// (WM_TRANSIENT_FOR) for the top-level window a window manager manages for the owner (for a
// plug-in editor embedded in a host, the host's window), with the dialog window type, so that a
// window manager keeps it in front of that window and with it; JUCE sets neither. Call it once
// both are on the desktop and before the dialog is shown, and again when the dialog gets a new
// window. Does nothing when either has no window yet.
void makeDialogOf (juce::Component& dialog, juce::Component& owner);

// Centres a top-level window that is not shown yet over the window holding `owner` as the window
// system has it at this moment (JUCE's own record of a window's place can lag behind the window
// manager), within the work area of that screen. Call it right before showing the dialog.
void placeOver (juce::Component& dialog, juce::Component& owner);
} // namespace quorvane::platform
