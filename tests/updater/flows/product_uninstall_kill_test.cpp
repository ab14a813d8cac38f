// --uninstall-product of the real updater.exe, killed with SIGKILL before each of its disk changes:
// the product folder is still the whole installation or gone, the files beside it are untouched,
// the installed state names what is on disk, and the same command run again completes.
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/support/test_paths.h"
#include "tests/updater/app/run_program.h"
#include "tests/support/tree_files.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kProduct = {
    {"vozurevozev.exe", "product program"},
    {"resources/db/users.db", "the user's data"},
    {"resources/a.pak", "resource a"},
    {"resources/b.pak", "resource b"},
    {"lib/libx.so", "library"},
    {"version.txt", "1.0.0.0"},
};

TEST(ProductUninstallKill, EveryKillLeavesTheWholeInstallOrNoneAndARerunCompletes)
{
    testsupport::TempDir tmp;
    const fs::path root = tmp.path() / "inst";
    const fs::path updaterExe = root / "updater" / "updater.exe";
    const fs::path product = root / "human";
    const fs::path neighbour = root / "dog";
    const fs::path configDir = root / updater::kConfigDirName;
    const std::vector<std::string> command = {updaterExe.string(), "--uninstall-product", "human", "--product-dir",
                                              product.string()};

    const auto setUp = [&] {
        fs::remove_all(root);
        testsupport::installUpdaterCopy(updaterExe);
        testtree::writeFile(root / "launcher" / "launcher.exe", "launcher");
        testtree::writeFiles(product, kProduct);
        testtree::writeFiles(neighbour, kProduct);
        ASSERT_TRUE(updater::writeInstalledVersion(configDir, "human", "1.0.0.0", "rt1"));
    };
    setUp();
    const testtree::Snapshot installed = testtree::snapshot(product);
    const testtree::Snapshot other = testtree::snapshot(neighbour);

    const auto clean = testsupport::runPreloaded(command, root, 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_FALSE(fs::exists(product));
    ASSERT_GT(clean.steps, 0);

    for (long n = 1; n <= clean.steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        setUp();
        const auto killed = testsupport::runPreloaded(command, root, n);
        ASSERT_TRUE(killed.killed()) << "status " << killed.status;
        const bool whole = fs::exists(product) && testtree::snapshot(product) == installed;
        EXPECT_TRUE(whole || !fs::exists(product)) << "a part of the product folder is left";
        EXPECT_EQ(testtree::snapshot(neighbour), other);
        if (!whole)
            EXPECT_FALSE(fs::exists(product / "resources" / "db" / "users.db"));
        // The state names an installation exactly while one is there (it may outlive the folder
        // until the rerun only when the kill came after the folder was gone).
        if (whole)
            EXPECT_TRUE(updater::readInstalledState(configDir, "human").has_value());

        const auto again = testsupport::runPreloaded(command, root, 0);
        EXPECT_TRUE(again.exitedWith(0)) << "status " << again.status;
        EXPECT_FALSE(fs::exists(product));
        EXPECT_FALSE(updater::readInstalledState(configDir, "human").has_value());
        EXPECT_EQ(testtree::snapshot(neighbour), other);
    }
    std::cout << "uninstall: " << clean.steps << " kill points\n";
    RecordProperty("killPoints", static_cast<int>(clean.steps));
}

} // namespace
