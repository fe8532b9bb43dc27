#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvane::platform
{
// Gives a window on the desktop a background of its own in the windowing system: what the screen
// shows of it from its first mapped frame until the framework has painted it. JUCE 7 leaves its X
// windows without one, so a new window shows its window manager's frame colour (or whatever lay
// there) until its first paint. Call it after the window is on the desktop and before it is shown,
// and again whenever it gets a new window. Does nothing for a component without a window of its own.
void setWindowBackground (juce::Component& window, juce::Colour colour);
} // namespace quorvane::platform
