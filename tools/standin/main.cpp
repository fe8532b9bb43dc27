// quorvane-standin: the local stand-in for the mastering service, the analysis service and the
// web site's payment API. See README.md next to this file.

#include "tools/standin/HttpServer.h"
#include "tools/standin/Service.h"

#include "shared/FolderUse.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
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

const char* const temporaryPrefix = "quorvane-standin-";

std::string temporaryRoot()
{
    const char* tmp = std::getenv ("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// Removes the temporary folders of this user's runs that ended without removing theirs (killed,
// crashed); those of live runs, and folders this program did not mark, stay.
void removeFoldersOfEndedRuns()
{
    const auto root = temporaryRoot();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (root, error))
    {
        const auto name = entry.path().filename().string();
        struct stat info {};
        if (name.rfind (temporaryPrefix, 0) != 0 || ::lstat (entry.path().c_str(), &info) != 0
            || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (quorvane::FolderUse::removeIfEnded (entry.path().string()))
            std::cerr << "quorvane-standin: removed " << entry.path().string() << ", left by a run that ended" << std::endl;
    }
}

// The part files an ended run left under the folder: request bodies, masters and previews that
// were being written when it ended.
void removePartFiles (const std::string& directory)
{
    int removed = 0;
    for (const char* sub : { "uploads", "masters", "previews" })
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (directory + "/" + sub, error))
        {
            std::error_code ignored;
            if (entry.path().extension() == ".part" && entry.is_regular_file (ignored) && std::filesystem::remove (entry.path(), ignored))
                ++removed;
        }
    }
    if (removed > 0)
        std::cerr << "quorvane-standin: removed " << removed << " part files left by a run that ended" << std::endl;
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

    removeFoldersOfEndedRuns();

    bool temporary = false;
    if (directory.empty())
    {
        std::string pattern = temporaryRoot() + "/" + temporaryPrefix + "XXXXXX";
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

    // Marked as this run's for as long as it lives; several runs may share a --dir, and only the
    // one that finds no other live run there removes what ended runs left.
    const auto inUse = std::make_unique<quorvane::FolderUse> (directory, [&directory] { removePartFiles (directory); });
    if (! inUse->isMarking())
        return usage ("cannot lock " + directory + "/" + quorvane::FolderUse::lockFileName);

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
    HttpServer server (service, service.uploadsDirectory(), HttpServer::Limits {},
                       [] (const std::string& line) { std::cerr << ("quorvane-standin: " + line + "\n") << std::flush; });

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
