/*
 * Checks the launcher installation on real folders, real zip files and, in one test, a live
 * process. A test builds a fresh Tree in the version 1 state, may put obstacles in it, writes a
 * zip to the package path, calls install() and compares the disk with what was there before.
 * Between them the tests fix which launcher files get replaced, how the updater beside the
 * launcher is swapped or staged, and what a failure must put back. Each Tree has its own temporary
 * folder, so no state passes from one run to the next.
 */
#include "updater/transfer/launcher_package_install.h"

#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testtree::readFile;
using testtree::Snapshot;
using testtree::writeFile;
using testtree::writeFiles;

namespace {

// An install tree: <root>/launcher, <root>/updater.exe, <root>/config/updater-backup with a product
// job's backups that a launcher installation must leave alone.
struct Tree {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    testsupport::TempDir dir;
    fs::path root = dir.path() / "root";
    fs::path launcher = root / "launcher";
    fs::path updaterExe = root / "updater.exe";
    fs::path backup = root / "config" / "updater-backup";
    // Not created by the constructor, so an installation starts without its extraction folder.
    fs::path staging = root / "config" / "updater-temp" / "extract";
    fs::path package = root / "config" / "updater-temp" / "launcher-package.zip";
    fs::path productJobBackup = backup / "product-download.human.0badc0de.job";

    // Lays down version 1 of launcher and updater. The package is left out: a test has to write
    // its own before calling install().
    Tree()
    {
        writeFiles(launcher, {{"launcher.exe", "launcher v1"},
                              {"qml/Main.qml", "main v1"},
                              {"only-old.txt", "old file stays"},
                              {"config/settings.json", "{\"theme\":\"dark\"}"}});
        writeFile(updaterExe, "updater v1");
        fs::create_directories(package.parent_path());
        writeFiles(productJobBackup, {{"data-20240101-000000/resources/db/users.db", "USER DATA"},
                                      {"txn-20240101-000000/bin/a.dll", "a"}});
    }
    // All five arguments are paths, so swapping two of them would still compile. Keep the order in
    // step with the declaration.
    bool install() { return updater::installLauncherPackage(package, launcher, updaterExe, backup, staging); }
};

// Runs the same contents in both package layouts: launcher files under launcher/ with the updater
// beside that folder, or everything at the top level.
TEST(LauncherPackageInstall, InstallsEitherLayoutKeepingProtectedFilesAndProductBackups)
{
    for (const bool nested : {true, false}) {
        Tree t;
        // Nested gives "launcher/launcher.exe" next to "updater.exe"; flat gives "launcher.exe"
        // next to "updater.exe".
        const std::string p = nested ? "launcher/" : "";
        // The existing settings.json must keep its dark theme, while installed.json is new and
        // goes in. The CMakeFiles, qmlcache and .obj entries are build leftovers to be dropped;
        // LINK.RSP stays because that filter is case-sensitive.
        testzip::writeZip(t.package, {{p + "launcher.exe", "launcher v2", 0100755},
                                      {p + "qml/Main.qml", "main v2", std::nullopt},
                                      {p + "config/settings.json", "{\"theme\":\"light\"}", std::nullopt},
                                      {p + "config/installed.json", "[]", std::nullopt},
                                      {p + "CMakeFiles/cache.txt", "x", std::nullopt},
                                      {p + "qmlcache/a.qmlc", "x", std::nullopt},
                                      {p + "build/main.obj", "x", std::nullopt},
                                      {p + "LINK.RSP", "installed", std::nullopt},
                                      {"updater.exe", "updater v2", 0100755}});
        const Snapshot productBackups = testtree::snapshot(t.productJobBackup);
        ASSERT_TRUE(t.install()) << nested;

        // Compares the whole tree, so a surplus file fails as surely as a missing one. Modes are
        // decimal: 493 is octal 0755 and 420 is 0644. only-old.txt is in no package, which shows
        // that installing lays files over the folder instead of mirroring the package.
        Snapshot expected = {{"LINK.RSP", "file 420 installed"},
                             {"config", "dir 493"},
                             {"config/installed.json", "file 420 []"},
                             {"config/settings.json", "file 420 {\"theme\":\"dark\"}"},
                             {"launcher.exe", "file 493 launcher v2"},
                             {"only-old.txt", "file 420 old file stays"},
                             {"qml", "dir 493"},
                             {"qml/Main.qml", "file 420 main v2"}};
        if (!nested)
            expected["updater.exe"] = "file 493 updater v2"; // the flat top level goes in whole
        EXPECT_EQ(testtree::snapshot(t.launcher), expected) << nested;
        EXPECT_EQ(readFile(t.updaterExe), "updater v2");
        // The staging name must not be left behind once the updater itself has been replaced.
        EXPECT_FALSE(fs::exists(t.root / "updater.exe.new"));

        // The previous launcher and updater are kept apart from the product jobs' backups.
        EXPECT_EQ(readFile(t.backup / "launcher" / "launcher.exe"), "launcher v1");
        EXPECT_EQ(readFile(t.backup / "updater.exe"), "updater v1");
        EXPECT_EQ(testtree::snapshot(t.productJobBackup), productBackups);
    }
}

// Starts the updater as a real process, installs over it, and checks the new file, the renamed old
// one and the process.
TEST(LauncherPackageInstall, ARunningUpdaterIsRenamedOverNeverOverwritten)
{
    Tree t;
    testsupport::writeFakeProduct(t.updaterExe, {.version = "1.0.0.1", .behaviour = {{"run_ms", "forever"}}});
    // Read before the installation, because afterwards this path holds other bytes.
    const std::string oldImage = readFile(t.updaterExe);
    // Kills and reaps the process on each way out, including a failed ASSERT, which returns early.
    // The pid check matters: kill() with -1 would signal every process it may reach. Being
    // declared after the Tree, it is destroyed first, so the process ends before its folder goes.
    struct Child {
        pid_t pid = -1;
        ~Child()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } child;
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    // The child leaves through _exit if exec fails, so it never runs the parent's destructors or
    // the remaining tests.
    if (child.pid == 0) {
        ::execl(t.updaterExe.c_str(), "updater.exe", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until exec succeeds this link names the test binary, so its target tells when the updater is
    // really running.
    const fs::path exeLink = fs::path("/proc") / std::to_string(child.pid) / "exe";
    std::error_code ec;
    // Waits at most 500 × 10 ms, about 5 seconds. The kernel reports a resolved path, so the
    // comparison needs a temporary folder path without links in it.
    for (int i = 0; i < 500 && fs::read_symlink(exeLink, ec) != t.updaterExe; ++i)
        ::usleep(10000);
    ASSERT_EQ(fs::read_symlink(exeLink, ec), t.updaterExe);

    testzip::writeZip(t.package, {{"launcher/launcher.exe", "launcher v2", 0100755},
                                  {"updater.exe", "updater v2", 0100755}});
    // The result is kept and asserted later, so the process is probed even when the installation
    // fails.
    const bool ok = t.install();
    // Signal 0 delivers nothing and only asks whether the pid exists.
    EXPECT_EQ(::kill(child.pid, 0), 0) << "the running updater goes on running";

    ASSERT_TRUE(ok);
    EXPECT_EQ(readFile(t.updaterExe), "updater v2");
    EXPECT_EQ(readFile(t.root / "updater.exe.old"), oldImage);
    EXPECT_FALSE(fs::exists(t.root / "updater.exe.new"));
    EXPECT_EQ(readFile(t.launcher / "launcher.exe"), "launcher v2");
}

TEST(LauncherPackageInstall, AnUpdaterThatCannotBeReplacedIsStagedForTheNextStart)
{
    Tree t;
    fs::remove(t.updaterExe);
    // A file cannot be renamed over a folder, which blocks the direct replacement.
    writeFile(t.updaterExe / "in-the-way", "a folder where the updater should be");
    testzip::writeZip(t.package, {{"launcher/launcher.exe", "launcher v2", 0100755},
                                  {"updater.exe", "updater v2", 0100755}});
    // Staging the updater as updater.exe.new counts as success.
    ASSERT_TRUE(t.install());
    EXPECT_EQ(readFile(t.root / "updater.exe.new"), "updater v2");
    EXPECT_EQ(readFile(t.launcher / "launcher.exe"), "launcher v2");
}

TEST(LauncherPackageInstall, FailuresRestoreTheLauncherFromItsOwnBackup)
{
    struct Case {
        const char* name;
        void (*breakTree)(Tree&);
    };
    // The package holds zz-blocked in both cases, but only the first puts a folder in its place.
    // In the second the launcher files have nothing in their way, and the failure comes from the
    // updater.
    const std::vector<Case> cases = {
        {"a launcher file cannot be installed",
         [](Tree& t) { writeFile(t.launcher / "zz-blocked" / "inside.txt", "a folder where a file must go"); }},
        {"the updater can be neither replaced nor staged",
         [](Tree& t) {
             fs::remove(t.updaterExe);
             writeFile(t.updaterExe / "in-the-way", "x");
             // Blocks the fallback name too, so staging fails as well.
             writeFile(t.root / "updater.exe.new" / "in-the-way", "x");
         }},
    };
    for (const Case& c : cases) {
        Tree t;
        c.breakTree(t);
        testzip::writeZip(t.package, {{"launcher/launcher.exe", "launcher v2", 0100755},
                                      {"launcher/qml/Main.qml", "main v2", std::nullopt},
                                      {"launcher/zz-blocked", "file", std::nullopt},
                                      {"updater.exe", "updater v2", 0100755}});
        const Snapshot productBackups = testtree::snapshot(t.productJobBackup);
        EXPECT_FALSE(t.install()) << c.name;
        EXPECT_EQ(readFile(t.launcher / "launcher.exe"), "launcher v1") << c.name;
        EXPECT_EQ(readFile(t.launcher / "qml" / "Main.qml"), "main v1") << c.name;
        EXPECT_FALSE(fs::exists(t.launcher / "updater.exe")) << c.name;
        EXPECT_EQ(testtree::snapshot(t.productJobBackup), productBackups) << c.name;
    }

    // A package that is not a zip changes nothing.
    Tree t;
    writeFile(t.package, "not a zip");
    const Snapshot launcherBefore = testtree::snapshot(t.launcher);
    // Covers the whole backup folder, so even a launcher backup left there by the rejected package
    // would show.
    const Snapshot backupBefore = testtree::snapshot(t.backup);
    EXPECT_FALSE(t.install());
    EXPECT_EQ(testtree::snapshot(t.launcher), launcherBefore);
    EXPECT_EQ(testtree::snapshot(t.backup), backupBefore);
    EXPECT_EQ(readFile(t.updaterExe), "updater v1");
}

} // namespace
