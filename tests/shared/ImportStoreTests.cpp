#include "shared/FileHold.h"
#include "shared/FolderUse.h"
#include "shared/ImportStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace
{
using quorvane::ImportStore;

class ImportStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { root = juce::File::createTempFile ("store"); dir = root.getChildFile ("cache"); }
    void TearDown() override { store.reset(); root.deleteRecursively(); }

    ImportStore& makeStore (int destructionWaitMs = 10000)
    {
        store = std::make_unique<ImportStore> (dir, destructionWaitMs);
        return *store;
    }

    juce::File writeFile (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    juce::File root, dir;
    std::unique_ptr<ImportStore> store;
};

TEST_F (ImportStoreTest, Base64ChunksDecodeAsSpecified)
{
    // A refused chunk writes nothing, not even its complete quartets, and ends the import.
    struct Case { const char* chunk; const char* decoded; };
    const char* refused = nullptr;
    const Case cases[] = {
        { "",              "" },
        { "SGVsbG8=",      "Hello" },
        { "QQ==Qg==",      "AB" },        // padding inside the text is accepted
        { "SGVsbG8gV29y",  "Hello Wor" },
        { "SGVsbA",        refused },     // ends inside a quartet
        { "SGVs\nbG8=",    refused },     // line break
        { "SGV-bG8=",      refused },     // URL-safe alphabet is not standard Base64
        { "=GVs",          refused },
        { "S=Vs",          refused },
        { "SGVsbG8=\xc3\xa9", refused },  // non-ASCII after a complete quartet
    };

    auto& s = makeStore();
    for (const auto& c : cases)
    {
        const auto id = s.beginImport ("x.wav", 100, "audio/wav");
        ASSERT_TRUE (ImportStore::isValidId (id));
        const auto part = s.cacheFileFor (id, "part");
        EXPECT_EQ (s.appendChunk (id, juce::String::fromUTF8 (c.chunk)), c.decoded != refused) << c.chunk;

        juce::String error;
        if (c.decoded != refused)
        {
            EXPECT_FALSE (s.finishImport (id, error)); // announced 100 bytes, never that many
            EXPECT_EQ (error, "size mismatch, expected 100 got " + juce::String ((int) strlen (c.decoded))) << c.chunk;
        }
        else
        {
            EXPECT_FALSE (part.exists()) << c.chunk;
            EXPECT_FALSE (s.appendChunk (id, "SGVs")) << c.chunk;
            EXPECT_FALSE (s.finishImport (id, error));
            EXPECT_EQ (error, "chunk refused: not Base64") << c.chunk;
        }
        EXPECT_FALSE (part.exists());
        EXPECT_FALSE (s.get (id)->complete);
    }
}

TEST_F (ImportStoreTest, ChunkedImportLifecycle)
{
    auto& s = makeStore();
    const auto id = s.beginImport ("My Mix.WAV", 5, "audio/wav");
    ASSERT_TRUE (ImportStore::isValidId (id));
    EXPECT_TRUE (s.cacheFileFor (id, "part").existsAsFile());
    EXPECT_FALSE (s.get (id)->complete);

    EXPECT_TRUE (s.appendChunk (id, "SGVs"));
    EXPECT_TRUE (s.appendChunk (id, "bG8="));

    juce::String error;
    ASSERT_TRUE (s.finishImport (id, error)) << error;
    const auto e = s.get (id);
    ASSERT_TRUE (e.has_value());
    EXPECT_TRUE (e->complete && e->cached);
    EXPECT_EQ (e->name, "My Mix.WAV");
    EXPECT_EQ (e->path, s.cacheFileFor (id, "wav").getFullPathName());
    EXPECT_EQ (juce::File (e->path).loadFileAsString(), "Hello");
    EXPECT_FALSE (s.cacheFileFor (id, "part").exists());

    EXPECT_FALSE (s.finishImport (id, error));
    EXPECT_EQ (error, "unknown import");
    EXPECT_FALSE (s.appendChunk (id, "SGVs"));
}

TEST_F (ImportStoreTest, AnnouncedSizeBoundsTheImport)
{
    auto& s = makeStore();
    EXPECT_EQ (s.beginImport ("a.wav", 0, "audio/wav"), "");
    EXPECT_EQ (s.beginImport ("a.wav", 104857601, "audio/wav"), "");
    EXPECT_NE (s.beginImport ("a.wav", 104857600, "audio/wav"), "");

    // A chunk that would go past the announced size is refused whole, and the import fails,
    // also when what fitted of it would have made the announced size.
    struct Case { const char* name; juce::int64 announced; juce::StringArray chunks; };
    const Case cases[] = {
        { "one chunk, 5 bytes of 3", 3, { "SGVsbG8=" } },
        { "second chunk, 5 bytes of 4", 4, { "SGVs", "bG8=" } },
    };
    for (const auto& c : cases)
    {
        const auto id = s.beginImport ("a.wav", c.announced, "audio/wav");
        for (int i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ (s.appendChunk (id, c.chunks[i]), i + 1 < c.chunks.size()) << c.name;

        EXPECT_FALSE (s.cacheFileFor (id, "part").exists()) << c.name;
        EXPECT_FALSE (s.appendChunk (id, "")) << c.name;
        juce::String error;
        EXPECT_FALSE (s.finishImport (id, error)) << c.name;
        EXPECT_EQ (error, "chunk refused: past the announced " + juce::String (c.announced) + " bytes") << c.name;
        EXPECT_FALSE (s.finishImport (id, error)) << c.name;
        EXPECT_EQ (error, "unknown import") << c.name;
        EXPECT_FALSE (s.get (id)->complete) << c.name;
        EXPECT_FALSE (s.cacheFileFor (id, "wav").exists()) << c.name;
    }
}

TEST_F (ImportStoreTest, UnsafeIdsAreRefusedEverywhere)
{
    auto& s = makeStore();
    const auto outside = root.getChildFile ("x.wav");
    writeFile (outside, "RIFF....WAVE");

    for (const juce::String id : { "../../x", "", "ABCDEF0123456789ABCDEF0123456789", "0123456789abcdef0123456789abcde",
                                   "0123456789abcdef0123456789abcdef0", "0123456789abcdef/123456789abcdef" })
    {
        EXPECT_FALSE (s.get (id).has_value()) << id;
        EXPECT_EQ (s.cacheFileFor (id, "wav"), juce::File()) << id;
        EXPECT_FALSE (s.resolve (id, outside.getFullPathName(), "x.wav", "audio/wav").has_value()) << id;
        EXPECT_FALSE (s.appendChunk (id, "SGVs"));
        s.ensureCached (id);
    }
    EXPECT_TRUE (s.cacheFileFor ("0123456789abcdef0123456789abcdef", "../x") == juce::File());
    s.ensureCached ("../../x");
    EXPECT_EQ (s.pendingCopies(), 0);
    EXPECT_EQ (root.findChildFiles (juce::File::findFiles, true, "*").size(), 1); // only the original
}

TEST_F (ImportStoreTest, ExtensionAndMimeTables)
{
    struct Ext { const char* name; const char* mime; const char* expected; };
    const Ext exts[] = {
        { "Mix.WAV", "", "wav" }, { "take.final", "", "final" }, { "song.mpeg45", "audio/flac", "flac" },
        { "noext", "audio/x-wav", "wav" }, { "a.b-c", "video/mp4", "bin" }, { "x.mp3", "audio/wav", "mp3" },
        { "y", "audio/mpeg", "mp3" }, { "z", "Audio/WAV", "bin" },
        // "part" is the store's own in-progress extension: a final name never takes it.
        { "mix.part", "audio/wav", "wav" }, { "Mix.PART", "", "bin" },
    };
    for (const auto& e : exts)
        EXPECT_EQ (ImportStore::extensionForName (e.name, e.mime), e.expected) << e.name;

    struct Mime { const char* file; const char* expected; };
    const Mime mimes[] = {
        { "Track.AIFF", "audio/aiff" }, { "clip.m4a", "audio/mp4" }, { "a.wave", "audio/wav" },
        { "b.oga", "audio/ogg" }, { "c.flac", "audio/flac" }, { "d.Mp3", "audio/mpeg" }, { "e.aif", "audio/aiff" },
        { "f.AAC", "audio/aac" }, { "g.aifc", "audio/aiff" }, { "notes.txt", "application/octet-stream" },
    };
    for (const auto& m : mimes)
        EXPECT_EQ (ImportStore::mimeForFile (juce::File ("/x").getChildFile (m.file)), m.expected) << m.file;
}

TEST_F (ImportStoreTest, RegisterCapturedOnlyInsideTheCache)
{
    auto& s = makeStore();
    const auto id = s.registerExisting (writeFile (root.getChildFile ("orig.wav"), "abc"));
    const auto reused = writeFile (dir.getChildFile (id + ".wav"), "capture");
    const auto fresh = writeFile (dir.getChildFile ("0123456789abcdef0123456789abcdef.wav"), "capture");

    const auto a = s.registerCaptured (reused, "Logic capture.wav", "audio/wav");
    EXPECT_TRUE (ImportStore::isValidId (a));
    EXPECT_NE (a, id);
    EXPECT_EQ (s.registerCaptured (fresh, "c.wav", "audio/wav"), "0123456789abcdef0123456789abcdef");

    EXPECT_EQ (s.registerCaptured (writeFile (root.getChildFile ("out.wav"), "x"), "n", "audio/wav"), "");
    EXPECT_EQ (s.registerCaptured (dir.getChildFile ("../out.wav"), "n", "audio/wav"), "");
    EXPECT_EQ (s.registerCaptured (dir.getChildFile ("missing.wav"), "n", "audio/wav"), "");
}

TEST_F (ImportStoreTest, ResolveFromCacheThenOriginal)
{
    const juce::String id = "00112233445566778899aabbccddeeff";
    const auto original = writeFile (root.getChildFile ("song.flac"), "flacdata");
    {
        auto& s = makeStore();
        writeFile (dir.getChildFile (id + ".part"), "partial");
        writeFile (dir.getChildFile (id + ".wav"), "cached");
        const auto e = s.resolve (id, original.getFullPathName(), "", "");
        ASSERT_TRUE (e.has_value());
        EXPECT_TRUE (e->cached);
        EXPECT_EQ (e->path, dir.getChildFile (id + ".wav").getFullPathName());
        EXPECT_EQ (e->name, id + ".wav");
        EXPECT_EQ (e->mime, "audio/wav");
    }
    dir.getChildFile (id + ".wav").deleteFile();
    {
        auto& s = makeStore();
        const auto e = s.resolve (id, original.getFullPathName(), "Song", "audio/flac");
        ASSERT_TRUE (e.has_value());
        EXPECT_FALSE (e->cached);
        EXPECT_EQ (e->path, original.getFullPathName());
        ASSERT_TRUE (s.pendingCopies() >= 0);
        store.reset(); // waits for the copy
    }
    EXPECT_EQ (dir.getChildFile (id + ".flac").loadFileAsString(), "flacdata");

    auto& s = makeStore();
    const juce::String unknown = "ffeeddccbbaa99887766554433221100";
    EXPECT_FALSE (s.resolve (unknown, root.getChildFile ("gone.wav").getFullPathName(), "", "").has_value());
    EXPECT_FALSE (s.resolve (unknown, "relative/path.wav", "", "").has_value());
}

TEST_F (ImportStoreTest, AnImportNamedLikeAPartFileSurvivesCleanup)
{
    auto& s = makeStore();
    const auto id = s.beginImport ("mix.part", 5, "audio/wav");
    ASSERT_TRUE (s.appendChunk (id, "SGVsbG8="));
    juce::String error;
    ASSERT_TRUE (s.finishImport (id, error)) << error;
    EXPECT_EQ (s.get (id)->path, s.cacheFileFor (id, "wav").getFullPathName());

    // Two hours on, stale part files go; the finished import stays.
    EXPECT_EQ (s.cleanup ({}, juce::Time::currentTimeMillis() + 2 * 3600 * 1000), 0);
    EXPECT_EQ (juce::File (s.get (id)->path).loadFileAsString(), "Hello");
}

TEST_F (ImportStoreTest, ResolveTakesOnlyRegularAudioFilesAsOriginals)
{
    auto& s = makeStore();
    const auto folder = root.getChildFile ("folder.wav");
    folder.createDirectory();
    const auto fifo = root.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* name; juce::File original; bool accepted; };
    const Case cases[] = {
        { "a password file", writeFile (root.getChildFile ("passwd"), "root:x:0:0"), false },
        { "a text file", writeFile (root.getChildFile ("notes.txt"), "notes"), false },
        { "a document named almost like audio", writeFile (root.getChildFile ("mix.wav.pdf"), "%PDF"), false },
        { "a folder with an audio name", folder, false },
        { "a pipe with an audio name", fifo, false },
        { "an AIFF take", writeFile (root.getChildFile ("take.AIFF"), "FORM"), true },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto id = juce::String::formatted ("%032x", ++n);
        EXPECT_EQ (s.resolve (id, c.original.getFullPathName(), "", "").has_value(), c.accepted) << c.name;
        EXPECT_EQ (s.get (id).has_value(), c.accepted) << c.name;
    }
    store.reset(); // waits for the copy of the accepted one
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (ImportStoreTest, EnsureCachedCopiesOnce)
{
    auto& s = makeStore();
    const auto id = s.registerExisting (writeFile (root.getChildFile ("take.wav"), "pcm"));
    s.ensureCached (id);
    s.ensureCached (id);
    store.reset();
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ (dir.getChildFile (id + ".wav").loadFileAsString(), "pcm");
}

TEST_F (ImportStoreTest, DestructionAbandonsARunningCopyWithoutLeavingFiles)
{
    const auto big = root.getChildFile ("big.wav");
    big.create();
    std::filesystem::resize_file (big.getFullPathName().toStdString(), 3ULL << 30); // sparse: cheap to read, slow to copy
    auto& s = makeStore (20);
    const auto id = s.registerExisting (big);
    s.ensureCached (id);
    while (! s.cacheFileFor (id, "part").exists())
        juce::Thread::sleep (1);

    const auto started = juce::Time::getMillisecondCounter();
    store.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST_F (ImportStoreTest, DestructionRemovesOpenImportParts)
{
    auto& s = makeStore();
    const auto id = s.beginImport ("a.wav", 10, "audio/wav");
    s.appendChunk (id, "SGVs");
    store.reset();
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST_F (ImportStoreTest, CleanupByAgeAndTotalSize)
{
    const juce::int64 now = 1'800'000'000'000LL;
    auto age = [&] (const juce::File& f, juce::int64 seconds) { f.setLastModificationTime (juce::Time (now - seconds * 1000)); };

    auto& s = makeStore();
    // Scaled policy: 100 s, 10 s for part files, 10 bytes in total.
    const ImportStore::CleanupPolicy policy { 100, 10, 10 };

    const auto exactlyOld = writeFile (dir.getChildFile ("a.wav"), "1");
    age (exactlyOld, 100);
    const auto tooOld = writeFile (dir.getChildFile ("b.wav"), "1");
    age (tooOld, 101);
    const auto oldPart = writeFile (dir.getChildFile ("c.part"), "1");
    age (oldPart, 11);
    const auto youngPart = writeFile (dir.getChildFile ("d.part"), "1");
    age (youngPart, 10);

    const auto openId = s.beginImport ("o.wav", 4, "audio/wav");
    s.appendChunk (openId, "SGVs");
    age (s.cacheFileFor (openId, "part"), 1000);

    EXPECT_EQ (s.cleanup (policy, now), 2);
    EXPECT_TRUE (exactlyOld.exists());
    EXPECT_FALSE (tooOld.exists());
    EXPECT_FALSE (oldPart.exists());
    EXPECT_TRUE (youngPart.exists());
    EXPECT_TRUE (s.cacheFileFor (openId, "part").exists());

    // Total trim: oldest first, sparing entries' cache copies, stopping at the limit.
    const auto spared = writeFile (dir.getChildFile ("0123456789abcdef0123456789abcdef.wav"), "12345");
    age (spared, 50);
    ASSERT_EQ (s.registerCaptured (spared, "cap", "audio/wav"), "0123456789abcdef0123456789abcdef");
    const auto older = writeFile (dir.getChildFile ("e.wav"), "123");
    age (older, 40);
    const auto newer = writeFile (dir.getChildFile ("f.wav"), "12");
    age (newer, 5);
    // 12 bytes on disk (the open import's bytes are still in its writer's buffer). Oldest first:
    // the open import's part (spared), a.wav, the capture (spared), e.wav; then 8 bytes and the trim stops.
    EXPECT_EQ (s.cleanup (policy, now), 2);
    EXPECT_TRUE (s.cacheFileFor (openId, "part").exists());
    EXPECT_TRUE (spared.exists());
    EXPECT_FALSE (exactlyOld.exists());
    EXPECT_FALSE (older.exists());
    EXPECT_TRUE (youngPart.exists());
    EXPECT_TRUE (newer.exists());
}

TEST_F (ImportStoreTest, CleanupAtExactlyTheTotalKeepsEverything)
{
    auto& s = makeStore();
    writeFile (dir.getChildFile ("a.wav"), "12345");
    writeFile (dir.getChildFile ("b.wav"), "12345");
    EXPECT_EQ (s.cleanup ({ 1000, 1000, 10 }), 0);
    EXPECT_EQ (s.cleanup ({ 1000, 1000, 9 }), 1);
}
// The folder's mark lives as long as a run does, however old its file: the age rule never takes it.
TEST_F (ImportStoreTest, CleanupLeavesTheFoldersMark)
{
    auto& s = makeStore();
    const quorvane::FolderUse mark (dir.getFullPathName().toStdString(), {});
    const auto lock = dir.getChildFile (quorvane::FolderUse::lockFileName);
    ASSERT_TRUE (lock.existsAsFile());
    const juce::int64 now = juce::Time::currentTimeMillis() + 30LL * 86400 * 1000;
    EXPECT_EQ (s.cleanup ({}, now), 0);
    EXPECT_TRUE (lock.existsAsFile());
}

// What ended runs left goes whatever its age; what this store or a live instance uses stays.
TEST_F (ImportStoreTest, RemoveLeftoversKeepsWhatIsInUse)
{
    auto& s = makeStore();
    const quorvane::FolderUse mark (dir.getFullPathName().toStdString(), {});

    const auto copy = writeFile (dir.getChildFile ("00000000000000000000000000000001.wav"), "RIFF");
    const auto part = writeFile (dir.getChildFile ("00000000000000000000000000000002.part"), "RI");
    const auto captured = writeFile (dir.getChildFile ("00000000000000000000000000000003.wav"), "RIFF");
    ASSERT_TRUE (s.registerCaptured (captured, "capture", "audio/wav").isNotEmpty());
    const auto held = writeFile (dir.getChildFile ("00000000000000000000000000000004.wav"), "RIFF");
    const quorvane::FileHold hold (held);
    ASSERT_TRUE (hold.isHolding());
    const auto openId = s.beginImport ("drop.wav", 4, "audio/wav");
    ASSERT_TRUE (s.appendChunk (openId, "SGVs"));

    EXPECT_EQ (s.removeLeftovers(), 2);
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (part.exists());
    EXPECT_TRUE (captured.existsAsFile());
    EXPECT_TRUE (held.existsAsFile());
    EXPECT_TRUE (s.cacheFileFor (openId, "part").existsAsFile());
    EXPECT_TRUE (dir.getChildFile (quorvane::FolderUse::lockFileName).existsAsFile());
}
} // namespace
