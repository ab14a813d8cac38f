/*
 * Checks how runtimePathsFor derives the install root, and from it the launcher, config, log, temp
 * and backup paths, from the location of the updater executable. Each case builds a small tree in
 * its own temporary folder, because the answer depends on what exists around the executable. The
 * last test passes an empty path, where there is no tree to look at.
 */
#include "updater/manifest/runtime_paths.h"

#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The parent folders come first because an output stream does not create them.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(RuntimePaths, InstallRootAndLauncherFollowTheTree)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;   // created under the temporary root R
        std::vector<std::string> folders; // created under R
        std::string exe;                  // updater executable, relative to R
        std::string root;                 // expected install root, relative to R
        std::string launcherExe;          // expected, relative to R
    };
    // The parent becomes the root only if the folder is called updater or Updater and the parent
    // holds launcher/launcher.exe. Otherwise the executable's own folder is the root, as for
    // UPDATER. A launcher.exe directly in the root is used only when the launcher folder has none.
    const std::vector<Case> cases = {
        {"updater folder beside launcher", {"launcher/launcher.exe"}, {}, "updater/updater.exe", ".", "launcher/launcher.exe"},
        {"capital first letter", {"launcher/launcher.exe"}, {}, "Updater/updater.exe", ".", "launcher/launcher.exe"},
        {"all capitals is not the updater folder", {"launcher/launcher.exe"}, {}, "UPDATER/updater.exe", "UPDATER",
         "UPDATER/launcher/launcher.exe"},
        {"updater folder without launcher", {"updater/x"}, {}, "updater/updater.exe", "updater",
         "updater/launcher/launcher.exe"},
        {"any entry counts as launcher.exe", {}, {"launcher/launcher.exe"}, "updater/updater.exe", ".",
         "launcher/launcher.exe"},
        {"root holding launcher.exe only", {"launcher.exe"}, {}, "updater.exe", ".", "launcher.exe"},
        {"launcher folder wins", {"launcher.exe", "launcher/launcher.exe"}, {}, "updater.exe", ".",
         "launcher/launcher.exe"},
        {"nothing beside the updater", {}, {}, "updater.exe", ".", "launcher/launcher.exe"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const fs::path r = dir.path();
        for (const auto& f : c.files)
            touch(r / f);
        for (const auto& f : c.folders)
            fs::create_directories(r / f);
        touch(r / c.exe);
        const auto p = updater::runtimePathsFor(r / c.exe);
        // R / "." would keep the dot as a path component and not compare equal to the normalised
        // result, so "." is mapped to R itself.
        const fs::path root = c.root == "." ? r : r / c.root;
        EXPECT_EQ(p.updaterExe, r / c.exe) << c.name;
        EXPECT_EQ(p.installRoot.lexically_normal(), root) << c.name;
        EXPECT_EQ(p.launcherDir.lexically_normal(), root / "launcher") << c.name;
        EXPECT_EQ(p.launcherExe.lexically_normal(), (r / c.launcherExe).lexically_normal()) << c.name;
        EXPECT_EQ(p.configDir.lexically_normal(), root / "config") << c.name;
        EXPECT_EQ(p.logFile.lexically_normal(), root / "config" / "updater.log") << c.name;
        EXPECT_EQ(p.tempDir.lexically_normal(), root / "config" / "updater-temp") << c.name;
        EXPECT_EQ(p.backupDir.lexically_normal(), root / "config" / "updater-backup") << c.name;
        // Computing the paths must not create the config folder, even though four of them point to
        // it or into it.
        EXPECT_FALSE(fs::exists(root / "config")) << c.name << ": nothing is created";
    }
}

// With an empty root the other paths turn relative, so they would resolve against the working
// directory.
TEST(RuntimePaths, UnknownExecutableGivesRelativePaths)
{
    const auto p = updater::runtimePathsFor({});
    EXPECT_TRUE(p.installRoot.empty());
    EXPECT_EQ(p.launcherExe, fs::path("launcher/launcher.exe"));
    EXPECT_EQ(p.logFile, fs::path("config/updater.log"));
}

} // namespace
