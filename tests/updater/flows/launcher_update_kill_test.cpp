// The launcher self-update of the real updater.exe, killed with SIGKILL before each of its disk
// changes: launcher.exe is the old or the new program completely, and the same command run again
// installs the new one.
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/updater/app/run_program.h"
#include "tests/updater/flows/launcher_release_fixture.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>
#include <iostream>

namespace {

namespace fs = std::filesystem;

TEST(LauncherUpdateKill, EveryKillLeavesTheOldOrTheNewLauncherAndARerunInstallsTheNewOne)
{
    launchertest::LauncherFixture f;
    testsupport::installUpdaterCopy(f.paths.updaterExe);
    const std::string newLauncher = launchertest::fakeProgramBytes("1.1.0.0", {});
    launchertest::Release release;
    release.packageBytes = launchertest::launcherPackageBytes(newLauncher);
    f.publish(release);
    const std::string oldLauncher = testtree::readFile(f.paths.launcherExe);
    ASSERT_NE(oldLauncher, newLauncher);
    const std::vector<std::string> command = {f.paths.updaterExe.string(), "--manifest-url", f.manifestUrl(),
                                              "--no-ui", "--no-launch"};
    // The launcher that the previous run started may still be running from launcher.exe, and a
    // running program's file cannot be opened for writing: the old one is put back by a rename.
    const auto reset = [&] {
        const fs::path fresh = f.paths.launcherExe.string() + ".reset";
        testtree::writeFile(fresh, oldLauncher);
        fs::permissions(fresh, fs::perms(0755));
        fs::rename(fresh, f.paths.launcherExe);
        fs::remove_all(f.paths.tempDir);
        fs::remove_all(f.paths.backupDir);
    };

    const auto clean = testsupport::runPreloaded(command, f.root, 0);
    ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status;
    ASSERT_EQ(testtree::readFile(f.paths.launcherExe), newLauncher);
    ASSERT_GT(clean.steps, 0);

    for (long n = 1; n <= clean.steps; ++n) {
        SCOPED_TRACE("killed before step " + std::to_string(n));
        reset();
        const auto killed = testsupport::runPreloaded(command, f.root, n);
        ASSERT_TRUE(killed.killed()) << "status " << killed.status;
        const std::string onDisk = testtree::readFile(f.paths.launcherExe);
        EXPECT_TRUE(onDisk == oldLauncher || onDisk == newLauncher) << "launcher.exe is torn or missing";

        const auto again = testsupport::runPreloaded(command, f.root, 0);
        EXPECT_TRUE(again.exitedWith(0)) << "status " << again.status;
        EXPECT_EQ(testtree::readFile(f.paths.launcherExe), newLauncher);
    }
    std::cout << "launcher self-update: " << clean.steps << " kill points\n";
    RecordProperty("killPoints", static_cast<int>(clean.steps));
}

} // namespace
