// Readers of the import store against its copy thread and re-registration, built apart with
// ThreadSanitizer: any unguarded read of an entry that another thread rewrites fails the run.
#include "shared/ImportStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using quorvane::ImportStore;

TEST (ImportStoreRace, ReadersSeeWholeEntriesWhileCopiesAndResolvesRewriteThem)
{
    const auto root = juce::File::createTempFile ("store-race");
    ASSERT_TRUE (root.createDirectory());
    const auto dir = root.getChildFile ("cache");
    std::vector<juce::File> originals;
    for (int i = 0; i < 12; ++i)
    {
        const auto f = root.getChildFile ("take" + juce::String (i) + ".wav");
        ASSERT_TRUE (f.replaceWithData (juce::MemoryBlock ((size_t) (256 * 1024), true).getData(), 256 * 1024));
        originals.push_back (f);
    }

    {
        ImportStore store (dir);
        juce::StringArray ids;
        for (const auto& f : originals)
            ids.add (store.registerExisting (f));

        std::atomic<bool> done { false };
        std::atomic<long> seen { 0 };
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r)
        {
            // What a resource provider does when it serves import/<id>: read path and cache fields.
            readers.emplace_back ([&] {
                while (! done)
                    for (const auto& id : ids)
                        if (const auto e = store.get (id); e && e->complete)
                            seen += e->path.length() + e->cachePath.length() + (e->cached ? 1 : 0);
            });
        }

        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < ids.size(); ++i)
            {
                store.ensureCached (ids[i]);
                // Re-registration from the original rewrites every field of the entry.
                if (round > 0)
                    (void) store.resolve (ids[i], originals[(size_t) i].getFullPathName(), "take.wav", "audio/wav");
            }
        }

        while (store.pendingCopies() > 0)
            std::this_thread::yield();
        done = true;
        for (auto& t : readers)
            t.join();

        EXPECT_GT (seen.load(), 0);
        for (const auto& id : ids)
            EXPECT_TRUE (store.get (id)->cached) << id;
    }
    root.deleteRecursively();
}
} // namespace
