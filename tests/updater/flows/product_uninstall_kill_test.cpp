// --uninstall-product of the real updater.exe, killed with SIGKILL before each of its disk changes:
// the product folder is still the whole installation or gone, the files beside it are untouched,
// the installed state names what is on disk, and the same command run again completes. A folder
// with a mount point inside is emptied around it; killed there, the next run of any kind for the
// folder finishes the uninstall.
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/support/test_paths.h"
#include "tests/updater/app/run_program.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/manifest/runtime_paths.h"
#include "updater/flows/foreign_entries.h"
#include "updater/flows/rollback_bundle.h"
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

// The record of the product's files that an install of this updater keeps for the folder.
void recordProduct(const fs::path& configDir, const fs::path& product)
{
    std::vector<std::string> names;
    for (const auto& [name, content] : kProduct)
        names.push_back(name);
    ASSERT_TRUE(updater::recordProductFiles(configDir, "human", product, names));
}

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
        recordProduct(configDir, product);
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

// An uninstall started as "HUMAN" and killed at any point is finished by the next uninstall
// that names the product "human": what the first one moved aside or left half-removed goes, and
// no record of it stays behind for a spelling nobody uses.
TEST(ProductUninstallKill, AnUninstallKilledInOneLetterCaseIsFinishedInTheOther)
{
    testsupport::TempDir tmp;
    const fs::path root = tmp.path() / "inst";
    const fs::path updaterExe = root / "updater" / "updater.exe";
    const fs::path product = root / "human";
    const fs::path configDir = root / updater::kConfigDirName;
    const auto command = [&](const std::string& id) {
        return std::vector<std::string>{updaterExe.string(), "--uninstall-product", id, "--product-dir",
                                        product.string()};
    };
    const auto setUp = [&] {
        fs::remove_all(root);
        testsupport::installUpdaterCopy(updaterExe);
        testtree::writeFile(root / "launcher" / "launcher.exe", "launcher");
        testtree::writeFiles(product, kProduct);
        ASSERT_TRUE(updater::writeInstalledVersion(configDir, "human", "1.0.0.0", "rt1"));
        recordProduct(configDir, product);
    };
    setUp();
    const auto clean = testsupport::runPreloaded(command("HUMAN"), root, 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_GT(clean.steps, 0);

    for (long n = 1; n <= clean.steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        setUp();
        ASSERT_TRUE(testsupport::runPreloaded(command("HUMAN"), root, n).killed());
        EXPECT_TRUE(testsupport::runPreloaded(command("human"), root, 0).exitedWith(0));
        EXPECT_FALSE(fs::exists(product));
        EXPECT_FALSE(fs::exists(root / ".human.uninstalling")) << "the moved-aside product is left";
        EXPECT_FALSE(updater::readInstalledState(configDir, "human").has_value());
        for (const auto& entry : fs::recursive_directory_iterator(configDir))
            EXPECT_NE(entry.path().filename(), "uninstall.journal") << entry.path();
        if (testing::Test::HasFailure())
            break; // one broken point tells enough
    }
}

// The product folder of the kill test below with a file system mounted inside (resources/cache):
// emptied where it stands, so a kill leaves a part of it. The product program goes first and the
// state right after it, so that no kill leaves a folder short of files that the state still counts
// as installed; whatever run comes next for the folder (another uninstall, a rollback, a check for
// updates that cannot reach its server) finishes the uninstall, and what is mounted stays whole.
TEST(ProductUninstallKill, WithAMountInsideTheNextRunOfAnyKindFinishesIt)
{
    testsupport::TempDir tmp;
    const fs::path root = tmp.path() / "inst";
    const fs::path updaterExe = root / "updater" / "updater.exe";
    const fs::path product = root / "human";
    const fs::path cache = product / "resources" / "cache";
    const fs::path configDir = root / updater::kConfigDirName;
    const std::vector<std::string> uninstall = {updaterExe.string(), "--uninstall-product", "human", "--product-dir",
                                                product.string()};
    const std::vector<std::vector<std::string>> nextRuns = {
        uninstall,
        {updaterExe.string(), "--rollback-product", "human", "--product-dir", product.string(), "--no-launch"},
        {updaterExe.string(), "--install-product", "human", "--check-only", "--product-dir", product.string(),
         "--latest-url", "http://127.0.0.1:9/latest.json", "--manifest-url", "http://127.0.0.1:9/manifest.json",
         "--no-ui", "--no-launch"},
    };
    testsupport::installUpdaterCopy(updaterExe);
    testtree::writeFile(root / "launcher" / "launcher.exe", "launcher");
    const flowtest::TmpfsMount mount(cache);
    ASSERT_TRUE(mount.mounted()) << "cannot mount a tmpfs (not root?)";
    const testtree::Snapshot mounted = {{"resources", "dir 493"}, {"resources/cache", "dir 493"},
                                        {"resources/cache/cached.dat", "file 420 what the mount holds"}};

    const auto setUp = [&] {
        fs::remove_all(configDir);
        for (const fs::path& folder : {product, product / "resources", cache}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path() != product / "resources" && entry.path() != cache)
                    fs::remove_all(entry.path());
            }
        }
        testtree::writeFiles(product, kProduct);
        testtree::writeFile(cache / "cached.dat", "what the mount holds");
        fs::permissions(cache, fs::perms(0755));
        ASSERT_TRUE(updater::writeInstalledVersion(configDir, "human", "1.0.0.0", "rt1", product));
        recordProduct(configDir, product);
    };
    setUp();
    const testtree::Snapshot installed = testtree::snapshot(product);

    const auto clean = testsupport::runPreloaded(uninstall, root, 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_EQ(testtree::snapshot(product), mounted);
    ASSERT_FALSE(updater::readInstalledState(configDir, "human").has_value());
    ASSERT_GT(clean.steps, 0);

    for (long n = 1; n <= clean.steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        setUp();
        const auto killed = testsupport::runPreloaded(uninstall, root, n);
        ASSERT_TRUE(killed.killed()) << "status " << killed.status;
        const testtree::Snapshot left = testtree::snapshot(product);
        const bool whole = left == installed;
        // A state that counts the product as installed stands only beside the whole product; a
        // part of it holds no program that starts.
        if (updater::readInstalledState(configDir, "human").has_value()) {
            EXPECT_TRUE(whole);
        }
        if (!whole) {
            EXPECT_FALSE(fs::exists(product / "vozurevozev.exe"));
        }
        EXPECT_EQ(testtree::readFile(cache / "cached.dat"), "what the mount holds");

        const auto& next = nextRuns[static_cast<std::size_t>(n) % nextRuns.size()];
        testsupport::runPreloaded(next, root, 0);
        if (whole && next != uninstall) {
            // Nothing had begun, or only the record of the uninstall: the product may still be
            // whole; the uninstall itself then completes it.
            if (testtree::snapshot(product) == installed)
                EXPECT_TRUE(testsupport::runPreloaded(uninstall, root, 0).exitedWith(0));
        }
        EXPECT_EQ(testtree::snapshot(product), mounted);
        EXPECT_FALSE(updater::readInstalledState(configDir, "human").has_value());
        // No state file, no record of the uninstall (an empty folder may stay). The lists of what
        // is the product's outlive the record by design, until an uninstall ends.
        testtree::Snapshot state = testtree::snapshot(updater::productStateDir(configDir, "human"));
        state.erase("product-files");
        state.erase("entries-before-install");
        EXPECT_EQ(state, testtree::Snapshot{});
        EXPECT_FALSE(fs::exists(root / ".human.uninstalling"));

        // Nothing of the product is left: an uninstall now changes nothing and ends well.
        EXPECT_TRUE(testsupport::runPreloaded(uninstall, root, 0).exitedWith(0));
        EXPECT_EQ(testtree::snapshot(product), mounted);
        EXPECT_EQ(testtree::snapshot(updater::productStateDir(configDir, "human")), testtree::Snapshot{});
        if (testing::Test::HasFailure())
            break; // one broken point tells enough
    }
    std::cout << "uninstall with a mount inside: " << clean.steps << " kill points\n";
    RecordProperty("killPointsWithMount", static_cast<int>(clean.steps));
}


// A copy installed and updated through the updater (so it has its installed manifest, its lists
// and a rollback bundle), with a file of the user's beside it, so that it is emptied where it
// stands. Killed at any point, the uninstall is finished by the next run for the folder, of any
// kind: then no state of the copy is left, in its bundle neither, to name the emptied folder.
TEST(ProductUninstallKill, AFinishedUninstallLeavesNoStateForTheFolder)
{
    flowtest::ReleaseServer server({"--latest", "A"});
    testsupport::TempDir tmp;
    testsupport::TempDir kept;
    const fs::path root = tmp.path() / "inst";
    const fs::path updaterExe = root / "updater.exe";
    const fs::path product = tmp.path() / "Games" / "Human";
    const fs::path configDir = root / updater::kConfigDirName;
    const std::vector<std::string> uninstall = {updaterExe.string(), "--uninstall-product", "human", "--product-dir",
                                                product.string(), "--no-launch"};
    const std::vector<std::string> install = {updaterExe.string(), "--install-product", "human", "--product-dir",
                                              product.string(), "--manifest-url",
                                              server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"};
    std::vector<std::string> check = install;
    check.push_back("--check-only");
    const std::vector<std::vector<std::string>> nextRuns = {
        uninstall, check,
        {updaterExe.string(), "--rollback-product", "human", "--product-dir", product.string(), "--no-launch"}};
    testsupport::installUpdaterCopy(updaterExe);
    testtree::writeFile(configDir / "updater.config.json", R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    ASSERT_TRUE(testsupport::runPreloaded(install, tmp.path(), 0).exitedWith(0));
    server.regenerate({"--latest", "B"});
    ASSERT_TRUE(testsupport::runPreloaded(install, tmp.path(), 0).exitedWith(0));
    ASSERT_TRUE(fs::exists(updater::rollbackBundleDir(configDir, "human", product) / "info.txt"));
    testtree::writeFile(product / "notes.txt", "the user's notes");
    // The installed copy, put back before each kill.
    const auto copyTree = [](const fs::path& from, const fs::path& to) {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    };
    copyTree(root, kept.path() / "inst");
    copyTree(tmp.path() / "Games", kept.path() / "Games");
    const auto setUp = [&] {
        copyTree(kept.path() / "inst", root);
        copyTree(kept.path() / "Games", tmp.path() / "Games");
    };
    const auto stateFiles = [&] {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(configDir / "products", ec)) {
            if (!entry.is_directory())
                files.push_back(entry.path().lexically_relative(configDir).string());
        }
        return files;
    };
    const testtree::Snapshot usersOnly = {{"notes.txt", "file 420 the user's notes"}};

    const auto clean = testsupport::runPreloaded(uninstall, tmp.path(), 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_EQ(testtree::snapshot(product), usersOnly);
    ASSERT_EQ(stateFiles(), std::vector<std::string>{});
    ASSERT_GT(clean.steps, 0);

    for (long n = 1; n <= clean.steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        setUp();
        ASSERT_TRUE(testsupport::runPreloaded(uninstall, tmp.path(), n).killed());
        testsupport::runPreloaded(nextRuns[static_cast<std::size_t>(n) % nextRuns.size()], tmp.path(), 0);
        if (!fs::exists(product / "vozurevozev.exe")) {
            EXPECT_FALSE(updater::readInstalledState(configDir, "human", product).has_value());
        }
        // Then an uninstall: it finishes what is left, or finds nothing of the product to remove.
        const auto last = testsupport::runPreloaded(uninstall, tmp.path(), 0);
        EXPECT_TRUE(last.exitedWith(0) || last.exitedWith(8)) << "status " << last.status;
        EXPECT_EQ(testtree::snapshot(product), usersOnly);
        EXPECT_EQ(stateFiles(), std::vector<std::string>{});
        if (testing::Test::HasFailure())
            break; // one broken point tells enough
    }
    std::cout << "uninstall of an updated copy beside the user's file: " << clean.steps << " kill points\n";
}

} // namespace
