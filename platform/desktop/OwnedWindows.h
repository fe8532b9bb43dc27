#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvane::platform
{
// Makes a top-level window a dialog of another one: on X11 it becomes transient for the owner's
// window (WM_TRANSIENT_FOR) with the dialog window type, so that a window manager keeps it in
// front of its owner and with it; JUCE sets neither. Call it once both are on the desktop and
// before the dialog is shown. Does nothing when either has no window yet.
void makeDialogOf (juce::Component& dialog, juce::Component& owner);

// The window of the component's top level that a window manager knows (0 when none).
unsigned long nativeWindowOf (juce::Component& component);
} // namespace quorvane::platform
