#include "tools/standin/Orders.h"

#include "tools/standin/HttpServer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace quorvane::standin
{
std::optional<DiscountCode> parseDiscountCode (const std::string& text)
{
    const auto eq = text.find ('=');
    if (eq == std::string::npos || eq == 0 || eq > 64)
        return std::nullopt;

    DiscountCode code;
    for (char c : text.substr (0, eq))
    {
        if (! (std::isalnum ((unsigned char) c) || c == '-' || c == '_'))
            return std::nullopt;
        code.code += (char) std::toupper ((unsigned char) c);
    }

    const std::string percent = text.substr (eq + 1);
    if (percent.empty() || percent.size() > 3 || ! std::all_of (percent.begin(), percent.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    code.percent = std::stoi (percent);
    if (code.percent < 1 || code.percent > 100)
        return std::nullopt;
    return code;
}

std::vector<DiscountCode> defaultDiscountCodes()
{
    return { { "FREEMASTER", 100 }, { "SAVE20", 20 } };
}

int discountedCents (int percent)
{
    return (priceCents * (100 - percent) + 50) / 100;
}

std::string dollars (int cents)
{
    char text[32];
    std::snprintf (text, sizeof text, "$%d.%02d", cents / 100, cents % 100);
    return text;
}

std::string isoTime (std::chrono::system_clock::time_point t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t (t);
    std::tm utc {};
    gmtime_r (&seconds, &utc);
    char text[32];
    std::strftime (text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

//==============================================================================
Orders::Orders (std::vector<DiscountCode> codesToUse) : codes (std::move (codesToUse)) {}

std::optional<DiscountCode> Orders::discount (const std::string& code) const
{
    std::string wanted;
    for (char c : trim (code))
        wanted += (char) std::toupper ((unsigned char) c);

    for (const auto& c : codes)
        if (c.code == wanted)
            return c;
    return std::nullopt;
}

void Orders::addMaster (Master master)
{
    sweepExpired();
    std::lock_guard<std::mutex> guard (lock);
    masters[master.key] = std::move (master);
}

Orders::Lookup Orders::findMaster (const std::string& key, Master* out) const
{
    std::lock_guard<std::mutex> guard (lock);
    const auto it = masters.find (key);
    if (it == masters.end())
        return Lookup::unknown;
    if (Clock::now() >= it->second.expires)
        return Lookup::expired;
    if (out != nullptr)
        *out = it->second;
    return Lookup::found;
}

std::string Orders::redeemFree (const std::string& code, const std::string& key)
{
    std::lock_guard<std::mutex> guard (lock);
    auto& id = freeOrderByPair[code + "/" + key];
    if (id.empty())
    {
        id = "fo_" + randomHex (16);
        freeOrders[id] = key;
    }
    return id;
}

std::string Orders::createCheckout (const std::string& key, const std::string& title, const std::string& returnPath, int amountCents)
{
    Checkout c;
    c.id = "cs_" + randomHex (16);
    c.objectKey = key;
    c.title = title;
    c.returnPath = returnPath;
    c.amountCents = amountCents;

    std::lock_guard<std::mutex> guard (lock);
    checkouts[c.id] = c;
    return c.id;
}

std::optional<Orders::Checkout> Orders::checkout (const std::string& id) const
{
    std::lock_guard<std::mutex> guard (lock);
    const auto it = checkouts.find (id);
    if (it == checkouts.end())
        return std::nullopt;
    return it->second;
}

Orders::Change Orders::pay (const std::string& id, const std::string& email)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto it = checkouts.find (id);
    if (it == checkouts.end())
        return Change::unknown;
    if (it->second.status == Checkout::Status::canceled)
        return Change::conflict;
    if (it->second.status == Checkout::Status::open)
    {
        it->second.status = Checkout::Status::paid;
        it->second.email = email;
    }
    return Change::done;
}

Orders::Change Orders::cancel (const std::string& id)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto it = checkouts.find (id);
    if (it == checkouts.end())
        return Change::unknown;
    if (it->second.status == Checkout::Status::paid)
        return Change::conflict;
    it->second.status = Checkout::Status::canceled;
    return Change::done;
}

bool Orders::isPaidBy (const std::string& key, const std::string& freeOrderId, const std::string& sessionId) const
{
    std::lock_guard<std::mutex> guard (lock);
    if (! freeOrderId.empty())
    {
        const auto it = freeOrders.find (freeOrderId);
        if (it != freeOrders.end() && it->second == key)
            return true;
    }
    if (! sessionId.empty())
    {
        const auto it = checkouts.find (sessionId);
        if (it != checkouts.end() && it->second.objectKey == key && it->second.status == Checkout::Status::paid)
            return true;
    }
    return false;
}

bool Orders::isPaid (const std::string& key) const
{
    std::lock_guard<std::mutex> guard (lock);
    for (const auto& [id, owner] : freeOrders)
        if (owner == key)
            return true;
    for (const auto& [id, c] : checkouts)
        if (c.objectKey == key && c.status == Checkout::Status::paid)
            return true;
    return false;
}

void Orders::sweepExpired()
{
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto now = Clock::now();
        for (auto& [key, m] : masters)
        {
            if (now >= m.expires && ! m.filesRemoved)
            {
                files.push_back (m.wavPath);
                files.push_back (m.mp3Path);
                m.filesRemoved = true;
            }
        }
    }
    for (const auto& f : files)
        ::unlink (f.c_str());
}
} // namespace quorvane::standin
