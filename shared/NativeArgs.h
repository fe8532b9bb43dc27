#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

// Small helpers for native functions called from the page: reading arguments and building answers.
namespace quorvane::master
{
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// The argument at index, or void when the page sent fewer.
inline juce::var arg (const juce::Array<juce::var>& args, int index)
{
    return index < args.size() ? args.getReference (index) : juce::var();
}

// The extension of a file name the page announced (after its last "/"), without the dot.
inline juce::String extensionOfName (const juce::String& name)
{
    const auto base = name.fromLastOccurrenceOf ("/", false, false);
    return base.containsChar ('.') ? base.fromLastOccurrenceOf (".", false, false) : juce::String();
}
} // namespace quorvane::master
