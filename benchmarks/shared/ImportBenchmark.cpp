// Chunked Base64 import of a 100 MiB file in 4 MiB chunks, next to a plain copy of the same
// bytes in the same run. Usage: import_benchmark [megabytes]
#include "shared/ImportStore.h"

#include <cstdio>

int main (int argc, char** argv)
{
    const int megabytes = argc > 1 ? juce::jlimit (1, 100, atoi (argv[1])) : 100;
    const size_t total = (size_t) megabytes * 1024 * 1024;
    constexpr size_t chunkBytes = 4 * 1024 * 1024;

    const auto work = juce::File::createTempFile ("quorvane-import-bench");
    work.createDirectory();
    const auto source = work.getChildFile ("source.bin");

    juce::MemoryBlock data (total);
    juce::Random random (42);
    random.fillBitsRandomly (data.getData(), data.getSize());
    source.replaceWithData (data.getData(), data.getSize());

    // The page encodes each chunk before sending it; that cost is not the store's.
    juce::StringArray chunks;
    for (size_t offset = 0; offset < total; offset += chunkBytes)
        chunks.add (juce::Base64::toBase64 (data.begin() + offset, juce::jmin (chunkBytes, total - offset)));

    double importMs = 0, copyMs = 0;
    {
        quorvane::ImportStore store (work.getChildFile ("cache"));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto id = store.beginImport ("bench.wav", (juce::int64) total, "audio/wav");
        for (const auto& chunk : chunks)
            if (! store.appendChunk (id, chunk)) { std::fprintf (stderr, "chunk refused\n"); return 1; }
        juce::String error;
        if (! store.finishImport (id, error)) { std::fprintf (stderr, "%s\n", error.toRawUTF8()); return 1; }
        importMs = juce::Time::getMillisecondCounterHiRes() - start;
    }
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        source.copyFileTo (work.getChildFile ("copy.bin"));
        copyMs = juce::Time::getMillisecondCounterHiRes() - start;
    }
    work.deleteRecursively();

    const double mb = (double) total / (1024.0 * 1024.0);
    std::printf ("chunked import: %.1f MiB in %.1f ms = %.0f MiB/s\n", mb, importMs, mb / (importMs / 1000.0));
    std::printf ("plain copy:     %.1f MiB in %.1f ms = %.0f MiB/s\n", mb, copyMs, mb / (copyMs / 1000.0));
    std::printf ("ratio import/copy time: %.2fx (aim: within 2x)\n", importMs / copyMs);
    return 0;
}
