#include "CaptureDriver.h"

#include "plugin/AnalysisProcessor.h"
#include "shared/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <unistd.h>
#include <thread>

namespace quorvane::testing
{
namespace
{
using Set = juce::AudioChannelSet;

class ProcessorTest : public ::testing::Test
{
protected:
    ProcessorTest() { juce::MessageManager::getInstance(); }

    static juce::String logText() { return paths::pluginLogFile().loadFileAsString(); }

    QuorvaneAudioProcessor processor;
};

TEST_F (ProcessorTest, Setting)
{
    EXPECT_EQ (processor.getName(), "Quorvane");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (3), "");
    EXPECT_EQ (processor.getParameters().size(), 0);
}

// Every instance of every host writes the same log: the line that opens an instance's part names
// the host, its program and its process, in the log's line format.
TEST_F (ProcessorTest, TheOpeningLineNamesTheHostProcess)
{
    const auto opening = "processor created, host=" + juce::String (juce::PluginHostType().getHostDescription()) + " ("
                         + juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName() + ") pid="
                         + juce::String ((juce::int64) ::getpid()) + " wrapper=";
    juce::String found;
    for (const auto& line : juce::StringArray::fromLines (logText()))
        if (line.contains (opening))
            found = line;
    ASSERT_TRUE (found.isNotEmpty()) << logText();
    EXPECT_TRUE (std::regex_match (found.toStdString(), std::regex (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(ui|bg)\] processor created, .*)"))) << found;
}

TEST_F (ProcessorTest, Layouts)
{
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const std::vector<Case> cases {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, AFreshStateHoldsOnlyItsVersion)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    EXPECT_EQ (tree.getType().toString(), "QuorvaneState");
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ ((int) tree.getProperty ("version"), 1);
    EXPECT_TRUE (logText().contains ("host asked for state: bytes=" + juce::String ((int) saved.getSize()) + " lastResult bytes=0"));
}

TEST_F (ProcessorTest, StateRoundTripsAndRefusesWhatIsNotOurs)
{
    processor.analysisState.set (AnalysisState::lastResult, "{\"score\":78}");
    const juce::String trackName (juce::CharPointer_UTF8 ("Mix \xe2\x80\x99" "24"));
    processor.analysisState.set (AnalysisState::lastTrackName, trackName);
    processor.analysisState.set (AnalysisState::lastImportId, "0123456789abcdef0123456789abcdef");
    juce::MemoryBlock ours;
    processor.getStateInformation (ours);

    juce::ValueTree foreignTree ("OtherState");
    foreignTree.setProperty ("lastResult", "theirs", nullptr);
    juce::MemoryOutputStream foreign;
    foreignTree.writeToStream (foreign);

    juce::ValueTree unversioned ("QuorvaneState");
    unversioned.setProperty ("lastTrackName", "old", nullptr);
    juce::MemoryOutputStream unversionedBytes;
    unversioned.writeToStream (unversionedBytes);

    const juce::String garbage ("not a value tree at all");

    struct Case
    {
        const char* name;
        const void* data;
        size_t size;
        juce::String trackAfter;
        const char* logLine;
    };
    const std::vector<Case> cases {
        { "foreign", foreign.getData(), foreign.getDataSize(), trackName, "valid=yes, type=OtherState)" },
        { "garbage", garbage.toRawUTF8(), garbage.getNumBytesAsUTF8(), trackName, "state NOT restored" },
        { "zero bytes", "", 0, trackName, "(bytes=0, valid=no, type=)" },
        { "ours", ours.getData(), ours.getSize(), trackName, "importId=0123456789abcdef0123456789abcdef" },
        { "without version", unversionedBytes.getData(), unversionedBytes.getDataSize(), "old", "state restored" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setStateInformation (c.data, (int) c.size);
        EXPECT_EQ (processor.analysisState.getLastTrackName(), c.trackAfter);
        EXPECT_TRUE (logText().contains (c.logLine)) << c.logLine;
    }

    EXPECT_TRUE (processor.analysisState.get (AnalysisState::version).isVoid()) << "a restored tree is taken as it is";
    EXPECT_EQ (processor.analysisState.getLastResultJson(), "");
}

// Hosts save and restore on threads of their own while the bridge writes on the message thread.
TEST_F (ProcessorTest, TheStateBearsAHostThreadAndTheMessageThreadAtOnce)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        juce::MemoryBlock bytes;
        while (! done.load())
        {
            processor.getStateInformation (bytes);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        }
    });

    for (int i = 0; i < 30000; ++i)
    {
        processor.analysisState.set (AnalysisState::lastResult, juce::String::repeatedString ("r", i % 300));
        processor.analysisState.set (AnalysisState::lastTrackName, "track " + juce::String (i));
        (void) processor.analysisState.copy();
    }
    done = true;
    host.join();

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    const auto tree = juce::ValueTree::readFromData (after.getData(), after.getSize());
    EXPECT_EQ (tree.getType().toString(), "QuorvaneState");
}

TEST_F (ProcessorTest, AudioPassesThroughBitExactlyAlsoWhenBypassed)
{
    processor.prepareToPlay (48000.0, 512);
    BlockSource source;
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        auto block = source.next (2, 512);
        const auto original = block;
        juce::MidiBuffer midi;
        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (block.getReadPointer (ch), original.getReadPointer (ch), 512 * sizeof (float)), 0);
    }
}

TEST_F (ProcessorTest, CapturesWithAPlayHeadThatReportsOnlyChanges)
{
    processor.prepareToPlay (48000.0, 512);
    ScriptedPlayHead head;
    processor.setPlayHead (&head);
    std::optional<CaptureEngine::Result> result;
    processor.captureEngine.onFinished = [&] (const CaptureEngine::Result& r) { result = r; };

    juce::String error;
    ASSERT_TRUE (processor.captureEngine.arm (error)) << error;

    BlockSource source;
    juce::MidiBuffer midi;
    auto run = [&] (int blocks, bool reports, bool playing)
    {
        for (int i = 0; i < blocks; ++i)
        {
            head.reports = reports;
            head.playing = playing;
            auto block = source.next (2, 512);
            processor.processBlock (block, midi);
        }
    };

    run (1, true, false);   // stopped, reported once
    run (3, false, false);
    run (1, true, true);    // play, reported once
    run (500, false, true); // no position while it plays on
    EXPECT_EQ (processor.captureEngine.getState(), CaptureEngine::capturing);
    run (1, true, false);   // stop
    processor.captureEngine.timerCallback();

    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok) << result->error;
    EXPECT_EQ (result->samples, 501 * 512);
    processor.setPlayHead (nullptr);
}
} // namespace
} // namespace quorvane::testing
