#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvane::platform::detail
{
// The X server fills new area of the window with the colour when it grows: the window that holds
// the helper's view, grown before the view is, shows the page's background there at once instead of
// what lay under it (the window's own white, an older frame).
void fillNewAreaWith (unsigned long window, juce::Colour colour);
} // namespace quorvane::platform::detail
