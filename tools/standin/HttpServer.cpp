#include "tools/standin/HttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvane::standin
{
namespace
{
using Clock = std::chrono::steady_clock;

int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? (int) std::min<long long> (left, 1 << 30) : 0;
}

bool isTokenChar (char c)
{
    return std::isalnum ((unsigned char) c) || std::strchr ("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string systemError (const char* call, int code)
{
    return std::string (call) + " failed: " + std::strerror (code) + " (errno " + std::to_string (code) + ")";
}

std::string secondsText (int milliseconds)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.1f s", milliseconds / 1000.0);
    return text;
}

// The socket side of one connection: buffered reads with time limits, complete writes. A read
// or write that fails says why in `problem`.
class Socket
{
public:
    Socket (int socketFd, int writeLimitMs) : fd (socketFd), writeTimeoutMs (writeLimitMs) {}

    // Reads more bytes into `pending`; false on end of stream, error, time-out, or once the
    // read deadline has passed.
    bool fill (int timeoutMs)
    {
        for (;;)
        {
            const int waitMs = std::min (timeoutMs, millisecondsLeft (readDeadline));
            pollfd p { fd, POLLIN, 0 };
            const int ready = ::poll (&p, 1, waitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return failed (systemError ("poll", errno));
            if (ready == 0)
                return failed (millisecondsLeft (readDeadline) == 0 ? "the request's time ran out"
                                                                    : "no byte arrived for " + secondsText (waitMs));

            char buffer[65536];
            const auto n = ::recv (fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
            {
                closedByClient = true;
                return failed ("the client closed the connection");
            }
            if (n < 0)
                return failed (systemError ("recv", errno));
            pending.append (buffer, (size_t) n);
            received += (std::uint64_t) n;
            return true;
        }
    }

    bool writeAll (const char* data, size_t size)
    {
        const auto deadline = std::min (writeDeadline, Clock::now() + std::chrono::milliseconds (writeTimeoutMs));
        while (size > 0)
        {
            pollfd p { fd, POLLOUT, 0 };
            const int ready = ::poll (&p, 1, millisecondsLeft (deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return failed (systemError ("poll", errno));
            if (ready == 0)
                return failed (deadline == writeDeadline ? "the reply's time ran out"
                                                         : "the client took no byte for " + secondsText (writeTimeoutMs));

            const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return failed (systemError ("send", n < 0 ? errno : EPIPE));
            data += n;
            size -= (size_t) n;
            sent += (std::uint64_t) n;
        }
        return true;
    }

    bool writeAll (const std::string& text) { return writeAll (text.data(), text.size()); }

    // Lets the client finish sending (so it reads our reply instead of a reset), then closes.
    void lingeringClose()
    {
        ::shutdown (fd, SHUT_WR);
        const auto deadline = Clock::now() + std::chrono::seconds (10);
        std::uint64_t drained = 0;
        char buffer[65536];

        while (drained < (std::uint64_t) 256 * 1024 * 1024)
        {
            pollfd p { fd, POLLIN, 0 };
            const int ready = ::poll (&p, 1, std::min (2000, millisecondsLeft (deadline)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const auto n = ::recv (fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            drained += (std::uint64_t) n;
        }
        closeIfOpen();
    }

    void abortiveClose() { closeIfOpen(); }

    void closeIfOpen()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int millisecondsOpen() const
    {
        return (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - opened).count();
    }

    int fd;
    int writeTimeoutMs;
    const Clock::time_point opened = Clock::now();
    Clock::time_point readDeadline = Clock::time_point::max();
    Clock::time_point writeDeadline = Clock::time_point::max();
    std::string pending;
    std::uint64_t received = 0; // bytes read from the connection, head included
    std::uint64_t sent = 0;     // bytes of the reply written
    bool closedByClient = false;
    std::string problem;

private:
    bool failed (std::string why)
    {
        problem = std::move (why);
        return false;
    }
};

// Where a request body goes: memory or a spool file.
class BodySink
{
public:
    BodySink (HttpRequest& target, const BodyPlan& plan, const std::string& spoolDirectory) : request (target)
    {
        if (plan.spoolToFile)
        {
            request.bodyFile = spoolDirectory + "/" + randomHex (16) + ".part";
            fd = ::open (request.bodyFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0)
            {
                failed = true;
                problem = systemError ("open", errno);
            }
        }
    }

    ~BodySink()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool opened() const { return ! failed; }

    bool write (const char* data, size_t size)
    {
        request.bodyBytes += size;
        if (fd < 0)
        {
            request.body.append (data, size);
            return true;
        }
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                problem = systemError ("write", n < 0 ? errno : ENOSPC);
                return false;
            }
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    void finish()
    {
        if (fd >= 0)
        {
            ::close (fd);
            fd = -1;
        }
    }

    std::string problem; // why the body could not be stored

private:
    HttpRequest& request;
    int fd = -1;
    bool failed = false;
};

void removeSpool (HttpRequest& request)
{
    if (! request.bodyFile.empty())
        ::unlink (request.bodyFile.c_str());
}

std::string jsonError (const std::string& message)
{
    std::string escaped;
    for (char c : message)
    {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return "{\"error\":\"" + escaped + "\"}";
}

HttpResponse plainError (int status, const std::string& message)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = jsonError (message);
    return r;
}

std::string responseHead (const HttpResponse& response, const WireShape& shape)
{
    std::string head = "HTTP/1.1 " + std::to_string (response.status) + " " + HttpServer::reasonPhrase (response.status) + "\r\n";
    if (! response.contentType.empty())
        head += "Content-Type: " + response.contentType + "\r\n";
    if (shape.kind == WireShape::Kind::truncateChunked || shape.kind == WireShape::Kind::chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string (response.bodySize()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Connections refused because the server is full. Each gets a 503 at once and our side is shut;
// it is then held, without a thread, while the client's request is read and dropped until the
// client closes (or a few seconds pass), so the client reads the reply instead of a reset.
class TurnedAwayConnections
{
public:
    ~TurnedAwayConnections()
    {
        for (const auto& c : held)
            ::close (c.fd);
    }

    void add (int fd)
    {
        static const std::string reply = []
        {
            const auto busy = plainError (503, "Service busy.");
            return responseHead (busy, {}) + busy.body;
        }();
        // A fresh connection's send buffer takes the short reply whole; what does not fit is lost.
        (void) ::send (fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown (fd, SHUT_WR);

        if (held.size() >= maxHeld)
        {
            ::close (held.front().fd);
            held.erase (held.begin());
        }
        held.push_back ({ fd, Clock::now() + std::chrono::milliseconds (holdMs) });
    }

    void addPollEntries (std::vector<pollfd>& fds) const
    {
        for (const auto& c : held)
            fds.push_back ({ c.fd, POLLIN, 0 });
    }

    int millisecondsToNextDeadline() const
    {
        int soonest = 1 << 30;
        for (const auto& c : held)
            soonest = std::min (soonest, millisecondsLeft (c.deadline));
        return soonest;
    }

    // After a poll over the entries addPollEntries gave, in the same order.
    void serve (const pollfd* polled, size_t count)
    {
        const auto now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < held.size(); ++i)
        {
            bool done = now >= held[i].deadline;
            if (! done && i < count && polled[i].revents != 0)
            {
                char buffer[65536];
                const auto n = ::recv (held[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                done = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
            }
            if (done)
                ::close (held[i].fd);
            else
                held[kept++] = held[i];
        }
        held.resize (kept);
    }

private:
    struct Held
    {
        int fd;
        Clock::time_point deadline;
    };

    static constexpr size_t maxHeld = 256;
    static constexpr int holdMs = 5000;
    std::vector<Held> held;
};

// Calls `piece` with consecutive parts of the body, at most `limit` bytes in all.
template <typename Piece>
bool forEachBodyPiece (const HttpResponse& response, std::uint64_t limit, size_t pieceSize, Piece&& piece)
{
    if (response.bodyFilePath.empty())
    {
        const std::uint64_t total = std::min<std::uint64_t> (limit, response.body.size());
        for (std::uint64_t at = 0; at < total; at += pieceSize)
            if (! piece (response.body.data() + at, (size_t) std::min<std::uint64_t> (pieceSize, total - at)))
                return false;
        return true;
    }

    const int fd = ::open (response.bodyFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    std::vector<char> buffer (std::max<size_t> (pieceSize, 1));
    std::uint64_t sent = 0;
    bool ok = true;
    while (sent < limit)
    {
        const auto want = (size_t) std::min<std::uint64_t> (buffer.size(), limit - sent);
        const auto n = ::pread (fd, buffer.data(), want, (off_t) sent);
        if (n <= 0)
            break;
        if (! piece (buffer.data(), (size_t) n))
        {
            ok = false;
            break;
        }
        sent += (std::uint64_t) n;
    }
    ::close (fd);
    return ok;
}

// False when the reply did not go out as meant (`socket.problem` says why, when the connection did).
bool writeReply (Socket& socket, const Reply& reply, int replyTimeoutMs)
{
    socket.writeDeadline = Clock::now() + std::chrono::milliseconds (replyTimeoutMs);

    const auto& response = reply.response;
    const auto& shape = reply.shape;
    const std::uint64_t size = response.bodySize();

    if (! socket.writeAll (responseHead (response, shape)))
        return false;

    switch (shape.kind)
    {
        case WireShape::Kind::normal:
        case WireShape::Kind::drop:
            return forEachBodyPiece (response, size, 65536, [&] (const char* d, size_t n) { return socket.writeAll (d, n); });

        case WireShape::Kind::truncateLength:
            return forEachBodyPiece (response, std::min (shape.bytes, size), 65536,
                                     [&] (const char* d, size_t n) { return socket.writeAll (d, n); });

        case WireShape::Kind::truncateChunked:
        case WireShape::Kind::chunked:
        {
            const bool whole = shape.kind == WireShape::Kind::chunked;
            const bool sent = forEachBodyPiece (response, whole ? size : std::min (shape.bytes, size), 16384, [&] (const char* d, size_t n) {
                char sizeLine[32];
                std::snprintf (sizeLine, sizeof sizeLine, "%zx\r\n", n);
                return socket.writeAll (sizeLine, std::strlen (sizeLine)) && socket.writeAll (d, n) && socket.writeAll ("\r\n", 2);
            });
            return sent && (! whole || socket.writeAll ("0\r\n\r\n", 5));
        }

        case WireShape::Kind::slow:
        {
            bool first = true;
            return forEachBodyPiece (response, size, (size_t) std::max (1, shape.chunkBytes), [&] (const char* d, size_t n) {
                if (! first)
                    std::this_thread::sleep_for (std::chrono::milliseconds (std::max (0, shape.intervalMs)));
                first = false;
                return socket.writeAll (d, n);
            });
        }
    }
    return true;
}

bool parseContentLength (const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 18 || ! std::all_of (text.begin(), text.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoull (text);
    return true;
}

enum class BodyResult
{
    complete,
    tooLarge,
    malformed,
    dropNow,
    lost,       // the connection failed or stalled
    storeFailed // the body could not be stored
};

// Reads a body framed by Content-Length into the sink.
BodyResult readFixedBody (Socket& socket, BodySink& sink, std::uint64_t length, const BodyPlan& plan, int timeoutMs)
{
    std::uint64_t received = 0;
    const std::uint64_t stopAt = plan.dropAfterBytes ? std::min (*plan.dropAfterBytes, length) : length;

    while (received < stopAt)
    {
        if (socket.pending.empty() && ! socket.fill (timeoutMs))
            return BodyResult::lost;
        const auto take = (size_t) std::min<std::uint64_t> (socket.pending.size(), stopAt - received);
        if (! sink.write (socket.pending.data(), take))
            return BodyResult::storeFailed;
        socket.pending.erase (0, take);
        received += take;
    }
    return (plan.dropAfterBytes && *plan.dropAfterBytes <= length) ? BodyResult::dropNow : BodyResult::complete;
}

// Reads one CRLF-terminated line of at most `maxBytes`; a bare LF is malformed at once.
BodyResult readLine (Socket& socket, std::string& line, size_t maxBytes, int timeoutMs)
{
    for (;;)
    {
        const auto lineFeed = socket.pending.find ('\n');
        if (lineFeed != std::string::npos)
        {
            if (lineFeed == 0 || socket.pending[lineFeed - 1] != '\r' || lineFeed - 1 > maxBytes)
                return BodyResult::malformed;
            line = socket.pending.substr (0, lineFeed - 1);
            socket.pending.erase (0, lineFeed + 1);
            return BodyResult::complete;
        }
        if (socket.pending.size() > maxBytes)
            return BodyResult::malformed;
        if (! socket.fill (timeoutMs))
            return BodyResult::lost;
    }
}

BodyResult readChunkedBody (Socket& socket, BodySink& sink, const BodyPlan& plan, int timeoutMs)
{
    std::uint64_t total = 0;
    for (;;)
    {
        std::string line;
        if (auto r = readLine (socket, line, 1024, timeoutMs); r != BodyResult::complete)
            return r;

        const std::string sizeText = trim (line.substr (0, line.find (';')));
        if (sizeText.empty() || sizeText.size() > 15 || ! std::all_of (sizeText.begin(), sizeText.end(), [] (char c) { return std::isxdigit ((unsigned char) c); }))
            return BodyResult::malformed;
        const std::uint64_t chunkSize = std::stoull (sizeText, nullptr, 16);

        if (chunkSize == 0)
        {
            size_t trailerBytes = 0;
            for (;;)
            {
                if (auto r = readLine (socket, line, 8192, timeoutMs); r != BodyResult::complete)
                    return r;
                if (line.empty())
                    return BodyResult::complete;
                trailerBytes += line.size();
                if (trailerBytes > 8192)
                    return BodyResult::malformed;
            }
        }

        if (total + chunkSize > plan.maxBytes)
            return BodyResult::tooLarge;

        std::uint64_t left = chunkSize;
        while (left > 0)
        {
            if (plan.dropAfterBytes && total >= *plan.dropAfterBytes)
                return BodyResult::dropNow;
            if (socket.pending.empty() && ! socket.fill (timeoutMs))
                return BodyResult::lost;
            std::uint64_t take = std::min<std::uint64_t> (socket.pending.size(), left);
            if (plan.dropAfterBytes)
                take = std::min (take, *plan.dropAfterBytes - total);
            if (! sink.write (socket.pending.data(), (size_t) take))
                return BodyResult::storeFailed;
            socket.pending.erase (0, (size_t) take);
            left -= take;
            total += take;
        }

        while (socket.pending.size() < 2)
            if (! socket.fill (timeoutMs))
                return BodyResult::lost;
        if (socket.pending.compare (0, 2, "\r\n") != 0)
            return BodyResult::malformed;
        socket.pending.erase (0, 2);
    }
}

enum class HeadResult
{
    ok,
    malformed,
    tooLarge,
    lost
};

HeadResult parseHead (const std::string& head, HttpRequest& request, int maxHeaderLines)
{
    size_t lineEnd = head.find ("\r\n");
    const std::string requestLine = head.substr (0, lineEnd);

    const auto firstSpace = requestLine.find (' ');
    const auto secondSpace = firstSpace == std::string::npos ? std::string::npos : requestLine.find (' ', firstSpace + 1);
    if (secondSpace == std::string::npos || requestLine.find (' ', secondSpace + 1) != std::string::npos)
        return HeadResult::malformed;

    request.method = requestLine.substr (0, firstSpace);
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string version = requestLine.substr (secondSpace + 1);

    if (request.method.empty() || ! std::all_of (request.method.begin(), request.method.end(), isTokenChar))
        return HeadResult::malformed;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HeadResult::malformed;
    if (request.target.empty() || request.target[0] != '/')
        return HeadResult::malformed;
    for (const char raw : request.target)
    {
        const auto c = static_cast<unsigned char> (raw);
        if (c <= 0x20 || c == 0x7f)
            return HeadResult::malformed;
    }

    const auto question = request.target.find ('?');
    request.path = percentDecode (request.target.substr (0, question), false);
    request.query = question == std::string::npos ? "" : request.target.substr (question + 1);
    for (const char raw : request.path)
    {
        const auto c = static_cast<unsigned char> (raw);
        if (c < 0x20 || c == 0x7f)
            return HeadResult::malformed;
    }

    int lines = 0;
    size_t at = lineEnd + 2;
    while (at < head.size())
    {
        lineEnd = head.find ("\r\n", at);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr (at, lineEnd - at);
        at = lineEnd + 2;
        if (line.empty())
            break;
        if (++lines > maxHeaderLines)
            return HeadResult::tooLarge;

        const auto colon = line.find (':');
        if (colon == std::string::npos || colon == 0)
            return HeadResult::malformed;
        const std::string name = line.substr (0, colon);
        if (! std::all_of (name.begin(), name.end(), isTokenChar))
            return HeadResult::malformed;
        const std::string value = trim (line.substr (colon + 1));
        for (const char raw : value)
        {
            const auto c = static_cast<unsigned char> (raw);
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return HeadResult::malformed;
        }
        request.headers.emplace_back (toLower (name), value);
    }
    return HeadResult::ok;
}
} // namespace

//==============================================================================
bool HttpRequest::hasHeader (const std::string& lowerName) const
{
    return std::any_of (headers.begin(), headers.end(), [&] (const auto& h) { return h.first == lowerName; });
}

std::string HttpRequest::header (const std::string& lowerName) const
{
    std::string joined;
    for (const auto& [name, value] : headers)
        if (name == lowerName)
            joined += (joined.empty() ? "" : ", ") + value;
    return joined;
}

std::map<std::string, std::string> HttpRequest::queryParameters() const
{
    std::map<std::string, std::string> result;
    size_t at = 0;
    while (at <= query.size() && ! query.empty())
    {
        auto end = query.find ('&', at);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr (at, end - at);
        if (! pair.empty())
        {
            const auto eq = pair.find ('=');
            result[percentDecode (pair.substr (0, eq), true)] = eq == std::string::npos ? "" : percentDecode (pair.substr (eq + 1), true);
        }
        at = end + 1;
    }
    return result;
}

std::uint64_t HttpResponse::bodySize() const
{
    if (bodyFilePath.empty())
        return body.size();
    struct stat info {};
    return ::stat (bodyFilePath.c_str(), &info) == 0 ? (std::uint64_t) info.st_size : 0;
}

//==============================================================================
HttpServer::HttpServer (HttpHandler& handlerToUse, std::string spool, Limits limitsToUse, Log logToUse)
    : handler (handlerToUse), spoolDirectory (std::move (spool)), limits (limitsToUse), log (std::move (logToUse))
{
}

HttpServer::~HttpServer()
{
    if (listenFd >= 0)
        ::close (listenFd);
}

int HttpServer::listen (int port, std::string& error)
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
    {
        error = std::strerror (errno);
        return 0;
    }

    const int yes = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (listenFd, (sockaddr*) &address, sizeof address) != 0 || ::listen (listenFd, 128) != 0)
    {
        error = std::strerror (errno);
        return 0;
    }

    socklen_t length = sizeof address;
    ::getsockname (listenFd, (sockaddr*) &address, &length);
    return ntohs (address.sin_port);
}

void HttpServer::run (const std::atomic<bool>& stop, int wakeFd)
{
    TurnedAwayConnections turnedAway;
    std::vector<pollfd> fds;

    while (! stop.load())
    {
        fds.assign ({ { listenFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } }); // a negative fd is not polled
        turnedAway.addPollEntries (fds);
        const int ready = ::poll (fds.data(), fds.size(), std::min (1000, turnedAway.millisecondsToNextDeadline()));
        turnedAway.serve (fds.data() + 2, fds.size() - 2);
        if (ready <= 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0)
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        if (activeConnections.load() >= limits.maxConnections)
        {
            turnedAway.add (fd);
            continue;
        }

        ++activeConnections;
        try
        {
            std::thread ([this, fd] {
                serveConnection (fd);
                --activeConnections;
            }).detach();
        }
        catch (...) // no thread to be had: this client is turned away, the service goes on
        {
            --activeConnections;
            turnedAway.add (fd);
        }
    }
}

namespace
{
// A reply that did not reach the client, for the log: which request, after how long, why.
void logUndelivered (const HttpServer::Log& log, const Socket& socket, const std::string& request, const Reply& reply)
{
    if (log == nullptr)
        return;
    const auto why = socket.problem.empty() ? std::string ("its body could not be read") : socket.problem;
    log (request + " -> " + std::to_string (reply.response.status) + ": reply not delivered after " + std::to_string (socket.millisecondsOpen())
         + " ms: " + why + " (" + std::to_string (socket.sent) + " bytes sent)");
}

// Reads one request from the connection, has the handler answer it and closes the connection.
void serveRequest (Socket& socket, HttpHandler& handler, const HttpServer::Limits& limits, const std::string& spoolDirectory,
                   const HttpServer::Log& log)
{
    const int one = 1;
    ::setsockopt (socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const auto headDeadline = Clock::now() + std::chrono::milliseconds (limits.headTimeoutMs);
    std::string requestName = "a request";

    auto answerAndClose = [&] (const HttpResponse& response) {
        const Reply reply { response, {} };
        if (! writeReply (socket, reply, limits.replyTimeoutMs))
            logUndelivered (log, socket, requestName, reply);
        socket.lingeringClose();
    };

    // A connection given up before its request was answered: which request, after how long, why.
    auto closeUnanswered = [&] (const std::string& bodyProgress) {
        if (log != nullptr)
            log (requestName + ": connection closed without an answer after " + std::to_string (socket.millisecondsOpen()) + " ms: "
                 + socket.problem + " (" + bodyProgress + ")");
        socket.abortiveClose();
    };

    // The head: request line and headers, up to the empty line. Every line ends in CR LF; a
    // bare LF is refused as soon as it arrives, not waited past.
    size_t headEnd = std::string::npos;
    for (size_t scanned = 0; headEnd == std::string::npos;)
    {
        for (; scanned < socket.pending.size() && headEnd == std::string::npos; ++scanned)
        {
            if (socket.pending[scanned] != '\n')
                continue;
            if (scanned == 0 || socket.pending[scanned - 1] != '\r')
                return answerAndClose (plainError (400, "Malformed request: lines must end in CR LF."));
            if (scanned >= 3 && socket.pending.compare (scanned - 3, 4, "\r\n\r\n") == 0)
                headEnd = scanned - 3;
        }
        if (headEnd != std::string::npos)
            break;
        if (socket.pending.size() > limits.maxHeadBytes)
            return answerAndClose (plainError (431, "Request headers too large."));
        if (! socket.fill (millisecondsLeft (headDeadline)))
        {
            // A client that connects and leaves without a word asked nothing.
            if (socket.received == 0 && socket.closedByClient)
                return socket.abortiveClose();
            if (millisecondsLeft (headDeadline) == 0)
                socket.problem = "no whole head within " + secondsText (limits.headTimeoutMs);
            return closeUnanswered (std::to_string (socket.received) + " bytes of a head received");
        }
    }
    if (headEnd + 4 > limits.maxHeadBytes)
        return answerAndClose (plainError (431, "Request headers too large."));

    HttpRequest request;
    const std::string head = socket.pending.substr (0, headEnd + 2);
    socket.pending.erase (0, headEnd + 4);

    const auto parsed = parseHead (head, request, limits.maxHeaderLines);
    if (parsed == HeadResult::ok)
        requestName = request.method + " " + request.path;

    switch (parsed)
    {
        case HeadResult::malformed: return answerAndClose (plainError (400, "Malformed request."));
        case HeadResult::tooLarge:  return answerAndClose (plainError (431, "Request headers too large."));
        case HeadResult::lost:      return socket.abortiveClose();
        case HeadResult::ok:        break;
    }

    BodyPlan plan = handler.planBody (request);
    if (plan.answerNow)
        return answerAndClose (*plan.answerNow);

    // Framing of the body.
    const bool chunked = request.hasHeader ("transfer-encoding");
    std::uint64_t contentLength = 0;
    if (chunked)
    {
        if (request.hasHeader ("content-length") || toLower (request.header ("transfer-encoding")) != "chunked")
            return answerAndClose (handler.refused (request, 400, "Malformed request: unsupported body framing."));
    }
    else if (request.hasHeader ("content-length") && ! parseContentLength (request.header ("content-length"), contentLength))
    {
        return answerAndClose (handler.refused (request, 400, "Malformed request: bad Content-Length."));
    }

    if (! chunked && contentLength > plan.maxBytes)
        return answerAndClose (handler.refused (request, 413, plan.tooLargeMessage));

    // A client that waits for permission before sending its body gets it now.
    if (toLower (request.header ("expect")) == "100-continue" && (chunked || contentLength > 0))
        if (! socket.writeAll ("HTTP/1.1 100 Continue\r\n\r\n"))
            return socket.abortiveClose();

    BodyResult bodyResult;
    std::string storeProblem;
    {
        BodySink sink (request, plan, spoolDirectory);
        if (! sink.opened())
        {
            if (log != nullptr)
                log (requestName + ": the body could not be stored: " + sink.problem);
            return answerAndClose (handler.refused (request, 500, "Could not store the request."));
        }

        bodyResult = chunked ? readChunkedBody (socket, sink, plan, limits.readTimeoutMs)
                             : readFixedBody (socket, sink, contentLength, plan, limits.readTimeoutMs);
        sink.finish();
        storeProblem = sink.problem;
    }

    switch (bodyResult)
    {
        case BodyResult::complete:
            break;
        case BodyResult::tooLarge:
            removeSpool (request);
            request.bodyBytes = 0;
            return answerAndClose (handler.refused (request, 413, plan.tooLargeMessage));
        case BodyResult::malformed:
            removeSpool (request);
            return answerAndClose (handler.refused (request, 400, "Malformed request: bad chunked body."));
        case BodyResult::dropNow:
            removeSpool (request);
            handler.dropped (request);
            return socket.abortiveClose();
        case BodyResult::lost:
            removeSpool (request);
            return closeUnanswered ("body: " + std::to_string (request.bodyBytes) + " of "
                                    + (chunked ? std::string ("a chunked body's") : std::to_string (contentLength)) + " bytes received");
        case BodyResult::storeFailed:
            if (log != nullptr)
                log (requestName + ": the body could not be stored after " + std::to_string (request.bodyBytes) + " bytes: " + storeProblem);
            removeSpool (request);
            return answerAndClose (handler.refused (request, 500, "Could not store the request."));
    }

    const Reply reply = handler.handle (request);
    removeSpool (request);

    if (reply.shape.kind == WireShape::Kind::drop)
        return socket.abortiveClose();

    if (! writeReply (socket, reply, limits.replyTimeoutMs) && reply.shape.kind == WireShape::Kind::normal)
        logUndelivered (log, socket, requestName, reply);

    if (reply.shape.kind == WireShape::Kind::truncateLength || reply.shape.kind == WireShape::Kind::truncateChunked)
        return socket.abortiveClose();
    socket.lingeringClose();
}
} // namespace

void HttpServer::serveConnection (int fd)
{
    Socket socket (fd, limits.writeTimeoutMs);
    socket.readDeadline = Clock::now() + std::chrono::milliseconds (limits.requestTimeoutMs);
    try
    {
        serveRequest (socket, handler, limits, spoolDirectory, log);
    }
    catch (...)
    {
        // Whatever failed on this connection ends it, never the process.
    }
    socket.closeIfOpen();
}

const char* HttpServer::reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 402: return "Payment Required";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default:  return status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
    }
}

//==============================================================================
std::string percentDecode (const std::string& text, bool plusIsSpace)
{
    std::string result;
    result.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1]) && std::isxdigit ((unsigned char) text[i + 2]))
        {
            result += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
        {
            result += (plusIsSpace && c == '+') ? ' ' : c;
        }
    }
    return result;
}

std::string toLower (std::string text)
{
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

std::string trim (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r\n");
    return text.substr (first, last - first + 1);
}

std::string randomHex (std::size_t bytes)
{
    std::vector<unsigned char> raw (bytes);
    size_t filled = 0;
    while (filled < bytes)
    {
        const auto n = ::getrandom (raw.data() + filled, bytes - filled, 0);
        if (n > 0)
            filled += (size_t) n;
    }

    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (auto b : raw)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
} // namespace quorvane::standin
