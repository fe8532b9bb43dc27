#include "ExternalLinks.h"

#include "ChildProcesses.h"
#include "shared/Log.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace quorvane::platform
{
namespace
{
constexpr int maxAddressLength = 16384;

bool isAlpha (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
bool isHex (char c)   { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUriCharacter (char c)
{
    if (isAlpha (c) || isDigit (c))
        return true;
    for (char allowed : std::string ("-._~:/?#[]@!$&'()*+,;=%"))
        if (c == allowed)
            return true;
    return false;
}

bool hasValidCharacters (const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (! isUriCharacter (text[i]))
            return false;
        if (text[i] == '%' && (i + 2 >= text.size() || ! isHex (text[i + 1]) || ! isHex (text[i + 2])))
            return false;
    }
    return true;
}

bool isValidHost (const std::string& host)
{
    if (host.empty())
        return false;
    if (host.front() == '[')
    {
        if (host.back() != ']' || host.size() < 4)
            return false;
        for (std::size_t i = 1; i + 1 < host.size(); ++i)
            if (! isHex (host[i]) && host[i] != ':' && host[i] != '.')
                return false;
        return true;
    }
    if (host.front() == '-' || host.front() == '.' || host.back() == '.' || host.find ("..") != std::string::npos)
        return false; // empty labels
    for (char c : host)
        if (! isAlpha (c) && ! isDigit (c) && c != '-' && c != '.')
            return false;
    return true;
}

std::string percentDecodedLowerCase (const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && isHex (text[i + 1]) && isHex (text[i + 2]))
        {
            c = static_cast<char> (std::stoi (text.substr (i + 1, 2), nullptr, 16));
            i += 2;
        }
        out.push_back (c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c);
    }
    return out;
}

// Some mail programs attach the file a mailto: address names in "attach" or "attachment".
bool asksForAttachment (const std::string& mailto)
{
    const auto question = mailto.find ('?');
    if (question == std::string::npos)
        return false;
    auto query = mailto.substr (question + 1);
    query = query.substr (0, query.find ('#'));
    std::size_t start = 0;
    while (start <= query.size())
    {
        const auto end = std::min (query.find ('&', start), query.size());
        const auto field = query.substr (start, end - start);
        const auto name = percentDecodedLowerCase (field.substr (0, field.find ('=')));
        if (name == "attach" || name == "attachment")
            return true;
        start = end + 1;
    }
    return false;
}

bool isValidAuthority (const std::string& authority)
{
    if (authority.find ('@') != std::string::npos)
        return false; // user names in web links only serve to disguise the host

    auto host = authority;
    const auto closingBracket = authority.rfind (']');
    const auto colon = authority.rfind (':');
    if (colon != std::string::npos && (closingBracket == std::string::npos || colon > closingBracket))
    {
        const auto port = authority.substr (colon + 1);
        if (port.empty() || port.size() > 5)
            return false;
        for (char c : port)
            if (! isDigit (c))
                return false;
        const auto number = std::stoi (port);
        if (number < 1 || number > 65535)
            return false;
        host = authority.substr (0, colon);
    }
    return isValidHost (host);
}
} // namespace

bool isOpenableAddress (const juce::String& url, const juce::StringArray& allowedSchemes)
{
    const auto text = url.toStdString();
    if (text.empty() || text.size() > static_cast<std::size_t> (maxAddressLength) || ! hasValidCharacters (text))
        return false;

    const auto colon = text.find (':');
    if (colon == std::string::npos || colon == 0 || ! isAlpha (text[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i)
        if (! isAlpha (text[i]) && ! isDigit (text[i]) && text[i] != '+' && text[i] != '-' && text[i] != '.')
            return false;

    const auto scheme = juce::String (text.substr (0, colon)).toLowerCase();
    bool allowed = false;
    for (const auto& s : allowedSchemes)
        allowed = allowed || s.equalsIgnoreCase (scheme);
    if (! allowed)
        return false;

    const auto rest = text.substr (colon + 1);
    if (scheme == "http" || scheme == "https")
    {
        if (rest.compare (0, 2, "//") != 0)
            return false;
        const auto afterSlashes = rest.substr (2);
        return isValidAuthority (afterSlashes.substr (0, afterSlashes.find_first_of ("/?#")));
    }
    if (scheme == "mailto" && asksForAttachment (rest))
        return false;
    return ! rest.empty();
}

namespace
{
pid_t startOpener (const juce::String& url, const juce::StringArray& allowedSchemes)
{
    if (! isOpenableAddress (url, allowedSchemes))
    {
        quorvane::log::write ("refused to open address: " + url.substring (0, 200));
        return -1;
    }

    ChildProcessRequest request;
    request.argv = { "xdg-open", url.toStdString() };
    std::string error;
    const auto pid = startChildProcess (request, error);
    if (pid < 0)
        quorvane::log::write ("could not open address: " + juce::String (error));
    return pid;
}
} // namespace

bool openInDefaultBrowser (const juce::String& url, const juce::StringArray& allowedSchemes)
{
    const auto pid = startOpener (url, allowedSchemes);
    if (pid < 0)
        return false;
    reapChildProcess (pid);
    return true;
}

void openInDefaultBrowser (const juce::String& url, const juce::StringArray& allowedSchemes, std::function<void (bool opened)> whenKnown,
                           std::chrono::milliseconds patience, std::chrono::milliseconds lateWithin)
{
    const auto pid = startOpener (url, allowedSchemes);
    if (pid < 0)
    {
        if (whenKnown != nullptr)
            whenKnown (false);
        return;
    }
    // Only the reaper's thread touches `told`.
    reapChildProcess (pid, patience, lateWithin, [whenKnown = std::move (whenKnown), told = std::make_shared<bool> (false)] (std::optional<int> exitStatus)
    {
        const bool failed = exitStatus.has_value() && *exitStatus != 0;
        if (failed)
            quorvane::log::write ("xdg-open could not open the address (exit status " + juce::String (*exitStatus) + ")");
        // After "opened", only a failure is told again.
        if (std::exchange (*told, true) && ! failed)
            return;
        if (whenKnown != nullptr)
            whenKnown (! failed);
    });
}
} // namespace quorvane::platform
