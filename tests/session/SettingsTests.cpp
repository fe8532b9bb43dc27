// Parsing the page's settings object, writing it back, and the style-to-preset table.
#include "session/Settings.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::master
{
namespace
{
juce::var settingsWith (const char* property, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (property, value);
    return juce::var (object);
}

struct FieldCase
{
    const char* description;
    juce::var value;
    int expected;
};

const double infinity = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST (Settings, SlidersFallBackTo50AndClampTo0Through100)
{
    const std::vector<FieldCase> cases {
        { "int", 72, 72 },
        { "zero reads as unset", 0, 50 },
        { "string zero", "0", 50 },
        { "empty string", "", 50 },
        { "blank string", "   ", 50 },
        { "void", juce::var(), 50 },
        { "above range", 150, 100 },
        { "below range", -3, 0 },
        { "half rounds up", 49.5, 50 },
        { "just below half", 49.49, 49 },
        { "negative half", -0.5, 0 },
        { "string between blanks", " 72 ", 72 },
        { "numeric prefix", "64abc", 64 },
        { "no numeric prefix", "abc", 50 },
        { "true", true, 1 },
        { "false", false, 50 },
        { "int64", juce::var ((juce::int64) 33), 33 },
        { "huge", 1.0e300, 100 },
        { "huge negative", -1.0e300, 0 },
        { "huge int64", juce::var (std::numeric_limits<juce::int64>::max()), 100 },
        { "huge string", "1e300", 100 },
        { "overflowing string", "1e400", 50 },
        { "infinity", infinity, 50 },
        { "NaN", nan, 50 },
        { "array", juce::var (juce::Array<juce::var> { 1, 2 }), 50 },
        { "object", settingsWith ("x", 1), 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        for (const char* field : { "width", "low", "clarity" })
        {
            const auto parsed = Settings::fromVar (settingsWith (field, c.value));
            const int value = juce::String (field) == "width" ? parsed.width : juce::String (field) == "low" ? parsed.low : parsed.clarity;
            EXPECT_EQ (value, c.expected) << field;
        }
    }
}

TEST (Settings, TargetIsOneOfTheFourLoudnessesOrMinus14)
{
    const std::vector<FieldCase> cases {
        { "-13", -13, -13 },
        { "-9 as double", -9.0, -9 },
        { "string", "-11", -11 },
        { "string with blanks and unit", "  -11 LUFS", -11 },
        { "fraction", -11.5, -14 },
        { "other integer", -12, -14 },
        { "not a number", "abc", -14 },
        { "missing", juce::var(), -14 },
        { "NaN", nan, -14 },
        { "infinity", -infinity, -14 },
        { "huge", -1.0e300, -14 },
        { "bool", true, -14 },
        { "object", settingsWith ("x", -9), -14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        EXPECT_EQ (Settings::fromVar (settingsWith ("target", c.value)).target, c.expected);
    }
}

TEST (Settings, StyleMustMatchExactly)
{
    const std::vector<std::pair<juce::var, juce::String>> cases {
        { "Warm", "Warm" }, { "Open", "Open" }, { "warm", "Balanced" }, { " Club", "Balanced" },
        { 3, "Balanced" }, { juce::var(), "Balanced" },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (Settings::fromVar (settingsWith ("style", value)).style, expected) << value.toString();
}

TEST (Settings, AnythingButAnObjectGivesTheDefaults)
{
    for (const auto& value : { juce::var(), juce::var ("Warm"), juce::var (5), juce::var (juce::Array<juce::var> { 1 }) })
        EXPECT_TRUE (Settings::fromVar (value) == Settings {});
}

TEST (Settings, WrittenBackInOrderWithTheirTypes)
{
    Settings settings;
    settings.style = "Punchy";
    settings.target = -9;
    settings.width = 10;
    settings.low = 20;
    settings.clarity = 30;

    EXPECT_EQ (juce::JSON::toString (settings.toVar(), true),
               R"({"style": "Punchy", "target": -9, "width": 10, "low": 20, "clarity": 30})");
    EXPECT_TRUE (Settings::fromVar (settings.toVar()) == settings);
}

TEST (Settings, EqualityComparesEveryField)
{
    const Settings base;
    auto changed = [&] (auto change) { auto s = base; change (s); return s; };

    EXPECT_TRUE (base == Settings {});
    EXPECT_TRUE (base != changed ([] (Settings& s) { s.style = "balanced"; }));
    EXPECT_TRUE (base != changed ([] (Settings& s) { s.target = -9; }));
    EXPECT_TRUE (base != changed ([] (Settings& s) { s.width = 51; }));
    EXPECT_TRUE (base != changed ([] (Settings& s) { s.low = 49; }));
    EXPECT_TRUE (base != changed ([] (Settings& s) { s.clarity = 0; }));
}

TEST (Settings, EachStyleHasItsPreset)
{
    EXPECT_EQ (kStyles, juce::StringArray ({ "Balanced", "Warm", "Punchy", "Club", "Open" }));
    EXPECT_EQ (presetForStyle ("Balanced"), "STREAM");
    EXPECT_EQ (presetForStyle ("Warm"), "WARM");
    EXPECT_EQ (presetForStyle ("Punchy"), "LOUD");
    EXPECT_EQ (presetForStyle ("Club"), "CLUB");
    EXPECT_EQ (presetForStyle ("Open"), "FESTIVAL");
    EXPECT_EQ (presetForStyle ("Loud"), "STREAM");
}
} // namespace
} // namespace quorvane::master
