#include "PageAddresses.h"

#include <cstdint>

namespace quorvane::platform::wire
{
namespace
{
int hexValue (char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            const int hi = hexValue (text[i + 1]);
            const int lo = hexValue (text[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                out.push_back (static_cast<char> (hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back (text[i]);
    }
    return out;
}

bool startsWithIgnoringAsciiCase (std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        auto a = text[i];
        auto b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char> (a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char> (b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}
} // namespace

bool isUnderResourceRoot (std::string_view url)
{
    return url.substr (0, resourceRoot.size()) == resourceRoot;
}

std::string requestPathOf (std::string_view url)
{
    if (! isUnderResourceRoot (url))
        return {};
    auto rest = url.substr (resourceRoot.size());
    if (auto hash = rest.find ('#'); hash != std::string_view::npos)
        rest = rest.substr (0, hash);
    return "/" + std::string (rest);
}

bool isDataOnlyPath (std::string_view path)
{
    auto decoded = percentDecoded (path.substr (0, path.find ('?')));
    std::string_view p (decoded);
    while (! p.empty() && p.front() == '/')
        p.remove_prefix (1);
    return startsWithIgnoringAsciiCase (p, dataOnlyPrefix);
}

namespace
{
bool isControl (unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char> (text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0, minimum = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xe0) == 0xc0) { length = 2; value = c & 0x1fu; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; value = c & 0x0fu; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; value = c & 0x07u; minimum = 0x10000; }
        else return false;
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}
} // namespace

bool isAcceptableRequestPath (std::string_view path)
{
    const auto wholeDecoded = percentDecoded (path);
    for (const std::string_view text : { path, std::string_view (wholeDecoded) })
        for (char c : text)
            if (isControl (static_cast<unsigned char> (c)) || c == '\\')
                return false;

    const auto decoded = percentDecoded (path.substr (0, path.find ('?')));
    if (decoded.find ('%') != std::string::npos || ! isValidUtf8 (decoded))
        return false;

    std::string_view rest (decoded);
    while (! rest.empty())
    {
        const auto slash = rest.find ('/');
        const auto segment = rest.substr (0, slash);
        if (segment == "." || segment == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix (slash + 1);
    }
    return true;
}

std::string toJsStringLiteral (std::string_view utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve (utf8.size() + utf8.size() / 16 + 2);
    out.push_back ('"');
    for (std::size_t i = 0; i < utf8.size(); ++i)
    {
        const auto c = static_cast<unsigned char> (utf8[i]);
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                {
                    out += "\\u00";
                    out.push_back (hex[c >> 4]);
                    out.push_back (hex[c & 15]);
                }
                else if (c == 0xe2 && i + 2 < utf8.size() && static_cast<unsigned char> (utf8[i + 1]) == 0x80
                         && (static_cast<unsigned char> (utf8[i + 2]) == 0xa8 || static_cast<unsigned char> (utf8[i + 2]) == 0xa9))
                {
                    out += static_cast<unsigned char> (utf8[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    i += 2;
                }
                else
                {
                    out.push_back (static_cast<char> (c));
                }
        }
    }
    out.push_back ('"');
    return out;
}

std::string deliveryScript (std::string_view eventId, std::string_view payloadJson)
{
    std::string script = "window.__JUCE__&&window.__JUCE__.backend.emitByBackend(";
    script += toJsStringLiteral (eventId);
    script += ',';
    script += toJsStringLiteral (payloadJson);
    script += ");";
    return script;
}
} // namespace quorvane::platform::wire
