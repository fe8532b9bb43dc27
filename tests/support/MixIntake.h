#pragma once

// The table of what a mix may be (tests/support/mix-intake.json, path in QUORVANE_MIX_INTAKE) and
// its files, made at test time by each case's sox or ffmpeg command.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::test
{
struct IntakeCase
{
    juce::String name;
    juce::String file;    // the file's name, its extension included
    juce::String outcome; // "masters", or the refusal at intake: "type", "channels", "sampleRate"
    juce::String service; // the stand-in's outcome: "masters", "unreadable", "channels", "sampleRate"
    juce::int64 frames = 0;
    double rate = 0;
    juce::int64 tolerance = 0;
    juce::StringArray make;

    // Makes the file in `folder`; an empty File when the command failed (its output in `error`).
    juce::File makeIn (const juce::File& folder, juce::String& error) const
    {
        const auto out = folder.getChildFile (juce::String::toHexString (name.hashCode64())).getChildFile (file);
        (void) out.getParentDirectory().createDirectory();
        (void) out.deleteFile();

        juce::StringArray argv;
        for (const auto& argument : make)
        {
            argv.add (argument == "{out}" ? out.getFullPathName() : argument);
            if (argv.size() == 1 && argument == "ffmpeg")
                argv.addArray (juce::StringArray { "-nostdin", "-loglevel", "error", "-y" });
        }

        juce::ChildProcess process;
        if (! process.start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            error = "could not start " + argv[0];
            return {};
        }
        error = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (120000) || process.getExitCode() != 0 || ! out.existsAsFile())
            return {};
        return out;
    }
};

inline std::vector<IntakeCase> intakeCases()
{
    std::vector<IntakeCase> cases;
    const auto table = juce::JSON::parse (juce::File (QUORVANE_MIX_INTAKE).loadFileAsString());
    if (const auto* rows = table["cases"].getArray())
        for (const auto& row : *rows)
        {
            IntakeCase c;
            c.name = row["name"].toString();
            c.file = row["file"].toString();
            c.outcome = row["outcome"].toString();
            c.service = row.hasProperty ("service") ? row["service"].toString() : c.outcome;
            c.frames = (juce::int64) row["frames"];
            c.rate = (double) row["rate"];
            c.tolerance = (juce::int64) row["tolerance"];
            if (const auto* make = row["make"].getArray())
                for (const auto& argument : *make)
                    c.make.add (argument.toString());
            cases.push_back (c);
        }
    return cases;
}
// Makes every case's file in `folder` and runs `check (intakeCase, file)` on it, each under its
// name; a file that cannot be made fails the test.
template <typename Check>
void forEachIntakeCase (const juce::File& folder, Check&& check)
{
    const auto cases = intakeCases();
    ASSERT_FALSE (cases.empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        juce::String error;
        const auto file = c.makeIn (folder, error);
        ASSERT_TRUE (file.existsAsFile()) << error;
        check (c, file);
    }
    folder.deleteRecursively();
}
} // namespace quorvane::test
