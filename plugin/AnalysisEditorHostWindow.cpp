// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "AnalysisEditorHostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvane::hostwindow
{
std::optional<Sizes> sizesOf (void* nativeWindow)
{
#if JUCE_LINUX || JUCE_BSD
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow);
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || window == 0)
        return std::nullopt;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int childCount = 0;
    if (x->xQueryTree (display, window, &root, &parent, &children, &childCount) == 0)
        return std::nullopt;
    if (children != nullptr)
        x->xFree (children);
    if (parent == 0 || parent == root)
        return std::nullopt;

    XWindowAttributes own {}, host {};
    if (x->xGetWindowAttributes (display, window, &own) == 0 || x->xGetWindowAttributes (display, parent, &host) == 0)
        return std::nullopt;
    return Sizes { { own.x, own.y, own.width, own.height }, { host.x, host.y, host.width, host.height } };
#else
    juce::ignoreUnused (nativeWindow);
    return std::nullopt;
#endif
}
} // namespace quorvane::hostwindow
