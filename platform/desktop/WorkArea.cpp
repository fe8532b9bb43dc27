// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WorkArea.h"

#include <optional>

namespace quorvane::platform
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// The 32-bit items of one of the root window's CARDINAL properties; nothing when it has none.
std::optional<std::vector<long>> rootCardinals (::Display* display, const char* name)
{
    auto* x = juce::X11Symbols::getInstance();
    const auto property = x->xInternAtom (display, name, True);
    if (property == None)
        return std::nullopt;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    const auto read = x->xGetWindowProperty (display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<std::vector<long>> items;
    if (read == Success && data != nullptr && type == XA_CARDINAL && format == 32)
        items = std::vector<long> (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);
    if (data != nullptr)
        x->xFree (data);
    return items;
}

// The window manager's work area in physical pixels, when it publishes one.
std::optional<std::vector<long>> publishedWorkArea (long& currentDesktop)
{
    if (! juce::XWindowSystem::getInstance()->isX11Available())
        return std::nullopt;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return std::nullopt;

    const auto desktop = rootCardinals (display, "_NET_CURRENT_DESKTOP");
    currentDesktop = desktop.has_value() && ! desktop->empty() ? desktop->front() : 0;
    return rootCardinals (display, "_NET_WORKAREA");
}
#else
std::optional<std::vector<long>> publishedWorkArea (long&) { return std::nullopt; }
#endif
} // namespace

juce::Rectangle<int> workAreaWithin (const std::vector<long>& netWorkArea, long currentDesktop, juce::Rectangle<int> displayArea)
{
    const auto first = (size_t) juce::jmax (0L, currentDesktop) * 4;
    if (currentDesktop < 0 || netWorkArea.size() < first + 4)
        return displayArea;

    const juce::Rectangle<int> area ((int) netWorkArea[first], (int) netWorkArea[first + 1], (int) netWorkArea[first + 2], (int) netWorkArea[first + 3]);
    const auto within = area.getIntersection (displayArea);
    return within.isEmpty() ? displayArea : within;
}

juce::Rectangle<int> workAreaOf (const juce::Displays::Display& display)
{
    long currentDesktop = 0;
    const auto published = publishedWorkArea (currentDesktop);
    if (! published.has_value())
        return display.userArea;

    // The window manager speaks in physical pixels, JUCE's displays in logical ones.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto physical = workAreaWithin (*published, currentDesktop, displays.logicalToPhysical (display.totalArea));
    return displays.physicalToLogical (physical).getIntersection (display.userArea);
}

juce::Rectangle<int> workAreaNear (const juce::Component* near, juce::Rectangle<int> withoutDisplay)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = near != nullptr && near->getPeer() != nullptr ? displays.getDisplayForRect (near->getScreenBounds())
                                                                 : displays.getPrimaryDisplay();
    return display != nullptr ? workAreaOf (*display) : withoutDisplay;
}
} // namespace quorvane::platform
