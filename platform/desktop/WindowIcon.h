#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace quorvane::platform
{
// The sizes an application icon is drawn in for its windows: the icon theme's usual ones.
inline const std::vector<int> windowIconSizes { 16, 24, 32, 48, 64, 128, 256 };

// An SVG drawn into square images of these sizes, centred and kept in proportion; nothing when
// the SVG cannot be read.
juce::Array<juce::Image> drawIcon (const juce::String& svg, const std::vector<int>& sizes = windowIconSizes);

// Gives a window on the desktop every one of these images as its icon (_NET_WM_ICON, which
// taskbars and window switchers read, every size at once), the largest also as the old-style
// icon pixmap. Nothing without a peer.
void setWindowIcon (juce::Component& window, const juce::Array<juce::Image>& images);
} // namespace quorvane::platform
