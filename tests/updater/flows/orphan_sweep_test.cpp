/*
 * These tests feed tables of inputs to the orphan sweep's helpers for setting words, owned paths
 * and path keys, and then run the whole sweep on real files in a temporary folder. A sweep takes
 * the folder, a config, the release's file list and a list of planned removals that it extends in
 * place. What it decided is read back from that list and from the captured log lines, both
 * compared exactly and in order. The tests never look at whether a file is gone from disk.
 */
#include "updater/flows/orphan_sweep.h"

#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/manifest/updater_config.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using flowtest::LogCapture;
using updater::OrphanSweepMode;

TEST(OrphanSweepMode, SettingWords)
{
    // Words match in either letter case but are not trimmed: " off" with its leading space is not
    // taken as off and gives Delete. Empty and unknown words do the same, because Delete is the
    // fallback passed in below.
    const std::pair<std::string, OrphanSweepMode> cases[] = {
        {"off", OrphanSweepMode::Off},       {"NONE", OrphanSweepMode::Off},       {"Disabled", OrphanSweepMode::Off},
        {"report", OrphanSweepMode::Report}, {"Dry-Run", OrphanSweepMode::Report}, {"dryrun", OrphanSweepMode::Report},
        {"delete", OrphanSweepMode::Delete}, {"On", OrphanSweepMode::Delete},      {"enabled", OrphanSweepMode::Delete},
        {" off", OrphanSweepMode::Delete},   {"", OrphanSweepMode::Delete},        {"sometimes", OrphanSweepMode::Delete},
    };
    for (const auto& [word, mode] : cases)
        EXPECT_EQ(updater::parseOrphanSweepMode(word, OrphanSweepMode::Delete), mode) << word;
    // A second fallback shows that the empty word returns the caller's value and not a fixed
    // Delete.
    EXPECT_EQ(updater::parseOrphanSweepMode("", OrphanSweepMode::Report), OrphanSweepMode::Report);
}

TEST(OrphanSweep, RuntimeOwnedPaths)
{
    // At the top level the extension decides, so helper.EXE is owned and readme.txt is not. Below
    // platforms any file type counts, at any depth, but only when that folder comes first in the
    // path: plugins/platforms/q.dll is not owned. Backslashes work as separators, while empty,
    // absolute, drive and climbing paths are refused.
    const std::pair<std::string, bool> cases[] = {
        {"Qt6Core.dll", true},         {"helper.EXE", true},          {"readme.txt", false},
        {"settings.ini", false},       {"platforms/qxcb.so", true},   {"Platforms/sub/deep.bin", true},
        {"plugins/platforms/q.dll", false}, {"resources/models3.dat", false}, {"resources/x.dll", false},
        {"platforms\\qwindows.dll", true}, {"", false},               {"/abs.dll", false},
        {"../up.dll", false},          {"platforms/../x.txt", false}, {"C:/x.dll", false},
    };
    for (const auto& [path, owned] : cases)
        EXPECT_EQ(updater::isRuntimeOwnedPath(path), owned) << path;
}

struct SweepCase {
    const char* name;
    std::string setting;
    std::vector<std::string> release;
    std::vector<std::string> removeBefore;
    // When true, the sweep runs in delete mode even with the setting "off", and its summary line
    // ends in "(runtime migrate)".
    bool migration = false;
    // False together with migration stops the sweep before it plans or logs anything.
    bool previousParsed = true;
    // The whole list after the sweep: the entries of removeBefore come first, unchanged, then the
    // new orphans in path order.
    std::vector<std::string> removeAfter;
    std::vector<std::string> log;
};

TEST(OrphanSweep, ReportsOrRemovesRuntimeFilesTheReleaseNoLongerLists)
{
    // One product folder: a current install of a release that lists vozurevozev.exe, Qt6Core.dll and
    // platforms/qwindows.dll, with leftovers of an older runtime and the user's data beside them.
    const std::map<std::string, std::string> folder = {
        {"vozurevozev.exe", "exe"},          {"Qt6Core.dll", "core"},           {"Qt5Core.dll", "old core"},
        {"notes.txt", "top-level text"},     {"PLATFORMS/qwindows.dll", "new"}, {"PLATFORMS/qminimal.dll", "old"},
        {"plugins/platforms/deep.dll", "x"}, {"resources/db/users.db", "data"}, {"resources/old.dll", "data dll"},
        {"styles/sub/qstyle.dll", "old style"},
    };
    // Spelled unlike the files on disk on purpose: platforms\QWINDOWS.dll must still protect
    // PLATFORMS/qwindows.dll.
    const std::vector<std::string> release = {"vozurevozev.exe", "qt6core.DLL", "platforms\\QWINDOWS.dll"};
    // Of the ten files, three are listed and four are not runtime-owned (notes.txt,
    // plugins/platforms/deep.dll and the two under resources), which leaves three orphans. With
    // qt5core.dll already planned, found drops to 2. In the normalising case sub\..\QT5CORE.DLL
    // protects Qt5Core.dll, but the entry ending in "/." does not protect qminimal.dll. A sweep
    // that finds nothing still logs found=0, whereas "off" logs nothing.
    const std::vector<SweepCase> cases = {
        {"delete", "delete", release, {}, false, true,
         {"PLATFORMS/qminimal.dll", "Qt5Core.dll", "styles/sub/qstyle.dll"},
         {"[INFO] Orphan sweep: removing PLATFORMS/qminimal.dll", "[INFO] Orphan sweep: removing Qt5Core.dll",
          "[INFO] Orphan sweep: removing styles/sub/qstyle.dll", "[INFO] Orphan sweep mode=delete found=3"}},
        {"already planned for removal: not reported twice", "delete", release, {"qt5core.dll"}, false, true,
         {"qt5core.dll", "PLATFORMS/qminimal.dll", "styles/sub/qstyle.dll"},
         {"[INFO] Orphan sweep: removing PLATFORMS/qminimal.dll", "[INFO] Orphan sweep: removing styles/sub/qstyle.dll",
          "[INFO] Orphan sweep mode=delete found=2"}},
        {"listed through paths that normalise to theirs", "delete",
         {"vozurevozev.exe", "qt6core.DLL", "platforms\\QWINDOWS.dll", "styles/../styles/sub/./qstyle.dll",
          "sub\\..\\QT5CORE.DLL", "platforms/qminimal.dll/."},
         {}, false, true, {"PLATFORMS/qminimal.dll"},
         {"[INFO] Orphan sweep: removing PLATFORMS/qminimal.dll", "[INFO] Orphan sweep mode=delete found=1"}},
        {"report only", "Dry-Run", release, {}, false, true, {},
         {"[INFO] Orphan sweep (report only): would remove PLATFORMS/qminimal.dll",
          "[INFO] Orphan sweep (report only): would remove Qt5Core.dll",
          "[INFO] Orphan sweep (report only): would remove styles/sub/qstyle.dll",
          "[INFO] Orphan sweep mode=report found=3"}},
        {"nothing left over", "delete",
         {"vozurevozev.exe", "Qt6Core.dll", "Qt5Core.dll", "platforms/qwindows.dll", "platforms/qminimal.dll",
          "styles/sub/qstyle.dll"},
         {}, false, true, {}, {"[INFO] Orphan sweep mode=delete found=0"}},
        {"off", "off", release, {}, false, true, {}, {}},
        {"migration uses its own setting", "off", release, {}, true, true,
         {"PLATFORMS/qminimal.dll", "Qt5Core.dll", "styles/sub/qstyle.dll"},
         {"[INFO] Orphan sweep: removing PLATFORMS/qminimal.dll", "[INFO] Orphan sweep: removing Qt5Core.dll",
          "[INFO] Orphan sweep: removing styles/sub/qstyle.dll",
          "[INFO] Orphan sweep mode=delete found=3 (runtime migrate)"}},
        {"migration without a previous manifest: skipped", "delete", release, {}, true, false, {}, {}},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testtree::writeFiles(dir.path(), folder);
        updater::UpdaterConfig config;
        config.orphanSweep = c.setting;
        // A copy, because the sweep appends to the list it is given and the case table is const.
        std::vector<std::string> removePaths = c.removeBefore;
        // Created anew for each case and before the sweep, so it holds the lines of this run
        // alone.
        LogCapture log;
        updater::runOrphanSweep(dir.path(), config, c.release, removePaths, c.migration, c.previousParsed);
        EXPECT_EQ(removePaths, c.removeAfter);
        EXPECT_EQ(log.lines(), c.log);
    }
}

// The release's names and the folder's are compared by the full lower-case mapping: a file the
// release lists in another letter case of any script is kept, not swept away.
TEST(OrphanSweep, LetterCaseIsFoldedInEveryScript)
{
    const std::pair<std::string, std::string> keys[] = {
        {"PLATFORMS\\\xC3\x84NDERN.DLL", "platforms/\xC3\xA4ndern.dll"},   // Ä
        {"\xD0\x94\xD0\x90\xD0\x9D.dll", "\xD0\xB4\xD0\xB0\xD0\xBD.dll"}, // ДАН
        {"\xC4\xB0X.DLL", "i\xCC\x87x.dll"},                              // İ: two characters
        {"\xE2\x84\xAA.dll", "k.dll"},                                    // the Kelvin sign
        {"bad\xFF.DLL", "bad\xFF.dll"},                                    // not UTF-8: kept
    };
    for (const auto& [path, key] : keys)
        EXPECT_EQ(updater::orphanPathKey(path), key) << path;

    testsupport::TempDir dir;
    // Each file's content tells how the release spells it; only Qt5Core.dll has no counterpart
    // there.
    testtree::writeFiles(dir.path(), {{"vozurevozev.exe", "exe"},
                                      {"\xC3\x84ndern.dll", "listed as \xC3\xA4NDERN.DLL"},
                                      {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.dll", "listed in capitals"},
                                      {"platforms/\xCE\xA9mega.dll", "listed as \xCF\x89MEGA"},
                                      {"Qt5Core.dll", "an orphan"}});
    const std::vector<std::string> release = {
        "vozurevozev.exe", "\xC3\xA4NDERN.DLL", "\xD0\x94\xD0\x90\xD0\x9D\xD0\x9D\xD0\xAB\xD0\x95.DLL",
        "PLATFORMS/\xCF\x89MEGA.DLL"};
    // The setting stays at its default, which must plan removals for the check below to hold.
    updater::UpdaterConfig config;
    std::vector<std::string> removePaths;
    LogCapture log;
    updater::runOrphanSweep(dir.path(), config, release, removePaths, false, true);
    EXPECT_EQ(removePaths, std::vector<std::string>{"Qt5Core.dll"});
}

TEST(OrphanSweep, FolderWithoutAnInstallationIsNotSwept)
{
    testsupport::TempDir dir;
    // A top-level DLL that the release does not list would count as an orphan in an installed
    // folder, so only the absent installation keeps it off the list.
    testtree::writeFiles(dir.path(), {{"someones.dll", "not ours"}});
    std::vector<std::string> removePaths;
    LogCapture log;
    updater::runOrphanSweep(dir.path(), updater::UpdaterConfig{}, {"vozurevozev.exe"}, removePaths, false, true);
    EXPECT_TRUE(removePaths.empty());
    // Not even the found=0 summary is written here.
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
