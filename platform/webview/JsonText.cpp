#include "JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvane::platform::json
{
namespace
{
constexpr int maxDepth = 128;     // deeper values are written as null
constexpr int maxReadDepth = 256; // deeper documents are refused (bounded recursion)

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    if (c < 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        c = 0xfffd;

    const auto u = static_cast<std::uint32_t> (c);
    if (u < 0x80)
    {
        out.push_back (static_cast<char> (u));
    }
    else if (u < 0x800)
    {
        out.push_back (static_cast<char> (0xc0 | (u >> 6)));
        out.push_back (static_cast<char> (0x80 | (u & 0x3f)));
    }
    else if (u < 0x10000)
    {
        out.push_back (static_cast<char> (0xe0 | (u >> 12)));
        out.push_back (static_cast<char> (0x80 | ((u >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (u & 0x3f)));
    }
    else
    {
        out.push_back (static_cast<char> (0xf0 | (u >> 18)));
        out.push_back (static_cast<char> (0x80 | ((u >> 12) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | ((u >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (u & 0x3f)));
    }
}

void writeString (std::string& out, const juce::String& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back ('"');
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case 0x2028: out += "\\u2028"; break;
            case 0x2029: out += "\\u2029"; break;
            default:
                if (c >= 0 && c < 0x20)
                {
                    out += "\\u00";
                    out.push_back (hex[(c >> 4) & 15]);
                    out.push_back (hex[c & 15]);
                }
                else
                {
                    appendUtf8 (out, c);
                }
        }
    }
    out.push_back ('"');
}

void writeDouble (std::string& out, double value)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    out.append (buffer, result.ptr);
}

bool isLeftOutOfObjects (const juce::var& value)
{
    return value.isVoid() || value.isUndefined() || value.isMethod();
}

void writeValue (std::string& out, const juce::var& value, int depth)
{
    if (depth > maxDepth || value.isVoid() || value.isUndefined() || value.isMethod() || value.isBinaryData())
    {
        out += "null";
    }
    else if (value.isBool())
    {
        out += static_cast<bool> (value) ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (value));
    }
    else if (value.isDouble())
    {
        writeDouble (out, static_cast<double> (value));
    }
    else if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (const auto* array = value.getArray())
    {
        out.push_back ('[');
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out.push_back (',');
            writeValue (out, array->getReference (i), depth + 1);
        }
        out.push_back (']');
    }
    else if (auto* object = value.getDynamicObject())
    {
        out.push_back ('{');
        bool first = true;
        for (const auto& property : object->getProperties())
        {
            if (isLeftOutOfObjects (property.value))
                continue;
            if (! first)
                out.push_back (',');
            first = false;
            writeString (out, property.name.toString());
            out.push_back (':');
            writeValue (out, property.value, depth + 1);
        }
        out.push_back ('}');
    }
    else
    {
        out += "null";
    }
}

// A strict JSON reader (RFC 8259) with a depth limit, fast on long strings.
class Reader
{
public:
    explicit Reader (std::string_view textIn) : text (textIn) {}

    std::optional<juce::var> readDocument()
    {
        juce::var value;
        if (! readValue (value, 0))
            return std::nullopt;
        skipWhitespace();
        if (pos != text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipWhitespace()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    bool literal (std::string_view word)
    {
        if (text.substr (pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    bool readValue (juce::var& out, int depth)
    {
        if (depth > maxReadDepth)
            return false;
        skipWhitespace();
        if (pos >= text.size())
            return false;

        switch (text[pos])
        {
            case '{': return readObject (out, depth);
            case '[': return readArray (out, depth);
            case '"':
            {
                juce::String s;
                if (! readString (s))
                    return false;
                out = s;
                return true;
            }
            case 't': out = true;  return literal ("true");
            case 'f': out = false; return literal ("false");
            case 'n': out = juce::var(); return literal ("null");
            default:  return readNumber (out);
        }
    }

    bool readArray (juce::var& out, int depth)
    {
        ++pos;
        juce::Array<juce::var> items;
        skipWhitespace();
        if (pos < text.size() && text[pos] == ']')
        {
            ++pos;
            out = items;
            return true;
        }
        while (true)
        {
            juce::var item;
            if (! readValue (item, depth + 1))
                return false;
            items.add (std::move (item));
            skipWhitespace();
            if (pos >= text.size())
                return false;
            if (text[pos] == ',')
            {
                ++pos;
                continue;
            }
            if (text[pos] != ']')
                return false;
            ++pos;
            out = items;
            return true;
        }
    }

    bool readObject (juce::var& out, int depth)
    {
        ++pos;
        auto* object = new juce::DynamicObject();
        out = juce::var (object);
        skipWhitespace();
        if (pos < text.size() && text[pos] == '}')
        {
            ++pos;
            return true;
        }
        while (true)
        {
            skipWhitespace();
            if (pos >= text.size() || text[pos] != '"')
                return false;
            juce::String key;
            if (! readString (key))
                return false;
            skipWhitespace();
            if (pos >= text.size() || text[pos] != ':')
                return false;
            ++pos;
            juce::var value;
            if (! readValue (value, depth + 1))
                return false;
            if (key.isNotEmpty()) // a var object cannot hold an empty property name
                object->setProperty (key, std::move (value));
            skipWhitespace();
            if (pos >= text.size())
                return false;
            if (text[pos] == ',')
            {
                ++pos;
                continue;
            }
            if (text[pos] != '}')
                return false;
            ++pos;
            return true;
        }
    }

    bool readHex4 (std::uint32_t& value)
    {
        if (pos + 4 > text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char c = text[pos++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t> (c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t> (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t> (c - 'A' + 10);
            else return false;
        }
        return true;
    }

    bool readString (juce::String& out)
    {
        ++pos;
        const auto start = pos;

        // Fast path: no escapes; plain ASCII (Base64 text) needs no UTF-8 check either.
        unsigned char seen = 0;
        while (pos < text.size() && text[pos] != '"' && text[pos] != '\\' && static_cast<unsigned char> (text[pos]) >= 0x20)
            seen |= static_cast<unsigned char> (text[pos++]);
        if (pos < text.size() && text[pos] == '"')
        {
            const auto raw = text.substr (start, pos - start);
            ++pos;
            if (seen < 0x80)
            {
                // (start, end): the (start, maxChars) form walks the text character by character.
                out = juce::String (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size()));
                return true;
            }
            return makeString (raw, out);
        }

        std::string buffer (text.substr (start, pos - start));
        while (pos < text.size())
        {
            const char c = text[pos++];
            if (c == '"')
                return makeString (buffer, out);
            if (static_cast<unsigned char> (c) < 0x20)
                return false;
            if (c != '\\')
            {
                buffer.push_back (c);
                continue;
            }
            if (pos >= text.size())
                return false;
            switch (text[pos++])
            {
                case '"':  buffer.push_back ('"'); break;
                case '\\': buffer.push_back ('\\'); break;
                case '/':  buffer.push_back ('/'); break;
                case 'b':  buffer.push_back ('\b'); break;
                case 'f':  buffer.push_back ('\f'); break;
                case 'n':  buffer.push_back ('\n'); break;
                case 'r':  buffer.push_back ('\r'); break;
                case 't':  buffer.push_back ('\t'); break;
                case 'u':
                {
                    std::uint32_t unit = 0;
                    if (! readHex4 (unit))
                        return false;
                    auto codePoint = static_cast<juce::juce_wchar> (unit);
                    if (unit >= 0xd800 && unit <= 0xdbff && text.substr (pos, 2) == "\\u")
                    {
                        const auto save = pos;
                        pos += 2;
                        std::uint32_t low = 0;
                        if (readHex4 (low) && low >= 0xdc00 && low <= 0xdfff)
                            codePoint = static_cast<juce::juce_wchar> (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                        else
                            pos = save;
                    }
                    appendUtf8 (buffer, codePoint); // a lone surrogate becomes U+FFFD
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    static bool makeString (std::string_view utf8, juce::String& out)
    {
        if (! juce::CharPointer_UTF8::isValidString (utf8.data(), static_cast<int> (utf8.size())))
            return false;
        out = juce::String (juce::CharPointer_UTF8 (utf8.data()), juce::CharPointer_UTF8 (utf8.data() + utf8.size()));
        return true;
    }

    bool readNumber (juce::var& out)
    {
        const auto start = pos;
        if (pos < text.size() && text[pos] == '-')
            ++pos;
        if (pos >= text.size())
            return false;
        if (text[pos] == '0')
            ++pos;
        else if (text[pos] >= '1' && text[pos] <= '9')
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                ++pos;
        else
            return false;

        bool integral = true;
        if (pos < text.size() && text[pos] == '.')
        {
            integral = false;
            ++pos;
            const auto digits = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                ++pos;
            if (pos == digits)
                return false;
        }
        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
        {
            integral = false;
            ++pos;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                ++pos;
            const auto digits = pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                ++pos;
            if (pos == digits)
                return false;
        }

        const char* first = text.data() + start;
        const char* last = text.data() + pos;
        if (integral)
        {
            juce::int64 value = 0;
            const auto result = std::from_chars (first, last, value);
            if (result.ec == std::errc() && result.ptr == last)
            {
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    out = static_cast<int> (value);
                else
                    out = value;
                return true;
            }
        }
        double value = 0;
        const auto result = std::from_chars (first, last, value);
        if (result.ptr != last || result.ec != std::errc())
            return false;
        out = value;
        return true;
    }

    std::string_view text;
    std::size_t pos = 0;
};
} // namespace

std::string toJsonText (const juce::var& value)
{
    std::string out;
    writeValue (out, value, 0);
    return out;
}

std::optional<juce::var> fromJsonText (std::string_view utf8)
{
    return Reader (utf8).readDocument();
}
} // namespace quorvane::platform::json
