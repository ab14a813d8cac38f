/*
 * Tests undoing an update: a bundle with the files and state from before is made during the
 * install, and the updater's rollback command puts them back. The bundle is first built in a
 * staging place and takes the current one's place once the update is recorded. The full tests make
 * a real update between two small releases, roll it back and compare snapshots of the product
 * folder and the state folder. The refusal tests change one condition each and require that
 * neither the folder nor the bundle is touched. Exit codes tell the outcomes apart: 0 done, 1 no
 * bundle, 3 refused, 7 the product is running.
 */
#include "updater/flows/rollback_bundle.h"

#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/app/processes.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_package_install.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::LogCapture;

// With the default argument the state names no folder, which is the form some refusal cases need.
updater::ProductInstalledState stateOf(const std::string& version, const fs::path& productDir = {})
{
    updater::ProductInstalledState state;
    state.productDir = productDir.string();
    state.present = true;
    state.version = version;
    state.runtimeId = "qt6-win64";
    state.channel = "stable";
    state.releaseId = "human-stable-" + version;
    // Release A gets 101 and every other version 102, so B is always the later one.
    state.releaseSequence = version == "1.0.0.1" ? 101 : 102;
    return state;
}

// Release A in the product folder (with a file of an unusual mode), release B extracted beside it.
void writeReleases(const fs::path& productDir, const fs::path& packageDir)
{
    // Each file stands for one kind of change between the releases: runtime.dll stays the same,
    // legacy.dll is dropped, models3.dat and the program change, plugins/new.dll is added, and
    // users.db belongs to the user although B brings its own. Take one away and the rollback test
    // no longer covers that kind.
    testsupport::writeFakeProduct(productDir / "vozurevozev.exe", {"1.0.0.1", false, {}});
    testtree::writeFiles(productDir, {{"runtime.dll", "runtime A"},
                                      {"legacy.dll", "dropped by B"},
                                      {"resources/models3.dat", "models A"},
                                      {"resources/db/users.db", "the user's data"}});
    fs::permissions(productDir / "resources/models3.dat", fs::perms(0600));

    testsupport::writeFakeProduct(packageDir / "vozurevozev.exe", {"1.0.0.2", true, {}});
    testtree::writeFiles(packageDir, {{"runtime.dll", "runtime A"},
                                      {"resources/models3.dat", "models B"},
                                      {"plugins/new.dll", "new in B"},
                                      {"resources/db/users.db", "fresh database"}});
}

// The schema v3 update from A to B as the install flow carries it out with a bundle.
void updateWithBundle(const fs::path& configDir, const fs::path& productDir, const fs::path& packageDir)
{
    // The order of the steps is part of what is tested. The install saves replaced files to the
    // staging folder, then the bundle's notes are written, then the new state is committed, and
    // the promotion comes last. An ASSERT that fails here leaves this helper but not the calling
    // test.
    updater::ProductInstallOptions options;
    options.deleteList = {"legacy.dll"};
    // users.db is in both releases with different content; being on this list, it keeps the user's
    // version through the update.
    options.preserveList = {"resources/db/users.db"};
    options.rollbackBundleDir = updater::rollbackBundleStagingDir(configDir, "human");
    ASSERT_TRUE(updater::installProductPackage(packageDir, productDir, "", configDir / "updater-backup", options));
    // This has to come before the new state is committed. The bundle saves the state files as they
    // are now and notes whether there were any; after the commit it would find those of release B.
    ASSERT_TRUE(updater::writeRollbackBundle(options.rollbackBundleDir, configDir, "human", productDir, "1.0.0.1",
                                             "1.0.0.2"));
    ASSERT_TRUE(updater::commitInstalledState(configDir, "human", stateOf("1.0.0.2", productDir), "manifest of B\n"));
    // Until this call the new bundle lies in the staging place, so an update that fails earlier
    // does not replace the bundle that was there.
    ASSERT_TRUE(updater::promoteRollbackBundle(configDir, "human"));
}

// Runs twice, because going back to "no state at all" is a different path from going back to an
// earlier state: after a first install the state files have to disappear.
TEST(RollbackProduct, RestoresThePreviousVersionByteForByteAndItsState)
{
    for (const bool hadState : {true, false}) {
        SCOPED_TRACE(hadState ? "update of an installed release" : "first schema v3 install");
        InstallTree tree;
        const fs::path configDir = tree.configDir();
        const fs::path productDir = tree.root() / "Human";
        writeReleases(productDir, tree.root() / "package");
        if (hadState) {
            ASSERT_TRUE(updater::commitInstalledState(configDir, "human", stateOf("1.0.0.1"), "manifest of A\n"));
        }
        // Both snapshots are taken before the update and are the measure for everything the
        // rollback does.
        const testtree::Snapshot before = testtree::snapshot(productDir);
        const testtree::Snapshot stateBefore = testtree::snapshot(configDir / "products");

        {
            // The capture ends with this block, so it covers the update made by direct calls and
            // not the later runs through the tree.
            LogCapture log;
            updateWithBundle(configDir, productDir, tree.root() / "package");
        }
        // Makes sure the update changed something; without this, the equality after the rollback
        // would prove nothing.
        ASSERT_NE(testtree::snapshot(productDir), before);
        const auto info = updater::readRollbackInfo(updater::rollbackBundleDir(configDir, "human") / "info.txt");
        EXPECT_EQ(info.at("productId"), "human");
        EXPECT_EQ(info.at("productDir"), productDir.string());
        EXPECT_EQ(info.at("fromVersion"), "1.0.0.1");
        EXPECT_EQ(info.at("toVersion"), "1.0.0.2");
        // Both notes are "0" after a first install. They tell the rollback whether a missing state
        // file was missing before as well or has to be put back.
        EXPECT_EQ(info.at("hadInstalledJson"), hadState ? "1" : "0");
        EXPECT_EQ(info.at("hadManifestV3"), hadState ? "1" : "0");
        // The time is written in UTC with a closing Z, for example 2024-01-31T08:05:09Z.
        EXPECT_TRUE(std::regex_match(info.at("createdAt"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

        // No folder is given. That is allowed here because the state committed by the update names
        // the same folder as the bundle.
        EXPECT_EQ(tree.run({"--rollback-product", "human", "--no-ui"}), 0);
        EXPECT_EQ(testtree::snapshot(productDir), before);
        // The bundle is gone; the state files are as they were (none at all after a first install).
        testtree::Snapshot stateAfter = testtree::snapshot(configDir / "products");
        EXPECT_EQ(stateAfter, stateBefore);
        EXPECT_TRUE(tree.logHas("[INFO] Product rolled back to 1.0.0.1."));

        // The successful rollback used up the bundle, so a second one finds none and ends with 1,
        // not with the 3 of a refusal.
        EXPECT_EQ(tree.run({"--rollback-product", "human", "--no-ui"}), 1);
        EXPECT_TRUE(tree.logHas("[ERROR] No rollback bundle for product human"));
    }
}

// A small bundle written by hand: files/a.txt saved, b.txt added, info.txt with `info`.
void writeBundle(const fs::path& configDir, const std::string& info)
{
    // If this bundle were applied, a.txt would become "a before" and b.txt would be deleted. Both
    // effects show in a snapshot, so a refusal that comes too late cannot go unnoticed.
    const fs::path bundle = updater::rollbackBundleDir(configDir, "human");
    testtree::writeFiles(bundle, {{"files/a.txt", "a before"}, {"added.txt", "b.txt\n"}, {"info.txt", info}});
}

// Each case has one reason for the refusal. The product folder, the second folder and the bundle
// must be the same afterwards, so that the user can try again with other arguments.
TEST(RollbackProduct, RefusesWhatItMustNotRestoreAndKeepsTheBundle)
{
    struct Case {
        const char* name;
        // "own" stands for notes that name the case's product folder, and "own+toVersion" adds the
        // release the bundle undoes. Other text is written as it is. The words are needed because
        // the folder is not known until the case runs.
        std::string info;                 // empty: no bundle at all
        // OTHER, HUMAN and HUMAN_DOTS are replaced by real folders in the loop, for the same
        // reason.
        std::vector<std::string> options; // after --rollback-product human
        int exitCode;
        std::string logLine; // the start of a line of the log
        std::function<void(const InstallTree&)> setup;
        // Set for the cases where the installed state itself is the reason for the refusal.
        bool stateKept = false; // nothing at all changes in the state folders either
    };
    const auto own = [](const InstallTree& t) { return "productDir=" + (t.root() / "Human").string() + "\n"; };
    const std::vector<Case> cases = {
        {"no bundle", "", {}, 1, "[ERROR] No rollback bundle for product human", nullptr},
        // Another copy of the product has a bundle of its own; this one is never used for it.
        {"another folder than the bundle's", "own", {"--product-dir", "OTHER"}, 1,
         "[ERROR] No rollback bundle for product human", nullptr},
        {"a bundle in the folder's own place made for another folder", "own", {"--product-dir", "OTHER"}, 3,
         "[ERROR] Rollback refused: the bundle belongs to ",
         [](const InstallTree& t) {
             // Without a folder the function gives the product's usual bundle place, with one the
             // place kept for that folder. The check that they differ matters, as the copy below
             // would otherwise go onto itself.
             const fs::path product = updater::rollbackBundleDir(t.configDir(), "human");
             const fs::path foreign = updater::rollbackBundleDir(t.configDir(), "human", t.root() / "Other");
             ASSERT_NE(foreign, product);
             // fs::copy creates the target folder but not its missing parents.
             fs::create_directories(foreign.parent_path());
             // The copied notes still name the "Human" folder. The bundle is therefore found for
             // "Other" and must be refused by its content, not by its place.
             fs::copy(product, foreign, fs::copy_options::recursive);
         }},
        {"folder named with two dots", "own", {"--product-dir", "HUMAN_DOTS"}, 3,
         "[ERROR] Rollback refused: unsafe product folder: ", nullptr},
        {"folder unknown", "fromVersion=1.0.0.1\n", {}, 3, "[ERROR] Rollback: product directory unknown.", nullptr},
        // Made for release B, but nothing says which release the folder holds.
        {"no installed release recorded", "own+toVersion", {"--product-dir", "HUMAN"}, 3,
         "[ERROR] Rollback refused: the bundle undoes release 1.0.0.2, but no installed release is recorded for ",
         nullptr},
        // Without a folder given, the bundle's note of its folder counts only where the installed
        // state names the same one (a state an older updater wrote names none).
        {"no folder given, and the installed state names none", "own+toVersion", {}, 3,
         "[ERROR] Rollback refused: no installed state names the folder of product human; give the product folder "
         "with --product-dir.",
         [](const InstallTree& t) {
             ASSERT_TRUE(updater::writeInstalledState(t.configDir(), "human", stateOf("1.0.0.2")));
             // The program in the folder has the version the bundle undoes, so the missing folder
             // in the state is the one thing left to refuse.
             testsupport::writeFakeProduct(t.root() / "Human" / "vozurevozev.exe", {"1.0.0.2", false, {}});
         },
         true},
        {"no folder given, and the installed state names another", "own+toVersion", {}, 3,
         "[ERROR] Rollback refused: the rollback bundle names ",
         [](const InstallTree& t) {
             // State and bundle now name different folders. Neither is taken over the other; the
             // rollback stops.
             ASSERT_TRUE(updater::writeInstalledState(t.configDir(), "human", stateOf("1.0.0.2", t.root() / "Other")));
             testsupport::writeFakeProduct(t.root() / "Human" / "vozurevozev.exe", {"1.0.0.2", false, {}});
         },
         true},
        // Found before the folder changes, not after it is back at the release before.
        {"a state file that cannot be replaced", "own", {}, 3, "[ERROR] Rollback refused: the state file ",
         [](const InstallTree& t) {
             const fs::path bundle = updater::rollbackBundleDir(t.configDir(), "human");
             // Replaces the notes written by writeBundle and adds the release, so this case passes
             // the earlier checks and gets as far as the state files.
             testtree::writeFile(bundle / "info.txt",
                                 "productDir=" + (t.root() / "Human").string() + "\ntoVersion=1.0.0.2\n");
             // The bundle holds an earlier manifest, so the rollback would have to write it back
             // to the place that is blocked below.
             testtree::writeFile(bundle / "state" / "manifest.v3.json", "manifest of A\n");
             ASSERT_TRUE(updater::writeInstalledState(t.configDir(), "human", stateOf("1.0.0.2", t.root() / "Human"),
                                                      t.root() / "Human"));
             // A folder with something in it stands where the manifest file belongs. A file cannot
             // be renamed over it, whatever rights the user running the test has.
             fs::create_directories(updater::localManifestV3Path(t.configDir(), "human") / "in-the-way");
             testsupport::writeFakeProduct(t.root() / "Human" / "vozurevozev.exe", {"1.0.0.2", false, {}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        const fs::path productDir = tree.root() / "Human";
        const fs::path otherDir = tree.root() / "Other";
        // Both folders hold files with the names the bundle would change, so a rollback aimed at
        // the wrong one would show.
        testtree::writeFiles(productDir, {{"a.txt", "a after"}, {"b.txt", "b added"}});
        testtree::writeFiles(otherDir, {{"a.txt", "other a"}, {"b.txt", "other b"}});
        if (!c.info.empty())
            writeBundle(tree.configDir(), c.info == "own"             ? own(tree)
                                          : c.info == "own+toVersion" ? own(tree) + "toVersion=1.0.0.2\n"
                                                                      : c.info);
        // Setup comes after the bundle is written, because some cases copy or change it, and
        // before the snapshots, so its changes belong to the starting point.
        if (c.setup)
            c.setup(tree);
        const fs::path bundle = updater::rollbackBundleDir(tree.configDir(), "human");
        const auto bundleBefore = testtree::snapshot(bundle);
        const auto productBefore = testtree::snapshot(productDir);
        const auto otherBefore = testtree::snapshot(otherDir);
        const auto statesBefore = testtree::snapshot(tree.configDir() / "products");

        std::vector<std::string> args = {"--rollback-product", "human", "--no-ui"};
        // A copy of each option, since the placeholder is overwritten with the real path.
        for (std::string o : c.options) {
            if (o == "OTHER")
                o = otherDir.string();
            if (o == "HUMAN")
                o = productDir.string();
            // "Hu..man" is one folder name with two dots in it, not a step to the parent folder.
            // It is refused all the same, although such dots are accepted in the names of manifest
            // files.
            if (o == "HUMAN_DOTS")
                o = (tree.root() / "Hu..man").string();
            args.push_back(o);
        }
        EXPECT_EQ(tree.run(args), c.exitCode);
        if (!c.logLine.empty()) {
            const auto lines = tree.logLines();
            // Only the beginning is compared, as several messages go on with a path in the
            // temporary folder, which differs from run to run.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(c.logLine, 0) == 0; }))
                << testing::PrintToString(lines);
        }
        EXPECT_EQ(testtree::snapshot(bundle), bundleBefore) << "the bundle is kept for another attempt";
        EXPECT_EQ(testtree::snapshot(otherDir), otherBefore);
        EXPECT_EQ(testtree::snapshot(productDir), productBefore);
        if (c.stateKept) {
            EXPECT_EQ(testtree::snapshot(tree.configDir() / "products"), statesBefore);
        }
    }
}

// The records may name a folder that no longer holds the installation: emptied by its user, or
// moved away with a new folder of the same name in its place. Rolled back, the user's files would
// be taken for the ones the update added, and a part of the release before written among them.
TEST(RollbackProduct, RefusedWhereTheFolderDoesNotHoldTheReleaseItUndoes)
{
    // The folder is judged by the program found in it: there must be one, and its version must be
    // the release that the bundle undoes.
    const struct {
        const char* name;
        std::function<void(const fs::path& productDir)> change;
    } cases[] = {
        {"emptied, one file of the user's kept",
         [](const fs::path& productDir) {
             fs::remove_all(productDir);
             testtree::writeFiles(productDir, {{"my-notes.txt", "my notes"}});
         }},
        {"moved away, its name used again with a file named like an added one",
         [](const fs::path& productDir) {
             // The new folder has the recorded name and a plugins/new.dll, which the bundle lists
             // as added by the update. A rollback going by names would delete the user's file.
             fs::rename(productDir, productDir.parent_path() / "Human-old");
             testtree::writeFiles(productDir, {{"plugins/new.dll", "the user's own"}, {"doc.txt", "my doc"}});
         }},
        {"another release's program",
         [](const fs::path& productDir) {
             // The folder holds a version that neither the bundle nor the state knows, as after an
             // update made by other means.
             testsupport::writeFakeProduct(productDir / "vozurevozev.exe", {"1.0.0.3", false, {}});
         }},
        {"a program without a version",
         [](const fs::path& productDir) { testtree::writeFile(productDir / "vozurevozev.exe", "my own program"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        const fs::path configDir = tree.configDir();
        const fs::path productDir = tree.root() / "Human";
        writeReleases(productDir, tree.root() / "package");
        ASSERT_TRUE(updater::commitInstalledState(configDir, "human", stateOf("1.0.0.1", productDir), "manifest of A\n"));
        {
            LogCapture log;
            updateWithBundle(configDir, productDir, tree.root() / "package");
        }
        // The change is made after the complete update, so the bundle and the state are valid and
        // agree with each other; just the folder no longer fits them.
        c.change(productDir);
        const testtree::Snapshot folder = testtree::snapshot(productDir);
        const testtree::Snapshot states = testtree::snapshot(configDir / "products");

        // Naming the folder does not get round the check. The first refusal changes nothing, so
        // the second run starts from the same situation.
        for (const bool given : {true, false}) {
            std::vector<std::string> args = {"--rollback-product", "human", "--no-ui"};
            if (given)
                args.insert(args.end(), {"--product-dir", productDir.string()});
            EXPECT_EQ(tree.run(args), 3);
            // The text stops at "holds " because what follows depends on what the case left in the
            // folder.
            const std::string refusal =
                "[ERROR] Rollback refused: the bundle undoes release 1.0.0.2, but " + productDir.string() + " holds ";
            const auto lines = tree.logLines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(refusal, 0) == 0; }))
                << testing::PrintToString(lines);
            EXPECT_EQ(testtree::snapshot(productDir), folder);
            EXPECT_EQ(testtree::snapshot(configDir / "products"), states);
        }
    }
}

TEST(RollbackProduct, RefusedWhileTheProductRuns)
{
    InstallTree tree;
    const fs::path productDir = tree.root() / "Human";
    const fs::path ready = tree.root() / "ready";
    // The fake program runs until it is ended and writes the "ready" file once it is up.
    testsupport::writeFakeProduct(productDir / "vozurevozev.exe",
                                  {"1.0.0.2", false, {{"run_ms", "forever"}, {"ready", ready.string()}}});
    writeBundle(tree.configDir(), "productDir=" + productDir.string() + "\n");
    const auto before = testtree::snapshot(productDir);
    ASSERT_TRUE(platform::spawnDetached(productDir / "vozurevozev.exe", {}, productDir));
    // Starting a process returns before its program is running. Without this wait the rollback
    // could look too early, find nothing running and go ahead.
    ASSERT_TRUE(testsupport::waitForFile(ready));

    // The code 7 sets this apart from the other refusals, which end with 3: here it is enough to
    // close the program and try again.
    EXPECT_EQ(tree.run({"--rollback-product", "human", "--product-dir", productDir.string(), "--no-ui"}), 7);
    EXPECT_TRUE(tree.logHas("[ERROR] Rollback refused: vozurevozev.exe is running."));
    EXPECT_EQ(testtree::snapshot(productDir), before);
    // The program would run forever, so the test has to end it; while it runs, Windows would not
    // let its file be deleted with the temporary folder.
    EXPECT_TRUE(updater::terminateProcessAt(productDir / "vozurevozev.exe"));
}

TEST(RollbackInfo, ReadsKeyValueLines)
{
    testsupport::TempDir dir;
    // One odd line per rule: a carriage return at the end is dropped, "productDir" without an
    // equals sign is skipped, "toVersion=a=b" is split at the first sign and gives "a=b", the
    // second fromVersion replaces the first, and an empty key is kept.
    testtree::writeFile(dir.path() / "info.txt",
                        "productId=human\r\nproductDir\nfromVersion=1.0\ntoVersion=a=b\nfromVersion=2.0\n=empty key\n");
    const std::map<std::string, std::string> expected = {
        {"productId", "human"}, {"fromVersion", "2.0"}, {"toVersion", "a=b"}, {"", "empty key"}};
    EXPECT_EQ(updater::readRollbackInfo(dir.path() / "info.txt"), expected);
    // A missing file gives an empty map and no error, so a caller has to treat a missing key as
    // unknown.
    EXPECT_TRUE(updater::readRollbackInfo(dir.path() / "missing.txt").empty());
}

// Goes through the life of a bundle: nothing to promote, a new one promoted over the old, and
// removal.
TEST(RollbackBundle, PromotionReplacesTheCurrentBundleOnlyWithANewOne)
{
    testsupport::TempDir dir;
    const fs::path configDir = dir.path();
    const fs::path current = updater::rollbackBundleDir(configDir, "human");
    const fs::path staging = updater::rollbackBundleStagingDir(configDir, "human");
    testtree::writeFile(current / "info.txt", "toVersion=1\n");
    LogCapture log;

    // With nothing in the staging place the promotion fails and leaves the current bundle alone.
    // Removing the old one before looking for the new would lose the way back.
    EXPECT_FALSE(updater::promoteRollbackBundle(configDir, "human"));
    EXPECT_EQ(testtree::readFile(current / "info.txt"), "toVersion=1\n");

    testtree::writeFile(staging / "info.txt", "toVersion=2\n");
    EXPECT_TRUE(updater::promoteRollbackBundle(configDir, "human"));
    EXPECT_EQ(testtree::readFile(current / "info.txt"), "toVersion=2\n");
    // Neither the staging folder nor the old bundle set aside may remain after the exchange.
    EXPECT_EQ(testtree::snapshot(configDir / "products" / "human").count("rollback.new"), 0u);
    EXPECT_EQ(testtree::snapshot(configDir / "products" / "human").count("rollback.old"), 0u);
    EXPECT_TRUE(log.has("[INFO] Rollback bundle ready: " + current.string()));

    // An install made without a bundle takes the stale one away.
    updater::removeStaleRollbackBundle(configDir, "human");
    // The bundle undoes the update before that install; kept, it would put files of the wrong
    // release back into the folder.
    EXPECT_FALSE(fs::exists(current));
}

} // namespace
