#include "Settings.h"

#include <cmath>

namespace quorvane::master
{
const juce::StringArray kStyles { "Balanced", "Warm", "Punchy", "Club", "Open" };
const juce::StringArray kPresets { "STREAM", "WARM", "LOUD", "CLUB", "FESTIVAL" };

juce::String presetForStyle (const juce::String& style)
{
    const int index = juce::jmax (0, kStyles.indexOf (style));
    return index < kPresets.size() ? kPresets[index] : juce::String();
}

namespace
{
// Leading blanks skipped, the longest numeric prefix read, 0 when there is none.
double decimalPrefix (const juce::String& text)
{
    return text.getDoubleValue();
}

bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

// A slider value from the page: 0..100, with 50 for anything unusable (including 0).
int sliderValue (const juce::var& v)
{
    double value = 50.0;

    if (isNumber (v))
    {
        value = static_cast<double> (v);
    }
    else if (v.isString())
    {
        const auto trimmed = v.toString().trim();
        value = trimmed.isEmpty() ? 0.0 : decimalPrefix (trimmed);
    }

    if (value == 0.0 || ! std::isfinite (value))
        value = 50.0;

    // Clamped while still a double: no out-of-range conversion for huge numbers.
    return static_cast<int> (juce::jlimit (0.0, 100.0, std::floor (value + 0.5)));
}

int targetValue (const juce::var& v)
{
    double number = 0.0;

    if (v.isString())
        number = decimalPrefix (v.toString());
    else if (! v.isVoid())
        number = static_cast<double> (v);

    if (! std::isfinite (number) || std::round (number) != number)
        return -14;

    for (const double allowed : { -14.0, -13.0, -11.0, -9.0 })
        if (number == allowed)
            return static_cast<int> (allowed);

    return -14;
}
} // namespace

Settings Settings::fromVar (const juce::var& value)
{
    Settings settings;

    const auto style = value.getProperty ("style", {}).toString();
    if (kStyles.contains (style)) // case-sensitive
        settings.style = style;

    settings.target = targetValue (value.getProperty ("target", {}));
    settings.width = sliderValue (value.getProperty ("width", {}));
    settings.low = sliderValue (value.getProperty ("low", {}));
    settings.clarity = sliderValue (value.getProperty ("clarity", {}));
    return settings;
}

juce::var Settings::toVar() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("style", style);
    object->setProperty ("target", target);
    object->setProperty ("width", width);
    object->setProperty ("low", low);
    object->setProperty ("clarity", clarity);
    return juce::var (object);
}

bool Settings::operator== (const Settings& other) const noexcept
{
    return style == other.style && target == other.target && width == other.width
        && low == other.low && clarity == other.clarity;
}
} // namespace quorvane::master
