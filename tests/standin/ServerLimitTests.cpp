// The server's own limits, in-process with short times: a client cannot hold a connection by
// sending its request a byte at a time; a connection given up, or a body that cannot be stored,
// is said in the log, and the client of a body that cannot be stored reads an answer.
#include "tools/standin/HttpServer.h"

#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::standin::test
{
namespace
{
class CountingHandler final : public HttpHandler
{
public:
    explicit CountingHandler (bool spoolBodies) : spool (spoolBodies) {}

    BodyPlan planBody (HttpRequest&) override
    {
        BodyPlan plan;
        plan.maxBytes = 1 << 20;
        plan.tooLargeMessage = "too large";
        plan.spoolToFile = spool;
        return plan;
    }

    Reply handle (HttpRequest&) override
    {
        ++handled;
        HttpResponse r;
        r.contentType = "text/plain";
        r.body = "ok";
        return { r, {} };
    }

    HttpResponse refused (HttpRequest&, int status, const std::string&) override
    {
        HttpResponse r;
        r.status = status;
        return r;
    }

    void dropped (HttpRequest&) override {}

    const bool spool;
    std::atomic<int> handled { 0 };
};

// A server that lives as long as the test program: its connection threads are detached.
struct RunningServer
{
    explicit RunningServer (HttpServer::Limits limits, bool spoolBodies = false)
        : handler (spoolBodies),
          server (handler, ::testing::TempDir(), limits, [this] (const std::string& line) {
              const std::lock_guard<std::mutex> guard (logLock);
              logLines.push_back (line);
          })
    {
        std::string error;
        port = server.listen (0, error);
        thread = std::thread ([this] { server.run (stop, -1); });
    }

    // The first line the server has logged that holds `fragment`, once there is one.
    std::string logLineWith (const std::string& fragment)
    {
        std::string found;
        quorvane::test::eventually ([&] {
            const std::lock_guard<std::mutex> guard (logLock);
            for (const auto& line : logLines)
            {
                if (line.find (fragment) != std::string::npos)
                {
                    found = line;
                    return true;
                }
            }
            return false;
        }, 60000);
        return found;
    }

    void forgetLog()
    {
        const std::lock_guard<std::mutex> guard (logLock);
        logLines.clear();
    }

    CountingHandler handler;
    std::mutex logLock;
    std::vector<std::string> logLines;
    HttpServer server;
    std::atomic<bool> stop { false };
    int port = 0;
    std::thread thread;
};

int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (sockaddr*) &address, sizeof address) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// True once the server has closed its side (end of stream or a reset).
bool closedByServer (int fd, int waitMs)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll (&p, 1, waitMs) <= 0)
        return false;
    char c;
    return ::recv (fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST (ServerLimits, aBodyTrickledByteByByteCannotHoldTheConnection)
{
    HttpServer::Limits limits;
    limits.requestTimeoutMs = 1000; // every single read is well inside the 15 s read limit
    static auto* running = new RunningServer (limits);
    ASSERT_GT (running->port, 0);

    const int fd = connectTo (running->port);
    ASSERT_GE (fd, 0);
    const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 200\r\n\r\n";
    ASSERT_EQ (::send (fd, head.data(), head.size(), MSG_NOSIGNAL), (ssize_t) head.size());

    // 200 bytes at one per 100 ms would take 20 s: the server ends it long before.
    int sent = 0;
    bool closed = false;
    while (sent < 200 && ! closed)
    {
        if (::send (fd, "x", 1, MSG_NOSIGNAL) != 1)
            closed = true;
        else
            ++sent;
        closed = closed || closedByServer (fd, 100);
    }
    ::close (fd);

    EXPECT_TRUE (closed);
    EXPECT_LT (sent, 200);
    EXPECT_EQ (running->handler.handled.load(), 0);

    // A request sent at once is still answered.
    const int other = connectTo (running->port);
    ASSERT_GE (other, 0);
    const std::string whole = "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi";
    ASSERT_EQ (::send (other, whole.data(), whole.size(), MSG_NOSIGNAL), (ssize_t) whole.size());
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv (other, buffer, sizeof buffer, 0)) > 0;)
        reply.append (buffer, (size_t) n);
    ::close (other);
    EXPECT_EQ (reply.rfind ("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_EQ (running->handler.handled.load(), 1);
}
// As an uploading client does: the whole request first, then the reply. Empty when sending failed.
std::string sendWholeThenRead (int fd, const std::string& request)
{
    for (size_t sent = 0; sent < request.size();)
    {
        const auto n = ::send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return {};
        sent += (size_t) n;
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv (fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append (buffer, (size_t) n);
    return reply;
}

TEST (ServerLimits, aClientBeyondTheConnectionLimitReadsA503)
{
    HttpServer::Limits limits;
    limits.headTimeoutMs = 600000; // the held connections stay held for the whole test
    static auto* running = new RunningServer (limits);
    ASSERT_GT (running->port, 0);

    // The server takes connections in the order they were made: these 64 are counted before the next.
    std::vector<int> held;
    for (int i = 0; i < limits.maxConnections; ++i)
    {
        held.push_back (connectTo (running->port));
        ASSERT_GE (held.back(), 0);
    }

    // An upload of 8 MiB: more than the sockets buffer, so a server that closed without reading
    // it would reset the connection while the client is still sending.
    const int fd = connectTo (running->port);
    ASSERT_GE (fd, 0);
    const std::string body (8 << 20, 'x');
    const auto reply = sendWholeThenRead (fd, "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body);
    ::close (fd);

    EXPECT_EQ (reply.rfind ("HTTP/1.1 503", 0), 0u) << reply;
    EXPECT_NE (reply.find ("\r\n\r\n{\"error\":\"Service busy.\"}"), std::string::npos) << reply;
    EXPECT_EQ (running->handler.handled.load(), 0);

    for (const int c : held)
        ::close (c);
}

// Each connection the server gives up before answering leaves a line: which request, after how
// long, why, and how much of it had arrived.
TEST (ServerLimits, aConnectionGivenUpUnansweredIsLoggedWithItsRequestItsTimeAndWhy)
{
    HttpServer::Limits limits;
    limits.headTimeoutMs = 500;
    limits.readTimeoutMs = 500;
    static auto* running = new RunningServer (limits);
    ASSERT_GT (running->port, 0);

    struct Case
    {
        const char* name;
        std::string sent;
        bool reset; // the client resets the connection once it has sent; else it waits
        std::vector<std::string> said;
    };
    const std::string bodyHead = "POST /master HTTP/1.1\r\nContent-Length: 1000\r\n\r\n0123456789";
    const Case cases[] {
        { "a head that stops", "POST /master HTTP/1.1\r\nHost: x", false,
          { "a request: connection closed without an answer after ", " ms: no whole head within 0.5 s (30 bytes of a head received)" } },
        { "a body that stalls", bodyHead, false,
          { "POST /master: connection closed without an answer after ", " ms: no byte arrived for 0.5 s (body: 10 of 1000 bytes received)" } },
        { "a body cut off by a reset", bodyHead, true,
          { "POST /master: connection closed without an answer after ",
            " ms: recv failed: " + std::string (std::strerror (ECONNRESET)) + " (errno " + std::to_string (ECONNRESET) + ") (body: 10 of 1000 bytes received)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        running->forgetLog();
        const int fd = connectTo (running->port);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::send (fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), (ssize_t) c.sent.size());
        if (c.reset)
        {
            const linger abortive { 1, 0 };
            ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        else
        {
            EXPECT_TRUE (closedByServer (fd, 60000));
        }
        ::close (fd);

        const auto line = running->logLineWith (c.said.front());
        for (const auto& fragment : c.said)
            EXPECT_NE (line.find (fragment), std::string::npos) << line;
    }
    EXPECT_EQ (running->handler.handled.load(), 0);

    // A client that connects and leaves without a word asked nothing: no line.
    running->forgetLog();
    const int silent = connectTo (running->port);
    ASSERT_GE (silent, 0);
    ::close (silent);
    const int marker = connectTo (running->port);
    ASSERT_GE (marker, 0);
    ASSERT_EQ (::send (marker, "GET /after", 10, MSG_NOSIGNAL), 10);
    EXPECT_TRUE (closedByServer (marker, 60000));
    ::close (marker);
    running->logLineWith ("no whole head");
    const std::lock_guard<std::mutex> guard (running->logLock);
    EXPECT_EQ (running->logLines.size(), 1u);
}

// Process-wide size limit for written files, restored when it goes; writes beyond it fail
// (EFBIG) instead of raising a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { ::setrlimit (RLIMIT_FSIZE, &before); }

    bool applied = false;

private:
    rlimit before {};
};

// A body the server cannot store (a full disk) is the server's failure, not the connection's:
// the client reads a 500 and the log says why, where it used to find the connection dropped.
TEST (ServerLimits, aBodyThatCannotBeStoredIsAnswered500AndLogged)
{
    static auto* running = new RunningServer (HttpServer::Limits {}, true);
    ASSERT_GT (running->port, 0);

    const int fd = connectTo (running->port);
    ASSERT_GE (fd, 0);
    const std::string body (1 << 20, 'x');
    std::string reply;
    {
        const FileSizeLimit limit (64 * 1024);
        ASSERT_TRUE (limit.applied);
        reply = sendWholeThenRead (fd, "POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body);
    }
    ::close (fd);

    EXPECT_EQ (reply.rfind ("HTTP/1.1 500", 0), 0u) << reply;
    EXPECT_EQ (running->handler.handled.load(), 0);
    const auto line = running->logLineWith ("POST /upload: the body could not be stored after ");
    EXPECT_NE (line.find ("write failed: " + std::string (std::strerror (EFBIG)) + " (errno " + std::to_string (EFBIG) + ")"), std::string::npos) << line;
}
} // namespace
} // namespace quorvane::standin::test
