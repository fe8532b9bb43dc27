#include "PageResources.h"

#include "shared/Log.h"
#include "shared/LogText.h"

#include <MasterWeb.h>

#include <cstring>

namespace quorvane::master
{
const PageFile kFiles[15] {
    { "index.html", "index.html" },
    { "app/app.css", "app/app.css" },
    { "app/master-bridge.js", "app/master-bridge.js" },
    { "app/master-backend.js", "app/master-backend.js" },
    { "app/app-ui.js", "app/app-ui.js" },
    { "quorvane.css", "site/quorvane.css" },
    { "quorvane-base.js", "site/quorvane-base.js" },
    { "quorvane-app.js", "site/quorvane-app.js" },
    { "assets/logo.svg", "site/assets/logo.svg" },
    { "assets/engine/audio-reactivity.js", "site/assets/engine/audio-reactivity.js" },
    { "assets/engine/blur-worker.js", "site/assets/engine/blur-worker.js" },
    { "assets/engine/contour-worker.js", "site/assets/engine/contour-worker.js" },
    { "assets/engine/contour-field.js", "site/assets/engine/contour-field.js" },
    { "assets/engine/playback-bands.js", "site/assets/engine/playback-bands.js" },
    { "assets/engine/wave-bodies.js", "site/assets/engine/wave-bodies.js" },
};

namespace
{
// The embedded file whose original name is fileName.
std::optional<Browser::Resource> embeddedFile (const juce::String& fileName, const juce::String& mimeType)
{
    for (int i = 0; i < MasterWeb::namedResourceListSize; ++i)
    {
        if (fileName != MasterWeb::originalFilenames[i])
            continue;

        int size = 0;
        const char* data = MasterWeb::getNamedResource (MasterWeb::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            return std::nullopt;

        Browser::Resource resource;
        resource.data.resize ((size_t) size);
        std::memcpy (resource.data.data(), data, (size_t) size);
        resource.mimeType = mimeType;
        return resource;
    }
    return std::nullopt;
}

juce::String withoutLeadingSlashes (juce::String text)
{
    while (text.startsWithChar ('/'))
        text = text.substring (1);
    return text;
}
} // namespace

juce::String embeddedMimeType (const juce::String& requestPath)
{
    const auto extension = requestPath.containsChar ('.') ? requestPath.fromLastOccurrenceOf (".", false, false).toLowerCase()
                                                          : juce::String();
    if (extension == "html") return "text/html";
    if (extension == "css")  return "text/css";
    if (extension == "js")   return "text/javascript";
    if (extension == "svg")  return "image/svg+xml";
    return "application/octet-stream";
}


std::optional<Browser::Resource> providePageResource (const juce::String& requestPath,
                                                      const ImportStore& importStore,
                                                      const MasterSession& session)
{
    const auto p = withoutLeadingSlashes (requestPath.upToFirstOccurrenceOf ("?", false, false));

    if (p.startsWith ("import/"))
    {
        const auto id = p.fromFirstOccurrenceOf ("import/", false, false);
        if (const auto entry = importStore.get (id); entry && entry->complete)
            return platform::fileResource (juce::File (entry->path), platform::importMimeType (entry->mime));

        log::write ("resource 404 " + logSafe (p));
        return std::nullopt;
    }

    if (p.startsWith ("master-preview/"))
    {
        if (session.hasMaster && session.previewPath.isNotEmpty())
            return platform::fileResource (juce::File (session.previewPath), "audio/mpeg");

        log::write ("resource 404 " + logSafe (p) + " (no preview)");
        return std::nullopt;
    }

    auto q = withoutLeadingSlashes (p.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false));
    while (q.endsWithChar ('/'))
        q = q.dropLastCharacters (1);
    if (q.isEmpty() || q == "master")
        q = "index.html";

    for (const auto& row : kFiles)
    {
        if (q != row.requestPath)
            continue;

        const auto name = juce::String (row.sourcePath).fromLastOccurrenceOf ("/", false, false);
        if (auto resource = embeddedFile (name, embeddedMimeType (q)))
            return resource;

        log::write ("embedded resource missing: " + q);
        return std::nullopt;
    }

    if (! q.startsWith ("api/"))
        log::write ("resource 404 " + logSafe (q));
    return std::nullopt;
}

Browser::Options withOwnStorage (const Browser::Options& options, const juce::String& name)
{
    const Browser::Options defaults;
    return options.withUserDataFolder (defaults.getDataFolder().getSiblingFile (name),
                                       defaults.getCacheFolder().getSiblingFile (name));
}

NavigationAction navigationActionFor (const juce::String& url, bool userInitiatedMainFrameLink)
{
    if (url.startsWith (Browser::getResourceProviderRoot()) || url == "about:blank")
        return NavigationAction::load;

    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (userInitiatedMainFrameLink && (scheme == "https" || scheme == "http"))
        return NavigationAction::openInBrowser;

    return NavigationAction::block;
}
} // namespace quorvane::master
