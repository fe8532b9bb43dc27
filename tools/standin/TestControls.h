#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::standin
{
// A deliberate failure for client tests (see README: Fault injection).
struct Fault
{
    std::string kind; // error, non-json, missing-fields, truncate-length, truncate-chunked, chunked, slow, hold, drop
    int status = 0;
    std::string error = "Injected failure";
    std::optional<std::string> body;
    std::vector<std::string> fields;
    std::optional<std::uint64_t> bytes;
    int chunkBytes = 64;
    int intervalMs = 100;
    int ms = 30000;
    std::optional<std::uint64_t> afterBodyBytes;
};

// Reads a fault from JSON; nothing, with `problem` set, when it is not valid.
std::optional<Fault> parseFault (const nlohmann::json& value, std::string& problem);

// Fault rules for upcoming requests, and the held requests waiting for release.
class FaultBoard
{
public:
    int add (std::string path, std::string method, int times, Fault fault);
    int clear();
    // The first rule matching the request, consumed once.
    std::optional<Fault> take (const std::string& method, const std::string& path);

    // Blocks up to `ms`, or until release() is called; returns early on release. `nowHeld` runs
    // once the hold has begun: a release from then on ends it.
    void hold (int ms, const std::function<void()>& nowHeld);
    int release();

private:
    struct Rule
    {
        int id;
        std::string path;
        std::string method;
        int timesLeft; // 0: until cleared
        Fault fault;
    };

    std::mutex lock;
    std::condition_variable released;
    std::vector<Rule> rules;
    int nextId = 1;
    std::uint64_t releaseGeneration = 0;
    int holding = 0;
};

// Every request the service saw, for tests to read.
class Journal
{
public:
    static constexpr std::size_t capacity = 2000;

    std::int64_t add (nlohmann::json entry); // sets "seq" and "status": null
    void finish (std::int64_t seq, int status, const std::string& faultKind);
    void markHeld (std::int64_t seq); // sets "held": true
    nlohmann::json since (std::int64_t seq) const; // {"entries": [...], "next": n}
    void clear();

private:
    mutable std::mutex lock;
    std::deque<nlohmann::json> entries;
    std::int64_t nextSeq = 1;
};
} // namespace quorvane::standin
