// Writes the table of hostile files (tests/support/HostileAudio.h) into a folder for the page's
// tests, with hostile-audio.json: per file its name, file name, the length it is read with (0:
// refused), how it is refused (and whether only by the native readers' own walk), and the intake
// rule's words for it where the rule has its own.
//
//   quorvane-hostile-audio FOLDER
#include "shared/MixKind.h"
#include "tests/support/HostileAudio.h"

#include <iostream>

int main (int argc, char** argv)
{
    using quorvane::test::Refusal;
    if (argc != 2)
    {
        std::cerr << "usage: quorvane-hostile-audio FOLDER\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    juce::Array<juce::var> rows;
    for (const auto& file : quorvane::test::hostileAudio())
    {
        const auto name = juce::String (file.name) + juce::File (file.fileName).getFileExtension();
        if (! folder.getChildFile (name).replaceWithData (file.bytes.data(), file.bytes.size()))
            return 1;

        auto* row = new juce::DynamicObject();
        row->setProperty ("name", file.name);
        row->setProperty ("path", name);
        row->setProperty ("file", file.fileName);
        row->setProperty ("seconds", file.seconds);
        row->setProperty ("within", file.within);
        const char* refusal = file.refusal == Refusal::channels        ? "channels"
                            : file.refusal == Refusal::tooManyChunks   ? "tooManyChunks"
                            : file.refusal == Refusal::describedTwice ? "describedTwice"
                            : file.refusal == Refusal::sampleRate      ? "sampleRate"
                            : file.refusal == Refusal::tooLong         ? "tooLong"
                            : file.refusal == Refusal::tooShort        ? "tooShort"
                                                                       : "unreadable";
        row->setProperty ("refusal", refusal);
        row->setProperty ("readersOnly", file.readersOnly);
        if (file.refusal == Refusal::tooManyChunks)
            row->setProperty ("words", quorvane::mix::text::tooManyChunks());
        if (file.refusal == Refusal::describedTwice)
            row->setProperty ("words", quorvane::mix::text::describedTwice());
        rows.add (juce::var (row));
    }
    return folder.getChildFile ("hostile-audio.json").replaceWithText (juce::JSON::toString (juce::var (rows))) ? 0 : 1;
}
