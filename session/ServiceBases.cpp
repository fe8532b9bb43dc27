#include "ServiceBases.h"

#include <cstdlib>

namespace quorvane::master
{
namespace
{
juce::String fromEnvironment (const char* variable, const char* builtIn)
{
    const char* value = std::getenv (variable);
    auto base = juce::String::fromUTF8 (value != nullptr ? value : builtIn);
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base;
}
} // namespace

juce::String ServiceBases::apiBase() { return fromEnvironment ("QUORVANE_API_BASE", defaultApiBase); }
juce::String ServiceBases::siteBase() { return fromEnvironment ("QUORVANE_SITE_BASE", defaultSiteBase); }
} // namespace quorvane::master
