#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace quorvane::platform
{
// The session bus a GIO program would use, never one started for it: DBUS_SESSION_BUS_ADDRESS,
// else the user's bus socket in XDG_RUNTIME_DIR; empty when neither is there.
inline std::string sessionBusAddress()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != '\0')
        return address;

    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        const std::string socketPath = std::string (runtime) + "/bus";
        struct stat info {};
        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
        {
            gchar* escaped = g_dbus_address_escape_value (socketPath.c_str());
            std::string address = std::string ("unix:path=") + escaped;
            g_free (escaped);
            return address;
        }
    }
    return {};
}
} // namespace quorvane::platform
