// Every row of the application's and the plug-in's page tables resolves to a non-empty file
// compiled into that deliverable's resource table, and each table holds exactly those files.
#include <MasterWeb.h>
#include <QuorvaneWeb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Row
{
    const char* requestPath;
    const char* fileName;
};

struct Table
{
    const char* const* originalFilenames;
    const char* const* namedResourceList;
    int size;
    const char* (*getNamedResource) (const char*, int&);
};

const Table masterWeb { MasterWeb::originalFilenames, MasterWeb::namedResourceList,
                        MasterWeb::namedResourceListSize, &MasterWeb::getNamedResource };

const Table quorvaneWeb { QuorvaneWeb::originalFilenames, QuorvaneWeb::namedResourceList,
                          QuorvaneWeb::namedResourceListSize, &QuorvaneWeb::getNamedResource };

// The application's page table: request path, then the name of the embedded file.
const std::vector<Row> masterRows {
    { "index.html", "index.html" },
    { "app/app.css", "app.css" },
    { "app/master-bridge.js", "master-bridge.js" },
    { "app/master-backend.js", "master-backend.js" },
    { "app/app-ui.js", "app-ui.js" },
    { "quorvane.css", "quorvane.css" },
    { "quorvane-base.js", "quorvane-base.js" },
    { "quorvane-app.js", "quorvane-app.js" },
    { "assets/logo.svg", "logo.svg" },
    { "assets/engine/audio-reactivity.js", "audio-reactivity.js" },
    { "assets/engine/blur-worker.js", "blur-worker.js" },
    { "assets/engine/contour-worker.js", "contour-worker.js" },
    { "assets/engine/contour-field.js", "contour-field.js" },
    { "assets/engine/playback-bands.js", "playback-bands.js" },
    { "assets/engine/wave-bodies.js", "wave-bodies.js" },
};

// The plug-in's resource manifest.
const std::vector<Row> pluginRows {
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

// The embedded bytes of a file found by its name, as the resource providers find it; empty when
// the name is not in the table.
std::string embedded (const Table& table, const char* fileName)
{
    for (int i = 0; i < table.size; ++i)
    {
        if (std::strcmp (table.originalFilenames[i], fileName) != 0)
            continue;

        int size = 0;
        const char* data = table.getNamedResource (table.namedResourceList[i], size);
        return data != nullptr && size > 0 ? std::string (data, static_cast<size_t> (size)) : std::string();
    }
    return {};
}

void expectEveryRowResolves (const Table& table, const std::vector<Row>& rows)
{
    for (const auto& row : rows)
        EXPECT_FALSE (embedded (table, row.fileName).empty()) << row.requestPath << " -> " << row.fileName;

    EXPECT_EQ (table.size, static_cast<int> (rows.size())) << "the table holds files no row reaches";
}

std::string byName (const Table& table, const char* resourceName, int& size)
{
    size = -1;
    const char* data = table.getNamedResource (resourceName, size);
    return data != nullptr ? std::string (data, static_cast<size_t> (size)) : std::string();
}
} // namespace

TEST (PageResourceTables, EveryApplicationRowResolvesToAnEmbeddedFile)
{
    expectEveryRowResolves (masterWeb, masterRows);
}

TEST (PageResourceTables, EveryPluginRowResolvesToAnEmbeddedFile)
{
    expectEveryRowResolves (quorvaneWeb, pluginRows);
}

TEST (PageResourceTables, EachDeliverableEmbedsItsOwnPage)
{
    const auto app = embedded (masterWeb, "index.html");
    const auto plugin = embedded (quorvaneWeb, "index.html");
    EXPECT_NE (app.find ("<title>Quorvane Master</title>"), std::string::npos);
    EXPECT_NE (app.find ("src=\"/app/master-bridge.js\""), std::string::npos);
    EXPECT_NE (plugin.find ("<title>Quorvane</title>"), std::string::npos);
    EXPECT_NE (plugin.find ("src=\"/plugin/plugin-bridge.js\""), std::string::npos);
}

TEST (PageResourceTables, LookupByResourceName)
{
    for (const Table* table : { &masterWeb, &quorvaneWeb })
    {
        int size = 0;
        EXPECT_EQ (byName (*table, "logo_svg", size).substr (0, 4), "<svg");
        EXPECT_EQ (size, 647);
        EXPECT_FALSE (byName (*table, "quorvanebase_js", size).empty());

        EXPECT_EQ (table->getNamedResource ("no_such_file_js", size), nullptr);
        EXPECT_EQ (size, 0);
    }
}
