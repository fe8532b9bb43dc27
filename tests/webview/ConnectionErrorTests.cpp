// In a plug-in JUCE installs no X error handler, so the host's one (GTK's ends the host) hears
// about every failed request in the process. Errors on the framework's own connection stay ours;
// those on the host's connections still reach the host's handler.
// gtest before Xlib, whose macros (None, Bool…) clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/webview/OwnConnectionErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <vector>

namespace quorvane::platform
{
namespace
{
std::vector<Display*> errorsSeenByTheHost;

int hostsHandler (Display* display, XErrorEvent*)
{
    errorsSeenByTheHost.push_back (display);
    return 0;
}

// A query about a window that was never made (an id of this client's own range): BadWindow,
// reported before the call returns.
void queryMissingWindow (Display* display)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, (::Window) XAllocID (display), &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);
}

TEST (OwnConnectionErrors, ErrorsOnTheFrameworksConnectionNeverReachTheHostsHandler)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* own = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (own, nullptr);
    auto* hosts = XOpenDisplay (nullptr);
    ASSERT_NE (hosts, nullptr);

    XSetErrorHandler (hostsHandler);
    detail::ignoreErrorsOnOwnConnection();

    queryMissingWindow (own);
    EXPECT_TRUE (errorsSeenByTheHost.empty());

    queryMissingWindow (hosts);
    ASSERT_EQ (errorsSeenByTheHost.size(), 1u);
    EXPECT_EQ (errorsSeenByTheHost.front(), hosts);
    XCloseDisplay (hosts);
}
} // namespace
} // namespace quorvane::platform
