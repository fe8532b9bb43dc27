// The import probe's verdict on each file named on standard input (one path a line), one JSON
// line each on standard output: {"path", "error"} for a refusal, {"path", "seconds", "channels",
// "rate"} for a mix the probe loads. For the differential check of the doors
// (benchmarks/session/doors-differential.js).
//
//   build/benchmarks/session/session_probe_verdicts < paths
#include "session/AudioImport.h"
#include "platform/audio/MixFormats.h"

#include <iostream>
#include <string>

int main()
{
    using namespace quorvane::master;
    FormatRegistry formats;
    quorvane::platform::registerMixFormats (formats.manager);

    for (std::string line; std::getline (std::cin, line);)
    {
        const juce::File file (juce::String::fromUTF8 (line.c_str()));
        const auto outcome = AudioImport::probe (formats, file, file.getFileName(), {});
        auto* row = new juce::DynamicObject();
        row->setProperty ("path", file.getFullPathName());
        if (outcome.succeeded())
        {
            row->setProperty ("seconds", outcome.value->duration);
            row->setProperty ("channels", outcome.value->channels);
            row->setProperty ("rate", outcome.value->sampleRate);
        }
        else
        {
            row->setProperty ("error", outcome.error);
        }
        std::cout << juce::JSON::toString (juce::var (row), true) << std::endl;
    }
    return 0;
}
