// A folder's mark tells what ended runs left from what live runs use: a table of who marked the
// folder before, and what a new mark and a sweep make of it.
#include "shared/FolderUse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

namespace
{
namespace fs = std::filesystem;
using quorvane::FolderUse;

enum class Earlier
{
    none,  // never marked
    ended, // marked by a run that has ended
    live   // marked by a run that still runs
};

struct MarkCase
{
    const char* name;
    Earlier earlier;
    bool alone;   // a new mark finds no other live run
    bool removed; // a sweep removes the folder
};

void PrintTo (const MarkCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderMarks : public ::testing::TestWithParam<MarkCase>
{
protected:
    void SetUp() override
    {
        root = fs::path (::testing::TempDir()) / ("folder-use-" + std::to_string (std::random_device {}()));
        ASSERT_TRUE (fs::create_directories (root));
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all (root, ignored);
    }

    // A folder with a leftover file, as the case's earlier run left it; a live run's mark is kept
    // in `live` for as long as the test needs it.
    fs::path prepare (const std::string& name, std::optional<FolderUse>& live)
    {
        const auto folder = root / name;
        fs::create_directories (folder);
        std::ofstream (folder / "leftover.part") << "x";
        if (GetParam().earlier == Earlier::ended)
        {
            const FolderUse ended (folder.string(), {});
        }
        if (GetParam().earlier == Earlier::live)
            live.emplace (folder.string(), [] {});
        return folder;
    }

    fs::path root;
};

TEST_P (FolderMarks, tellEndedRunsFromLiveOnes)
{
    const auto& c = GetParam();
    {
        std::optional<FolderUse> live;
        const auto folder = prepare ("marked", live);
        bool ranAlone = false;
        const FolderUse mark (folder.string(), [&] { ranAlone = fs::exists (folder / "leftover.part"); });
        EXPECT_TRUE (mark.isMarking());
        EXPECT_EQ (mark.wasAlone(), c.alone);
        EXPECT_EQ (ranAlone, c.alone);

        // Now this run marks it too: a sweep leaves it, and so does a later mark's clean-up.
        EXPECT_FALSE (FolderUse::removeIfEnded (folder.string()));
        bool laterAlone = false;
        const FolderUse later (folder.string(), [&] { laterAlone = true; });
        EXPECT_FALSE (laterAlone);
        EXPECT_TRUE (fs::exists (folder / "leftover.part"));
    }
    {
        std::optional<FolderUse> live;
        const auto folder = prepare ("swept", live);
        EXPECT_EQ (FolderUse::removeIfEnded (folder.string()), c.removed);
        EXPECT_EQ (fs::exists (folder), ! c.removed);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, FolderMarks,
    ::testing::Values (MarkCase { "neverMarked", Earlier::none, true, false },
                       MarkCase { "markedByAnEndedRun", Earlier::ended, true, true },
                       MarkCase { "markedByALiveRun", Earlier::live, false, false }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST (FolderUse, knowsItsLockFilesFromDataFiles)
{
    EXPECT_TRUE (FolderUse::isLockFile (".lock"));
    EXPECT_TRUE (FolderUse::isLockFile (".lock-a1B2c3"));
    EXPECT_FALSE (FolderUse::isLockFile ("0123456789abcdef0123456789abcdef.wav"));
    EXPECT_FALSE (FolderUse::isLockFile (".locked"));
}
} // namespace
