#include "shared/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace quorvane;

class ScopedEnv
{
public:
    ScopedEnv (const char* nameIn, const char* value) : name (nameIn)
    {
        if (const char* old = std::getenv (name)) { had = true; previous = old; }
        if (value != nullptr) ::setenv (name, value, 1); else ::unsetenv (name);
    }
    ~ScopedEnv() { if (had) ::setenv (name, previous.c_str(), 1); else ::unsetenv (name); }

private:
    const char* name;
    bool had = false;
    std::string previous;
};

TEST (Paths, TestsRunInATemporaryHome)
{
    const auto home = paths::homeDirectory().getFullPathName();
    EXPECT_TRUE (home.contains ("quorvane-test-")) << home;
}

TEST (Paths, XdgFoldersWithFallbacks)
{
    const auto home = paths::homeDirectory();
    struct Case { const char* variable; const char* value; juce::File (*root)(); juce::String expected; };
    const Case cases[] = {
        { "XDG_CACHE_HOME",  "/x/cache",  paths::cacheRoot,    "/x/cache/Quorvane" },
        { "XDG_CACHE_HOME",  nullptr,     paths::cacheRoot,    home.getChildFile (".cache/Quorvane").getFullPathName() },
        { "XDG_CACHE_HOME",  "relative",  paths::cacheRoot,    home.getChildFile (".cache/Quorvane").getFullPathName() },
        { "XDG_STATE_HOME",  "/x/state",  paths::logsRoot,     "/x/state/Quorvane" },
        { "XDG_STATE_HOME",  "",          paths::logsRoot,     home.getChildFile (".local/state/Quorvane").getFullPathName() },
        { "XDG_CONFIG_HOME", "/x/config", paths::settingsRoot, "/x/config/Quorvane" },
        { "XDG_CONFIG_HOME", nullptr,     paths::settingsRoot, home.getChildFile (".config/Quorvane").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        ScopedEnv env (c.variable, c.value);
        EXPECT_EQ (c.root().getFullPathName(), c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
}

TEST (Paths, DeliverableFiles)
{
    ScopedEnv cache ("XDG_CACHE_HOME", "/c");
    ScopedEnv state ("XDG_STATE_HOME", "/s");
    ScopedEnv config ("XDG_CONFIG_HOME", "/k");
    EXPECT_EQ (paths::masterImportsDir().getFullPathName(), "/c/Quorvane/master-imports");
    EXPECT_EQ (paths::pluginImportsDir().getFullPathName(), "/c/Quorvane/imports");
    EXPECT_EQ (paths::masterPreviewsDir().getFullPathName(), "/c/Quorvane/master-previews");
    EXPECT_EQ (paths::masterLogFile().getFullPathName(), "/s/Quorvane/master.log");
    EXPECT_EQ (paths::pluginLogFile().getFullPathName(), "/s/Quorvane/spike.log");
    EXPECT_EQ (paths::pluginSettingsFile().getFullPathName(), "/k/Quorvane/Quorvane.settings");
    EXPECT_EQ (paths::masterDownloadsList().getFullPathName(), "/s/Quorvane/master-downloads.json");
    EXPECT_EQ (paths::masterReceiptsDir().getFullPathName(), "/s/Quorvane/paid-masters");
}

TEST (Paths, ExpandUserPath)
{
    const auto home = paths::homeDirectory();
    EXPECT_EQ (paths::expandUserPath ("~"), home);
    EXPECT_EQ (paths::expandUserPath ("~/logs/a.log"), home.getChildFile ("logs/a.log"));
    EXPECT_EQ (paths::expandUserPath ("/var/tmp/a.log").getFullPathName(), "/var/tmp/a.log");
}
} // namespace
