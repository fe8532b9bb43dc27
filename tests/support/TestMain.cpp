// Runs every test program with HOME and the XDG folders inside a fresh temporary folder,
// so no test ever reads or writes the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/quorvane-test-XXXXXX";

    if (::mkdtemp (pattern.data()) == nullptr)
        return 2;

    const std::string home = pattern;
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv ("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::unsetenv ("QUORVANE_MASTER_LOG");

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
