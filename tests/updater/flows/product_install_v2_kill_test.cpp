// The schema v2 fresh install and the v2 update of the real updater.exe, killed with SIGKILL
// before its disk changes. An exchanged product folder holds the release before or the one after
// completely at once, with the installed state naming it. After the next run of any kind for the
// folder (a --check-only run) that holds for every folder, a mounted one changed in place and one
// on a file system without RENAME_EXCHANGE included, and nothing of the run is left beside it. The
// user's data is untouched, the launcher reads the same release, the product starts, and the same
// command run again completes.
//
// Every point is taken with QUORENTIX_KILL_FULL=1, else a spread sample.
#include "tests/support/fake_product.h"
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/kill_test_support.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

constexpr const char* kUsersDb = "resources/db/users.db";
constexpr const char* kUserData = "the user's own data";

// A folder's files without the user's data, which is checked on its own.
testtree::Snapshot releaseFiles(const fs::path& dir)
{
    return killtest::withoutUserData(testtree::snapshot(dir));
}

struct V2KillBench {
    ReleaseServer server;
    InstallTree tree;
    fs::path dir = tree.root() / "Dog";
    testsupport::TempDir saved;

    V2KillBench()
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "productsCatalogUrl": ")" + server.url("/catalog.json")
                                + "\"}");
    }

    // The channel's latest.json does not exist: the schema v3 flow passes the product to schema v2.
    std::vector<std::string> install() const
    {
        return {tree.updaterExe().string(),
                "--install-product",
                "dog",
                "--product-dir",
                dir.string(),
                "--latest-url",
                server.url("/v3/products/dog/channels/stable/latest.json"),
                "--manifest-url",
                server.url("/products/dog/manifest.json"),
                "--no-ui",
                "--no-launch"};
    }

    // Release A as an earlier install left it, with the user's data.
    void installA()
    {
        testsupport::writeFakeProduct(dir / "vozurevozev.exe", {"1.0.0.1", false, {}});
        testtree::writeFile(dir / "legacy.dll", "a library that release B drops\n");
        testtree::writeFile(dir / "resources/strings.dat", "v2 models of A\n");
        testtree::writeFile(dir / kUsersDb, kUserData);
        ASSERT_TRUE(updater::writeInstalledVersion(tree.configDir(), "dog", "1.0.0.1", "qt6-win64"));
    }

    // A product folder that is a mount point is changed file by file.
    std::optional<flowtest::TmpfsMount> mount;

    // A file system without RENAME_EXCHANGE: the folder exchange falls back to two renames.
    bool noExchange = false;

    testsupport::PreloadedRun run(const std::vector<std::string>& command, long killAt) const
    {
        if (noExchange)
            return testsupport::runPreloaded(command, tree.root(), killAt, {{"KILL_AT_STEP_NO_EXCHANGE", "1"}});
        return testsupport::runPreloaded(command, tree.root(), killAt);
    }

    void mountProductFolder()
    {
        mount.emplace(dir);
        ASSERT_TRUE(mount->mounted()) << "cannot mount a tmpfs (not root?)";
    }

    // The next run of any kind for the folder (here a --check-only run) settles what a killed run
    // left before anything else.
    void settle() const
    {
        std::vector<std::string> check = install();
        check.push_back("--check-only");
        run(check, 0);
    }

    void save() { killtest::saveEntries(tree.root(), saved.path(), {"config", "Dog"}); }

    void restore()
    {
        killtest::restoreEntries(tree.root(), saved.path(), {"config", "Dog"}, mount ? dir : fs::path());
    }

    std::string stateVersion() const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "dog");
        return state && state->present ? state->version : std::string();
    }

    // Kills the install at each chosen point; `before` is the release in the saved folder ("" and
    // an empty snapshot for none), the release after is what a clean run leaves.
    void killEverywhere(const char* flow, const std::string& before, const std::string& usersDbAfter)
    {
        restore();
        const testtree::Snapshot filesBefore = fs::exists(dir) ? releaseFiles(dir) : testtree::Snapshot{};
        const auto clean = run(install(), 0);
        ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status << testing::PrintToString(tree.logLines());
        ASSERT_EQ(stateVersion(), "1.0.0.2");
        const testtree::Snapshot filesAfter = releaseFiles(dir);
        ASSERT_NE(filesAfter, filesBefore);
        ASSERT_GT(clean.steps, 0);
        const auto onDisk = [&]() -> std::string {
            if (!fs::exists(dir))
                return filesBefore.empty() ? "" : "missing";
            const testtree::Snapshot files = releaseFiles(dir);
            if (files == filesAfter)
                return "1.0.0.2";
            if (files == filesBefore)
                return before;
            return "torn";
        };

        const std::vector<long> points = killtest::killPoints(clean.steps);
        for (const long n : points) {
            SCOPED_TRACE(std::string(flow) + ": killed before step " + std::to_string(n));
            restore();
            const auto killed = run(install(), n);
            ASSERT_TRUE(killed.killed()) << "status " << killed.status;
            if (!mount && !noExchange) {
                // An exchanged folder names its release by itself, before any run repairs anything.
                const std::string atOnce = onDisk();
                EXPECT_TRUE(atOnce == before || atOnce == "1.0.0.2") << "the folder holds " << atOnce;
                EXPECT_EQ(stateVersion(), atOnce);
            }
            settle();
            const std::string release = onDisk();
            EXPECT_EQ(killtest::leftoversBeside(dir), std::vector<std::string>{});
            EXPECT_TRUE(release == before || release == "1.0.0.2") << "the folder holds " << release;
            if (!before.empty()) {
                EXPECT_EQ(testtree::readFile(dir / kUsersDb), kUserData);
            }
            EXPECT_EQ(stateVersion(), release);
            EXPECT_EQ(killtest::launcherViewDisagreement(tree.root(), "dog", dir, release), "");
            if (!release.empty()) {
                EXPECT_TRUE(killtest::productStarts(dir));
            }

            const auto again = run(install(), 0);
            EXPECT_TRUE(again.exitedWith(0)) << "status " << again.status << testing::PrintToString(tree.logLines());
            EXPECT_EQ(onDisk(), "1.0.0.2");
            EXPECT_EQ(killtest::leftoversBeside(dir), std::vector<std::string>{});
            EXPECT_EQ(testtree::readFile(dir / kUsersDb), usersDbAfter);
            EXPECT_EQ(stateVersion(), "1.0.0.2");
            EXPECT_EQ(killtest::launcherViewDisagreement(tree.root(), "dog", dir, "1.0.0.2"), "");
            EXPECT_TRUE(killtest::productStarts(dir));
            if (testing::Test::HasFailure())
                break; // one broken point tells enough; the rest would repeat it
        }
        std::cout << flow << ": " << clean.steps << " kill points, " << points.size() << " taken\n";
        testing::Test::RecordProperty(std::string(flow) + "KillPoints", static_cast<int>(clean.steps));
        testing::Test::RecordProperty(std::string(flow) + "KillPointsTaken", static_cast<int>(points.size()));
    }
};

TEST(ProductInstallV2Kill, FreshInstall)
{
    V2KillBench bench;
    bench.save();
    bench.killEverywhere("v2 fresh install", "", "fresh users database\n");
}

TEST(ProductInstallV2Kill, Update)
{
    V2KillBench bench;
    bench.installA();
    bench.save();
    bench.killEverywhere("v2 update", "1.0.0.1", kUserData);
}

TEST(ProductInstallV2Kill, WithoutRenameExchangeUpdate)
{
    V2KillBench bench;
    bench.noExchange = true;
    bench.installA();
    bench.save();
    bench.killEverywhere("no-exchange v2 update", "1.0.0.1", kUserData);
}

TEST(ProductInstallV2Kill, MountedProductFolderFreshInstall)
{
    V2KillBench bench;
    bench.mountProductFolder();
    bench.save();
    bench.killEverywhere("mounted v2 fresh install", "", "fresh users database\n");
}

TEST(ProductInstallV2Kill, MountedProductFolderUpdate)
{
    V2KillBench bench;
    bench.mountProductFolder();
    bench.installA();
    bench.save();
    bench.killEverywhere("mounted v2 update", "1.0.0.1", kUserData);
}

} // namespace
