#include "tests/standin/StandinClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::standin::test
{
namespace
{
using Clock = std::chrono::steady_clock;

std::string lower (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

// Parses what arrived; says whether the reply is complete.
bool parseReply (const std::string& raw, RawResponse& out)
{
    out = {};
    auto headEnd = raw.find ("\r\n\r\n");
    // Skip interim 100 Continue replies.
    size_t start = 0;
    while (headEnd != std::string::npos && raw.compare (start, 12, "HTTP/1.1 100") == 0)
    {
        start = headEnd + 4;
        headEnd = raw.find ("\r\n\r\n", start);
    }
    if (headEnd == std::string::npos)
        return false;

    const std::string head = raw.substr (start, headEnd - start);
    if (head.compare (0, 5, "HTTP/") != 0 || head.size() < 12)
        return false;
    out.status = std::atoi (head.c_str() + 9);

    size_t at = head.find ("\r\n");
    while (at != std::string::npos && at < head.size())
    {
        const auto end = head.find ("\r\n", at + 2);
        const std::string line = head.substr (at + 2, (end == std::string::npos ? head.size() : end) - at - 2);
        const auto colon = line.find (':');
        if (colon != std::string::npos)
        {
            std::string value = line.substr (colon + 1);
            value.erase (0, value.find_first_not_of (' '));
            out.headers[lower (line.substr (0, colon))] = value;
        }
        at = end;
    }

    const std::string rest = raw.substr (headEnd + 4);
    if (lower (out.header ("transfer-encoding")) == "chunked")
    {
        out.chunked = true;
        size_t pos = 0;
        for (;;)
        {
            const auto lineEnd = rest.find ("\r\n", pos);
            if (lineEnd == std::string::npos)
                return false;
            const auto size = std::stoull (rest.substr (pos, lineEnd - pos), nullptr, 16);
            if (size == 0)
                return rest.find ("\r\n", lineEnd + 2) != std::string::npos;
            if (rest.size() < lineEnd + 2 + size + 2)
            {
                out.body += rest.substr (lineEnd + 2, std::min<size_t> (size, rest.size() - lineEnd - 2));
                return false;
            }
            out.body += rest.substr (lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }

    out.body = rest;
    if (! out.header ("content-length").empty())
    {
        const auto length = std::stoull (out.header ("content-length"));
        if (out.body.size() >= length)
        {
            out.body.resize (length);
            return true;
        }
        return false;
    }
    return false; // read to the end of the connection
}
} // namespace

std::string RawResponse::header (const std::string& lowerName) const
{
    const auto it = headers.find (lowerName);
    return it == headers.end() ? std::string() : it->second;
}

nlohmann::json RawResponse::json() const
{
    return nlohmann::json::parse (body, nullptr, false);
}

RawResponse sendRaw (int port, const std::string& bytes, int timeoutMs)
{
    RawResponse response;
    const auto started = Clock::now();
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (sockaddr*) &address, sizeof address) != 0)
    {
        ::close (fd);
        return response;
    }

    const auto deadline = started + std::chrono::milliseconds (timeoutMs);
    auto left = [&] { return (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count()); };

    std::string raw;
    size_t sent = 0;
    bool done = false;
    while (! done && left() > 0)
    {
        pollfd p { fd, (short) (POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0 };
        if (::poll (&p, 1, left()) <= 0)
            break;
        if ((p.revents & POLLIN) != 0)
        {
            char buffer[65536];
            const auto n = ::recv (fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            raw.append (buffer, (size_t) n);
            done = parseReply (raw, response);
        }
        else if ((p.revents & POLLOUT) != 0)
        {
            const auto n = ::send (fd, bytes.data() + sent, std::min<size_t> (65536, bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                sent = bytes.size(); // the server stopped reading: wait for its answer
            else
                sent += (size_t) n;
        }
        else if ((p.revents & (POLLERR | POLLHUP)) != 0)
        {
            break;
        }
    }
    ::close (fd);

    response.complete = parseReply (raw, response);
    response.seconds = std::chrono::duration<double> (Clock::now() - started).count();
    return response;
}

RawResponse request (int port, const std::string& method, const std::string& target, const Headers& headers, const std::string& body,
                     int timeoutMs)
{
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers)
    {
        text += name + ": " + value + "\r\n";
        hasLength = hasLength || lower (name) == "content-length" || lower (name) == "transfer-encoding";
    }
    if (! hasLength && (! body.empty() || method == "POST"))
        text += "Content-Length: " + std::to_string (body.size()) + "\r\n";
    text += "\r\n" + body;
    return sendRaw (port, text, timeoutMs);
}

const Headers& masterClient()
{
    static const Headers headers { { "X-Quorvane-Client", "master/0.1" } };
    return headers;
}

RawResponse postJson (int port, const std::string& target, const nlohmann::json& body, const Headers& extra)
{
    Headers headers = masterClient();
    headers.emplace_back ("Content-Type", "application/json");
    headers.insert (headers.end(), extra.begin(), extra.end());
    return request (port, "POST", target, headers, body.dump());
}

std::string multipartBody (const std::string& boundary, const std::vector<FormPart>& parts)
{
    std::string body;
    for (const auto& p : parts)
    {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        if (! p.fileName.empty())
            body += "; filename=\"" + p.fileName + "\"\r\nContent-Type: " + p.contentType;
        body += "\r\n\r\n" + p.value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

RawResponse postMultipart (int port, const std::string& target, const std::vector<FormPart>& parts, const Headers& extra, int timeoutMs)
{
    const std::string boundary = "quorvaneTestBoundary7f3a";
    Headers headers = masterClient();
    headers.emplace_back ("Content-Type", "multipart/form-data; boundary=" + boundary);
    headers.insert (headers.end(), extra.begin(), extra.end());
    return request (port, "POST", target, headers, multipartBody (boundary, parts), timeoutMs);
}

namespace
{
std::string wavFromSamples (const std::vector<float>& interleaved, int sampleRate, int channels)
{
    auto u32 = [] (std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += (char) ((v >> (8 * i)) & 0xff); };
    auto u16 = [] (std::string& s, uint16_t v) { s += (char) (v & 0xff); s += (char) (v >> 8); };

    const auto dataBytes = (uint32_t) (interleaved.size() * 2);
    std::string wav = "RIFF";
    u32 (wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    u32 (wav, 16);
    u16 (wav, 1);
    u16 (wav, (uint16_t) channels);
    u32 (wav, (uint32_t) sampleRate);
    u32 (wav, (uint32_t) (sampleRate * channels * 2));
    u16 (wav, (uint16_t) (channels * 2));
    u16 (wav, 16);
    wav += "data";
    u32 (wav, dataBytes);
    for (float v : interleaved)
        u16 (wav, (uint16_t) (int16_t) std::lround (std::clamp (v, -1.0f, 1.0f) * 32767.0f));
    return wav;
}
} // namespace

std::string testMixWav (double seconds, int sampleRate, int channels, double gain, bool peakSpikes)
{
    const auto frames = (size_t) std::lround (seconds * sampleRate);
    std::vector<float> samples (frames * (size_t) channels);
    std::mt19937 random (1234);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    float smoothed[2] = { 0, 0 };

    for (size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / sampleRate;
        const double swell = 0.6 + 0.4 * std::sin (2.0 * M_PI * 0.5 * t);
        const double bass = 0.5 * std::sin (2.0 * M_PI * 70.0 * t) * swell;
        const double bright = 0.08 * std::sin (2.0 * M_PI * 5200.0 * t);
        for (int ch = 0; ch < channels; ++ch)
        {
            smoothed[ch] = 0.8f * smoothed[ch] + 0.2f * noise (random); // gently low-passed noise
            float v = (float) (gain * (bass + bright + 0.25 * smoothed[ch]));
            if (peakSpikes && i % (size_t) (sampleRate / 2) == 100)
                v = ch == 0 ? 0.99f : -0.99f;
            samples[i * (size_t) channels + (size_t) ch] = v;
        }
    }
    return wavFromSamples (samples, sampleRate, channels);
}

std::string silentWav (double seconds, int sampleRate)
{
    return wavFromSamples (std::vector<float> ((size_t) std::lround (seconds * sampleRate) * 2, 0.0f), sampleRate, 2);
}
} // namespace quorvane::standin::test
