// quorvane-standin: the local stand-in for the mastering service, the analysis service and the
// web site's payment API. See README.md next to this file.

#include "tools/standin/HttpServer.h"
#include "tools/standin/Service.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<bool> stopRequested { false };
int wakePipe[2] = { -1, -1 };

void onSignal (int)
{
    stopRequested = true;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write (wakePipe[1], &byte, 1);
}

int usage (const std::string& problem)
{
    if (! problem.empty())
        std::cerr << "quorvane-standin: " << problem << "\n";
    std::cerr << "usage: quorvane-standin --port P --dir D [--test-controls] [--discount CODE=PERCENT ...] [--die-with-parent]\n";
    return 2;
}

bool makeDirectory (const std::string& path)
{
    return ::mkdir (path.c_str(), 0700) == 0 || errno == EEXIST;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace quorvane::standin;

    int port = 0;
    std::string directory;
    bool testControls = false;
    bool dieWithParent = false;
    std::vector<DiscountCode> discounts;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&] () -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };

        if (arg == "--port")
        {
            const char* v = value();
            char* end = nullptr;
            const long p = v != nullptr ? std::strtol (v, &end, 10) : -1;
            if (v == nullptr || *v == '\0' || *end != '\0' || p < 0 || p > 65535)
                return usage ("--port needs a number from 0 to 65535");
            port = (int) p;
        }
        else if (arg == "--dir")
        {
            const char* v = value();
            if (v == nullptr || *v == '\0')
                return usage ("--dir needs a folder");
            directory = v;
        }
        else if (arg == "--discount")
        {
            const char* v = value();
            const auto code = v != nullptr ? parseDiscountCode (v) : std::nullopt;
            if (! code)
                return usage ("--discount needs CODE=PERCENT (letters, digits, - and _; 1 to 100)");
            discounts.push_back (*code);
        }
        else if (arg == "--test-controls")
            testControls = true;
        else if (arg == "--die-with-parent")
            dieWithParent = true;
        else if (arg == "--help" || arg == "-h")
            return usage ({}), 0;
        else
            return usage ("unknown argument " + arg);
    }

    if (dieWithParent)
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);

    bool temporary = false;
    if (directory.empty())
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quorvane-standin-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            return usage ("cannot create a temporary folder");
        directory = pattern;
        temporary = true;
    }
    else
    {
        std::error_code error;
        std::filesystem::create_directories (directory, error);
        directory = std::filesystem::absolute (directory, error).string();
    }

    for (const char* sub : { "uploads", "masters", "previews" })
        if (! makeDirectory (directory + "/" + sub))
            return usage ("cannot create " + directory + "/" + sub);

    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return usage ("cannot create a pipe");
    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    Service::Config config;
    config.directory = directory;
    config.testControls = testControls;
    if (! discounts.empty())
        config.discounts = discounts;

    Service service (config);
    HttpServer server (service, service.uploadsDirectory(), HttpServer::Limits {});

    std::string error;
    const int boundPort = server.listen (port, error);
    if (boundPort == 0)
    {
        std::cerr << "quorvane-standin: cannot listen on 127.0.0.1:" << port << ": " << error << "\n";
        return 1;
    }
    service.setPort (boundPort);

    std::printf ("listening on 127.0.0.1:%d\n", boundPort);
    std::fflush (stdout);
    std::cerr << "quorvane-standin: files in " << directory << (testControls ? ", test controls on" : "") << std::endl;

    server.run (stopRequested, wakePipe[0]);

    if (temporary)
    {
        std::error_code ignored;
        std::filesystem::remove_all (directory, ignored);
    }
    // Connection threads may still be running: leave without running destructors under them.
    std::fflush (nullptr);
    std::_Exit (0);
}
