#include "FileReveal.h"
#include "SessionBus.h"

#include "ChildProcesses.h"
#include "shared/Log.h"
#include "shared/NamedThreadPool.h"

#include <juce_events/juce_events.h>

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <optional>

namespace quorvane::platform
{
namespace
{
constexpr int dbusTimeoutMs = 3000;
constexpr auto xdgOpenAnswerTime = std::chrono::seconds (5);

std::string fileUri (const juce::File& file)
{
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri (file.getFullPathName().toRawUTF8(), nullptr, &error);
    if (uri == nullptr)
    {
        g_clear_error (&error);
        return {};
    }
    std::string text = uri;
    g_free (uri);
    return text;
}

bool showItemsOverDBus (const std::string& uri)
{
    const auto address = sessionBusAddress();
    if (address.empty())
        return false;

    GError* error = nullptr;
    auto* connection = g_dbus_connection_new_for_address_sync (
        address.c_str(),
        static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr)
    {
        g_clear_error (&error);
        return false;
    }

    GVariantBuilder uris;
    g_variant_builder_init (&uris, G_VARIANT_TYPE ("as"));
    g_variant_builder_add (&uris, "s", uri.c_str());
    auto* reply = g_dbus_connection_call_sync (connection,
                                               "org.freedesktop.FileManager1",
                                               "/org/freedesktop/FileManager1",
                                               "org.freedesktop.FileManager1",
                                               "ShowItems",
                                               g_variant_new ("(ass)", &uris, ""),
                                               nullptr,
                                               G_DBUS_CALL_FLAGS_NONE,
                                               dbusTimeoutMs,
                                               nullptr,
                                               &error);
    const bool shown = reply != nullptr;
    if (reply != nullptr)
        g_variant_unref (reply);
    g_clear_error (&error);
    g_dbus_connection_close_sync (connection, nullptr, nullptr);
    g_object_unref (connection);
    return shown;
}

bool openFolder (const juce::File& folder)
{
    const auto uri = fileUri (folder);
    if (uri.empty())
        return false;

    ChildProcessRequest request;
    request.argv = { "xdg-open", uri };
    std::string error;
    const auto pid = startChildProcess (request, error);
    if (pid < 0)
    {
        quorvane::log::write ("could not open folder: " + juce::String (error));
        return false;
    }

    // xdg-open says whether what it started took the folder; some of its ways wait for that
    // program to end, so one still running after a while has opened it. The reaper tells once:
    // its exit status, or nothing once the time is up.
    auto told = std::make_shared<std::promise<std::optional<int>>>();
    auto answer = told->get_future();
    reapChildProcess (pid, xdgOpenAnswerTime, std::chrono::milliseconds (0),
                      [told] (std::optional<int> exitStatus) { told->set_value (exitStatus); });
    const auto exitStatus = answer.get();
    if (! exitStatus.has_value() || *exitStatus == 0)
        return true;
    quorvane::log::write ("could not open folder: xdg-open ended with status " + juce::String (*exitStatus));
    return false;
}

NamedThreadPool& revealThread()
{
    static NamedThreadPool pool ("QuorvaneDesktop", 1);
    return pool;
}
} // namespace

RevealOutcome revealInFileManagerNow (const juce::File& file)
{
    if (! file.existsAsFile())
        return RevealOutcome::failed;

    const auto uri = fileUri (file);
    if (! uri.empty() && showItemsOverDBus (uri))
        return RevealOutcome::shownInFileManager;

    return openFolder (file.getParentDirectory()) ? RevealOutcome::folderOpened : RevealOutcome::failed;
}

bool revealInFileManager (const juce::File& file, std::function<void (RevealOutcome)> done)
{
    if (! file.existsAsFile())
        return false;
    revealThread().addJob ([file, done = std::move (done)]
    {
        const auto outcome = revealInFileManagerNow (file);
        if (done != nullptr)
            juce::MessageManager::callAsync ([done, outcome] { done (outcome); });
    });
    return true;
}
} // namespace quorvane::platform
