#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvane::platform
{
// The part of a display that the window manager leaves to windows (without its panels and docks),
// in JUCE's logical pixels. JUCE 7 on Linux reports the whole screen as a display's user area; the
// work area is the root window's _NET_WORKAREA for the current desktop, within the display. Where
// no window manager publishes one, the display's user area.
juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display);

// The work area of the display that shows most of `near`, or of the primary display without it;
// `withoutDisplay` when there is no display at all.
juce::Rectangle<int> workAreaNear (const juce::Component* near, juce::Rectangle<int> withoutDisplay);

// The rule inside workAreaOf: the four items (x, y, width, height) of `currentDesktop` in a
// _NET_WORKAREA value holding four per desktop, within `displayArea`. `displayArea` when the value
// has no such desktop or leaves nothing of the display.
juce::Rectangle<int> workAreaWithin (const std::vector<long>& netWorkArea, long currentDesktop, juce::Rectangle<int> displayArea);
} // namespace quorvane::platform
