#include "CaptureWriter.h"

// The FIFO's indices are atomics inside JUCE. A ThreadSanitizer build of this file alone cannot
// see them, so it is told where they order the two threads.
#if QUORVANE_TSAN
extern "C" void __tsan_acquire (void*);
extern "C" void __tsan_release (void*);
 #define QUORVANE_FIFO_ACQUIRE(f) __tsan_acquire (f)
 #define QUORVANE_FIFO_RELEASE(f) __tsan_release (f)
#else
 #define QUORVANE_FIFO_ACQUIRE(f)
 #define QUORVANE_FIFO_RELEASE(f)
#endif

namespace quorvane
{
CaptureWriter::CaptureWriter (std::unique_ptr<juce::AudioFormatWriter> writer,
                              int channels,
                              int fifoSamples,
                              juce::TimeSliceThread& thread)
    : fileWriter (std::move (writer)),
      numChannels (juce::jlimit (1, maxChannels, channels)),
      fifoSize (juce::jmax (1, fifoSamples)),
      ring (numChannels, fifoSize + 1),
      fifo (fifoSize + 1), // an AbstractFifo holds one sample less than its size
      converted ((size_t) numChannels * chunkSamples),
      writerThread (thread)
{
    // Touch every page now, so the audio thread never takes a page fault in the FIFO.
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clear (ring.getWritePointer (ch), ring.getNumSamples());
    writerThread.addTimeSliceClient (this);
}

CaptureWriter::~CaptureWriter()
{
    close();
}

bool CaptureWriter::close()
{
    if (! closed)
    {
        closed = true;
        // Waits if the thread is inside useTimeSlice, so from here on only this thread drains.
        writerThread.removeTimeSliceClient (this);
        while (drain()) {}

        if (fileWriter != nullptr && ! fileWriter->flush())
            failed = true;
        fileWriter.reset(); // completes the header and closes the file
    }
    return ! failed.load();
}

bool CaptureWriter::write (const float* const* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return true;

    if (fifo.getFreeSpace() < numSamples)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    QUORVANE_FIFO_ACQUIRE (&fifo);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* dest = ring.getWritePointer (ch);
        std::memcpy (dest + start1, data[ch], (size_t) size1 * sizeof (float));
        if (size2 > 0)
            std::memcpy (dest + start2, data[ch] + size1, (size_t) size2 * sizeof (float));
    }

    QUORVANE_FIFO_RELEASE (&fifo);
    fifo.finishedWrite (size1 + size2);
    return true;
}

// Writes what the FIFO holds now; true when something was written.
bool CaptureWriter::drain()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    QUORVANE_FIFO_ACQUIRE (&fifo);

    if (size1 + size2 == 0)
        return false;

    for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        for (int done = 0; done < size; done += chunkSamples)
            writeChunk (start + done, juce::jmin (chunkSamples, size - done));

    QUORVANE_FIFO_RELEASE (&fifo);
    fifo.finishedRead (size1 + size2);
    return true;
}

// 24-bit samples are the floats scaled by 2^23, rounded and clipped, handed to the WAV writer as
// the top 24 bits of 32-bit integers: a value that is a 24-bit step reads back exactly.
void CaptureWriter::writeChunk (int start, int count)
{
    const int* channels[maxChannels] {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* source = ring.getReadPointer (ch, start);
        auto* dest = converted.getData() + (size_t) ch * chunkSamples;
        for (int i = 0; i < count; ++i)
        {
            const auto scaled = juce::roundToInt ((double) source[i] * 8388608.0);
            dest[i] = juce::jlimit (-8388608, 8388607, scaled) * 256;
        }
        channels[ch] = dest;
    }

    if (fileWriter != nullptr && ! failed.load() && ! fileWriter->write (channels, count))
        failed = true;
}

int CaptureWriter::useTimeSlice()
{
    return drain() ? 0 : pollIntervalMs;
}
} // namespace quorvane
