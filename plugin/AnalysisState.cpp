#include "AnalysisState.h"

namespace quorvane
{
const juce::Identifier AnalysisState::type { "QuorvaneState" };
const juce::Identifier AnalysisState::version { "version" };
const juce::Identifier AnalysisState::lastResult { "lastResult" };
const juce::Identifier AnalysisState::lastTrackName { "lastTrackName" };
const juce::Identifier AnalysisState::lastImportId { "lastImportId" };
const juce::Identifier AnalysisState::lastSourcePath { "lastSourcePath" };
const juce::Identifier AnalysisState::lastSourceMime { "lastSourceMime" };
const juce::Identifier AnalysisState::lastResultAt { "lastResultAt" };

AnalysisState::AnalysisState() : tree (type)
{
    tree.setProperty (version, 1, nullptr);
}

juce::String AnalysisState::getLastResultJson() const { return get (lastResult).toString(); }
juce::String AnalysisState::getLastTrackName() const { return get (lastTrackName).toString(); }

juce::var AnalysisState::get (const juce::Identifier& name) const
{
    const juce::ScopedLock guard (lock);
    return tree.getProperty (name);
}

void AnalysisState::set (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock guard (lock);
    tree.setProperty (name, value, nullptr);
}

juce::ValueTree AnalysisState::copy() const
{
    const juce::ScopedLock guard (lock);
    return tree.createCopy();
}

void AnalysisState::save (juce::MemoryBlock& destination) const
{
    destination.reset();
    juce::MemoryOutputStream out (destination, false);
    const juce::ScopedLock guard (lock);
    tree.writeToStream (out);
}

AnalysisState::Restored AnalysisState::restore (const void* data, size_t size)
{
    Restored restored;
    auto read = size > 0 && data != nullptr ? juce::ValueTree::readFromData (data, size) : juce::ValueTree();

    restored.valid = read.isValid();
    if (restored.valid)
        restored.typeFound = read.getType().toString();

    if (restored.valid && read.hasType (type))
    {
        const juce::ScopedLock guard (lock);
        tree = read;
        restored.accepted = true;
    }
    return restored;
}
} // namespace quorvane
