#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace quorvane
{
// A WAV writer fed from the audio thread. The audio thread copies blocks into a lock-free
// single-producer FIFO and never signals anyone; a time-slice thread polls the FIFO and writes
// what it finds to the file. Destroying the writer drains the rest and completes the file.
class CaptureWriter final : private juce::TimeSliceClient
{
public:
    // Takes the format writer; starts being polled by `thread` at once.
    CaptureWriter (std::unique_ptr<juce::AudioFormatWriter> writer,
                   int channels,
                   int fifoSamples,
                   juce::TimeSliceThread& thread);

    // Message thread; never while a write() may be running. Stops the polling, writes what the
    // FIFO still holds and completes the file; false when any write to the file failed.
    bool close();

    ~CaptureWriter() override; // closes

    // Audio thread: copies the first `channels` channels of the block into the FIFO, whole, or
    // nothing when it has no room (false). Takes no lock and allocates nothing.
    bool write (const float* const* data, int numSamples) noexcept;

    int getChannels() const noexcept { return numChannels; }
    int getFifoSamples() const noexcept { return fifoSize; }

    // How long the writer thread sleeps when it finds the FIFO empty.
    static constexpr int pollIntervalMs = 5;
    static constexpr int maxChannels = 64;

private:
    int useTimeSlice() override;
    bool drain();
    void writeChunk (int start, int count);

    static constexpr int chunkSamples = 4096;

    std::unique_ptr<juce::AudioFormatWriter> fileWriter;
    const int numChannels;
    const int fifoSize;
    juce::AudioBuffer<float> ring;
    juce::AbstractFifo fifo;
    juce::HeapBlock<int> converted; // writer thread only
    juce::TimeSliceThread& writerThread;
    std::atomic<bool> failed { false };
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (CaptureWriter)
};
} // namespace quorvane
