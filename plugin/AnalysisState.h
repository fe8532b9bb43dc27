#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorvane
{
// The plug-in's persisted analysis state: one value tree "QuorvaneState" that the host keeps in
// its project. The host may save or restore it on any thread while the bridge reads and writes
// it on the message thread, so every access goes through here, under one lock.
class AnalysisState
{
public:
    static const juce::Identifier type;         // "QuorvaneState"
    static const juce::Identifier version;      // int, 1
    static const juce::Identifier lastResult;   // the last analysis result as JSON text
    static const juce::Identifier lastTrackName;
    static const juce::Identifier lastImportId;
    static const juce::Identifier lastSourcePath;
    static const juce::Identifier lastSourceMime;
    static const juce::Identifier lastResultAt; // ISO 8601 local time with offset

    AnalysisState();

    juce::String getLastResultJson() const;
    juce::String getLastTrackName() const;

    juce::var get (const juce::Identifier& name) const;
    void set (const juce::Identifier& name, const juce::var& value);

    // A deep copy, to read several properties that belong together.
    juce::ValueTree copy() const;

    // The host's bytes: the tree's binary stream.
    void save (juce::MemoryBlock& destination) const;

    // What a restore found in the host's bytes.
    struct Restored
    {
        bool accepted = false; // a valid "QuorvaneState" tree: it replaced the state whole
        bool valid = false;
        juce::String typeFound;
    };

    // Replaces the state when the bytes hold a "QuorvaneState" tree; otherwise keeps it.
    Restored restore (const void* data, size_t size);

private:
    juce::ValueTree tree;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (AnalysisState)
};
} // namespace quorvane
