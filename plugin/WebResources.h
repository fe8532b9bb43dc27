#pragma once

#include "platform/webview/WebBrowserComponent.h"
#include "shared/ImportStore.h"

#include <optional>

namespace quorvane
{
using Browser = quorvane::platform::WebBrowserComponent;

// The plug-in page's resource provider: the embedded page files of a fixed manifest, the import
// cache's audio under "import/<id>", and nothing for "api/" or anything else.
struct WebResources
{
    struct ManifestRow
    {
        const char* urlPath;
        const char* embeddedName; // the file's name in the generated table QuorvaneWeb
    };

    static const ManifestRow manifest[15];
    static constexpr int manifestSize = 15;

    // MIME type by lower-case extension without the dot; "application/octet-stream" otherwise.
    static juce::String mimeFor (const juce::String& extension);

    // The type an import is served as: an audio type as recorded, anything else (a type the page
    // announced, a type restored from a project) as "application/octet-stream".
    static juce::String importMimeFor (const ImportStore::Entry& entry);

    // Answers one request path ("/analyze?v=1", "import/<id>", ...). The page comes with the name
    // of the host it runs in ("" when unknown) in place of "your DAW", so its first paint names
    // it. Message thread.
    static std::optional<Browser::Resource> provide (const juce::String& requestPath, const ImportStore& store,
                                                     const juce::String& hostName = {});

    // The page's text with each <span data-qx-host>…</span> holding the host's name, escaped.
    static juce::String namingTheHost (const juce::String& pageHtml, const juce::String& hostName);
};
} // namespace quorvane
