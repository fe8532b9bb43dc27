// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "OwnConnectionErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace quorvane::platform::detail
{
namespace
{
XErrorHandler previousHandler = nullptr;

bool isOwnConnection (Display* display)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && display != nullptr && windowSystem->getDisplay() == display;
}

int handleError (Display* display, XErrorEvent* event)
{
    if (isOwnConnection (display))
        return 0;
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}

// Puts the earlier handler back when this code is unloaded (a plug-in closed by its host),
// so Xlib never calls into unmapped code.
struct Installation
{
    Installation() { previousHandler = XSetErrorHandler (handleError); }

    ~Installation()
    {
        const auto current = XSetErrorHandler (previousHandler);
        if (current != handleError)
            XSetErrorHandler (current); // someone installed theirs after us: leave it
    }
};
} // namespace

void ignoreErrorsOnOwnConnection()
{
    static Installation installation;
}
} // namespace quorvane::platform::detail
