// The schema v3 fresh install, the v3 update and --rollback-product of the real updater.exe, killed
// with SIGKILL before its disk changes. An exchanged product folder holds the release before or the
// one after completely (digests) at once, with the installed state naming it. After the next run of
// any kind for the folder (a --check-only run) that holds for every folder, a mounted one changed
// in place included (one on a file system without RENAME_EXCHANGE: the no_exchange kill test), and
// nothing else is left: no half-written copy in the folder, no folder of the run beside it, no
// temporary file of a state write. The user's data is untouched, the launcher reads the same
// release, the product starts, and the same command run again completes (exit 0): a rollback killed
// after it put the release before in place is reported done, not "no rollback bundle".
//
// A run makes a few hundred disk changes (downloads, job file rewrites, log lines); every point is
// taken with QUORENTIX_KILL_FULL=1, else a spread sample: the first and last ten and every k-th.
#include "tests/updater/flows/v3_kill_bench.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

namespace fs = std::filesystem;

using v3kill::KillBench;
using v3kill::killUpdateAndRollback;

TEST(ProductInstallV3Kill, FreshInstall)
{
    KillBench bench;
    bench.save();
    bench.killEverywhere("v3 fresh install", bench.install(), "none", "A", false);
}

TEST(ProductInstallV3Kill, UpdateAndRollback)
{
    KillBench bench;
    killUpdateAndRollback(bench, "v3 ");
}

// The update from A to B killed at every step from the folder exchange to its end (the first
// install of A left the bundle that takes A away): after the next run (a --check-only run) the
// folder holds B, and a rollback then either puts A back whole, with its state, or is refused and
// changes nothing. The bundle of the release before is never applied to B.
TEST(ProductInstallV3Kill, RollbackAfterAnUpdateKilledAfterTheExchange)
{
    KillBench bench;
    const std::vector<std::string> install = bench.install();
    const std::vector<std::string> arguments(install.begin() + 1, install.end());
    ASSERT_EQ(bench.tree.run(arguments), 0);
    testtree::writeFile(bench.dir / "resources/db/users.db", v3kill::kUserData);
    bench.server.regenerate({"--latest", "B"});
    bench.save();
    const auto clean = bench.run(install, 0);
    ASSERT_TRUE(clean.exitedWith(0));
    ASSERT_GT(clean.steps, 0);

    const fs::path productsDir = bench.tree.configDir() / "products";
    int restored = 0;
    int refused = 0;
    // From the last step back: the window ends where a killed run leaves A in the folder.
    for (long n = clean.steps; n >= 1; --n) {
        SCOPED_TRACE("update killed before step " + std::to_string(n));
        bench.restore();
        const auto killed = bench.run(install, n);
        ASSERT_TRUE(killed.killed()) << "status " << killed.status;
        if (v3kill::releaseOnDisk(bench.server, bench.dir) == "A")
            break;
        bench.settle();
        ASSERT_EQ(v3kill::releaseOnDisk(bench.server, bench.dir), "B");
        ASSERT_EQ(bench.stateRelease(), "B");
        const testtree::Snapshot folderBefore = testtree::snapshot(bench.dir);
        const testtree::Snapshot stateBefore = testtree::snapshot(productsDir);

        const auto rollback = bench.run(bench.rollback(), 0);
        ASSERT_FALSE(rollback.killed());
        if (rollback.exitedWith(0)) {
            ++restored;
            EXPECT_EQ(v3kill::releaseOnDisk(bench.server, bench.dir), "A");
            bench.expectOnly("A");
            EXPECT_EQ(bench.stateRelease(), "A");
            EXPECT_EQ(bench.launcherDisagreement("A"), "");
            EXPECT_TRUE(killtest::productStarts(bench.dir));
        } else {
            ++refused;
            EXPECT_EQ(testtree::snapshot(bench.dir), folderBefore) << "a refused rollback changed the folder";
            EXPECT_EQ(testtree::snapshot(productsDir), stateBefore) << "a refused rollback changed the state";
            const std::string log = testtree::readFile(bench.tree.configDir() / "updater.log");
            EXPECT_TRUE(log.find("No rollback bundle for product human") != std::string::npos
                        || log.find("Rollback refused: ") != std::string::npos)
                << testing::PrintToString(bench.tree.logLines());
        }
        EXPECT_EQ(testtree::readFile(bench.dir / "resources/db/users.db"), v3kill::kUserData);
        if (testing::Test::HasFailure())
            break;
    }
    std::cout << "update killed after the exchange: " << restored << " rollbacks restored A, " << refused
              << " refused\n";
    EXPECT_GT(restored + refused, 5) << "the exchange was not found among the last steps";
}

TEST(ProductInstallV3Kill, MountedProductFolderFreshInstall)
{
    KillBench bench;
    bench.mountProductFolder();
    bench.save();
    bench.killEverywhere("mounted fresh install", bench.install(), "none", "A", false);
}

TEST(ProductInstallV3Kill, MountedProductFolderUpdateAndRollback)
{
    KillBench bench;
    bench.mountProductFolder();
    killUpdateAndRollback(bench, "mounted ");
}

} // namespace
