#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::standin::test
{
// One HTTP exchange as seen on the wire. `complete` is false when the connection ended before
// the announced body (or the last chunk) arrived; `status` is 0 when no reply came at all.
struct RawResponse
{
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;                           // de-chunked
    bool complete = false;
    bool chunked = false;
    double seconds = 0;

    std::string header (const std::string& lowerName) const;
    nlohmann::json json() const; // discarded when the body is not JSON
};

// Sends bytes as they are and reads the reply until it is complete or the connection ends.
RawResponse sendRaw (int port, const std::string& bytes, int timeoutMs = 30000);

using Headers = std::vector<std::pair<std::string, std::string>>;

// A well-formed request; Content-Length is added when there is a body.
RawResponse request (int port, const std::string& method, const std::string& target, const Headers& headers = {},
                     const std::string& body = {}, int timeoutMs = 30000);

RawResponse postJson (int port, const std::string& target, const nlohmann::json& body, const Headers& extra = {});

struct FormPart
{
    FormPart (std::string partName, std::string partValue, std::string file = {}, std::string type = {})
        : name (std::move (partName)), value (std::move (partValue)), fileName (std::move (file)), contentType (std::move (type))
    {
    }

    std::string name;
    std::string value;
    std::string fileName;    // a file part when not empty
    std::string contentType; // for file parts
};

std::string multipartBody (const std::string& boundary, const std::vector<FormPart>& parts);
RawResponse postMultipart (int port, const std::string& target, const std::vector<FormPart>& parts, const Headers& extra = {},
                           int timeoutMs = 30000);

const Headers& masterClient(); // {"X-Quorvane-Client", "master/0.1"}

// A 16-bit PCM WAV of a test mix: noise, a bass tone and a bright tone whose levels move, with
// unrelated channels; `peakSpikes` adds a few full-scale clicks for the limiter to catch.
std::string testMixWav (double seconds, int sampleRate, int channels, double gain, bool peakSpikes = false);
std::string silentWav (double seconds, int sampleRate);
} // namespace quorvane::standin::test
