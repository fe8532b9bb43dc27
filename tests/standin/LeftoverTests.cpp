// What a stand-in leaves when it is killed in the middle of an upload, and what the next start
// makes of it: an ended run's files go, a live run's stay.
#include "tests/support/Eventually.h"
#include "tools/standin/StandinProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::standin::test
{
namespace fs = std::filesystem;
using quorvane::test::eventually;

namespace
{
// An upload whose body is still coming: the stand-in spools what came into a part file.
class UploadInFlight
{
public:
    explicit UploadInFlight (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (fd < 0 || ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
            throw std::runtime_error ("cannot connect");
        const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Quorvane-Client: test\r\n"
                                 "Content-Type: multipart/form-data; boundary=b0\r\nContent-Length: 1000000\r\n\r\n"
                                 "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"mix.wav\"\r\n\r\nRIFF";
        if (::send (fd, head.data(), head.size(), MSG_NOSIGNAL) != (ssize_t) head.size())
            throw std::runtime_error ("cannot send");
    }
    ~UploadInFlight() { ::close (fd); }
    UploadInFlight (const UploadInFlight&) = delete;
    UploadInFlight& operator= (const UploadInFlight&) = delete;

private:
    int fd = -1;
};

std::optional<fs::path> firstPartFile (const fs::path& uploads)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (uploads, error))
        if (entry.path().extension() == ".part")
            return entry.path();
    return std::nullopt;
}

// The temporary folders of stand-ins under a folder.
std::vector<fs::path> standinFolders (const fs::path& root)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (root, error))
        if (entry.path().filename().string().rfind ("quorvane-standin-", 0) == 0)
            found.push_back (entry.path());
    return found;
}

// TMPDIR for the stand-ins this test starts, put back afterwards.
class TemporaryRoot
{
public:
    explicit TemporaryRoot (const fs::path& root)
    {
        if (const char* was = std::getenv ("TMPDIR"))
            previous = was;
        ::setenv ("TMPDIR", root.c_str(), 1);
    }
    ~TemporaryRoot()
    {
        if (previous)
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

private:
    std::optional<std::string> previous;
};

struct LeftoverCase
{
    const char* name;
    bool ownFolder;     // --dir, else the stand-in's temporary folder
    bool earlierKilled; // the earlier run was killed (kill -9) with the upload in flight, else it still runs
};

void PrintTo (const LeftoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class StandinLeftovers : public ::testing::TestWithParam<LeftoverCase>
{
};

TEST_P (StandinLeftovers, goWithTheRunThatLeftThemOnly)
{
    const auto& c = GetParam();
    const fs::path root = fs::path (::testing::TempDir()) / ("standin-leftovers-" + std::to_string (std::random_device {}()));
    ASSERT_TRUE (fs::create_directories (root));
    const TemporaryRoot temporaryRoot (root);

    StandinProcess::Options options;
    if (c.ownFolder)
        options.directory = (root / "service").string();

    {
        StandinProcess earlier (options);
        std::optional<UploadInFlight> upload;
        upload.emplace (earlier.port());

        // The earlier run's leftover: its part file in --dir, its whole temporary folder else.
        fs::path leftover;
        ASSERT_TRUE (eventually ([&]
        {
            const auto folders = standinFolders (root);
            const auto uploads = c.ownFolder ? root / "service" / "uploads" : (folders.empty() ? fs::path() : folders.front() / "uploads");
            const auto part = firstPartFile (uploads);
            if (part)
                leftover = c.ownFolder ? *part : folders.front();
            return part.has_value();
        }, 30000));

        if (c.earlierKilled)
        {
            ASSERT_EQ (::kill (earlier.pid(), SIGKILL), 0);
            earlier.stop();
            upload.reset();
            ASSERT_TRUE (fs::exists (leftover));
        }

        StandinProcess next (options);
        if (c.earlierKilled)
        {
            EXPECT_FALSE (fs::exists (leftover)) << leftover;
        }
        else
        {
            EXPECT_TRUE (fs::exists (leftover)) << leftover;
            EXPECT_TRUE (earlier.isRunning());
        }
        if (! c.ownFolder)
            EXPECT_EQ (standinFolders (root).size(), c.earlierKilled ? 1u : 2u);
    }

    std::error_code ignored;
    fs::remove_all (root, ignored);
}

INSTANTIATE_TEST_SUITE_P (
    Table, StandinLeftovers,
    ::testing::Values (LeftoverCase { "killedWithItsOwnFolder", true, true },
                       LeftoverCase { "liveWithItsOwnFolder", true, false },
                       LeftoverCase { "killedWithATemporaryFolder", false, true },
                       LeftoverCase { "liveWithATemporaryFolder", false, false }),
    [] (const auto& tested) { return std::string (tested.param.name); });
} // namespace
} // namespace quorvane::standin::test
