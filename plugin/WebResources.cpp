#include "WebResources.h"

#include "platform/webview/ServedFile.h"
#include "shared/HtmlText.h"
#include "shared/LogText.h"
#include "shared/Log.h"

#include <QuorvaneWeb.h>

#include <cstring>
#include <map>

namespace quorvane
{
using master::logSafe;

const WebResources::ManifestRow WebResources::manifest[15] {
    { "plugin/index.html", "index.html" },
    { "plugin/plugin.css", "plugin.css" },
    { "plugin/plugin-bridge.js", "plugin-bridge.js" },
    { "plugin/plugin-ui.js", "plugin-ui.js" },
    { "quorvane.css", "quorvane.css" },
    { "quorvane-base.js", "quorvane-base.js" },
    { "backend.js", "backend.js" },
    { "quorvane-app.js", "quorvane-app.js" },
    { "assets/logo.svg", "logo.svg" },
    { "assets/engine/audio-reactivity.js", "audio-reactivity.js" },
    { "assets/engine/blur-worker.js", "blur-worker.js" },
    { "assets/engine/contour-worker.js", "contour-worker.js" },
    { "assets/engine/contour-field.js", "contour-field.js" },
    { "assets/engine/playback-bands.js", "playback-bands.js" },
    { "assets/engine/wave-bodies.js", "wave-bodies.js" },
};

namespace
{
enum class Embedded { served, notInTable, empty };

Embedded embeddedFile (const juce::String& name, const juce::String& mimeType, std::optional<Browser::Resource>& out)
{
    for (int i = 0; i < QuorvaneWeb::namedResourceListSize; ++i)
    {
        if (name != QuorvaneWeb::originalFilenames[i])
            continue;

        int size = 0;
        const char* data = QuorvaneWeb::getNamedResource (QuorvaneWeb::namedResourceList[i], size);
        if (data == nullptr || size <= 0)
            return Embedded::empty;

        Browser::Resource resource;
        resource.data.resize ((size_t) size);
        std::memcpy (resource.data.data(), data, (size_t) size);
        resource.mimeType = mimeType;
        out = std::move (resource);
        return Embedded::served;
    }
    return Embedded::notInTable;
}
} // namespace

juce::String WebResources::mimeFor (const juce::String& extension)
{
    static const std::map<juce::String, juce::String> table {
        { "html", "text/html" },        { "css", "text/css" },          { "js", "text/javascript" },
        { "mjs", "text/javascript" },   { "json", "application/json" }, { "svg", "image/svg+xml" },
        { "png", "image/png" },         { "ico", "image/x-icon" },      { "wav", "audio/wav" },
        { "flac", "audio/flac" },       { "mp3", "audio/mpeg" },        { "woff2", "font/woff2" },
        { "woff", "font/woff" },        { "txt", "text/plain" },        { "map", "application/json" },
    };

    const auto it = table.find (extension.toLowerCase());
    return it != table.end() ? it->second : juce::String ("application/octet-stream");
}

juce::String WebResources::importMimeFor (const ImportStore::Entry& entry)
{
    const auto recorded = entry.mime.trim().toLowerCase();
    const auto type = recorded.isNotEmpty() ? recorded : mimeFor (juce::File (entry.path).getFileExtension().trimCharactersAtStart ("."));
    return platform::importMimeType (type);
}

juce::String WebResources::namingTheHost (const juce::String& pageHtml, const juce::String& hostName)
{
    static const juce::String open ("<span data-qx-host>"), close ("</span>");
    const auto name = juce::String::fromUTF8 (escapeHtml (hostName.trim().toStdString()).c_str());

    juce::String out;
    int from = 0;
    for (int at = pageHtml.indexOf (open); at >= 0; at = pageHtml.indexOf (from, open))
    {
        const auto textStart = at + open.length();
        const auto textEnd = pageHtml.indexOf (textStart, close);
        if (textEnd < 0)
            break;
        out << pageHtml.substring (from, textStart) << name;
        from = textEnd;
    }
    return out + pageHtml.substring (from);
}

std::optional<Browser::Resource> WebResources::provide (const juce::String& requestPath, const ImportStore& store,
                                                        const juce::String& hostName)
{
    auto path = requestPath.upToFirstOccurrenceOf ("?", false, false);
    while (path.startsWithChar ('/'))
        path = path.substring (1);

    if (path.contains (".."))
        return std::nullopt;

    if (path.isEmpty() || path == "analyze" || path == "analyze/" || path == "index.html")
        path = "plugin/index.html";

    if (path.startsWith ("import/"))
    {
        const auto id = path.fromFirstOccurrenceOf ("import/", false, false);
        const auto entry = store.get (id);
        if (! entry || ! entry->complete)
        {
            log::write ("resource 404 import " + logSafe (path));
            return std::nullopt;
        }

        if (entry->path.isEmpty() || ! juce::File::isAbsolutePath (entry->path))
            return std::nullopt;

        return platform::fileResource (juce::File (entry->path), importMimeFor (*entry));
    }

    for (const auto& row : manifest)
    {
        if (path != row.urlPath)
            continue;

        std::optional<Browser::Resource> resource;
        const auto mime = mimeFor (path.fromLastOccurrenceOf (".", false, false));
        const auto found = embeddedFile (row.embeddedName, mime, resource);
        if (found == Embedded::served && path == "plugin/index.html" && hostName.trim().isNotEmpty())
        {
            const auto* bytes = reinterpret_cast<const char*> (resource->data.data());
            const auto page = juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + resource->data.size()));
            const auto named = namingTheHost (page, hostName).toStdString();
            resource->data.resize (named.size());
            std::memcpy (resource->data.data(), named.data(), named.size());
        }
        if (found == Embedded::served)
            return resource;
        if (found == Embedded::notInTable)
            log::write ("embedded resource listed in manifest but missing in binary: " + path);
        break;
    }

    if (! path.startsWith ("api/"))
        log::write ("resource 404 " + logSafe (path));
    return std::nullopt;
}
} // namespace quorvane
