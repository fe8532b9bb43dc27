#pragma once

#include "CaptureWriter.h"
#include "PlaybackPosition.h"

#include "shared/AnyThreadTimer.h"
#include "shared/FileHold.h"
#include "shared/ImportStore.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane
{
// Records what the host plays through the plug-in into a 24-bit WAV file in the import cache.
// Armed from the message thread; the audio thread starts writing at the transport's next
// stop-to-play edge and stops at the next stop; the 50 ms timer then closes the file, checks it,
// registers it and reports the result. The audio thread takes no lock, allocates nothing and
// never logs: it meets the message thread only through atomics.
class CaptureEngine final
{
public:
    enum State { standby = 0, armed = 1, capturing = 2, finishing = 3 };

    enum AbortReason
    {
        noAbort = 0,
        formatChanged = 1,
        bypassed = 2,
        offlineRender = 3,
        fewerChannels = 4
    };

    struct Status
    {
        int state = standby;
        double seconds = 0.0;
        juce::int64 samples = 0;
        int dropped = 0;
        double sampleRate = 0.0;
        int channels = 0;
        bool looping = false;
        bool playing = false;
        juce::String warning;
    };

    struct Result
    {
        bool ok = false;
        juce::String error;
        juce::String id;
        juce::String path;
        juce::String name;
        double seconds = 0.0;
        juce::int64 samples = 0;
        double sampleRate = 0.0;
        int channels = 0;
        int dropped = 0;
        bool limitReached = false;
    };

    explicit CaptureEngine (ImportStore& store);
    ~CaptureEngine();

    // Any thread the host prepares on; touches only atomics.
    void prepare (double sampleRate, int channels);

    // Audio thread, once per processed block.
    void process (const juce::AudioBuffer<float>& block, PlaybackPosition position, bool nonRealtime) noexcept;

    // Audio thread, once per bypassed block.
    void processBypassed() noexcept;

    // Message thread.
    bool arm (juce::String& error);
    void cancel();
    Status getStatus() const;
    void emitStatus (bool force);
    void finalize();
    void timerCallback(); // every 50 ms

    // Set by the bridge while an editor exists; called on the message thread only.
    std::function<void (const Status&)> onStatus;
    std::function<void (const Result&)> onFinished;

    // A result that finished while no onFinished was set; the bridge takes it.
    std::optional<Result> pendingResult;

    // Settings, "unset" by default: 0 → 104857600 bytes, 0 → 10 s, negative → 5 s.
    juce::int64 maxBytes = 0;
    double fifoSeconds = 0.0;
    double minSeconds = -1.0;

    State getState() const noexcept { return (State) stateOf (state.load()); }

    // The texts the engine gives the user.
    static juce::String abortText (int reason);

    static constexpr int timerIntervalMs = 50;
    static constexpr int statusIntervalMs = 250;
    static constexpr int silenceWarningMs = 2000; // no audio while armed; as much recorded digital zero while capturing

private:
    // Moves the state from `from` to `to` unless another thread moved it first.
    bool transition (int from, int to) noexcept;
    void requestFinish (int reason) noexcept;

    // `state` holds the State in its low byte and, once the audio thread ends a capture, the
    // AbortReason above it, so both change in one step.
    static constexpr int reasonShift = 8;
    static constexpr int stateOf (int word) noexcept { return word & 0xff; }
    void waitForAudioThreadToLeaveWriter();

    ImportStore& store;

    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<int> preparedChannels { 0 };
    std::atomic<int> formatGeneration { 0 };

    std::atomic<int> state { standby };
    std::atomic<CaptureWriter*> activeWriter { nullptr };
    std::atomic<bool> writerBusy { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> armedSeenBlock { false };
    std::atomic<bool> armedWasPlaying { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<bool> hostLooping { false };
    std::atomic<bool> sawOfflineRender { false };
    std::atomic<bool> sawBypass { false };
    std::atomic<int> armedGeneration { 0 };
    std::atomic<int> armedChannels { 0 };
    std::atomic<juce::int64> samplesWritten { 0 };
    std::atomic<juce::int64> soundHeardUntil { 0 }; // samplesWritten after the last block with a sample not zero
    std::atomic<juce::int64> maxSamples { 1 };
    std::atomic<int> droppedBlocks { 0 };
    std::atomic<juce::uint64> callbackCount { 0 };
    int abortReason = noAbort; // of the capture being finalised

    juce::TimeSliceThread writerThread { "QuorvaneCaptureWriter" };
    std::unique_ptr<CaptureWriter> threadedWriter;
    juce::File captureFile;
    std::unique_ptr<FileHold> captureHold;
    std::vector<std::unique_ptr<FileHold>> registeredHolds; // captures this instance registered
    double captureSampleRate = 0.0;
    int captureChannels = 0;
    juce::uint64 lastSeenCallbackCount = 0;
    juce::uint32 lastActivityMs = 0;
    juce::uint32 lastStatusMs = 0;
    Status lastStatus;
    bool rearming = false;

    // The 50 ms tick: the processor, and with it this engine, may be destroyed on any thread.
    AnyThreadTimer ticks { [this] { timerCallback(); } };

    JUCE_DECLARE_NON_COPYABLE (CaptureEngine)
};
} // namespace quorvane
