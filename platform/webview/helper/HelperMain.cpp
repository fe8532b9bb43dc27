// quorvane-webview-helper: shows one WebKitGTK page in a GtkPlug for a web view component
// in the parent process. Started by the component with its end of a socket pair as fd 3;
// ends when that socket closes or the parent dies.

#include "HelperView.h"
#include "platform/desktop/SessionBus.h"

#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int socketFd = 3;

bool isSocket (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 && S_ISSOCK (info.st_mode);
}

long parentPidFrom (int argc, char** argv)
{
    const std::string prefix = "--parent-pid=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::strtol (argv[i] + prefix.size(), nullptr, 10);
    return -1;
}

using quorvane::platform::sessionBusAddress;

// Whether the desktop's accessibility bus is up: named in our environment, or its launcher owns
// its name on the session bus (asking starts nothing).
bool accessibilityBusRuns()
{
    if (const char* address = std::getenv ("AT_SPI_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
        return true;
    const auto address = sessionBusAddress();
    if (address.empty())
        return false;

    auto* connection = g_dbus_connection_new_for_address_sync (
        address.c_str(),
        static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection == nullptr)
        return false;
    auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameHasOwner", g_variant_new ("(s)", "org.a11y.Bus"), G_VARIANT_TYPE ("(b)"),
                                               G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(b)", &owned);
        g_variant_unref (reply);
    }
    g_dbus_connection_close_sync (connection, nullptr, nullptr);
    g_object_unref (connection);
    return owned == TRUE;
}
} // namespace

int main (int argc, char** argv)
{
    // Die with the parent (the thread that started us, strictly), and notice if it is already gone.
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    const long parent = parentPidFrom (argc, argv);
    if (parent <= 0 || ::getppid() != parent)
        return 1;
    if (! isSocket (socketFd))
        return 2;

    std::signal (SIGPIPE, SIG_IGN);

    // Without a session bus, GLib and WebKit would start one of their own (X11 autolaunch), and
    // on it the desktop's accessibility bus: processes that outlive us. GTK's accessibility bridge
    // would start the accessibility bus on the session's bus too, with no screen reader there to
    // listen. Where it runs already, the bridge joins it.
    const bool busRuns = accessibilityBusRuns();
    if (sessionBusAddress().empty())
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (! busRuns)
        ::setenv ("NO_AT_BRIDGE", "1", 1);

    // XEmbed needs X11, also inside a Wayland session (the component is on XWayland then).
    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (&argc, &argv))
        return 3;

    {
        quorvane::platform::helper::HelperView view (socketFd);
        gtk_main();
    }
    return 0;
}
