// quorvane-webview-helper: shows one WebKitGTK page in a GtkPlug for a web view component
// in the parent process. Started by the component with its end of a socket pair as fd 3;
// ends when that socket closes or the parent dies.

#include "HelperView.h"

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
