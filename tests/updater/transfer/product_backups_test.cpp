/*
 * Checks the path rules that decide what counts as user data or build leftovers, and the backups
 * built on them. The data backup copies preserved files into dated folders, the transaction backup
 * saves listed files so that they can be restored, and the rollback bundle pairs old files with a
 * list of added ones to remove. The tests work on temporary folders and compare complete
 * snapshots, so they also catch files that should not have been copied or removed. Several place
 * links or paths leading out of the product folder to check that nothing there is touched.
 */
#include "updater/transfer/package_filters.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_backups.h"

#include "platform/safe_remove.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testtree::readFile;
using testtree::writeFile;

namespace {

// Sorts the names because directory iteration has no defined order, and the tests index into the
// result. It lists direct children only, files as well as folders.
std::vector<std::string> folderNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs isPreservedPath over a table of path, extra patterns and the keepAllResources switch.
TEST(PreserveRules, Table)
{
    struct Case {
        std::string path;
        std::vector<std::string> patterns;
        // Widens the rule to the resources folder itself and everything below it, but not to a
        // sibling such as resourcesX.
        bool keepAllResources;
        bool preserved;
    };
    const std::vector<Case> cases = {
        {"resources/db/users.db", {}, false, true},
        {"Resources\\DB\\Users.db", {}, false, true}, // separators and case normalised
        {"resources/models4.dat", {}, false, true},
        {"resources/db/.db", {}, false, true},
        {"resources/db/users.db.bak", {}, false, false},
        {"resources/db/archive/x.db", {}, false, false}, // "*" stops at "/"
        {"resources/db/vozurevozev.db", {}, false, false},
        {"resources/db/Translations.db", {}, false, false},
        {"resources/db/scan_collections.db", {}, false, false},
        {"resources/db/vozurevozev.db", {}, true, true},
        {"resources", {}, true, true},
        {"resources/any/thing.bin", {}, true, true},
        {"resourcesX/a", {}, true, false},
        {"config/user.ini", {"Config/User.ini"}, false, true},
        {"config/user.ini", {"config\\user.ini"}, false, false},
        {"logs/x.l*g", {"logs/*.l*g"}, false, true}, // only the first "*" is a wildcard
        {"logs/x.log", {"logs/*.l*g"}, false, false},
        {"data/a.db", {"data/*.db"}, true, true},
        {"resources/models.dat", {"data/*.db"}, false, true}, // defaults come first
        {"bin/app.dll", {"data/*.db"}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::isPreservedPath(c.path, c.patterns, c.keepAllResources), c.preserved) << c.path;
    // An empty pattern list matches nothing, so the defaults must come from elsewhere.
    EXPECT_FALSE(updater::matchesPreservePattern("a", {}));
    // Adding or removing a default pattern has to be a deliberate change here too.
    EXPECT_EQ(updater::defaultPreserveList().size(), 6u);
}

// Names are compared with their case: "main.obj" is an artifact and "MAIN.OBJ" is not. A bare
// "obj" has no extension and stays.
TEST(PackageFilters, DevelopmentArtifacts)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"CMakeFiles/x.txt", true}, {"a/qmlcache/b.qmlc", true}, {".qt/x", true}, {".rcc/y", true},
        {"__pycache__/m.pyc", true}, {".qtc_clangd/i", true}, {"main.obj", true}, {"link.rsp", true},
        {"MAIN.OBJ", false}, {"cmakefiles/x", false}, {"obj", false}, {"lib/app.dll", false},
    };
    for (const auto& [path, artifact] : cases)
        EXPECT_EQ(updater::isDevelopmentArtifact(path), artifact) << path;
}

// Backs up a product into a root that already holds older folders, then tries an empty result, a
// missing product and an unusable root.
TEST(ProductBackups, DataBackupCopiesPreservedFilesAndKeepsTheTwoNewest)
{
    testsupport::TempDir dir;
    const fs::path product = dir.path() / "product";
    const fs::path root = dir.path() / "backup";
    testtree::writeFiles(product, {{"vozurevozev.exe", "exe"},
                                   {"resources/db/users.db", "users"},
                                   {"resources/db/vozurevozev.db", "shipped"},
                                   {"resources/models3.dat", "m3"},
                                   {"custom/keep.cfg", "cfg"}});
    // With the new backup there are three data folders, so the one from 2020 must go. The txn and
    // other folders are not counted and must stay, however old.
    for (const char* old : {"data-20200101-000000", "data-20210101-000000", "txn-20200101-000000", "other"})
        fs::create_directories(root / old);

    // The extra pattern adds to the defaults: keep.cfg is copied along with users.db and
    // models3.dat.
    ASSERT_TRUE(updater::backupProductData(product, root, {"custom/*.cfg"}, false));
    const auto names = folderNames(root);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "data-20210101-000000");
    // The new folder carries a current date, so only its prefix can be checked. It sorts after
    // data-2021 and before "other".
    EXPECT_EQ(names[1].substr(0, 5), "data-");
    EXPECT_EQ(names[2], "other");
    EXPECT_EQ(names[3], "txn-20200101-000000");
    const fs::path fresh = root / names[1];
    // The program and the shipped vozurevozev.db are absent, since an update can supply them
    // again.
    EXPECT_EQ(testtree::snapshot(fresh),
              (testtree::Snapshot{{"custom", "dir 493"},
                                  {"custom/keep.cfg", "file 420 cfg"},
                                  {"resources", "dir 493"},
                                  {"resources/db", "dir 493"},
                                  {"resources/db/users.db", "file 420 users"},
                                  {"resources/models3.dat", "file 420 m3"}}));

    // A product folder without preserved files still gets its (empty) data folder; a missing one
    // gets none.
    testsupport::TempDir other;
    testtree::writeFiles(other.path() / "product", {{"vozurevozev.exe", "exe"}});
    ASSERT_TRUE(updater::backupProductData(other.path() / "product", other.path() / "b", {}, false));
    ASSERT_EQ(folderNames(other.path() / "b").size(), 1u);
    // A missing product folder is a success with nothing to do, and the backup root is not even
    // created.
    ASSERT_TRUE(updater::backupProductData(other.path() / "missing", other.path() / "c", {}, false));
    EXPECT_FALSE(fs::exists(other.path() / "c"));

    // A backup root that is a file: the backup fails.
    writeFile(other.path() / "file-root", "x");
    EXPECT_FALSE(updater::backupProductData(product, other.path() / "file-root", {}, false));
}

// Creates a transaction backup from a mixed list, damages the product, restores it, and then tries
// a missing and a guarded folder.
TEST(ProductBackups, TxnBackupAndRestoreStayInsideTheProductFolder)
{
    testsupport::TempDir dir;
    const fs::path product = dir.path() / "product";
    const fs::path outside = dir.path() / "outside";
    testtree::writeFiles(product, {{"bin/a.dll", "a"}, {"resources/db/users.db", "users"}, {"top.txt", "top"}});
    writeFile(outside / "secret.txt", "secret");
    // Makes linked/secret.txt look like a product file although it lies outside.
    fs::create_symlink(outside, product / "linked");
    const fs::path txn = dir.path() / "txn";
    // Must be gone afterwards: leftovers from an earlier run would otherwise be restored into the
    // product.
    writeFile(txn / "stale.txt", "from an earlier run");

    // Only bin/a.dll and top.txt are copied. The preserved users.db, the missing file, the folder
    // "bin" and the path through the link are skipped without failing the backup.
    ASSERT_TRUE(updater::createTxnBackup(
        product, txn, {"bin/a.dll", "resources/db/users.db", "missing.txt", "bin", "linked/secret.txt", "top.txt"},
        false));
    EXPECT_EQ(testtree::snapshot(txn), (testtree::Snapshot{{"bin", "dir 493"},
                                                            {"bin/a.dll", "file 420 a"},
                                                            {"top.txt", "file 420 top"}}));

    // One file is changed and one removed, so restoring has to both overwrite and recreate.
    writeFile(product / "bin" / "a.dll", "changed");
    fs::remove(product / "top.txt");
    ASSERT_TRUE(updater::restoreTxnBackup(txn, product));
    EXPECT_EQ(readFile(product / "bin" / "a.dll"), "a");
    EXPECT_EQ(readFile(product / "top.txt"), "top");
    EXPECT_FALSE(updater::restoreTxnBackup(dir.path() / "no-such-txn", product));

    // A transaction folder that may not be emptied (a wrong path: here a guarded install root under
    // the test's folder, never a real system folder) fails the backup; nothing is removed.
    const fs::path guarded = dir.path() / "system" / "install-root";
    writeFile(guarded / "launcher" / "launcher.exe", "program");
    platform::guardFolder(guarded);
    // Creating a backup starts by emptying its folder, which is refused here. The checks below
    // show that nothing was removed and nothing copied in.
    EXPECT_FALSE(updater::createTxnBackup(product, guarded, {"bin/a.dll"}, false));
    EXPECT_EQ(readFile(guarded / "launcher" / "launcher.exe"), "program");
    EXPECT_FALSE(fs::exists(guarded / "bin" / "a.dll"));
}

// Applies a bundle whose list mixes real additions with entries that must be ignored, then bundles
// with one half or both missing.
TEST(ProductBackups, ApplyRollbackRemovesOnlyAddedFilesInsideTheProductFolder)
{
    testsupport::TempDir dir;
    const fs::path product = dir.path() / "install" / "product";
    const fs::path bundle = dir.path() / "bundle";
    testtree::writeFiles(product, {{"new.txt", "n"}, {"sub/new2.txt", "n2"}, {"kept.txt", "k"}, {"changed.txt", "new"}});
    writeFile(dir.path() / "install" / "x", "outside, named by ../x");
    writeFile(dir.path() / "victim.txt", "outside");
    // Through this link up/victim.txt reaches the victim.txt written above, outside the product.
    fs::create_symlink(dir.path(), product / "up");
    writeFile(bundle / "files" / "changed.txt", "old");
    // The list has a CRLF ending, a blank line, a climbing path, a drive path, an absolute path, a
    // path through a link and a missing file. The first two real entries are removed, the others
    // are passed over, and the rollback still succeeds.
    writeFile(bundle / "added.txt",
              "new.txt\r\n\nsub/new2.txt\n../x\nC:/x\n/etc/hostname\nup/victim.txt\nnot-there.txt\n");

    EXPECT_TRUE(updater::applyRollback(bundle, product));
    // Only files are removed: "sub" stays as an empty folder, and the link stays too.
    EXPECT_EQ(testtree::snapshot(product), (testtree::Snapshot{{"changed.txt", "file 420 old"},
                                                                {"kept.txt", "file 420 k"},
                                                                {"sub", "dir 493"},
                                                                {"up", "link " + dir.path().string()}}));
    EXPECT_TRUE(fs::exists(dir.path() / "install" / "x"));
    EXPECT_TRUE(fs::exists(dir.path() / "victim.txt"));

    // Only added.txt, or only files/, or no bundle at all.
    const fs::path onlyList = dir.path() / "only-list";
    writeFile(product / "again.txt", "a");
    ASSERT_TRUE(updater::writeAddedList(onlyList, {"again.txt"}));
    EXPECT_TRUE(updater::applyRollback(onlyList, product));
    EXPECT_FALSE(fs::exists(product / "again.txt"));
    const fs::path onlyFiles = dir.path() / "only-files";
    writeFile(onlyFiles / "files" / "kept.txt", "restored");
    EXPECT_TRUE(updater::applyRollback(onlyFiles, product));
    EXPECT_EQ(readFile(product / "kept.txt"), "restored");
    EXPECT_FALSE(updater::applyRollback(dir.path() / "no-bundle", product));
}

// The list has one path per line with "\n" endings and forward slashes, and UTF-8 names pass
// through unchanged. Writing replaces the old content.
TEST(ProductBackups, AddedListFormat)
{
    testsupport::TempDir dir;
    writeFile(dir.path() / "b" / "added.txt", "old content that must go\n");
    ASSERT_TRUE(updater::writeAddedList(dir.path() / "b", {"a.txt", "sub\\x.dll", "папка/файл.txt"}));
    EXPECT_EQ(readFile(dir.path() / "b" / "added.txt"), "a.txt\nsub/x.dll\nпапка/файл.txt\n");
    // An empty list still leaves an empty file, not a missing one.
    ASSERT_TRUE(updater::writeAddedList(dir.path() / "b", {}));
    EXPECT_EQ(readFile(dir.path() / "b" / "added.txt"), "");
}

} // namespace
