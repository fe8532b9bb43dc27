#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

namespace quorvane::master
{
// The result of one service or transport operation: a value, or a failure text with the HTTP
// status it came with (0: no answer), or cancelled. Test `cancelled` first, then `value`.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    juce::String error;
    int status = 0;
    bool cancelled = false;
    bool isServiceAnswer = false; // a failure the service gave as its own JSON error, not a proxy's page

    static Outcome success (T result)
    {
        Outcome outcome;
        outcome.value = std::move (result);
        return outcome;
    }

    static Outcome failure (const juce::String& text, int httpStatus)
    {
        Outcome outcome;
        outcome.error = text;
        outcome.status = httpStatus;
        return outcome;
    }

    static Outcome cancellation()
    {
        Outcome outcome;
        outcome.cancelled = true;
        return outcome;
    }

    bool succeeded() const noexcept { return value.has_value(); }

    Outcome fromService (bool isService) &&
    {
        isServiceAnswer = isService;
        return std::move (*this);
    }
};
} // namespace quorvane::master
