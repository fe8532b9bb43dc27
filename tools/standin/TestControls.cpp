#include "tools/standin/TestControls.h"

#include <algorithm>
#include <chrono>

namespace quorvane::standin
{
namespace
{
bool readInt (const nlohmann::json& object, const char* key, long long low, long long high, long long& out, std::string& problem)
{
    if (! object.contains (key))
        return true;
    const auto& v = object[key];
    if (! v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high)
    {
        problem = std::string ("\"") + key + "\" must be an integer from " + std::to_string (low) + " to " + std::to_string (high) + ".";
        return false;
    }
    out = v.get<long long>();
    return true;
}

bool readText (const nlohmann::json& object, const char* key, std::optional<std::string>& out, std::string& problem)
{
    if (! object.contains (key))
        return true;
    if (! object[key].is_string())
    {
        problem = std::string ("\"") + key + "\" must be a string.";
        return false;
    }
    out = object[key].get<std::string>();
    return true;
}
} // namespace

std::optional<Fault> parseFault (const nlohmann::json& value, std::string& problem)
{
    if (! value.is_object() || ! value.contains ("kind") || ! value["kind"].is_string())
    {
        problem = "A fault is a JSON object with a \"kind\".";
        return std::nullopt;
    }

    Fault fault;
    fault.kind = value["kind"].get<std::string>();
    static const std::vector<std::string> kinds { "error", "non-json", "missing-fields", "truncate-length",
                                                  "truncate-chunked", "chunked", "slow", "hold", "drop" };
    if (std::find (kinds.begin(), kinds.end(), fault.kind) == kinds.end())
    {
        problem = "Unknown fault kind \"" + fault.kind + "\".";
        return std::nullopt;
    }

    long long status = fault.kind == "error" ? 500 : 200, bytes = -1, chunk = 64, interval = 100, ms = 30000, after = -1;
    std::optional<std::string> error, body;
    if (! readInt (value, "status", 200, 599, status, problem) || ! readInt (value, "bytes", 0, 1LL << 40, bytes, problem)
        || ! readInt (value, "chunkBytes", 1, 1 << 20, chunk, problem) || ! readInt (value, "intervalMs", 0, 60000, interval, problem)
        || ! readInt (value, "ms", 0, 600000, ms, problem) || ! readInt (value, "afterBodyBytes", 0, 1LL << 40, after, problem)
        || ! readText (value, "error", error, problem) || ! readText (value, "body", body, problem))
        return std::nullopt;

    if (value.contains ("fields"))
    {
        if (! value["fields"].is_array())
        {
            problem = "\"fields\" must be an array of strings.";
            return std::nullopt;
        }
        for (const auto& f : value["fields"])
        {
            if (! f.is_string())
            {
                problem = "\"fields\" must be an array of strings.";
                return std::nullopt;
            }
            fault.fields.push_back (f.get<std::string>());
        }
    }

    fault.status = (int) status;
    if (error)
        fault.error = *error;
    fault.body = body;
    if (bytes >= 0)
        fault.bytes = (std::uint64_t) bytes;
    fault.chunkBytes = (int) chunk;
    fault.intervalMs = (int) interval;
    fault.ms = (int) ms;
    if (after >= 0)
        fault.afterBodyBytes = (std::uint64_t) after;
    return fault;
}

//==============================================================================
int FaultBoard::add (std::string path, std::string method, int times, Fault fault)
{
    std::lock_guard<std::mutex> guard (lock);
    const int id = nextId++;
    rules.push_back ({ id, std::move (path), std::move (method), times, std::move (fault) });
    return id;
}

int FaultBoard::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    const int count = (int) rules.size();
    rules.clear();
    return count;
}

std::optional<Fault> FaultBoard::take (const std::string& method, const std::string& path)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto it = rules.begin(); it != rules.end(); ++it)
    {
        const bool prefix = ! it->path.empty() && it->path.back() == '*';
        const bool pathMatches = prefix ? path.rfind (it->path.substr (0, it->path.size() - 1), 0) == 0 : path == it->path;
        if (! pathMatches || (! it->method.empty() && it->method != method))
            continue;

        Fault fault = it->fault;
        if (it->timesLeft > 0 && --it->timesLeft == 0)
            rules.erase (it);
        return fault;
    }
    return std::nullopt;
}

void FaultBoard::hold (int ms, const std::function<void()>& nowHeld)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto generation = releaseGeneration;
    ++holding;
    if (nowHeld)
        nowHeld();
    released.wait_for (guard, std::chrono::milliseconds (ms), [&] { return releaseGeneration != generation; });
    --holding;
}

int FaultBoard::release()
{
    std::lock_guard<std::mutex> guard (lock);
    ++releaseGeneration;
    released.notify_all();
    return holding;
}

//==============================================================================
std::int64_t Journal::add (nlohmann::json entry)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto seq = nextSeq++;
    entry["seq"] = seq;
    entry["status"] = nullptr;
    entry["fault"] = nullptr;
    entries.push_back (std::move (entry));
    while (entries.size() > capacity)
        entries.pop_front();
    return seq;
}

void Journal::finish (std::int64_t seq, int status, const std::string& faultKind)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if ((*it)["seq"].get<std::int64_t>() != seq)
            continue;
        (*it)["status"] = status;
        if (! faultKind.empty())
            (*it)["fault"] = faultKind;
        return;
    }
}

void Journal::markHeld (std::int64_t seq)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if ((*it)["seq"].get<std::int64_t>() == seq)
        {
            (*it)["held"] = true;
            return;
        }
    }
}

nlohmann::json Journal::since (std::int64_t seq) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto list = nlohmann::json::array();
    for (const auto& e : entries)
        if (e["seq"].get<std::int64_t>() >= seq)
            list.push_back (e);
    return { { "entries", std::move (list) }, { "next", nextSeq } };
}

void Journal::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    entries.clear();
}
} // namespace quorvane::standin
