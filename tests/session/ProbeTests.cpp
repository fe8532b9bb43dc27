// The audio import probe through the session: which files load and which are refused with which
// text, the 480-point overview, and probes that are cancelled or superseded while they scan.
// Jobs run on the fake executor, drained by the test; fixtures are generated, most a few KiB.
#include "AudioFixtures.h"
#include "SessionFakes.h"

#include "shared/MixKind.h"
#include "shared/Paths.h"
#include "platform/audio/MixFormats.h"
#include "tests/support/HostileAudio.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/resource.h>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;

juce::File fixtures() { return paths::homeDirectory().getChildFile ("probe"); }

class ProbeTest : public ::testing::Test
{
protected:
    ProbeTest()
    {
        platform::registerMixFormats (formats.manager);
        (void) fixtures().createDirectory();
        session.onChange = [this] { states.add (MasterSession::stateName (session.state)); };
    }

    // Loads the file as the application does and runs the probe to its end.
    void load (const juce::File& file, const juce::String& name)
    {
        session.loadFile (file, name);
        executor.drain();
    }

    FakeTransport transport;
    MasterApi api { transport, "http://api.test", "http://site.test" };
    FormatRegistry formats;
    FakeExecutor executor;
    MasterSession session { api, formats, executor, paths::masterPreviewsDir() };
    juce::StringArray states;
};

TEST (AudioImport, AcceptedExtensionsMimeTypesAndLabels)
{
    // CAF only where the web view plays it, and WebKitGTK does not.
    EXPECT_EQ (kAccepted.size(), 11);
    for (const char* extension : { "wav", ".WAV", "..wave", "aiff", "aif", "aifc", "flac", "mp3", "m4a", "aac", "ogg", "oga" })
        EXPECT_TRUE (AudioImport::acceptedExtension (extension)) << extension;
    for (const char* extension : { "", "txt", "wav.", "mp4", "opus", "caf" })
        EXPECT_FALSE (AudioImport::acceptedExtension (extension)) << extension;

    struct Case { const char* name; const char* mime; const char* label; };
    const Case cases[] {
        { "Mix.WAV", "audio/wav", "WAV" },   { "a.wave", "audio/wav", "WAV" },     { "a.aif", "audio/aiff", "AIFF" },
        { "a.AIFF", "audio/aiff", "AIFF" },  { "a.aifc", "audio/aiff", "AIFF" },   { "a.flac", "audio/flac", "FLAC" },   { "a.mp3", "audio/mpeg", "MP3" },
        { "a.m4a", "audio/mp4", "M4A" },     { "a.aac", "audio/aac", "AAC" },      { "a.ogg", "audio/ogg", "OGG" },
        { "a.oga", "audio/ogg", "OGG" },     { "a.caf", "audio/x-caf", "CAF" },    { "notes.txt", "application/octet-stream", "TXT" },
        { "no-extension", "application/octet-stream", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (AudioImport::mimeFor (fixtures().getChildFile (c.name)), c.mime) << c.name;
        EXPECT_EQ (AudioImport::formatLabel (c.name), c.label) << c.name;
    }
}

//==============================================================================
struct ProbeCase
{
    const char* name;
    std::function<juce::File()> makeFile;
    juce::String displayName;
    juce::String error;       // empty: the track loads
    bool decodeLogged = false; // "import probe: could not decode <name>"
    juce::String format {};
    int channels = 0;
    double duration = 0;
    juce::String refusalLogged {}; // a log line names why
    double within = 1e-9;
    juce::int64 mostBytesRead = -1; // when not -1, the most the probe may read
};

// The most memory the process has held, in KiB.
long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The bytes this process has read so far, from files and sockets alike.
juce::int64 bytesReadSoFar()
{
    std::ifstream io ("/proc/self/io");
    for (std::string line; std::getline (io, line);)
        if (line.rfind ("rchar:", 0) == 0)
            return std::stoll (line.substr (6));
    return -1;
}

// The words the probe refuses a hostile file with.
juce::String probeWords (test::Refusal refusal)
{
    switch (refusal)
    {
        case test::Refusal::unreadable:     return text::rejectUpload;
        case test::Refusal::channels:       return text::tooManyChannels;
        case test::Refusal::tooManyChunks:  return mix::text::tooManyChunks();
        case test::Refusal::describedTwice: return mix::text::describedTwice();
        case test::Refusal::sampleRate:     return text::sampleRateNotTaken;
        case test::Refusal::tooLong:        return text::tooLong;
        case test::Refusal::tooShort:       break; // read for its length here
    }
    return {};
}

TEST_F (ProbeTest, FilesLoadOrAreRefusedWithTheirText)
{
    const auto dir = fixtures();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    auto wavOf = [dir] (const char* fileName, WavShape shape) { return [=] { return writeWav (dir.getChildFile (fileName), shape); }; };
    auto at8kHz = [] (juce::int64 frames) { WavShape s; s.channels = 1; s.sampleRate = 8000; s.frames = frames; s.silentData = true; return s; };
    auto atRate = [] (juce::uint32 rate) { WavShape s; s.sampleRate = rate; s.frames = 16; s.silentData = true; return s; };
    auto channels = [] (int count) { WavShape s; s.channels = count; s.frames = 16; s.silentData = true; return s; };
    auto sized = [dir] (const char* fileName, juce::int64 bytes)
    {
        return [=]
        {
            // 16-bit stereo at 192 kHz: 100 MiB is 136 s of audio, inside the time limit.
            WavShape shape;
            shape.sampleRate = 192000;
            shape.frames = (AudioImport::maxBytes - 44) / 4;
            shape.silentData = true;
            const auto file = writeWav (dir.getChildFile (fileName), shape);
            extendSparse (file, bytes);
            return file;
        };
    };
    auto bytesFile = [dir] (const char* fileName, const char* content)
    {
        return [=] { const auto f = dir.getChildFile (fileName); f.replaceWithText (content); return f; };
    };

    // A header that claims far more frames than the file's bytes: only the frames its data bytes
    // hold are scanned (the header's bytes are no frames).
    constexpr juce::uint32 hugeRate = 192000;
    auto claimsMoreThanItHolds = [dir] (const char* fileName, juce::int64 bytes)
    {
        return [=]
        {
            WavShape shape;
            shape.sampleRate = hugeRate;
            shape.frames = 0x3ffffff0;
            shape.silentData = true;
            const auto file = writeWav (dir.getChildFile (fileName), shape);
            extendSparse (file, bytes);
            return file;
        };
    };
    auto rf64ClaimingATerabyte = [dir] (const char* fileName)
    {
        return [=]
        {
            juce::MemoryOutputStream out;
            out.write ("RF64", 4);
            out.writeInt (-1);
            out.write ("WAVEds64", 8);
            out.writeInt (28);
            out.writeInt64 (1080 - 8);
            out.writeInt64 ((juce::int64) 1 << 40); // data bytes
            out.writeInt64 ((juce::int64) 1 << 38); // frames
            out.writeInt (0);
            out.write ("fmt ", 4);
            out.writeInt (16);
            out.writeShort (1);
            out.writeShort (2);
            out.writeInt ((int) hugeRate);
            out.writeInt ((int) hugeRate * 4);
            out.writeShort (4);
            out.writeShort (16);
            out.write ("data", 4);
            out.writeInt (-1);
            while (out.getDataSize() < 1080)
                out.writeByte (0);
            const auto f = dir.getChildFile (fileName);
            f.replaceWithData (out.getData(), out.getDataSize());
            return f;
        };
    };

    // 449,989 whole frames and half of the next behind a header that claims 450,000.
    auto cutShort = [dir] (const char* fileName)
    {
        return [=]
        {
            WavShape shape;
            shape.frames = 450000;
            shape.silentData = true;
            const auto file = writeWav (dir.getChildFile (fileName), shape);
            extendSparse (file, 44 + 449989 * 4 + 2);
            return file;
        };
    };
    // A data chunk whose size says 0xFFFFFFFF (a stream that never went back to write it).
    auto unknownDataSize = [dir] (const char* fileName)
    {
        return [=]
        {
            WavShape shape;
            shape.frames = 44100;
            const auto file = writeWav (dir.getChildFile (fileName), shape);
            juce::FileOutputStream out (file);
            out.setPosition (40);
            out.writeInt (-1);
            return file;
        };
    };

    const std::vector<ProbeCase> tableCases {
        { "stereo WAV, upper-case name", wavOf ("1.wav", {}), "Mix.WAV", {}, false, "WAV", 2, 0.1 },
        { ".wave reaches the WAV reader", wavOf ("2.wave", {}), "Mix.wave", {}, false, "WAV", 2, 0.1 },
        { ".oga reaches the Ogg reader", [&] { return writeWithFormat (ogg, dir.getChildFile ("3.oga"), 0.5, 16, 4); }, "Mix.oga", {}, false, "OGG", 2, 0.5 },
        { "AIFF", [&] { return writeWithFormat (aiff, dir.getChildFile ("4.aif")); }, "Mix.aif", {}, false, "AIFF", 2, 0.5 },
        { "FLAC", [&] { return writeWithFormat (flac, dir.getChildFile ("5.flac"), 0.5, 24); }, "Mix.flac", {}, false, "FLAC", 2, 0.5 },
        { "MP3", [dir] { return writeMp3 (dir.getChildFile ("6.mp3"), 1.0); }, "Mix.mp3", {}, false, "MP3", 2, -1 },
        // Its one box runs past the end: no mp4 header, refused before any reader.
        { "a broken M4A", bytesFile ("7.m4a", "....ftypM4A isom"), "Mix.m4a", text::rejectUpload, false },
        { "garbage named .wav", bytesFile ("8.wav", "this is not a RIFF file, only text that says so"), "Mix.wav", text::rejectUpload, true },
        { "empty file", bytesFile ("9.wav", ""), "Mix.wav", text::rejectUpload },
        { "a folder", [dir] { const auto f = dir.getChildFile ("10.wav"); f.createDirectory(); return f; }, "Mix.wav", text::rejectUpload },
        { "missing file", [dir] { return dir.getChildFile ("nothing.wav"); }, "Mix.wav", text::rejectUpload },
        { "not an audio name", wavOf ("11.wav", {}), "Mix.txt", text::rejectUpload },
        { "exactly 100 MiB", sized ("12.wav", AudioImport::maxBytes), "Big.wav", {}, false, "WAV", 2, 26214389.0 / 192000.0 },
        { "one byte more", sized ("13.wav", AudioImport::maxBytes + 1), "Big.wav", text::tooLarge },
        { "exactly 20 minutes", wavOf ("14.wav", at8kHz (9600000)), "Long.wav", {}, false, "WAV", 1, 1200.0 },
        { "20 minutes and a frame", wavOf ("15.wav", at8kHz (9600001)), "Long.wav", text::tooLong },
        { "32 channels", wavOf ("16.wav", channels (32)), "Wide.wav", {}, false, "WAV", 32, 16.0 / 44100.0 },
        { "33 channels", wavOf ("16b.wav", channels (33)), "Wide.wav", text::tooManyChannels },
        { "a header claiming 30000 channels", wavOf ("17.wav", channels (30000)), "Crafted.wav", text::tooManyChannels },
        { "8 kHz", wavOf ("21.wav", atRate (8000)), "Low.wav", {}, false, "WAV", 2, 16.0 / 8000.0 },
        { "7999 Hz", wavOf ("22.wav", atRate (7999)), "Low.wav", text::sampleRateNotTaken },
        { "192 kHz", wavOf ("23.wav", atRate (192000)), "High.wav", {}, false, "WAV", 2, 16.0 / 192000.0 },
        { "768 kHz", wavOf ("24.wav", atRate (768000)), "High.wav", text::sampleRateNotTaken },
        { "a 1 KB WAV claiming four gigabytes", claimsMoreThanItHolds ("19.wav", 1024), "Claims.wav", {}, false, "WAV", 2, 245.0 / hugeRate },
        { "a 1080-byte RF64 claiming a terabyte", rf64ClaimingATerabyte ("20.wav"), "Claims.wav", {}, false, "WAV", 2, 250.0 / hugeRate },
        { "a WAV cut short in a frame", cutShort ("25.wav"), "Cut.wav", {}, false, "WAV", 2, 449989.0 / 44100.0 },
        { "a WAV whose data size is unknown", unknownDataSize ("26.wav"), "Stream.wav", {}, false, "WAV", 2, 1.0 },
        { "a header claiming no frames", wavOf ("18.wav", [] { WavShape s; s.frames = 0; return s; }()), "Empty.wav", text::rejectUpload, true },
    };
    auto cases = tableCases;
    // Files made to hurt a reader: refused with the reason logged, or read for what they hold.
    for (const auto& hostile : test::hostileAudio())
    {
        const auto extension = juce::File (hostile.fileName).getFileExtension();
        const auto displayName = "Hostile" + extension;
        const auto makeFile = [dir, hostile, extension]
        {
            const auto f = dir.getChildFile (hostile.name + extension);
            f.replaceWithData (hostile.bytes.data(), hostile.bytes.size());
            return f;
        };
        if (hostile.seconds > 0)
            cases.push_back ({ hostile.name, makeFile, displayName, {}, false, AudioImport::formatLabel (displayName), hostile.channels,
                               hostile.seconds, {}, hostile.within });
        else // a refusal reads little of the file: its head and its chunk headers, never its samples
             // (an MP3 refused for its length: its frames' headers, the file once)
            cases.push_back ({ hostile.name, makeFile, displayName, probeWords (hostile.refusal), false, {}, 0, 0, hostile.fault, 0,
                               (1 << 20) + (hostile.refusal == test::Refusal::tooLong ? (juce::int64) hostile.bytes.size() : 0) });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.makeFile();
        LogCapture log;
        const auto peakBefore = peakResidentKiB();
        const auto readBefore = bytesReadSoFar();

        load (file, c.displayName);

        // A probe holds its reader and one block: no file, whatever it claims, takes more.
        EXPECT_LT (peakResidentKiB() - peakBefore, 256 * 1024);
        if (c.mostBytesRead >= 0)
        {
            EXPECT_LE (bytesReadSoFar() - readBefore, c.mostBytesRead);
        }
        if (c.refusalLogged.isNotEmpty())
        {
            EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("import probe: " + c.refusalLogged)) << log.lines().joinIntoString ("\n");
        }

        const bool loads = c.error.isEmpty();
        EXPECT_EQ (session.state, loads ? State::loaded : State::empty);
        EXPECT_EQ (session.error, c.error);
        EXPECT_EQ (session.hasTrack, loads);
        EXPECT_EQ (log.lines().contains ("import probe: could not decode " + c.displayName), c.decodeLogged);

        if (loads)
        {
            EXPECT_EQ (session.track.name, c.displayName);
            EXPECT_EQ (session.track.path, file.getFullPathName());
            EXPECT_EQ (session.track.format, c.format);
            EXPECT_EQ (session.track.channels, c.channels);
            EXPECT_EQ (session.track.bytes, file.getSize());
            EXPECT_EQ (session.track.peaks.size(), AudioImport::peakCount);
            if (c.duration >= 0)
            {
                EXPECT_NEAR (session.track.duration, c.duration, c.within);
            }
        }
        else
        {
            EXPECT_TRUE (log.lines().contains ("session error in reading: " + c.error));
        }
    }
}

// A stream over bytes in memory that counts how often its length is asked: for a file, each ask
// is a stat() of it.
class LengthCountingStream final : public juce::MemoryInputStream
{
public:
    LengthCountingStream (const std::string& bytes, int& asksIn)
        : juce::MemoryInputStream (bytes.data(), bytes.size(), true), asks (asksIn)
    {
    }

    juce::int64 getTotalLength() override
    {
        ++asks;
        return juce::MemoryInputStream::getTotalLength();
    }

    bool isExhausted() override { return getPosition() >= getTotalLength(); }

private:
    int& asks;
};

TEST_F (ProbeTest, TheReadersAskAStreamsLengthOncePerFormatWhateverItsChunks)
{
    // Once for each format tried, whatever the file's chunks and however far it is read; JUCE's own
    // readers asked at every chunk, FFmpeg's at every seek.
    const int mostAsks = formats.manager.getNumKnownFormats();
    for (const auto& hostile : test::hostileAudio())
    {
        SCOPED_TRACE (hostile.name);
        int asks = 0;
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.manager.createReaderFor (std::make_unique<LengthCountingStream> (hostile.bytes, asks)));
        if (reader != nullptr && reader->lengthInSamples > 0)
        {
            juce::AudioBuffer<float> block ((int) juce::jmin (2u, reader->numChannels), 65536);
            for (juce::int64 start = 0; start < reader->lengthInSamples; start += block.getNumSamples())
                reader->read (&block, 0, (int) juce::jmin<juce::int64> (block.getNumSamples(), reader->lengthInSamples - start), start, true, true);
        }
        EXPECT_LE (asks, mostAsks);
    }
}

// One reader for each kind of content, whatever else the file holds: the framework's WAV and AIFF
// readers for the samples they read, FFmpeg's for the encodings they lack; none for content no
// reader of ours reads.
TEST_F (ProbeTest, EachKindOfContentIsReadByTheOneFormatItNames)
{
    const juce::String wav = "WAV file", aiff = "AIFF file", ffmpeg = "FFmpeg file";
    const auto wavOf = [] (int formatTag, int bits)
    {
        mix::Content content { mix::kind::wav };
        content.formatTag = formatTag;
        content.bitsPerSample = bits;
        return content;
    };
    const struct
    {
        const char* name;
        mix::Content content;
        juce::String format; // "": none
    } cases[] {
        { "16-bit PCM WAV", wavOf (1, 16), wav },
        { "20-bit PCM WAV", wavOf (1, 20), wav },
        { "32-bit float WAV", wavOf (3, 32), wav },
        { "64-bit float WAV", wavOf (3, 64), ffmpeg },
        { "64-bit PCM WAV", wavOf (1, 64), ffmpeg },
        { "A-law WAV", wavOf (6, 8), ffmpeg },
        { "Ogg Vorbis in a WAV", wavOf (0x674f, 16), ffmpeg },
        { "WAV of an unknown extensible subformat", wavOf (0xfffe, 16), ffmpeg },
        { "BW64", [&] { auto content = wavOf (1, 16); content.mark = "BW64"; return content; }(), ffmpeg },
        { "AIFF", { mix::kind::aiff }, aiff },
        { "little-endian AIFF-C", { mix::kind::aiff, "sowt" }, aiff },
        { "64-bit float AIFF-C", { mix::kind::aiff, "fl64" }, ffmpeg },
        { "FLAC", { mix::kind::flac }, "FLAC file" },
        { "Ogg Vorbis", { mix::kind::vorbis }, "Ogg-Vorbis file" },
        { "MP3", { mix::kind::mp3 }, "MP3 file" },
        { "M4A", { mix::kind::mp4 }, ffmpeg },
        { "raw AAC", { mix::kind::adts }, ffmpeg },
        { "CAF", { mix::kind::caf }, ffmpeg },
        { "Ogg FLAC", { mix::kind::oggFlac }, "" },
        { "Ogg of another codec", { mix::kind::ogg }, "" },
        { "MPEG Layer I", { mix::kind::mpegLayer1 }, "" },
        { "no kind", { mix::kind::unknown }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* format = platform::mixFormatFor (formats.manager, c.content);
        EXPECT_EQ (format != nullptr ? format->getFormatName() : juce::String(), c.format);
    }

    // What a file's format chunk states, as the walk reads it.
    const auto contentOf = [] (const char* name)
    {
        const auto file = test::hostileFile (name);
        juce::MemoryInputStream in (file.bytes.data(), file.bytes.size(), false);
        return mix::contentOf (in);
    };
    const auto float64 = contentOf ("wavOf64BitFloatsHoldingFlacInJunk");
    EXPECT_EQ (float64.formatTag, 3);
    EXPECT_EQ (float64.bitsPerSample, 64);
    const auto extensible = contentOf ("wavExtensibleMaskOfEveryBit");
    EXPECT_EQ (extensible.formatTag, 1);
    EXPECT_EQ (extensible.bitsPerSample, 16);
    EXPECT_EQ (contentOf ("aiff20Bits").bitsPerSample, 20);
}

TEST_F (ProbeTest, WhatJucesReadersCannotTakeIsHeldBeforeTheySeeIt)
{
    const auto open = [this] (const char* name)
    {
        const auto file = test::hostileFile (name);
        return std::unique_ptr<juce::AudioFormatReader> (
            formats.manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (file.bytes.data(), file.bytes.size(), true)));
    };

    // The COMT chunk claims 64,513 notes and holds one; the MARK chunk claims 65,535 markers and holds one.
    const auto aiff = open ("aiffNotesAndMarkersBeyondTheirChunks");
    ASSERT_NE (aiff, nullptr);
    EXPECT_EQ (aiff->metadataValues["NumCueNotes"], "1");
    EXPECT_EQ (aiff->metadataValues["NumCuePoints"], "1");
    EXPECT_EQ (aiff->lengthInSamples, 8000);

    // Cue points and sample loops held to 1,000, 2,000 cue labels and a deeply nested iXML unread.
    const auto metadata = open ("wavMetadataNoMixHolds");
    ASSERT_NE (metadata, nullptr);
    EXPECT_EQ (metadata->metadataValues["NumCuePoints"], "1000");
    EXPECT_EQ (metadata->metadataValues["NumSampleLoops"], "1000");
    EXPECT_FALSE (metadata->metadataValues.containsKey ("NumCueLabels"));
    EXPECT_EQ (metadata->lengthInSamples, 8000);

    // A channel mask of every bit reaches the reader as the 18 speakers JUCE names.
    const auto wav = open ("wavExtensibleMaskOfEveryBit");
    ASSERT_NE (wav, nullptr);
    EXPECT_EQ (wav->metadataValues["ChannelMask"], juce::String (0x3ffff));
    EXPECT_EQ (wav->lengthInSamples, 8000);
}

TEST_F (ProbeTest, ATrackLoadsWithItsFactsAndTheLogSaysSo)
{
    WavShape shape;
    shape.frames = 44100 * 3;
    const auto file = writeWav (fixtures().getChildFile ("facts.wav"), shape);
    LogCapture log;
    states.clear();

    load (file, "My Song.wav");

    EXPECT_EQ (states, juce::StringArray ({ "empty", "reading", "loaded" }));
    EXPECT_EQ (session.track.mime, "audio/wav");
    EXPECT_EQ (session.track.sampleRate, 44100.0);
    EXPECT_EQ (session.track.bitDepth, 16);
    EXPECT_DOUBLE_EQ (session.track.duration, 3.0);
    EXPECT_TRUE (log.lines().contains ("import probe ok My Song.wav WAV 3.00 s 44100 Hz ch=2"));

    // The tone's left channel peaks at 0.5 in every bin.
    for (const float peak : session.track.peaks)
        EXPECT_NEAR (peak, 0.5f, 0.002f);
}

TEST_F (ProbeTest, PeaksAreBinnedByFrameAndClampedToFullScale)
{
    // 100 frames, frame f at f/100 on one channel and -(f/100) on the other; frame 99 at 3.0.
    WavShape shape;
    shape.frames = 100;
    shape.bits = 32;
    shape.floating = true;
    shape.sample = [] (int channel, juce::int64 frame) -> float
    {
        if (frame == 99)
            return 3.0f;
        return (channel == 0 ? 1.0f : -1.2f) * (float) frame / 100.0f;
    };

    load (writeWav (fixtures().getChildFile ("short.wav"), shape), "Short.wav");
    ASSERT_EQ (session.state, State::loaded);

    std::vector<float> expected (AudioImport::peakCount, 0.0f);
    for (int frame = 0; frame < 100; ++frame)
    {
        auto& peak = expected[(size_t) (frame * AudioImport::peakCount / 100)];
        peak = juce::jmax (peak, frame == 99 ? 1.0f : juce::jmin (1.0f, 1.2f * (float) frame / 100.0f));
    }

    ASSERT_EQ (session.track.peaks.size(), AudioImport::peakCount);
    for (int bin = 0; bin < AudioImport::peakCount; ++bin)
        EXPECT_FLOAT_EQ (session.track.peaks[bin], expected[(size_t) bin]) << "bin " << bin;
    EXPECT_EQ (session.track.peaks[99 * 480 / 100], 1.0f); // the last frame, louder than full scale
    EXPECT_EQ (session.track.peaks[AudioImport::peakCount - 1], 0.0f); // no frame falls in the last bins
}

//==============================================================================
// A WAV reader that reports each block it is asked for, so a test can act in the middle of a scan.
class TripwireFormat final : public juce::AudioFormat
{
public:
    // In the WAV readers' place: a WAV's content names them by their name.
    TripwireFormat() : juce::AudioFormat (juce::WavAudioFormat().getFormatName(), ".wav") {}

    std::function<void (const juce::String& file, int blocksRead)> onBlock;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        auto* file = dynamic_cast<juce::FileInputStream*> (in);
        const auto name = file != nullptr ? file->getFile().getFileName() : juce::String();
        std::unique_ptr<juce::AudioFormatReader> inner (wav.createReaderFor (in, deleteStreamIfOpeningFails));
        return inner != nullptr ? new Reader (std::move (inner), name, *this) : nullptr;
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    class Reader final : public juce::AudioFormatReader
    {
    public:
        Reader (std::unique_ptr<juce::AudioFormatReader> innerReader, juce::String fileName, TripwireFormat& owner)
            : juce::AudioFormatReader (nullptr, "Tripwire"), inner (std::move (innerReader)), name (std::move (fileName)), format (owner)
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
        {
            ++blocks;
            if (format.onBlock != nullptr)
                format.onBlock (name, blocks);
            return inner->readSamples (dest, numDest, offset, start, count);
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
        juce::String name;
        TripwireFormat& format;
        int blocks = 0;
    };

    juce::WavAudioFormat wav;
};

class ScanTest : public ProbeTest
{
protected:
    ScanTest()
    {
        formats.manager.clearFormats();
        tripwire = new TripwireFormat();
        formats.manager.registerFormat (tripwire, true);

        WavShape shape; // six blocks of mono audio
        shape.channels = 1;
        shape.frames = AudioImport::blockFrames * 6;
        first = writeWav (fixtures().getChildFile ("first.wav"), shape);
        second = writeWav (fixtures().getChildFile ("second.wav"), shape);
    }

    TripwireFormat* tripwire = nullptr;
    juce::File first, second;
    juce::StringArray blocksRead; // "<file> <block>"
};

TEST_F (ScanTest, CancellingDuringTheScanStopsAtTheNextBlockAndChangesNothingLater)
{
    tripwire->onBlock = [this] (const juce::String& file, int block)
    {
        blocksRead.add (file + " " + juce::String (block));
        if (block == 2)
            session.cancel(); // the user, between two blocks
    };
    LogCapture log;

    load (first, "First.wav");

    EXPECT_EQ (blocksRead, juce::StringArray ({ "first.wav 1", "first.wav 2" }));
    EXPECT_EQ (session.state, State::empty);
    EXPECT_FALSE (session.hasTrack);
    EXPECT_TRUE (session.error.isEmpty());
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("import probe ok"));
}

TEST_F (ScanTest, ASecondLoadSupersedesTheFirstWhileItScans)
{
    tripwire->onBlock = [this] (const juce::String& file, int block)
    {
        blocksRead.add (file + " " + juce::String (block));
        if (file == "first.wav" && block == 2)
            session.loadFile (second, "Second.wav");
    };
    states.clear();

    load (first, "First.wav");

    EXPECT_EQ (blocksRead.joinIntoString (","), "first.wav 1,first.wav 2,second.wav 1,second.wav 2,second.wav 3,"
                                                "second.wav 4,second.wav 5,second.wav 6");
    EXPECT_EQ (states, juce::StringArray ({ "empty", "reading", "empty", "reading", "loaded" }));
    EXPECT_EQ (session.track.name, "Second.wav");
    EXPECT_EQ (session.track.path, second.getFullPathName());
}
} // namespace
} // namespace quorvane::master::testing
