#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::standin
{
// One HTTP/1.1 request as the server read it. Header names are lower case.
struct HttpRequest
{
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // percent-decoded path, without the query
    std::string query;  // raw text after '?'
    std::vector<std::pair<std::string, std::string>> headers;

    std::string body;        // the body, when read into memory
    std::string bodyFile;    // the body's file, when spooled to disk
    std::uint64_t bodyBytes = 0;

    std::any context; // the handler's own notes, from planning to handling

    bool hasHeader (const std::string& lowerName) const;
    std::string header (const std::string& lowerName) const; // repeated headers joined with ", "
    std::map<std::string, std::string> queryParameters() const; // decoded; the last one of a name wins
};

// A reply: the body is either in memory or a file.
struct HttpResponse
{
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string bodyFilePath;

    std::uint64_t bodySize() const;
};

// How the reply travels, normally or deliberately broken for client tests.
struct WireShape
{
    enum class Kind
    {
        normal,
        truncateLength,  // full Content-Length, then only `bytes` bytes and close
        truncateChunked, // chunked, `bytes` bytes, then close without the last chunk
        chunked,         // the whole body chunked, with its last chunk: complete, no length announced
        slow,            // body in `chunkBytes` pieces with `intervalMs` pauses
        drop             // close without writing anything
    };

    Kind kind = Kind::normal;
    std::uint64_t bytes = 0;
    int chunkBytes = 64;
    int intervalMs = 100;
};

struct Reply
{
    HttpResponse response;
    WireShape shape;
};

// What the handler wants done with a request's body, decided from the head alone.
struct BodyPlan
{
    std::uint64_t maxBytes = 0;
    std::string tooLargeMessage;
    bool spoolToFile = false;
    std::optional<std::uint64_t> dropAfterBytes; // close the connection after this much body
    std::optional<HttpResponse> answerNow;       // reply without reading the body
};

class HttpHandler
{
public:
    virtual ~HttpHandler() = default;
    virtual BodyPlan planBody (HttpRequest& request) = 0;
    virtual Reply handle (HttpRequest& request) = 0;
    // A request whose head parsed but that was refused by the server (413, bad chunked body).
    virtual HttpResponse refused (HttpRequest& request, int status, const std::string& message) = 0;
    // The connection of a request was closed on purpose or lost before a reply.
    virtual void dropped (HttpRequest& request) = 0;
};

// A small threaded HTTP/1.1 server on 127.0.0.1: one request per connection, one thread per
// connection, at most `maxConnections` at once.
class HttpServer
{
public:
    struct Limits
    {
        std::size_t maxHeadBytes = 16 * 1024;
        int maxHeaderLines = 100;
        int headTimeoutMs = 15000;
        int readTimeoutMs = 15000;    // one read
        int requestTimeoutMs = 300000; // the whole request, head and body, from the connection on
        int writeTimeoutMs = 30000;    // one write
        int replyTimeoutMs = 300000;   // the whole reply
        int maxConnections = 64;
    };

    // Takes one line about each connection given up before its request was answered, and each
    // reply that did not reach its client; may be called on any connection's thread.
    using Log = std::function<void (const std::string& line)>;

    HttpServer (HttpHandler& handler, std::string spoolDirectory, Limits limits, Log log = {});
    ~HttpServer();

    // Binds 127.0.0.1:port (0 picks one); returns the port, or 0 with `error` set.
    int listen (int port, std::string& error);

    // Accepts until `stop` is set or `wakeFd` becomes readable; connections run on their own threads.
    void run (const std::atomic<bool>& stop, int wakeFd);

    static const char* reasonPhrase (int status);

private:
    void serveConnection (int fd);

    HttpHandler& handler;
    std::string spoolDirectory;
    Limits limits;
    Log log;
    int listenFd = -1;
    std::atomic<int> activeConnections { 0 };
};

std::string percentDecode (const std::string& text, bool plusIsSpace);
std::string toLower (std::string text);
std::string trim (const std::string& text);
std::string randomHex (std::size_t bytes); // from the system's random source
} // namespace quorvane::standin
