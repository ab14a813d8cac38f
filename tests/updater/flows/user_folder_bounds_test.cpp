// What the user keeps in a product folder, however deep or wide, costs an install or update no
// more than a folder a walk may go through: the release goes in whole, the user's folders stay as
// they were, and the updater's memory stays bounded. And the copies of the state files a rollback
// bundle takes cost what the files hold, never what they claim to hold.
#include "tests/support/peak_memory.h"
#include "tests/support/hang_guard.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/support/folder_chain.h"
#include "tests/updater/flows/install_args.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using testsupport::FolderChainRemover;
using flowtest::InstallTree;
using flowtest::installArgs;
using flowtest::ReleaseServer;

struct MeasuredRun {
    int exitCode = -1;
    long peakKilobytes = 0; // the updater's largest resident size
};

// Runs the updater of `tree` as InstallTree::run does (its output dropped) and takes its peak
// resident size from the kernel's account of the finished child.
MeasuredRun runMeasured(const InstallTree& tree, const std::vector<std::string>& arguments)
{
    const std::string exe = tree.updaterExe().string();
    std::vector<std::string> all = {exe};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, tree.root().c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    MeasuredRun run;
    if (rc != 0)
        return run;
    const testsupport::HangGuard guard("updater run " + testing::PrintToString(arguments), std::chrono::seconds(300));
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// Every file of the release with its digest.
void expectRelease(const ReleaseServer& server, const std::string& release, const fs::path& dir)
{
    for (const auto& [path, file] : server.tree()["releases"]["stable"][release]["files"].items()) {
        if (file["policy"] == "installOnly")
            continue;
        EXPECT_EQ(updater::sha256File(dir / path).value_or("missing"), file["sha256"].get<std::string>()) << path;
    }
}

// The bytes a tree takes on disk (what its files hold, holes not counted).
std::uintmax_t allocatedBytes(const fs::path& root)
{
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += static_cast<std::uintmax_t>(st.st_blocks) * 512;
    }
    return bytes;
}

// The user's folders of a product folder, generated: chains of folders past the depth a walk
// goes (and one just short of it), and folders of many files. Each is in the product folder before
// the first install and through an update; the release goes in whole every time, the user's
// folders stay as they were, and the updater's peak memory stays far below what a walk down each
// level (paths growing with the depth, one open folder per level) would take.
TEST(UserFolderBounds, DeepAndWideUserFoldersStayThroughInstallAndUpdate)
{
    struct Case {
        const char* name;
        std::size_t levels; // a chain of this many folders under "deep", with a file at its bottom
        int wideFolders;    // folders of 100 files each under "wide"
    };
    const Case cases[] = {
        {"a chain one level short of the walk's depth", 62, 0},
        {"a chain just past the walk's depth", 70, 0},
        {"a chain of 2,000 levels", 2000, 0},
        {"a chain of 25,000 levels", 25000, 0},
        {"a wide folder of 6,000 files", 0, 60},
        {"a chain of 25,000 levels beside a wide folder", 25000, 20},
    };
    // A run of the updater over a few hundred files takes a few tens of megabytes (more under a
    // sanitizer); a walk that follows a chain of 2,000 levels all the way down takes hundreds.
    constexpr long kPeakBoundKilobytes = 200L * 1024;
    ReleaseServer server({"--latest", "A"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.regenerate({"--latest", "A"});
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path dir = tree.root() / "Human";
        const FolderChainRemover remover{dir / "deep"};
        if (c.levels > 0)
            testsupport::makeFolderChain(dir / "deep", c.levels, "f.txt", "the user's deepest note");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        for (int f = 0; f < c.wideFolders; ++f) {
            for (int n = 0; n < 100; ++n)
                testtree::writeFile(dir / "wide" / std::to_string(f) / (std::to_string(n) + ".txt"),
                                    "note " + std::to_string(f) + "/" + std::to_string(n));
        }
        testtree::writeFile(dir / "notes.txt", "the user's notes");
        const testtree::Snapshot wideBefore =
            c.wideFolders > 0 ? testtree::snapshot(dir / "wide") : testtree::Snapshot();

        for (const char* release : {"A", "B"}) {
            SCOPED_TRACE(release);
            server.regenerate({"--latest", release});
            const MeasuredRun run = runMeasured(tree, installArgs(server, "human", dir));
            ASSERT_EQ(run.exitCode, 0) << testing::PrintToString(tree.logLines());
            // The updater of a sanitizer build runs under the same padding allocator as this program:
            // its peak there does not tell what the walk cost.
            if (testsupport::peakMemoryTellsCost())
                EXPECT_LT(run.peakKilobytes, kPeakBoundKilobytes);
            expectRelease(server, release, dir);
            EXPECT_EQ(testtree::readFile(dir / "notes.txt"), "the user's notes");
            EXPECT_EQ(testsupport::folderChainLevels(dir / "deep"), c.levels);
            if (c.levels > 0) {
                EXPECT_EQ(testsupport::folderChainBottomFile(dir / "deep", "f.txt").value_or("missing"),
                          "the user's deepest note");
            }
            if (c.wideFolders > 0) {
                EXPECT_EQ(testtree::snapshot(dir / "wide"), wideBefore);
            }
            // Nothing of the exchange is left beside the folder.
            EXPECT_FALSE(fs::exists(tree.root() / ".Human.v3-next"));
        }
    }
}

// The installed state files are copied into the rollback bundle an update makes. One grown into a
// huge sparse file (2 GiB of holes claimed) is not copied at all; one within the size a manifest
// may have costs the bundle what it holds, not what it claims. Either way the update goes through.
TEST(UserFolderBounds, HugeSparseStateFilesCostTheBundleWhatTheyHold)
{
    struct Case {
        const char* name;
        std::uintmax_t claimed; // the size the installed manifest is grown to
        bool copied;            // whether the bundle keeps a copy of it
    };
    const Case cases[] = {
        {"2 GiB, past any manifest", std::uintmax_t(2) << 30, false},
        {"64 MiB, within a manifest's size", std::uintmax_t(64) << 20, true},
    };
    ReleaseServer server({"--latest", "A"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.regenerate({"--latest", "A"});
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path dir = tree.root() / "Human";
        ASSERT_EQ(tree.run(installArgs(server, "human", dir)), 0) << testing::PrintToString(tree.logLines());
        const fs::path manifest = updater::localManifestV3Path(tree.configDir(), "human", dir);
        ASSERT_TRUE(fs::is_regular_file(manifest));
        fs::resize_file(manifest, c.claimed); // holes: no disk space taken
        const std::uintmax_t configBefore = allocatedBytes(tree.configDir());

        server.regenerate({"--latest", "B"});
        {
            const testsupport::HangGuard guard(c.name, std::chrono::seconds(120));
            ASSERT_EQ(tree.run(installArgs(server, "human", dir)), 0) << testing::PrintToString(tree.logLines());
        }
        expectRelease(server, "B", dir);
        const fs::path saved =
            updater::rollbackBundleDir(tree.configDir(), "human", dir) / "state" / "manifest.v3.json";
        EXPECT_EQ(fs::exists(saved), c.copied);
        if (c.copied && fs::exists(saved)) {
            EXPECT_EQ(fs::file_size(saved), c.claimed);
        }
        // The release's own files and objects aside, the update added no more than a few megabytes.
        EXPECT_LT(allocatedBytes(tree.configDir()), configBefore + (std::uintmax_t(16) << 20));
    }
}

} // namespace
