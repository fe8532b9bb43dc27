// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EmbeddingBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvane::platform::detail
{
namespace
{
// The channel's value in a pixel of a visual that keeps it under mask.
unsigned long channelIn (unsigned long mask, juce::uint8 value)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const auto full = mask >> shift;
    return ((static_cast<unsigned long> (value) * full + 127) / 255) << shift;
}
} // namespace

void fillNewAreaWith (unsigned long window, juce::Colour colour)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || window == 0)
        return;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.visual == nullptr
        || attributes.visual->c_class != TrueColor)
        return;
    const auto* visual = attributes.visual;
    XSetWindowBackground (display, window,
                          channelIn (visual->red_mask, colour.getRed()) | channelIn (visual->green_mask, colour.getGreen())
                              | channelIn (visual->blue_mask, colour.getBlue()));
    XFlush (display);
}
} // namespace quorvane::platform::detail
