#include "ImportStore.h"
#include "FileHold.h"
#include "FolderUse.h"
#include "Log.h"
#include "MixTypes.h"

#include <algorithm>
#include <filesystem>

namespace quorvane
{
namespace
{
constexpr int writerBufferBytes = 16384;
constexpr int copyBlockBytes = 1 << 20;

// Standard Base64 alphabet; -1 for every other byte.
struct Base64Table
{
    int values[256];

    constexpr Base64Table() : values()
    {
        for (auto& v : values) v = -1;
        for (int i = 0; i < 26; ++i) { values['A' + i] = i; values['a' + i] = 26 + i; }
        for (int i = 0; i < 10; ++i) values['0' + i] = 52 + i;
        values['+'] = 62;
        values['/'] = 63;
    }
};

constexpr Base64Table base64Table;

inline int base64Value (unsigned char c) { return base64Table.values[c]; }

// Decodes NUL-terminated standard Base64 quartet by quartet, handing each quartet's 1 to 3 bytes
// to `bytes`; padding inside the text is accepted. False for a byte outside the alphabet, text
// that ends inside a quartet, or when `bytes` answers false.
template <typename Bytes>
bool decodeBase64 (const unsigned char* text, Bytes&& bytes)
{
    for (const unsigned char* q = text; *q != 0; q += 4)
    {
        if (q[1] == 0 || q[2] == 0 || q[3] == 0)
            return false;

        const int v0 = base64Value (q[0]);
        const int v1 = base64Value (q[1]);
        const bool pad2 = q[2] == '=';
        const bool pad3 = q[3] == '=';
        const int v2 = pad2 ? 0 : base64Value (q[2]);
        const int v3 = pad3 ? 0 : base64Value (q[3]);
        if ((v0 | v1 | v2 | v3) < 0)
            return false;

        const unsigned char decoded[3] = { (unsigned char) ((v0 << 2) | (v1 >> 4)),
                                           (unsigned char) (((v1 & 0x0f) << 4) | (v2 >> 2)),
                                           (unsigned char) (((v2 & 0x03) << 6) | v3) };
        if (! bytes (decoded, pad2 ? size_t (1) : (pad3 ? size_t (2) : size_t (3))))
            return false;
    }
    return true;
}

// True when the file lies somewhere below the folder once links and ".." are resolved.
bool isInside (const juce::File& file, const juce::File& folder)
{
    std::error_code ec;
    const auto f = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), ec);
    if (ec)
        return false;
    const auto d = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), ec);
    if (ec)
        return false;

    const auto rel = f.lexically_relative (d);
    return ! rel.empty() && *rel.begin() != ".." && rel != ".";
}
// A plain file (links followed): not a folder, device, pipe or socket.
bool isRegularFile (const juce::File& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), ec);
}
} // namespace

ImportStore::ImportStore (const juce::File& dir, int destructionWait)
    : cacheDir (dir), destructionWaitMs (destructionWait)
{
    (void) cacheDir.createDirectory();
}

ImportStore::~ImportStore()
{
    // Give queued and running copies their chance, then abandon whatever still runs:
    // the copy job stops between blocks and removes its part file.
    if (! pool.waitForIdle (destructionWaitMs))
    {
        pool.removeQueuedJobs();
        abandonCopies = true;
    }

    {
        const juce::ScopedLock guard (lock);
        for (auto& [id, open] : openImports)
        {
            open.writer.reset();
            (void) cacheFileFor (id, "part").deleteFile();
        }
        openImports.clear();
    }
    // pool's destructor joins the (by now finishing) copy thread.
}

bool ImportStore::isValidId (const juce::String& id)
{
    if (id.length() != 32)
        return false;

    for (auto c : id)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;

    return true;
}

juce::String ImportStore::newId()
{
    return juce::Uuid().toString(); // 32 lowercase hex digits, no dashes
}

std::optional<ImportStore::Entry> ImportStore::get (const juce::String& id) const
{
    if (! isValidId (id))
        return std::nullopt;

    const juce::ScopedLock guard (lock);
    const auto it = entries.find (id);
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

juce::File ImportStore::cacheFileFor (const juce::String& id, const juce::String& extension) const
{
    if (! isValidId (id) || extension.isEmpty() || extension.containsAnyOf ("/\\.") )
        return {};

    return cacheDir.getChildFile (id + "." + extension);
}

juce::String ImportStore::mimeForFile (const juce::File& file)
{
    // Only the types a mix may have in this build: anything else is no audio file of ours.
    const auto extension = file.getFileExtension();
    return mix::acceptedExtension (extension) ? mix::mimeForExtension (extension) : juce::String ("application/octet-stream");
}

juce::String ImportStore::extensionForName (const juce::String& name, const juce::String& mime)
{
    const auto legal = juce::File::createLegalFileName (name);

    if (legal.containsChar ('.'))
    {
        const auto candidate = legal.fromLastOccurrenceOf (".", false, false).toLowerCase();
        if (candidate.length() >= 1 && candidate.length() <= 5 && candidate != "part"
            && candidate.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"))
            return candidate;
    }

    if (mime == "audio/wav" || mime == "audio/x-wav") return "wav";
    if (mime == "audio/flac")                          return "flac";
    if (mime == "audio/mpeg")                          return "mp3";
    return "bin";
}

juce::String ImportStore::registerExisting (const juce::File& file, const juce::File& copy)
{
    const juce::ScopedLock guard (lock);

    Entry entry;
    entry.id = newId();
    entry.path = file.getFullPathName();
    entry.name = file.getFileName();
    entry.mime = mimeForFile (file);
    entry.size = file.existsAsFile() ? file.getSize() : 0;
    entry.complete = true;

    if (copy != juce::File() && copy.existsAsFile() && isInside (copy, cacheDir))
    {
        if (const auto copyId = copy.getFileNameWithoutExtension(); isValidId (copyId) && entries.count (copyId) == 0)
            entry.id = copyId;
        entry.path = copy.getFullPathName();
        entry.cachePath = entry.path;
        entry.size = copy.getSize();
        entry.cached = true;
    }

    const auto id = entry.id;
    entries[id] = entry;
    log::write ("import registerExisting id=" + id + " name=" + entry.name + " bytes=" + juce::String (entry.size)
                + (entry.cached ? " (a copy)" : ""));
    return id;
}

juce::File ImportStore::keepCopy (const juce::File& file, const juce::File& cacheDir)
{
    const auto id = newId();
    const auto copy = cacheDir.getChildFile (id + "." + extensionForName (file.getFileName(), mimeForFile (file)));
    const auto part = cacheDir.getChildFile (id + ".part");

    juce::FileInputStream in (file);
    if (! in.openedOk() || ! isRegularFile (file))
        return {};

    bool ok = false;
    {
        juce::FileOutputStream out (part, copyBlockBytes);
        if (out.openedOk())
        {
            juce::HeapBlock<char> block (copyBlockBytes);
            juce::int64 copied = 0;
            for (ok = true; ok && copied <= maxImportBytes;)
            {
                const auto n = in.read (block, copyBlockBytes);
                if (n <= 0)
                {
                    ok = n == 0;
                    break;
                }
                ok = out.write (block, (size_t) n);
                copied += n;
            }
            out.flush();
            ok = ok && ! out.getStatus().failed();
        }
    }

    if (! ok || ! part.moveFileTo (copy))
    {
        (void) part.deleteFile();
        log::write ("import copy of a handed-over file FAILED: " + file.getFileName());
        return {};
    }
    return copy;
}

juce::String ImportStore::beginImport (const juce::String& name, juce::int64 announcedSize, const juce::String& mime)
{
    if (announcedSize < 1 || announcedSize > maxImportBytes)
    {
        log::write ("import begin rejected, size=" + juce::String (announcedSize));
        return {};
    }

    const juce::ScopedLock guard (lock);

    Entry entry;
    entry.id = newId();
    entry.name = juce::File::createLegalFileName (name);
    entry.mime = mime;
    entry.size = announcedSize;
    entry.path = cacheFileFor (entry.id, extensionForName (entry.name, mime)).getFullPathName();
    entry.cachePath = entry.path;

    const auto partFile = cacheFileFor (entry.id, "part");
    auto writer = std::make_unique<juce::FileOutputStream> (partFile, writerBufferBytes);
    if (! writer->openedOk())
    {
        log::write ("import begin: could not open " + partFile.getFullPathName());
        return {};
    }

    const auto id = entry.id;
    openImports[id] = OpenImport { std::move (writer), 0 };
    entries[id] = entry;
    log::write ("import begin id=" + id + " name=" + name + " bytes=" + juce::String (announcedSize));
    return id;
}

bool ImportStore::appendChunk (const juce::String& id, const juce::String& base64)
{
    const juce::ScopedLock guard (lock);

    const auto it = openImports.find (id);
    if (! isValidId (id) || it == openImports.end())
        return false;

    auto& open = it->second;
    const auto entryIt = entries.find (id);
    const juce::int64 limit = entryIt != entries.end() ? entryIt->second.size : 0;

    // Raw UTF-8: any byte outside the alphabet, including every byte of a non-ASCII character,
    // is not Base64. A chunk is checked whole before any of it is written: a refused chunk
    // leaves nothing behind and ends the import.
    const auto* text = reinterpret_cast<const unsigned char*> (base64.toRawUTF8());

    juce::int64 decodedBytes = 0;
    if (! decodeBase64 (text, [&] (const unsigned char*, size_t count) { decodedBytes += (juce::int64) count; return true; }))
        return failImport (id, "chunk refused: not Base64");
    if (open.written + decodedBytes > limit)
        return failImport (id, "chunk refused: past the announced " + juce::String (limit) + " bytes");

    // Decoded bytes are staged in a small block and handed to the writer whenever it fills.
    unsigned char staged[3 * 4096];
    size_t stagedBytes = 0;
    const auto flush = [&]
    {
        const bool ok = stagedBytes == 0 || open.writer->write (staged, stagedBytes);
        stagedBytes = 0;
        return ok;
    };
    const bool written = decodeBase64 (text, [&] (const unsigned char* bytes, size_t count)
    {
        std::copy (bytes, bytes + count, staged + stagedBytes);
        stagedBytes += count;
        return stagedBytes + 3 <= sizeof (staged) || flush();
    }) && flush();

    if (! written)
        return failImport (id, "chunk refused: the part file could not be written");

    open.written += decodedBytes;
    return true;
}

bool ImportStore::failImport (const juce::String& id, const juce::String& reason)
{
    openImports.erase (id); // closes the part file
    (void) cacheFileFor (id, "part").deleteFile();
    failedImports[id] = reason;
    log::write ("import FAILED id=" + id + " " + reason);
    return false;
}

bool ImportStore::finishImport (const juce::String& id, juce::String& error)
{
    const juce::ScopedLock guard (lock);

    // An import a refused chunk ended answers why, once; its entry stays incomplete.
    if (const auto failed = failedImports.find (id); failed != failedImports.end())
    {
        error = failed->second;
        failedImports.erase (failed);
        return false;
    }

    const auto openIt = openImports.find (id);
    const auto entryIt = entries.find (id);
    if (! isValidId (id) || openIt == openImports.end() || entryIt == entries.end())
    {
        error = "unknown import";
        return false;
    }

    openImports.erase (openIt); // flushes and closes the part file

    auto& entry = entryIt->second;
    const auto partFile = cacheFileFor (id, "part");
    const auto actual = partFile.existsAsFile() ? partFile.getSize() : 0;

    if (actual != entry.size)
    {
        error = "size mismatch, expected " + juce::String (entry.size) + " got " + juce::String (actual);
        (void) partFile.deleteFile();
        log::write ("import end FAILED id=" + id + " " + error);
        return false;
    }

    if (! partFile.moveFileTo (juce::File (entry.cachePath)))
    {
        error = "could not finalise cache file";
        (void) partFile.deleteFile();
        return false;
    }

    entry.complete = true;
    entry.cached = true;
    log::write ("import end id=" + id + " bytes=" + juce::String (actual)
                + " cached=" + juce::File (entry.cachePath).getFileName());
    return true;
}

juce::String ImportStore::registerCaptured (const juce::File& file, const juce::String& name, const juce::String& mime)
{
    if (! file.existsAsFile() || ! isInside (file, cacheDir))
    {
        log::write ("registerCaptured rejected: not a file in the cache dir: " + file.getFullPathName());
        return {};
    }

    const juce::ScopedLock guard (lock);

    auto id = file.getFileNameWithoutExtension();
    if (! isValidId (id) || entries.count (id) > 0)
        id = newId();

    Entry entry;
    entry.id = id;
    entry.path = file.getFullPathName();
    entry.cachePath = entry.path;
    entry.name = name;
    entry.mime = mime;
    entry.size = file.getSize();
    entry.complete = true;
    entry.cached = true;

    entries[id] = entry;
    log::write ("import registerCaptured id=" + id + " name=" + name + " bytes=" + juce::String (entry.size));
    return id;
}

void ImportStore::ensureCached (const juce::String& id)
{
    {
        const juce::ScopedLock guard (lock);
        const auto it = entries.find (id);
        if (! isValidId (id) || it == entries.end() || it->second.cached)
            return;
    }

    pool.addJob ([this, id] { runCopyJob (id); });
}

void ImportStore::runCopyJob (const juce::String& id)
{
    juce::File source, dest;
    {
        const juce::ScopedLock guard (lock);
        const auto it = entries.find (id);
        if (it == entries.end() || ! it->second.complete || it->second.cached)
            return;

        source = juce::File (it->second.path);
        dest = cacheFileFor (id, extensionForName (it->second.name, it->second.mime));
    }

    if (! source.existsAsFile())
    {
        log::write ("import cache copy failed, original missing: " + source.getFullPathName());
        return;
    }

    const auto partFile = cacheFileFor (id, "part");
    (void) partFile.deleteFile();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    const bool ok = copyFile (source, partFile)
                 && partFile.getSize() == source.getSize()
                 && partFile.moveFileTo (dest);

    if (! ok)
    {
        (void) partFile.deleteFile();
        log::write ("import cache copy FAILED id=" + id);
        return;
    }

    {
        const juce::ScopedLock guard (lock);
        if (const auto it = entries.find (id); it != entries.end())
        {
            it->second.cachePath = dest.getFullPathName();
            it->second.cached = true;
        }
    }

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    log::write ("import cached id=" + id + " bytes=" + juce::String (dest.getSize()) + " ms=" + juce::String (elapsed, 3));
}

// Copies block by block so an abandoned store stops between blocks.
bool ImportStore::copyFile (const juce::File& source, const juce::File& dest) const
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;

    {
        juce::FileOutputStream out (dest, copyBlockBytes);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> block (copyBlockBytes);
        for (;;)
        {
            if (abandonCopies)
                return false;

            const auto n = in.read (block, copyBlockBytes);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (! out.write (block, (size_t) n))
                return false;
        }

        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return true;
}

std::optional<ImportStore::Entry> ImportStore::resolve (const juce::String& id, const juce::String& sourcePath,
                                                        const juce::String& name, const juce::String& mime)
{
    if (! isValidId (id))
    {
        log::write ("import not resolvable id=" + id + " path=" + sourcePath);
        return std::nullopt;
    }

    juce::File copy;
    for (const auto& f : cacheDir.findChildFiles (juce::File::findFiles, false, id + ".*"))
    {
        if (f.getFileNameWithoutExtension() == id && f.getFileExtension() != ".part" && f.getSize() > 0)
        {
            copy = f;
            break;
        }
    }

    if (copy != juce::File() && copy.existsAsFile())
    {
        const juce::ScopedLock guard (lock);
        auto& entry = entries[id];
        entry.id = id;
        entry.path = copy.getFullPathName();
        entry.cachePath = entry.path;
        entry.name = name.isNotEmpty() ? name : copy.getFileName();
        entry.mime = mime.isNotEmpty() ? mime : mimeForFile (copy);
        entry.size = copy.getSize();
        entry.complete = true;
        entry.cached = true;
        log::write ("import resolved from cache id=" + id + " bytes=" + juce::String (entry.size));
        return entry;
    }

    const juce::File original = sourcePath.isNotEmpty() && juce::File::isAbsolutePath (sourcePath) ? juce::File (sourcePath) : juce::File();
    if (original != juce::File() && isRegularFile (original) && mimeForFile (original) != "application/octet-stream"
        && original.getSize() > 0 && original.getSize() <= maxImportBytes)
    {
        Entry result;
        {
            const juce::ScopedLock guard (lock);
            auto& entry = entries[id];
            entry.id = id;
            entry.path = original.getFullPathName();
            entry.cachePath = {};
            entry.name = name.isNotEmpty() ? name : original.getFileName();
            entry.mime = mime.isNotEmpty() ? mime : mimeForFile (original);
            entry.size = original.getSize();
            entry.complete = true;
            entry.cached = false;
            result = entry;
        }
        ensureCached (id);
        log::write ("import resolved from original id=" + id + " path=" + sourcePath + " (caching again)");
        return result;
    }

    log::write ("import not resolvable id=" + id + " path=" + sourcePath);
    return std::nullopt;
}

int ImportStore::cleanup (const CleanupPolicy& policy, juce::int64 nowMs)
{
    struct Candidate
    {
        juce::File file;
        juce::int64 modifiedMs = 0;
        juce::int64 size = 0;
    };

    int deleted = 0;
    std::vector<Candidate> candidates;

    for (const auto& file : cacheDir.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto modified = file.getLastModificationTime().toMilliseconds();
        const double age = (double) (nowMs - modified) * 0.001;
        const bool isPart = file.getFileExtension() == ".part";

        if (keptForLiveRuns (file))
            continue;

        bool openImport;
        {
            const juce::ScopedLock guard (lock);
            openImport = openImports.count (file.getFileNameWithoutExtension()) > 0;
        }

        const double limit = (double) (isPart ? policy.partMaxAgeSeconds : policy.maxAgeSeconds);
        if (! openImport && age > limit && file.deleteFile())
        {
            ++deleted;
            continue;
        }

        candidates.push_back ({ file, modified, file.getSize() });
    }

    juce::int64 total = 0;
    for (const auto& c : candidates)
        total += c.size;

    std::sort (candidates.begin(), candidates.end(),
               [] (const Candidate& a, const Candidate& b) { return a.modifiedMs < b.modifiedMs; });

    for (auto& c : candidates)
    {
        if (total <= policy.maxTotalBytes)
            break;

        // An import still being written, or an entry's copy, is never trimmed.
        if (holdsFile (c.file) || ! c.file.deleteFile())
            continue;

        ++deleted;
        total -= c.size;
        c.size = 0;
    }

    const auto kept = std::count_if (candidates.begin(), candidates.end(), [] (const Candidate& c) { return c.size > 0; });
    log::write ("import cache cleanup: deleted=" + juce::String (deleted) + " kept=" + juce::String ((int) kept)
                + " bytes=" + juce::String (total));
    return deleted;
}

bool ImportStore::holdsFile (const juce::File& file)
{
    const juce::ScopedLock guard (lock);
    if (openImports.count (file.getFileNameWithoutExtension()) > 0)
        return true;
    const auto path = file.getFullPathName();
    for (const auto& [id, entry] : entries)
        if (entry.cachePath.isNotEmpty() && (entry.cachePath == path || entry.cachePath.equalsIgnoreCase (path)))
            return true;
    return false;
}

bool ImportStore::keptForLiveRuns (const juce::File& file)
{
    return FileHold::isHeld (file) || FolderUse::isLockFile (file.getFileName().toStdString());
}

int ImportStore::removeLeftovers()
{
    int deleted = 0;
    for (const auto& file : cacheDir.findChildFiles (juce::File::findFiles, false, "*"))
        if (! keptForLiveRuns (file) && ! holdsFile (file) && file.deleteFile())
            ++deleted;
    log::write ("import cache: deleted=" + juce::String (deleted) + " files that ended runs left");
    return deleted;
}
} // namespace quorvane
