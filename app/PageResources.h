#pragma once

#include "platform/webview/ServedFile.h"
#include "platform/webview/WebBrowserComponent.h"
#include "session/MasterSession.h"
#include "shared/ImportStore.h"

#include <optional>

namespace quorvane::master
{
using Browser = quorvane::platform::WebBrowserComponent;

// One row of the application's page table: the path the page asks for, and the file (under
// web/) compiled into the resource table MasterWeb, found there by its last path component.
struct PageFile
{
    const char* requestPath;
    const char* sourcePath;
};

extern const PageFile kFiles[15];

// The MIME type of an embedded file by the extension of its request path.
juce::String embeddedMimeType (const juce::String& requestPath);

// The application's resource provider: the embedded page files, "import/<id>" from the import
// store, "master-preview/…" as the session's current preview. Runs on the message thread.
std::optional<Browser::Resource> providePageResource (const juce::String& requestPath,
                                                      const ImportStore& importStore,
                                                      const MasterSession& session);

// Web view options with storage of their own (page storage, cookies, cache) under the web view's
// default folders: each view of the application runs its own WebKit processes, which must not
// share one store with each other or with the plug-in.
Browser::Options withOwnStorage (const Browser::Options& options, const juce::String& name);

// What the main web view does with an address about to load.
enum class NavigationAction
{
    load,          // the page's own root, or about:blank
    openInBrowser, // a user's click on an http(s) link of the page: cancelled here, shown in the browser
    block          // anything else: cancelled and logged
};

NavigationAction navigationActionFor (const juce::String& url, bool userInitiatedMainFrameLink);
} // namespace quorvane::master
