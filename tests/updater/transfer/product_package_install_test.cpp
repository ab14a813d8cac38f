/*
 * Checks the product installation from an unpacked package folder to the finished product folder,
 * including its backups, delete list, wipe and rollback bundle. A test fills package and product
 * through Trees, sets the options, calls installProductPackage and compares snapshots. The success
 * cases fix what is replaced, kept or removed; the failure cases require the product folder to
 * return to its earlier state. One test passes the resulting bundle on to applyRollback, so the
 * two functions must agree on its layout. Others put links in the product folder and check that
 * the files outside stay as they were.
 */
#include "updater/transfer/product_backups.h"
#include "updater/transfer/product_package_install.h"

#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testtree::readFile;
using testtree::Snapshot;
using testtree::writeFile;
using testtree::writeFiles;

namespace {

// Gives paths for one installation. Nothing below the temporary folder is created here; a test
// writes what it needs. The product sits one level down, in "install", so that tests can put files
// right next to it.
struct Trees {
    testsupport::TempDir dir;
    fs::path package = dir.path() / "package";
    fs::path product = dir.path() / "install" / "product";
    fs::path backup = dir.path() / "config" / "updater-backup" / "product-download.human.0badc0de.job";
};

// Only the files of a snapshot, for comparisons where folders may differ.
Snapshot filesOf(const Snapshot& s)
{
    Snapshot files;
    // A snapshot value starts with its kind, and rfind(prefix, 0) == 0 tests for that prefix.
    // "file 420 a" and links are kept, "dir 493" is dropped.
    for (const auto& [k, v] : s) {
        if (v.rfind("file ", 0) == 0 || v.rfind("link ", 0) == 0)
            files.emplace(k, v);
    }
    return files;
}

// Updates an existing product with a delete list that mixes valid entries with ones that must have
// no effect.
TEST(ProductPackageInstall, UpdateKeepsUserDataAndScreensTheDeleteList)
{
    Trees t;
    // users.db is preserved and already there, so the user's copy wins. models2.dat is preserved
    // too but missing, so the package supplies it. translations.db is not preserved and is
    // replaced. The CMakeFiles entry and main.obj are build leftovers and never arrive.
    writeFiles(t.package, {{"vozurevozev.exe", "exe v2"},
                           {"bin/a.dll", "a v2"},
                           {"resources/db/users.db", "packaged users"},
                           {"resources/db/translations.db", "translations v2"},
                           {"resources/models2.dat", "seeded models"},
                           {"CMakeFiles/junk.txt", "junk"},
                           {"obj/main.obj", "junk"},
                           {"Docs/README.OBJ", "kept: the test is case-sensitive"}});
    writeFiles(t.product, {{"vozurevozev.exe", "exe v1"},
                           {"bin/a.dll", "a v1"},
                           {"bin/obsolete.dll", "obsolete"},
                           {"old/only.txt", "gone with its folder"},
                           {"notes.txt", "notes"},
                           {"keep.txt", "keep"},
                           {"resources/db/users.db", "USER DATA"},
                           {"resources/db/translations.db", "translations v1"}});
    // The climbing entry and the absolute entry in the delete list both lead to this file.
    writeFile(t.dir.path() / "install" / "outside.txt", "outside");

    // Three entries take effect: bin/obsolete.dll, old/only.txt, whose emptied folder goes too,
    // and a/../notes.txt, which comes down to notes.txt inside the product. Empty, outside, drive
    // and share paths do nothing, nor do the preserved users.db, the missing file and the folder
    // "bin". None of them fails the installation.
    updater::ProductInstallOptions options;
    // An absolute path names the test's own file outside the product folder, which must stay.
    options.deleteList = {"bin/obsolete.dll", "", "../outside.txt", (t.dir.path() / "install" / "outside.txt").string(),
                          "C:/x", "\\\\server\\share",
                          "x/notes..txt", "a/../notes.txt", "resources/db/users.db", "old/only.txt", "missing.txt",
                          "bin"};
    ASSERT_TRUE(updater::installProductPackage(t.package, t.product, "", t.backup, options));

    // keep.txt is neither packaged nor listed, and it stays: an update does not remove files
    // merely because the package lacks them.
    EXPECT_EQ(testtree::snapshot(t.product),
              (Snapshot{{"Docs", "dir 493"},
                        {"Docs/README.OBJ", "file 420 kept: the test is case-sensitive"},
                        {"bin", "dir 493"},
                        {"bin/a.dll", "file 420 a v2"},
                        {"keep.txt", "file 420 keep"},
                        {"resources", "dir 493"},
                        {"resources/db", "dir 493"},
                        {"resources/db/translations.db", "file 420 translations v2"},
                        {"resources/db/users.db", "file 420 USER DATA"},
                        {"resources/models2.dat", "file 420 seeded models"},
                        {"vozurevozev.exe", "file 420 exe v2"}}));
    EXPECT_EQ(readFile(t.dir.path() / "install" / "outside.txt"), "outside");

    // The data backup holds the user's data; the transaction backup is gone after success.
    ASSERT_EQ(std::distance(fs::directory_iterator(t.backup), fs::directory_iterator()), 1);
    // The one entry counted above has to be the data folder, since a leftover transaction folder
    // would make it two.
    const fs::path data = fs::directory_iterator(t.backup)->path();
    EXPECT_EQ(data.filename().string().substr(0, 5), "data-");
    EXPECT_EQ(readFile(data / "resources" / "db" / "users.db"), "USER DATA");
}

// Checks which folder inside the package is taken as the product, with and without a requested
// name.
TEST(ProductPackageInstall, ChoosesThePackagesProductFolder)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> package;
        std::string folderName;
        Snapshot expectedFiles;
    };
    // A named folder holding the exe wins. Otherwise the root is used if it has the exe, then the
    // first subfolder by name that has it, so "a" beats "b". With no exe anywhere the whole root
    // is installed. In the second case "humans" has no exe, so the root is used and "humans" is
    // copied as an ordinary subfolder.
    const std::vector<Case> cases = {
        {"named folder", {{"humans/vozurevozev.exe", "h"}, {"other/vozurevozev.exe", "o"}, {"root.txt", "r"}},
         "humans", {{"vozurevozev.exe", "file 420 h"}}},
        {"root holds the exe", {{"vozurevozev.exe", "r"}, {"humans/x.txt", "x"}}, "humans",
         {{"humans/x.txt", "file 420 x"}, {"vozurevozev.exe", "file 420 r"}}},
        {"first subfolder by name", {{"b/vozurevozev.exe", "b"}, {"a/vozurevozev.exe", "a"}, {"c.txt", "c"}}, "",
         {{"vozurevozev.exe", "file 420 a"}}},
        {"no exe anywhere", {{"data/x.txt", "x"}}, "missing", {{"data/x.txt", "file 420 x"}}},
        {"a name climbing out is not followed", {{"vozurevozev.exe", "r"}}, "../install",
         {{"vozurevozev.exe", "file 420 r"}}},
    };
    for (const Case& c : cases) {
        Trees t;
        writeFiles(t.package, c.package);
        // Gives the last case something to find: from the package folder, "../install" leads here,
        // to a folder that does hold the exe. If the name were followed, this text would be
        // installed.
        writeFile(t.dir.path() / "install" / "vozurevozev.exe", "not a package file");
        ASSERT_TRUE(updater::installProductPackage(t.package, t.product, c.folderName, t.backup, {})) << c.name;
        EXPECT_EQ(filesOf(testtree::snapshot(t.product)), c.expectedFiles) << c.name;
    }
}

// Forces a failure after files may already have been replaced, added and deleted, with and without
// a rollback bundle, and requires the product folder to match its earlier snapshot exactly.
TEST(ProductPackageInstall, AFailureHalfWayLeavesTheProductFolderAsItWas)
{
    for (const bool withBundle : {false, true}) {
        Trees t;
        writeFiles(t.package, {{"vozurevozev.exe", "exe v2"},
                               {"bin/a.dll", "a v2"},
                               {"new/deep/n.txt", "new"},
                               {"resources/models.dat", "seed"},
                               {"zz/blocked.txt", "cannot land: a folder is in the way"}});
        writeFiles(t.product, {{"vozurevozev.exe", "exe v1"},
                               {"bin/a.dll", "a v1"},
                               {"old/only.txt", "deleted, folder cleaned up"},
                               {"zz/blocked.txt/inside.txt", "a folder where a file must go"},
                               {"resources/db/users.db", "USER DATA"}});
        // Snapshots include folders, so an empty one lost in the undo would show.
        fs::create_directories(t.product / "empty-before");
        // Sets mode 0700, which differs from the usual 0644, so the undo has to bring back
        // permissions as well as contents.
        fs::permissions(t.product / "bin" / "a.dll", fs::perms::owner_all);
        const Snapshot before = testtree::snapshot(t.product);

        updater::ProductInstallOptions options;
        // Deleting this file also empties its folder, so the undo must recreate both.
        options.deleteList = {"old/only.txt"};
        if (withBundle) {
            // Filled beforehand to check that an old bundle is emptied and not mixed with the new
            // one.
            options.rollbackBundleDir = t.dir.path() / "config" / "products" / "human" / "rollback.new";
            writeFile(options.rollbackBundleDir / "stale.txt", "previous bundle");
        }
        EXPECT_FALSE(updater::installProductPackage(t.package, t.product, "", t.backup, options)) << withBundle;
        EXPECT_EQ(testtree::snapshot(t.product), before) << withBundle;
        if (withBundle) {
            // After a failure the bundle holds the saved old files but no added.txt, so the list's
            // absence marks an installation that did not finish.
            EXPECT_FALSE(fs::exists(options.rollbackBundleDir / "stale.txt"));
            EXPECT_FALSE(fs::exists(options.rollbackBundleDir / "added.txt"));
            EXPECT_EQ(readFile(options.rollbackBundleDir / "files" / "bin" / "a.dll"), "a v1");
        }
    }

}

// The folder has files in it but no vozurevozev.exe, and it is treated as a first installation:
// neither the wipe nor the delete list touches what is there.
TEST(ProductPackageInstall, AFreshInstallKeepsUnrelatedFiles)
{
    Trees t;
    writeFiles(t.package, {{"vozurevozev.exe", "exe"}, {"bin/a.dll", "a"}});
    // bin/tool.sh shares a folder with a packaged file, so "bin" has to be merged and not
    // replaced.
    writeFiles(t.product, {{"holiday.jpg", "photo"}, {"bin/tool.sh", "mine"}, {"notes/todo.txt", "todo"}});
    fs::create_directories(t.product / "empty-folder");

    updater::ProductInstallOptions options;
    options.runtimeMigrationWipe = true;
    options.keepAllResources = true;
    // holiday.jpg would be a valid entry in an update; here it must stay.
    options.deleteList = {"holiday.jpg"};
    ASSERT_TRUE(updater::installProductPackage(t.package, t.product, "", t.backup, options));
    EXPECT_EQ(testtree::snapshot(t.product), (Snapshot{{"bin", "dir 493"},
                                                        {"bin/a.dll", "file 420 a"},
                                                        {"bin/tool.sh", "file 420 mine"},
                                                        {"empty-folder", "dir 493"},
                                                        {"holiday.jpg", "file 420 photo"},
                                                        {"notes", "dir 493"},
                                                        {"notes/todo.txt", "file 420 todo"},
                                                        {"vozurevozev.exe", "file 420 exe"}}));
}

// Here the product exe exists, so the wipe does run. It clears the old runtime1 tree and leaves
// resources alone.
TEST(ProductPackageInstall, RuntimeMigrationWipeKeepsResources)
{
    Trees t;
    writeFiles(t.package, {{"vozurevozev.exe", "exe v2"}, {"runtime2/core.dll", "core2"}});
    writeFiles(t.product, {{"vozurevozev.exe", "exe v1"},
                           {"runtime1/core.dll", "core1"},
                           {"runtime1/sub/more.dll", "more"},
                           {"resources/textures/t.png", "texture"},
                           {"resources/old.bin", "listed for deletion"},
                           {"resources/db/users.db", "USER DATA"}});
    // An empty folder under resources has to survive the wipe as well.
    fs::create_directories(t.product / "resources" / "cache");

    updater::ProductInstallOptions options;
    options.runtimeMigrationWipe = true;
    options.keepAllResources = true;
    // The delete list still applies under keepAllResources: old.bin is removed, while the unlisted
    // texture stays.
    options.deleteList = {"resources/old.bin"};
    ASSERT_TRUE(updater::installProductPackage(t.package, t.product, "", t.backup, options));
    EXPECT_EQ(testtree::snapshot(t.product), (Snapshot{{"resources", "dir 493"},
                                                        {"resources/cache", "dir 493"},
                                                        {"resources/db", "dir 493"},
                                                        {"resources/db/users.db", "file 420 USER DATA"},
                                                        {"resources/textures", "dir 493"},
                                                        {"resources/textures/t.png", "file 420 texture"},
                                                        {"runtime2", "dir 493"},
                                                        {"runtime2/core.dll", "file 420 core2"},
                                                        {"vozurevozev.exe", "file 420 exe v2"}}));
}

// Installs with a bundle, checks both halves of it, then rolls back and expects the earlier files.
TEST(ProductPackageInstall, RollbackBundleListsExactlyTheAddedFilesAndUndoesTheInstall)
{
    Trees t;
    writeFiles(t.package, {{"vozurevozev.exe", "exe v2"}, {"bin/a.dll", "a v2"}, {"bin/new.dll", "new"},
                           {"plugins/p.dll", "p"}});
    writeFiles(t.product, {{"vozurevozev.exe", "exe v1"}, {"bin/a.dll", "a v1"}, {"bin/gone.dll", "gone"},
                           {"resources/db/users.db", "USER DATA"}});
    const Snapshot before = testtree::snapshot(t.product);
    const fs::path bundle = t.dir.path() / "config" / "products" / "human" / "rollback.new";

    updater::ProductInstallOptions options;
    options.deleteList = {"bin/gone.dll"};
    options.rollbackBundleDir = bundle;
    ASSERT_TRUE(updater::installProductPackage(t.package, t.product, "", t.backup, options));
    // bin/new.dll and plugins/p.dll are the only packaged files that the product did not have.
    // Replaced files must not be listed, or a rollback would treat them as additions to remove.
    EXPECT_EQ(readFile(bundle / "added.txt"), "bin/new.dll\nplugins/p.dll\n");
    // The saved files are those the installation replaced or deleted. users.db is not among them,
    // so a rollback cannot overwrite newer user data.
    EXPECT_EQ(filesOf(testtree::snapshot(bundle / "files")),
              (Snapshot{{"bin/a.dll", "file 420 a v1"}, {"bin/gone.dll", "file 420 gone"},
                        {"vozurevozev.exe", "file 420 exe v1"}}));

    // Changes user data after the installation; the rollback must leave this newer text in place.
    writeFile(t.product / "resources" / "db" / "users.db", "USER DATA, changed since");
    ASSERT_TRUE(updater::applyRollback(bundle, t.product));
    // Compares files only, because a rollback removes added files but may leave their folders,
    // such as "plugins", behind.
    Snapshot expected = filesOf(before);
    expected["resources/db/users.db"] = "file 420 USER DATA, changed since";
    EXPECT_EQ(filesOf(testtree::snapshot(t.product)), expected);
}

// Puts a link to an outside folder in the product, then has both the package and the delete list
// use paths through it.
TEST(ProductPackageInstall, LinksInTheProductFolderDoNotLeadDeletesOrCopiesOutside)
{
    Trees t;
    const fs::path outside = t.dir.path() / "elsewhere";
    writeFile(outside / "victim.txt", "must stay");
    // linked/evil.txt would land in the outside folder if the copy followed the link.
    writeFiles(t.package, {{"vozurevozev.exe", "exe v2"}, {"linked/evil.txt", "must not land outside"}});
    writeFiles(t.product, {{"vozurevozev.exe", "exe v1"}});
    fs::create_symlink(outside, t.product / "linked");

    updater::ProductInstallOptions options;
    // Names a file behind the link and the link itself; neither may be removed.
    options.deleteList = {"linked/victim.txt", "linked"};
    // A file that cannot be installed where it belongs fails the installation, which is undone.
    EXPECT_FALSE(updater::installProductPackage(t.package, t.product, "", t.backup, options));
    // A full snapshot of the outside folder shows both that victim.txt was not deleted and that
    // evil.txt did not arrive.
    EXPECT_EQ(testtree::snapshot(outside), (Snapshot{{"victim.txt", "file 420 must stay"}}));
    EXPECT_TRUE(fs::is_symlink(t.product / "linked"));
    // The exe is back at version 1, so the failure undid the whole installation and not just the
    // blocked file.
    EXPECT_EQ(readFile(t.product / "vozurevozev.exe"), "exe v1");
}

// A link planted where a release file goes is replaced by the file, never written through: the
// file it points to stays as it was, whether the package's files are moved or copied in.
TEST(ProductPackageInstall, ALinkWhereAFileIsInstalledIsReplacedNotWrittenThrough)
{
    // Moving and copying put files in place by different means, so each has to deal with a link at
    // the target.
    for (const bool move : {true, false}) {
        SCOPED_TRACE(move ? "moved" : "copied");
        Trees t;
        const fs::path outside = t.dir.path() / "elsewhere";
        writeFile(outside / "victim.dll", "must stay");
        writeFiles(t.package, {{"vozurevozev.exe", "exe v2"}, {"bin/a.dll", "a v2"}, {"bin/new.dll", "new"}});
        writeFiles(t.product, {{"vozurevozev.exe", "exe v1"}});
        fs::create_directories(t.product / "bin");
        // Opening this path for writing would follow the link and change victim.dll.
        fs::create_symlink(outside / "victim.dll", t.product / "bin" / "a.dll");
        // An existence test that follows links reports this one as absent, yet writing through it
        // would create absent.dll outside.
        fs::create_symlink(outside / "absent.dll", t.product / "bin" / "new.dll"); // dangling

        updater::ProductInstallOptions options;
        options.movePackageFiles = move;
        ASSERT_TRUE(updater::installProductPackage(t.package, t.product, "", t.backup, options));
        // Only victim.dll may be there: an absent.dll would mean that the dangling link had been
        // written through.
        EXPECT_EQ(testtree::snapshot(outside), (Snapshot{{"victim.dll", "file 420 must stay"}}));
        // filesOf also keeps links, so a link still in place would appear as "link ..." and fail
        // the comparison.
        EXPECT_EQ(filesOf(testtree::snapshot(t.product)),
                  (Snapshot{{"bin/a.dll", "file 420 a v2"}, {"bin/new.dll", "file 420 new"},
                            {"vozurevozev.exe", "file 420 exe v2"}}));
    }
}

} // namespace
