#pragma once

#include <juce_core/juce_core.h>

#include "NamedThreadPool.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>

namespace quorvane
{
// Registry and per-user disk cache of the audio files native code handles for the page.
// The page knows files only by import id: 32 lowercase hexadecimal digits. Anything else
// offered as an id is refused, so an id can never choose where a file is written.
class ImportStore
{
public:
    struct Entry
    {
        juce::String id;
        juce::String path;       // the file that is served, uploaded and revealed
        juce::String cachePath;  // its copy in the cache folder; "" when none
        juce::String name;
        juce::String mime;
        juce::int64 size = 0;
        bool complete = false;
        bool cached = false;
    };

    struct CleanupPolicy
    {
        juce::int64 maxAgeSeconds = 1209600;      // 14 days
        juce::int64 partMaxAgeSeconds = 3600;
        juce::int64 maxTotalBytes = 2147483648LL; // 2 GiB
    };

    static constexpr juce::int64 maxImportBytes = 104857600; // 100 MiB

    // destructionWaitMs: how long the destructor waits for queued and running copies before
    // it abandons them (a copy stops between blocks and removes its part file).
    explicit ImportStore (const juce::File& cacheDir, int destructionWaitMs = 10000);
    ~ImportStore();

    // A copy of the entry, taken under the lock: a copy job or resolve may rewrite the stored
    // entry on another thread at any time, so no reference into the registry is handed out.
    std::optional<Entry> get (const juce::String& id) const;
    juce::File cacheFileFor (const juce::String& id, const juce::String& extension) const;
    const juce::File& getCacheDir() const noexcept { return cacheDir; }

    static bool isValidId (const juce::String& id);
    static juce::String mimeForFile (const juce::File& file);
    // The cache file extension for a name: never "part", the store's own in-progress files.
    static juce::String extensionForName (const juce::String& name, const juce::String& mime);

    // A file where it lies: served, probed and uploaded from there. With `copy` (keepCopy's, in the
    // cache folder) the copy is, under the file's name: what was handed over may be moved or
    // removed later, and the mix that was checked is the one mastered.
    juce::String registerExisting (const juce::File& file, const juce::File& copy = {});

    // Copies a file into `cacheDir` as a new id with the file's extension, through a part file: at
    // most one block past maxImportBytes of it (a larger copy is refused by its size). An empty File
    // when it cannot be read or written. Touches no store: for any thread.
    static juce::File keepCopy (const juce::File& file, const juce::File& cacheDir);

    // A chunked import: begin, chunks in order, finish. A chunk that is not Base64 or would go
    // past the announced size is refused whole, and the import ends there: its part file is
    // removed, finishImport answers why, and the id never names a complete file.
    juce::String beginImport (const juce::String& name, juce::int64 announcedSize, const juce::String& mime);
    bool appendChunk (const juce::String& id, const juce::String& base64);
    bool finishImport (const juce::String& id, juce::String& error);

    juce::String registerCaptured (const juce::File& file, const juce::String& name, const juce::String& mime);
    void ensureCached (const juce::String& id);
    // From a cache copy, else from the original at sourcePath, which must be a regular file
    // with an audio extension of mimeForFile's table.
    std::optional<Entry> resolve (const juce::String& id, const juce::String& sourcePath,
                                  const juce::String& name, const juce::String& mime);

    int cleanup (const CleanupPolicy& policy) { return cleanup (policy, juce::Time::currentTimeMillis()); }
    int cleanup (const CleanupPolicy& policy, juce::int64 nowMs);

    // For an owner whose cache copies serve only the run that made them, while it knows no other
    // live run uses the folder (FolderUse): deletes every file there that no entry or open import
    // of this store names and no live instance holds, whatever its age. The number deleted.
    int removeLeftovers();

    // Queued plus running copy jobs.
    int pendingCopies() const { return pool.getNumJobs(); }

private:
    struct OpenImport
    {
        std::unique_ptr<juce::FileOutputStream> writer;
        juce::int64 written = 0;
    };

    static juce::String newId();
    bool failImport (const juce::String& id, const juce::String& reason); // always false; lock held
    void runCopyJob (const juce::String& id);
    bool copyFile (const juce::File& source, const juce::File& dest) const;

    // Whether a file of the folder is this store's: an import being written, or an entry's copy.
    bool holdsFile (const juce::File& file);
    // Whether no cleanup may remove a file of the folder: a live instance's capture, or the
    // folder's lock file (what tells live runs' files from ended ones').
    static bool keptForLiveRuns (const juce::File& file);

    const juce::File cacheDir;
    const int destructionWaitMs;
    std::map<juce::String, Entry> entries;
    std::map<juce::String, OpenImport> openImports;
    std::map<juce::String, juce::String> failedImports; // id -> why, until its finishImport
    juce::CriticalSection lock;
    std::atomic<bool> abandonCopies { false };
    NamedThreadPool pool { "QuorvaneImportCache", 1 };

    JUCE_DECLARE_NON_COPYABLE (ImportStore)
};
} // namespace quorvane
