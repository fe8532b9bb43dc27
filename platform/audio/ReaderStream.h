#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace quorvane::platform
{
// Bytes of a stream shown to a reader in place of the file's own (ChunkWalk.h says which).
struct HeldBytes
{
    juce::int64 at = 0; // a position of the source stream
    juce::MemoryBlock bytes;
};

// What a reader reads a mix through: the source stream's bytes at the source's own positions,
// with its length asked once when it is made, reads served from a buffer, and held bytes in
// place of the file's. JUCE 7.0.5's WAV and AIFF readers ask a stream's length at every chunk,
// and a file's length is a stat() each time: millions of tiny chunks then cost minutes.
class ReaderStream final : public juce::InputStream
{
public:
    // The source is only borrowed until own() is called.
    explicit ReaderStream (juce::InputStream& source);

    // These bytes are read in place of the source's from now on.
    void hold (std::vector<HeldBytes> bytes);

    // The stream ends here (a position of the source) from now on, if not before.
    void endAt (juce::int64 position);

    // From now on the source is deleted with this stream.
    void own();

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return length >= 0 && position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

    static constexpr int bufferBytes = 65536;

private:
    // Reads from the source at `at`, held bytes applied; what was read.
    int readSource (juce::int64 at, char* into, int count);

    juce::InputStream& source;
    std::unique_ptr<juce::InputStream> owned;
    std::vector<HeldBytes> held;
    juce::int64 length;
    juce::int64 position;
    juce::HeapBlock<char> buffer;
    juce::int64 bufferStart = 0;
    int buffered = 0;
};
} // namespace quorvane::platform
