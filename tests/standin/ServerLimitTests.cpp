// The server's own limits, in-process with short times: a client cannot hold a connection by
// sending its request a byte at a time.
#include "tools/standin/HttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace quorvane::standin::test
{
namespace
{
class CountingHandler final : public HttpHandler
{
public:
    BodyPlan planBody (HttpRequest&) override
    {
        BodyPlan plan;
        plan.maxBytes = 1 << 20;
        plan.tooLargeMessage = "too large";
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

    std::atomic<int> handled { 0 };
};

// A server that lives as long as the test program: its connection threads are detached.
struct RunningServer
{
    explicit RunningServer (HttpServer::Limits limits)
        : server (handler, ::testing::TempDir(), limits)
    {
        std::string error;
        port = server.listen (0, error);
        thread = std::thread ([this] { server.run (stop, -1); });
    }

    CountingHandler handler;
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
} // namespace
} // namespace quorvane::standin::test
