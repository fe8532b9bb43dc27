#include "CaptureEngine.h"
#include "HostWords.h"

#include "shared/Log.h"

#include <thread>

namespace quorvane
{
namespace
{
constexpr juce::int64 defaultMaxBytes = 104857600;
constexpr double defaultFifoSeconds = 10.0;
constexpr double defaultMinSeconds = 5.0;
constexpr juce::int64 headerReserveBytes = 4096;
constexpr int minFifoSamples = 4096;
constexpr int bitsPerSample = 24;
constexpr int fileBufferBytes = 16384;

const char* const textAlreadyActive = "Capture is already active";
const char* const textNoFile = "Could not create the capture file";
const char* const textNoWriter = "Could not create the WAV writer";
const char* const textCancelled = "Capture cancelled";
const char* const textWriteFailed = "Could not write the capture file";
const char* const textEmpty = "The capture file is empty";
const char* const textNotRegistered = "Could not register the capture";

const char* const warnCycle = "Cycle is on: the loop is captured as it plays.";
const char* const warnBounce = "Capture works during normal playback, not while bouncing.";
const char* const warnPlaying = "Stop playback, then press Play to capture from the start.";

juce::String yesNo (bool value) { return value ? "yes" : "no"; }

// Texts that name the host.
juce::String textNotPrepared() { return HostWords::current().atStart + " has not started the audio engine yet. Press Play once, then try again."; }
juce::String warnBypass() { return "Quorvane is bypassed in " + HostWords::current().inSentence + ". Turn bypass off."; }
juce::String warnSilent() { return "No audio from " + HostWords::current().inSentence + ". Is Quorvane on an active output?"; }
juce::String warnSilentCapture() { return "Quorvane hears only silence. Is it on the output that plays in " + HostWords::current().inSentence + "?"; }

// True when a sample of the first `channels` channels, within the first `count` frames, is not zero.
bool anySound (const juce::AudioBuffer<float>& block, int channels, int count) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = block.getReadPointer (ch);
        for (int i = 0; i < count; ++i)
            if (samples[i] != 0.0f)
                return true;
    }
    return false;
}
} // namespace

juce::String CaptureEngine::abortText (int reason)
{
    switch (reason)
    {
        case formatChanged: return HostWords::current().atStart + " changed sample rate or channels during capture. Press Play again.";
        case bypassed:      return "Quorvane was bypassed in " + HostWords::current().inSentence + " during capture. Turn bypass off and press Play again.";
        case offlineRender: return "Capture works during normal playback, not while bouncing.";
        case fewerChannels: return "Unexpected channel layout from " + HostWords::current().inSentence + ".";
        default:            return {};
    }
}

CaptureEngine::CaptureEngine (ImportStore& storeToUse) : store (storeToUse)
{
    ticks.start (timerIntervalMs);
}

CaptureEngine::~CaptureEngine()
{
    ticks.stop(); // no tick runs from here on
    cancel();
    writerThread.stopThread (2000);
}

//==============================================================================
void CaptureEngine::prepare (double sampleRate, int channels)
{
    channels = juce::jmax (1, channels);

    const bool same = juce::approximatelyEqual (sampleRate, preparedSampleRate.load())
                      && channels == preparedChannels.load();

    preparedSampleRate = sampleRate;
    preparedChannels = channels;

    if (same)
        return;

    ++formatGeneration;
    log::write ("capture prepare: rate=" + juce::String (sampleRate) + " channels=" + juce::String (channels));
}

bool CaptureEngine::transition (int from, int to) noexcept
{
    return state.compare_exchange_strong (from, to);
}

// One compare-exchange ends the capture and carries the reason with it: a capture the message
// thread ended in the meantime (a cancel) is never ended a second time, and no reason arrives late.
void CaptureEngine::requestFinish (int reason) noexcept
{
    (void) transition (capturing, finishing | (reason << reasonShift));
}

void CaptureEngine::process (const juce::AudioBuffer<float>& block, PlaybackPosition position, bool nonRealtime) noexcept
{
    ++callbackCount;

    const int current = stateOf (state.load());
    if (current == standby || current == finishing)
        return;

    const bool playing = position.known && position.playing;
    hostPlaying = playing;
    hostLooping = position.known && position.looping;

    if (current == armed)
    {
        if (nonRealtime)
        {
            sawOfflineRender = true;
            armedWasPlaying = playing;
            armedSeenBlock = true;
            return;
        }

        if (! armedSeenBlock.load())
        {
            armedSeenBlock = true;
            armedWasPlaying = playing;
            return;
        }

        const bool wasPlaying = armedWasPlaying.exchange (playing);
        if (! playing || wasPlaying || armedGeneration.load() != formatGeneration.load())
            return;

        if (! transition (armed, capturing))
            return; // cancelled meanwhile
    }

    if (! playing)
        return requestFinish (noAbort);
    if (nonRealtime)
        return requestFinish (offlineRender);
    if (armedGeneration.load() != formatGeneration.load())
        return requestFinish (formatChanged);
    if (block.getNumChannels() < armedChannels.load())
        return requestFinish (fewerChannels);

    writerBusy = true;

    // Still this capture: only this thread moves a capture into capturing, so a re-read that
    // finds it there is the capture this block belongs to, and its writer stays alive while
    // writerBusy is set.
    if (state.load() == capturing)
    {
        if (auto* writer = activeWriter.load())
        {
            const auto written = samplesWritten.load();
            const auto room = maxSamples.load() - written;
            const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), juce::jmax ((juce::int64) 0, room));

            if (writer->write (block.getArrayOfReadPointers(), count))
            {
                samplesWritten = written + count;
                if (anySound (block, juce::jmin (block.getNumChannels(), armedChannels.load()), count))
                    soundHeardUntil = written + count;
            }
            else
            {
                ++droppedBlocks;
            }
        }
    }

    writerBusy = false;

    if (samplesWritten.load() >= maxSamples.load())
        requestFinish (noAbort);
}

void CaptureEngine::processBypassed() noexcept
{
    ++callbackCount;

    const int current = stateOf (state.load());
    if (current == capturing)
        requestFinish (bypassed);
    else if (current == armed)
        sawBypass = true;
}

//==============================================================================
bool CaptureEngine::arm (juce::String& error)
{
    if (state.load() != standby)
    {
        error = textAlreadyActive;
        return false;
    }

    const double rate = preparedSampleRate.load();
    const int channels = preparedChannels.load();

    if (rate <= 0.0 || channels < 1)
    {
        error = textNotPrepared();
        return false;
    }

    const auto folder = store.getCacheDir();
    (void) folder.createDirectory();
    const auto file = folder.getChildFile (juce::Uuid().toString() + ".wav");

    auto stream = std::make_unique<juce::FileOutputStream> (file, fileBufferBytes);
    if (! stream->openedOk())
    {
        error = textNoFile;
        return false;
    }

    auto hold = std::make_unique<FileHold> (file);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bitsPerSample, {}, 0));
    if (wavWriter == nullptr)
    {
        stream.reset();
        hold.reset();
        (void) file.deleteFile();
        error = textNoWriter;
        return false;
    }
    stream.release(); // the WAV writer owns it now

    const double seconds = fifoSeconds > 0.0 ? fifoSeconds : defaultFifoSeconds;
    const int fifoSamples = juce::jmax (minFifoSamples, (int) (seconds * rate));

    if (! writerThread.isThreadRunning())
        writerThread.startThread();

    threadedWriter.reset();
    threadedWriter = std::make_unique<CaptureWriter> (std::move (wavWriter), channels, fifoSamples, writerThread);

    const juce::int64 cap = maxBytes > 0 ? maxBytes : defaultMaxBytes;
    maxSamples = juce::jmax ((juce::int64) 1, (cap - headerReserveBytes) / (3 * (juce::int64) channels));

    captureFile = file;
    captureHold = std::move (hold);
    captureSampleRate = rate;
    captureChannels = channels;
    samplesWritten = 0;
    soundHeardUntil = 0;
    droppedBlocks = 0;
    abortReason = noAbort;
    cancelRequested = false;
    armedSeenBlock = false;
    armedWasPlaying = false;
    sawOfflineRender = false;
    sawBypass = false;
    armedChannels = channels;
    armedGeneration = formatGeneration.load();
    lastSeenCallbackCount = callbackCount.load();
    lastActivityMs = juce::Time::getMillisecondCounter();
    activeWriter = threadedWriter.get();
    state = armed;

    log::write ("capture armed: file=" + file.getFileName() + " rate=" + juce::String (rate)
                + " channels=" + juce::String (channels) + " fifoSamples=" + juce::String (fifoSamples)
                + " maxSeconds=" + juce::String ((double) maxSamples.load() / rate, 1));
    emitStatus (true);
    return true;
}

void CaptureEngine::cancel()
{
    if (state.load() == standby)
        return;

    cancelRequested = true;

    for (int word = state.load(); word != standby; word = state.load())
        if (stateOf (word) == finishing || transition (word, finishing))
        {
            finalize();
            return;
        }
}

void CaptureEngine::timerCallback()
{
    const int current = stateOf (state.load());
    if (current == standby)
        return;

    const auto count = callbackCount.load();
    if (count != lastSeenCallbackCount)
    {
        lastSeenCallbackCount = count;
        lastActivityMs = juce::Time::getMillisecondCounter();
    }

    if (current == finishing) // only the audio thread leaves a capture finishing for the timer
    {
        finalize();
        return;
    }

    if (current == armed && armedGeneration.load() != formatGeneration.load())
    {
        log::write ("capture re-arming after config change");
        if (! transition (armed, finishing))
            return; // the audio thread moved first; the next tick handles it

        cancelRequested = true;
        rearming = true;
        finalize();
        rearming = false;

        juce::String error;
        if (! arm (error))
            log::write ("capture re-arm failed: " + error);
        return;
    }

    emitStatus (false);
}

void CaptureEngine::waitForAudioThreadToLeaveWriter()
{
    for (int i = 0; i < 200 && writerBusy.load(); ++i)
        juce::Thread::sleep (1);

    if (! writerBusy.load())
        return;

    // A write is a bounded copy, but the audio thread may have been preempted inside it; the
    // writer must outlive that write, so wait for it however long it takes.
    log::write ("capture finalize: audio thread still inside a write after 200 ms; waiting");
    while (writerBusy.load())
        std::this_thread::yield();
}

void CaptureEngine::finalize()
{
    activeWriter = nullptr;
    waitForAudioThreadToLeaveWriter();
    abortReason = state.load() >> reasonShift;

    const bool writeFailed = threadedWriter != nullptr && ! threadedWriter->close();
    threadedWriter.reset();

    Result result;
    result.path = captureFile.getFullPathName();
    result.samples = samplesWritten.load();
    result.sampleRate = captureSampleRate;
    result.channels = captureChannels;
    result.seconds = captureSampleRate > 0.0 ? (double) result.samples / captureSampleRate : 0.0;
    result.dropped = droppedBlocks.load();
    result.limitReached = result.samples >= maxSamples.load();

    const double minimum = minSeconds >= 0.0 ? minSeconds : defaultMinSeconds;
    const int reason = abortReason;

    if (cancelRequested.load())
        result.error = textCancelled;
    else if (reason >= formatChanged && reason <= fewerChannels)
        result.error = abortText (reason);
    else if (writeFailed)
        result.error = textWriteFailed;
    else if (result.dropped > 0)
        result.error = "Audio was dropped during capture (" + juce::String (result.dropped) + " blocks). Try again.";
    else if (result.seconds < minimum)
        result.error = "Too short: play at least " + juce::String ((int) minimum) + " seconds.";
    else if (! captureFile.existsAsFile() || captureFile.getSize() <= 1023)
        result.error = textEmpty;

    if (result.error.isEmpty())
    {
        result.name = HostWords::current().inFileName + " capture " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S") + ".wav";
        result.id = store.registerCaptured (captureFile, result.name, "audio/wav");
        result.ok = result.id.isNotEmpty();
        if (! result.ok)
            result.error = textNotRegistered;
    }

    if (result.ok)
        registeredHolds.push_back (std::move (captureHold));
    captureHold.reset();

    if (! result.ok && captureFile != juce::File())
        (void) captureFile.deleteFile();

    auto line = "capture finished: ok=" + yesNo (result.ok) + " seconds=" + juce::String (result.seconds, 2)
                + " samples=" + juce::String (result.samples) + " dropped=" + juce::String (result.dropped)
                + " limit=" + yesNo (result.limitReached);
    if (result.error.isNotEmpty())
        line << " error=" << result.error;
    if (result.ok)
        line << " id=" << result.id << " bytes=" << juce::String (juce::File (result.path).getSize());
    log::write (line);

    captureFile = juce::File();
    captureSampleRate = 0.0;
    captureChannels = 0;
    state = standby;

    emitStatus (true);

    if (rearming)
        return;

    if (onFinished != nullptr)
        onFinished (result);
    else
        pendingResult = result;
}

//==============================================================================
CaptureEngine::Status CaptureEngine::getStatus() const
{
    Status status;
    status.state = stateOf (state.load());
    status.samples = samplesWritten.load();
    status.sampleRate = captureSampleRate > 0.0 ? captureSampleRate : preparedSampleRate.load();
    status.channels = captureChannels >= 1 ? captureChannels : preparedChannels.load();
    status.seconds = status.sampleRate > 0.0 ? (double) status.samples / status.sampleRate : 0.0;
    status.dropped = droppedBlocks.load();
    status.looping = hostLooping.load();
    status.playing = hostPlaying.load();

    if (status.state == capturing)
    {
        const auto silentSamples = status.samples - soundHeardUntil.load();
        if ((double) silentSamples >= silenceWarningMs / 1000.0 * status.sampleRate && silentSamples > 0)
            status.warning = warnSilentCapture();
        else if (status.looping)
            status.warning = warnCycle;
    }
    else if (status.state == armed)
    {
        if (sawOfflineRender.load())
            status.warning = warnBounce;
        else if (sawBypass.load())
            status.warning = warnBypass();
        else if (armedSeenBlock.load() && armedWasPlaying.load())
            status.warning = warnPlaying;
        else if (juce::Time::getMillisecondCounter() - lastActivityMs > (juce::uint32) silenceWarningMs)
            status.warning = warnSilent();
    }

    return status;
}

void CaptureEngine::emitStatus (bool force)
{
    const auto status = getStatus();
    const auto now = juce::Time::getMillisecondCounter();

    const bool unchanged = status.state == lastStatus.state && status.warning == lastStatus.warning
                           && status.looping == lastStatus.looping && status.dropped == lastStatus.dropped;

    if (! force && unchanged && now - lastStatusMs < (juce::uint32) statusIntervalMs)
        return;

    lastStatus = status;
    lastStatusMs = now;

    if (onStatus != nullptr)
        onStatus (status);
}
} // namespace quorvane
