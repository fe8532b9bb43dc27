#pragma once

#include <string>
#include <string_view>

namespace quorvane
{
// Text made safe to stand in HTML as an element's content or a quoted attribute's value.
inline std::string escapeHtml (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (char c : text)
    {
        switch (c)
        {
            case '&':  out += "&amp;"; break;
            case '<':  out += "&lt;"; break;
            case '>':  out += "&gt;"; break;
            case '"':  out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:   out += c;
        }
    }
    return out;
}
} // namespace quorvane
