#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// Style names the page uses, and at the same index the mastering service's preset for each.
extern const juce::StringArray kStyles;
extern const juce::StringArray kPresets;

// The service preset of a style; an unknown style masters as the first one.
juce::String presetForStyle (const juce::String& style);

// The mastering settings the user chooses. Always valid once parsed.
struct Settings
{
    juce::String style { "Balanced" };
    int target = -14;  // LUFS: -14, -13, -11 or -9
    int width = 50;    // 0..100
    int low = 50;      // 0..100
    int clarity = 50;  // 0..100

    // Parses the page's settings object; anything unusable falls back to its default.
    static Settings fromVar (const juce::var& value);

    // {"style", "target", "width", "low", "clarity"}
    juce::var toVar() const;

    bool operator== (const Settings& other) const noexcept;
    bool operator!= (const Settings& other) const noexcept { return ! (*this == other); }
};
} // namespace quorvane::master
