// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowBackground.h"

namespace quorvane::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// One 8-bit channel placed into a visual's colour mask.
unsigned long channelIn (unsigned long mask, juce::uint8 value)
{
    if (mask == 0)
        return 0;
    int shift = 0, bits = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    while (((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    const auto scaled = bits >= 8 ? (unsigned long) value << (bits - 8) : (unsigned long) value >> (8 - bits);
    return (scaled << shift) & mask;
}
} // namespace

void setWindowBackground (juce::Component& window, juce::Colour colour)
{
    auto* peer = juce::ComponentPeer::getPeerFor (&window);
    if (peer == nullptr || ! juce::XWindowSystem::getInstance()->isX11Available())
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    XWindowAttributes attributes {};
    if (display == nullptr || handle == 0 || x->xGetWindowAttributes (display, handle, &attributes) == 0 || attributes.visual == nullptr)
        return;

    // The pixel of this colour in the window's own visual (24-bit, or 32-bit with alpha).
    const auto* visual = attributes.visual;
    auto pixel = channelIn (visual->red_mask, colour.getRed()) | channelIn (visual->green_mask, colour.getGreen())
                 | channelIn (visual->blue_mask, colour.getBlue());
    if (attributes.depth == 32)
        pixel |= channelIn (~(visual->red_mask | visual->green_mask | visual->blue_mask) & 0xffffffffUL, colour.getAlpha());

    ::XSetWindowBackground (display, handle, pixel); // not among JUCE's symbols; the same libX11
    x->xFlush (display);
}
#else
void setWindowBackground (juce::Component&, juce::Colour) {}
#endif
} // namespace quorvane::platform
