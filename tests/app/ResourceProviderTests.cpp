// The application's resource provider as a table: request path → served or not, MIME type, and
// the log line it writes.
#include "LogCapture.h"

#include "app/PageResources.h"
#include "shared/CurlTransport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvane::master
{
namespace
{
// Runs nothing: no session job starts in these tests.
struct IdleExecutor final : Executor
{
    void background (std::function<void()>) override {}
    void main (std::function<void()>) override {}
};

class ResourceProvider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-resources-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        store = std::make_unique<ImportStore> (root.getChildFile ("imports"));
        session = std::make_unique<MasterSession> (api, formats, executor, root.getChildFile ("previews"));
        log.fresh();
    }

    void TearDown() override
    {
        session.reset();
        store.reset();
        root.deleteRecursively();
    }

    struct Answer
    {
        bool served = false;
        juce::String type;
        juce::String body;
        juce::StringArray logLines;
    };

    Answer ask (const juce::String& path)
    {
        Answer answer;
        log.fresh();
        if (auto resource = providePageResource (path, *store, *session))
        {
            answer.served = true;
            answer.type = resource->mimeType;
            answer.body = juce::String::fromUTF8 (reinterpret_cast<const char*> (resource->data.data()), (int) resource->data.size());
        }
        answer.logLines = log.fresh();
        return answer;
    }

    juce::File writeFile (const juce::String& name, const juce::String& content)
    {
        auto file = root.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (content, false, false, "\n"));
        return file;
    }

    test::LogCapture log;
    juce::File root;
    CurlTransport transport;
    MasterApi api { transport, "http://127.0.0.1:9", "http://127.0.0.1:9" };
    FormatRegistry formats;
    IdleExecutor executor;
    std::unique_ptr<ImportStore> store;
    std::unique_ptr<MasterSession> session;
};

TEST_F (ResourceProvider, EmbeddedFilesAndRoutes)
{
    struct Case
    {
        const char* path;
        bool served;
        const char* type;
        const char* logLine; // "" for none
    };
    const Case cases[] {
        { "/", true, "text/html", "" },
        { "", true, "text/html", "" },
        { "/master", true, "text/html", "" },
        { "master/", true, "text/html", "" },
        { "/master/?checkout=success", true, "text/html", "" },
        { "/index.html?v=3", true, "text/html", "" },
        { "//index.html#top", true, "text/html", "" },
        { "/quorvane.css?v=20261213", true, "text/css", "" },
        { "/Quorvane.css", false, "", "resource 404 Quorvane.css" },
        { "/quorvane-base.js", true, "text/javascript", "" },
        { "/app/master-bridge.js", true, "text/javascript", "" },
        { "/app/app.css", true, "text/css", "" },
        { "/assets/logo.svg", true, "image/svg+xml", "" },
        { "/assets/engine/blur-worker.js?v=1", true, "text/javascript", "" },
        { "/assets/engine/missing.js", false, "", "resource 404 assets/engine/missing.js" },
        { "/app.css", false, "", "resource 404 app.css" },                 // only under its own path
        { "/api/master", false, "", "" },                                  // the page's service paths: silent
        { "/analyze", false, "", "resource 404 analyze" },                 // the plug-in's route
        { "/../index.html", false, "", "resource 404 ../index.html" },
        { "/bad\nline", false, "", "resource 404 bad\\x0aline" },          // page text stays on one log line
    };

    for (const auto& c : cases)
    {
        const auto answer = ask (c.path);
        EXPECT_EQ (answer.served, c.served) << c.path;
        EXPECT_EQ (answer.type, juce::String (c.type)) << c.path;
        if (answer.served)
        {
            EXPECT_GT (answer.body.length(), 0) << c.path;
        }
        EXPECT_EQ (answer.logLines.joinIntoString ("|"), juce::String (c.logLine)) << c.path;
    }
}

TEST_F (ResourceProvider, ImportsAreServedOnlyWhenCompleteAndOnlyAsAudioOrBytes)
{
    const auto picked = writeFile ("My Mix.wav", "RIFF....WAVE");
    const auto pickedId = store->registerExisting (picked);
    const auto gone = writeFile ("gone.wav", "RIFF");
    const auto goneId = store->registerExisting (gone);
    ASSERT_TRUE (gone.deleteFile());

    // A chunked import the page announced as a web page: still served as bytes, never as markup.
    const auto htmlId = store->beginImport ("page.wav", 5, "text/html");
    ASSERT_TRUE (store->appendChunk (htmlId, "PGI+aGk=")); // "<b>hi"
    juce::String error;
    ASSERT_TRUE (store->finishImport (htmlId, error)) << error;

    const auto flacId = store->beginImport ("take.flac", 4, "audio/flac");
    ASSERT_TRUE (store->appendChunk (flacId, "ZkxhQw==")); // "fLaC"
    ASSERT_TRUE (store->finishImport (flacId, error)) << error;

    const auto openId = store->beginImport ("open.wav", 8, "audio/wav");
    ASSERT_TRUE (store->appendChunk (openId, "UklGRg==")); // half of it

    // A folder and a pipe at a registered path are never read.
    const auto fifo = root.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto fifoId = store->registerExisting (fifo);

    struct Case
    {
        juce::String path;
        bool served;
        const char* type;
        juce::String logLine;
    };
    const Case cases[] {
        { "/import/" + pickedId, true, "audio/wav", "" },
        { "import/" + pickedId + "?t=1", true, "audio/wav", "" },
        { "/import/" + flacId, true, "audio/flac", "" },
        { "/import/" + htmlId, true, "application/octet-stream", "" },
        { "/import/" + openId, false, "", "resource 404 import/" + openId },            // not finished yet
        { "/import/" + goneId, false, "", "" },                                         // deleted after picking: silent
        { "/import/" + fifoId, false, "", "" },
        { "/import/" + pickedId.toUpperCase(), false, "", "resource 404 import/" + pickedId.toUpperCase() },
        { "/import/../../etc/passwd", false, "", "resource 404 import/../../etc/passwd" },
        { "/import/", false, "", "resource 404 import/" },
    };
    for (const auto& c : cases)
    {
        const auto answer = ask (c.path);
        EXPECT_EQ (answer.served, c.served) << c.path;
        EXPECT_EQ (answer.type, juce::String (c.type)) << c.path;
        EXPECT_EQ (answer.logLines.joinIntoString ("|"), c.logLine) << c.path;
    }

    // Once finished, the open import is served with the type the page announced.
    ASSERT_TRUE (store->appendChunk (openId, "Li4uLg=="));
    ASSERT_TRUE (store->finishImport (openId, error)) << error;
    const auto finished = ask ("/import/" + openId);
    EXPECT_TRUE (finished.served);
    EXPECT_EQ (finished.body, "RIFF....");
    EXPECT_EQ (ask ("/import/" + pickedId).body, "RIFF....WAVE");
}

TEST_F (ResourceProvider, AnyPreviewPathServesTheCurrentPreview)
{
    const auto before = ask ("/master-preview/abc.mp3");
    EXPECT_FALSE (before.served);
    EXPECT_EQ (before.logLines.joinIntoString ("|"), "resource 404 master-preview/abc.mp3 (no preview)");

    const auto preview = writeFile ("preview.mp3", "ID3 preview");
    session->hasMaster = true;
    session->previewPath = preview.getFullPathName();

    for (const auto* path : { "/master-preview/abc.mp3", "master-preview/current.mp3?x=1", "/master-preview/" })
    {
        const auto answer = ask (path);
        EXPECT_TRUE (answer.served) << path;
        EXPECT_EQ (answer.type, "audio/mpeg") << path;
        EXPECT_EQ (answer.body, "ID3 preview") << path;
        EXPECT_TRUE (answer.logLines.isEmpty()) << path;
    }
}

TEST (FileResource, OnlyRegularFilesUpTo100MiB)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-fileresource-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());

    const auto limit = folder.getChildFile ("limit.wav");
    const auto over = folder.getChildFile ("over.wav");
    const auto empty = folder.getChildFile ("empty.wav");
    {
        juce::FileOutputStream out (limit);
        ASSERT_TRUE (out.setPosition (104857600 - 1) && out.writeByte (1));
    }
    {
        juce::FileOutputStream out (over);
        ASSERT_TRUE (out.setPosition (104857600) && out.writeByte (1));
    }
    ASSERT_TRUE (empty.create());

    const auto served = [] (const juce::File& f) { return platform::fileResource (f, "audio/wav").has_value(); };
    EXPECT_TRUE (served (limit));
    EXPECT_EQ (platform::fileResource (limit, "audio/wav")->data.size(), 104857600u);
    EXPECT_FALSE (served (over));
    EXPECT_TRUE (served (empty));
    EXPECT_FALSE (served (folder));
    EXPECT_FALSE (served (folder.getChildFile ("missing.wav")));
    EXPECT_FALSE (served (juce::File ("/dev/zero")));
    folder.deleteRecursively();
}

TEST (ImportMimeType, AudioTypesOnly)
{
    const std::pair<const char*, const char*> cases[] {
        { "audio/wav", "audio/wav" }, { "Audio/FLAC", "audio/flac" }, { "audio/x-caf", "audio/x-caf" },
        { "text/html", "application/octet-stream" }, { "image/svg+xml", "application/octet-stream" },
        { "audio/", "application/octet-stream" }, { "audio/wav; charset=utf-8", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    for (const auto& [recorded, served] : cases)
        EXPECT_EQ (platform::importMimeType (recorded), juce::String (served)) << recorded;
}
} // namespace
} // namespace quorvane::master
