// What killed runs leave for a product folder is settled by the next run for that folder, under
// that folder's claim: a folder moved aside comes back, the folders of an exchange beside it go,
// and the record of an in-place change is acted on only by a run for its own folder while no other
// run holds it (--rollback-product takes the claim too).
#include "platform/file_lock.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/app/update_options.h"
#include "updater/flows/in_place_change.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/flows/modes.h"
#include "updater/flows/unfinished_runs.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

struct Bench {
    testsupport::TempDir temp;
    updater::RuntimePaths paths = updater::runtimePathsFor(temp.path() / "updater.exe");
    fs::path a = temp.path() / "A";
    fs::path b = temp.path() / "B";
    fs::path backup = temp.path() / "config/products/human/rollback.new/files";

    // A run installing into A in place (A a mount point, say) had replaced app.dll and added
    // new.dll when this test looks; B is another folder of the same product.
    Bench()
    {
        testtree::writeFiles(a, {{"app.dll", "app of B"}, {"new.dll", "B"}});
        testtree::writeFiles(backup, {{"app.dll", "app of A"}});
        testtree::writeFiles(b, {{"app.dll", "B's own"}});
        updater::InPlaceChange change;
        change.productDir = a;
        change.backup = backup;
        change.releaseId = "rel-b";
        change.previousReleaseId = "rel-a";
        change.added = {"new.dll"};
        EXPECT_TRUE(updater::recordInPlaceChange(paths.configDir, "human", change));
    }

    fs::path journal() const { return paths.configDir / "products/human/in-place.journal"; }

    platform::FileLock claimOf(const fs::path& folder) const
    {
        const fs::path jobFile = updater::productJobFilePath(paths.configDir, "human", folder);
        return platform::FileLock(fs::path(jobFile.string() + ".lock"), platform::FileLock::Mode::TryOnce);
    }
};

TEST(UnfinishedRuns, AnInPlaceChangeIsSettledOnlyByARunForItsFolderUnderItsClaim)
{
    const struct {
        const char* name;
        bool runForA;     // else the run is for B
        bool aClaimed;    // another run holds A's claim (the change may be going on)
        bool settled;
    } cases[] = {
        {"a run for another folder of the product", false, false, false},
        {"a run for the folder while another holds it", true, true, false},
        {"a run for the folder, nobody holding it", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const testtree::Snapshot a = testtree::snapshot(bench.a);
        const testtree::Snapshot b = testtree::snapshot(bench.b);
        std::optional<platform::FileLock> held;
        if (c.aClaimed)
            held.emplace(bench.claimOf(bench.a));

        const bool ran = updater::settleUnfinishedRunsIfUnclaimed(bench.paths, "human", c.runForA ? bench.a : bench.b);

        EXPECT_EQ(ran, !c.aClaimed);
        EXPECT_EQ(testtree::snapshot(bench.b), b);
        if (c.settled) {
            EXPECT_EQ(testtree::readFile(bench.a / "app.dll"), "app of A");
            EXPECT_FALSE(fs::exists(bench.a / "new.dll"));
            EXPECT_FALSE(fs::exists(bench.journal()));
        } else {
            EXPECT_EQ(testtree::snapshot(bench.a), a);
            EXPECT_TRUE(fs::exists(bench.journal()));
        }
    }
}

TEST(UnfinishedRuns, RollbackTakesTheFolderClaimBeforeItSettlesAnything)
{
    Bench bench;
    const testtree::Snapshot a = testtree::snapshot(bench.a);
    updater::UpdateOptions options;
    options.productId = "human";
    options.productDir = bench.a.string();
    {
        const platform::FileLock held = bench.claimOf(bench.a);
        const updater::UpdateResult refused = updater::runRollbackProduct(bench.paths, options);
        EXPECT_EQ(refused.exitCode, 12);
        EXPECT_EQ(testtree::snapshot(bench.a), a);
        EXPECT_TRUE(fs::exists(bench.journal()));
    }
    // Free now: the interrupted install is undone first; there is no bundle to roll back.
    const updater::UpdateResult done = updater::runRollbackProduct(bench.paths, options);
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(testtree::readFile(bench.a / "app.dll"), "app of A");
    EXPECT_FALSE(fs::exists(bench.journal()));
}

TEST(UnfinishedRuns, TheFoldersOfAnInterruptedExchangeAreSettled)
{
    const std::map<std::string, std::string> oldRelease = {{"vozurevozev.exe", "A"}, {"old.dll", "A"}};
    const std::map<std::string, std::string> newRelease = {{"vozurevozev.exe", "B"}, {"new.dll", "B"}};
    const struct {
        const char* name;
        // What the killed run left: the product folder, the folder aside, the sibling folder
        // (nothing for an absent one).
        std::optional<std::map<std::string, std::string>> product, aside, next;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"killed before the exchange", oldRelease, std::nullopt, std::map<std::string, std::string>{{"vozurevozev.exe", "B"}},
         oldRelease},
        {"killed after the exchange", newRelease, std::nullopt, oldRelease, newRelease},
        {"no exchange, killed between the two renames", std::nullopt, oldRelease, newRelease, oldRelease},
        {"no exchange, killed after the second rename", newRelease, oldRelease, std::nullopt, newRelease},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir temp;
        const updater::RuntimePaths paths = updater::runtimePathsFor(temp.path() / "updater.exe");
        const fs::path dir = temp.path() / "Human";
        if (c.product)
            testtree::writeFiles(dir, *c.product);
        if (c.aside)
            testtree::writeFiles(temp.path() / ".Human.v3-previous", *c.aside);
        if (c.next)
            testtree::writeFiles(temp.path() / ".Human.v3-next", *c.next);

        updater::settleUnfinishedRunsIfUnclaimed(paths, "human", dir);

        std::map<std::string, std::string> files;
        if (fs::exists(dir)) {
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                files[entry.path().lexically_relative(dir).string()] = testtree::readFile(entry.path());
        }
        EXPECT_EQ(files, c.expected);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / ".Human.v3-previous")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / ".Human.v3-next")));
    }
}

TEST(UnfinishedRuns, ACheckOnlyRunPutsBackTheFolderMovedAsideEvenWithoutTheUpdateServer)
{
    // Killed between the two renames of an exchange without RENAME_EXCHANGE; the update server
    // cannot be reached (nothing listens on port 1).
    flowtest::InstallTree tree;
    const fs::path dir = tree.root() / "Human";
    testtree::writeFiles(tree.root() / ".Human.v3-previous", {{"vozurevozev.exe", "A"}});
    testtree::writeFiles(tree.root() / ".Human.v3-next", {{"vozurevozev.exe", "B"}});

    tree.run({"--install-product", "human", "--product-dir", dir.string(), "--check-only", "--no-ui", "--no-launch",
              "--latest-url", "http://127.0.0.1:1/latest.json", "--manifest-url", "http://127.0.0.1:1/manifest.json"});

    EXPECT_EQ(testtree::readFile(dir / "vozurevozev.exe"), "A");
    EXPECT_FALSE(fs::exists(tree.root() / ".Human.v3-previous"));
    EXPECT_FALSE(fs::exists(tree.root() / ".Human.v3-next"));
}

// Killed during an install in place (new.dll added, app.dll replaced); the update server cannot be
// reached. A --check-only run settles the change whether or not it names the folder: the record
// names it, in the product's state folder or in the installation's own.
TEST(UnfinishedRuns, ACheckOnlyRunSettlesAnInPlaceChangeEvenWithoutTheUpdateServer)
{
    const struct {
        const char* name;
        bool namesFolder;
        bool secondCopy; // another copy holds the product's state folder, so the record is in its own
    } cases[] = {
        {"folder named", true, false},
        {"no folder named", false, false},
        {"no folder named, second copy", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flowtest::InstallTree tree;
        const updater::RuntimePaths paths = updater::runtimePathsFor(tree.updaterExe());
        const fs::path dir = tree.root() / "Human";
        if (c.secondCopy) {
            updater::ProductInstalledState other;
            other.version = "1.0.0.9";
            ASSERT_TRUE(updater::writeInstalledState(paths.configDir, "human", other, tree.root() / "Other"));
        }
        testtree::writeFiles(dir, {{"app.dll", "app of B"}, {"new.dll", "B"}});
        updater::InPlaceChange change;
        change.productDir = dir;
        change.backup = updater::rollbackBundleStagingDir(paths.configDir, "human", dir) / "files";
        testtree::writeFiles(change.backup, {{"app.dll", "app of A"}});
        change.releaseId = "rel-b";
        change.previousReleaseId = "rel-a";
        change.added = {"new.dll"};
        ASSERT_TRUE(updater::recordInPlaceChange(paths.configDir, "human", change));
        const fs::path journal = updater::productStateDir(paths.configDir, "human", dir) / "in-place.journal";
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_EQ(c.secondCopy, journal.parent_path().parent_path().filename() == "folders");

        std::vector<std::string> args = {"--install-product", "human", "--check-only", "--no-ui", "--no-launch",
                                         "--latest-url", "http://127.0.0.1:1/latest.json", "--manifest-url",
                                         "http://127.0.0.1:1/manifest.json"};
        if (c.namesFolder)
            args.insert(args.end(), {"--product-dir", dir.string()});
        tree.run(args);

        EXPECT_EQ(testtree::readFile(dir / "app.dll"), "app of A") << testing::PrintToString(tree.logLines());
        EXPECT_FALSE(fs::exists(dir / "new.dll"));
        EXPECT_FALSE(fs::exists(journal));
    }
}

// A run killed while it built a rollback bundle (rollback.new without its info.txt), or while it
// deleted one set aside (after a rollback or a promotion), leaves part of a bundle. The next run for
// the folder (a --check-only run, the update server out of reach) removes those parts and keeps the
// current bundle; an uninstall removes them with the rest of the installation's state.
TEST(UnfinishedRuns, PartsOfRollbackBundlesAreSettledAndGoWithTheUninstall)
{
    flowtest::ReleaseServer server({"--latest", "A"});
    flowtest::InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json", R"({"enableSpeedProbe": false})");
    const fs::path dir = tree.root() / "Human";
    ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                        server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
              0);
    const fs::path state = tree.configDir() / "products/human";
    ASSERT_TRUE(fs::exists(state / "rollback/info.txt"));
    const testtree::Snapshot bundle = testtree::snapshot(state / "rollback");
    const auto plantLeftovers = [&] {
        testtree::writeFiles(state, {{"rollback.new/files/runtime.dll", "half saved"},
                                     {"rollback.new/added.txt", "plugins/"},
                                     {"rollback.used/files/vozurevozev.exe", "half deleted"},
                                     {"rollback.old/state/installed.json", "{}"}});
    };
    const std::vector<std::string> leftovers = {"rollback.new", "rollback.used", "rollback.old"};

    plantLeftovers();
    tree.run({"--install-product", "human", "--product-dir", dir.string(), "--check-only", "--no-ui", "--no-launch",
              "--latest-url", "http://127.0.0.1:1/latest.json", "--manifest-url", "http://127.0.0.1:1/manifest.json"});
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(state / name)) << name << testing::PrintToString(tree.logLines());
    EXPECT_EQ(testtree::snapshot(state / "rollback"), bundle);

    plantLeftovers();
    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", dir.string(), "--no-ui"}), 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(state)) << testing::PrintToString(testtree::snapshot(tree.configDir() / "products"));
}

// A run killed while it wrote a state file leaves its temporary file (".installed.json.Ab12Cd")
// beside it. The next run for the folder (a --check-only run, the update server out of reach)
// removes them, the state files themselves stay; an uninstall removes them with the state folder.
TEST(UnfinishedRuns, TemporaryStateFilesGoWithTheNextRunAndTheUninstall)
{
    flowtest::ReleaseServer server({"--latest", "A"});
    flowtest::InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json", R"({"enableSpeedProbe": false})");
    const fs::path dir = tree.root() / "Human";
    ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                        server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
              0);
    const fs::path state = tree.configDir() / "products/human";
    const std::string installed = testtree::readFile(state / "installed.json");
    const std::vector<std::string> temporary = {".manifest.v3.json.Ab12Cd", ".release.pending.x9Y8z7",
                                                ".state.commit.QQQQQQ", ".installed.json.000000"};
    const auto plant = [&] {
        for (const std::string& name : temporary)
            testtree::writeFile(state / name, "half written");
    };

    plant();
    tree.run({"--install-product", "human", "--product-dir", dir.string(), "--check-only", "--no-ui", "--no-launch",
              "--latest-url", "http://127.0.0.1:1/latest.json", "--manifest-url", "http://127.0.0.1:1/manifest.json"});
    for (const std::string& name : temporary)
        EXPECT_FALSE(fs::exists(state / name)) << name << testing::PrintToString(tree.logLines());
    EXPECT_EQ(testtree::readFile(state / "installed.json"), installed);
    EXPECT_TRUE(fs::exists(state / "manifest.v3.json"));

    plant();
    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", dir.string(), "--no-ui"}), 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(state)) << testing::PrintToString(testtree::snapshot(tree.configDir() / "products"));
}

TEST(UnfinishedRuns, ALinkInPlaceOfTheFolderAsideIsNotPutBack)
{
    testsupport::TempDir temp;
    const updater::RuntimePaths paths = updater::runtimePathsFor(temp.path() / "updater.exe");
    const fs::path dir = temp.path() / "Human";
    testtree::writeFiles(temp.path() / "Elsewhere", {{"thesis.txt", "the user's"}});
    fs::create_directory_symlink(temp.path() / "Elsewhere", temp.path() / ".Human.v3-previous");

    updater::settleUnfinishedRunsIfUnclaimed(paths, "human", dir);

    EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
    EXPECT_EQ(testtree::readFile(temp.path() / "Elsewhere/thesis.txt"), "the user's");
}

} // namespace
