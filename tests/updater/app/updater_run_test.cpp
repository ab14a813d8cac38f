/*
 * Tests runUpdater inside the test process, with a recorder in place of the real modes, so nothing
 * is downloaded, installed or started. Each test passes arguments, paths in a temporary folder and
 * the recorder's table, then checks the returned code, the modes that ran and the log lines. The
 * log target is shared by the whole process, so the fixture resets it after each test.
 */
#include "updater/app/updater_run.h"

#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Stands in for all modes: each call adds its name to ran, keeps the options and config folder it
// was given, and returns code as the exit code. ran grows over several runs with the same
// recorder.
struct Recorder {
    std::vector<std::string> ran;
    updater::UpdateOptions options;
    fs::path configSeen;
    int code = 0;

    updater::ModeFunction mode(const std::string& name)
    {
        // The function keeps a pointer to this recorder, so the recorder must outlive the table
        // and stay where it is.
        return [this, name](const updater::RuntimePaths& paths, const updater::UpdateOptions& o) {
            ran.push_back(name);
            options = o;
            configSeen = paths.configDir;
            updater::UpdateResult r;
            r.exitCode = code;
            return r;
        };
    }
    updater::ModeTable table()
    {
        // The names are matched to the table's entries by position alone, so this order has to
        // follow the order of the fields in ModeTable.
        return {mode("rollback"), mode("uninstall"), mode("backgroundProduct"),
                mode("productInstall"), mode("backgroundLauncher"), mode("launcher")};
    }
};

class UpdaterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("DISPLAY"); // no busy window in this program
        // Here the updater lies directly in the temporary folder, which makes that folder itself
        // the install root.
        paths = updater::runtimePathsFor(dir.path() / "updater.exe");
    }
    // Runs before dir is destroyed, so the log no longer points into a folder that is about to
    // vanish.
    void TearDown() override { updater::setLogFilePath({}); }

    std::vector<std::string> logMessages() const
    {
        std::vector<std::string> out;
        std::istringstream in(updater::readTextFile(paths.logFile));
        // A line shorter than 20 characters makes substr throw, which fails the test: every log
        // line is expected to carry a stamp.
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(20)); // after "YYYY-MM-DD HH:MM:SS "
        return out;
    }

    testsupport::TempDir dir;
    updater::RuntimePaths paths;
};

TEST_F(UpdaterRun, RunsOneModeAndReturnsItsExitCode)
{
    for (int code : {0, 3, 12, 37}) {
        Recorder rec;
        rec.code = code;
        // Removes the log of the previous pass along with the folder, so the exact list of three
        // lines below describes one run. The run has to create the folder again.
        fs::remove_all(paths.configDir);
        EXPECT_EQ(updater::runUpdater({"--install-product", "human", "--no-launch", "--product-dir", "/p q"}, paths,
                                      rec.table()),
                  code);
        EXPECT_EQ(rec.ran, std::vector<std::string>{"productInstall"});
        EXPECT_EQ(rec.options.productDir, "/p q");
        EXPECT_EQ(rec.configSeen, paths.configDir);
        EXPECT_EQ(logMessages(),
                  (std::vector<std::string>{"[INFO] Updater started.", "[INFO] Install root: " + dir.str(),
                                            "[INFO] Updater finished with code " + std::to_string(code)}));
    }
}

// The line break in the id must appear in the log as the four characters \x0A. Written raw, it
// would start a second line that looks like a genuine "Product installed." entry.
TEST_F(UpdaterRun, ACommandLineValueCannotForgeLogLines)
{
    Recorder rec;
    EXPECT_EQ(updater::runUpdater({"--install-product", "human\n2026-01-01 00:00:00 [INFO] Product installed."},
                                  paths, rec.table()),
              1);
    EXPECT_TRUE(rec.ran.empty());
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"[INFO] Updater started.", "[INFO] Install root: " + dir.str(),
                                        "[ERROR] Invalid product id: human\\x0A2026-01-01 00:00:00 [INFO] Product installed.",
                                        "[INFO] Updater finished with code 1"}));
}

TEST_F(UpdaterRun, DownloadOnlyWithoutBackgroundUpdateIsDropped)
{
    Recorder rec;
    rec.code = 0;
    EXPECT_EQ(updater::runUpdater({"--download-only", "--skip-update"}, paths, rec.table()), 0);
    EXPECT_EQ(rec.ran, std::vector<std::string>{"launcher"});
    EXPECT_FALSE(rec.options.downloadOnly);
    // Index 2 is the first line after the two start lines, so the warning comes before anything
    // the mode could log.
    EXPECT_EQ(logMessages().at(2), "[WARN] --download-only ignored without --background-update.");
}

TEST_F(UpdaterRun, HelpAndRefusedProductIdsRunNoMode)
{
    Recorder rec;
    EXPECT_EQ(updater::runUpdater({"--check-only", "-h", "--no-ui"}, paths, rec.table()), 0);
    EXPECT_TRUE(rec.ran.empty());
    // Has to be checked before the loop below, whose runs add to the same log.
    EXPECT_EQ(logMessages().size(), 2u) << "no finish line after the help text";

    // Two ids with path separators and one with a quote followed by option text: each must end
    // with 1 before a mode is called.
    for (const std::string& id : std::vector<std::string>{"../../etc", "a/b", "dog\"--uninstall-product"}) {
        EXPECT_EQ(updater::runUpdater({"--uninstall-product", id}, paths, rec.table()), 1) << id;
        EXPECT_TRUE(rec.ran.empty()) << id;
    }
    EXPECT_EQ(logMessages().back(), "[INFO] Updater finished with code 1");
}

TEST_F(UpdaterRun, ConfigFolderIsCreatedAndAFailureThereIsIgnored)
{
    Recorder rec;
    rec.code = 5;
    EXPECT_EQ(updater::runUpdater({}, paths, rec.table()), 5);
    EXPECT_TRUE(fs::is_directory(paths.configDir));
    // A file where the config folder should be: the run goes on, logging to stdout only.
    testsupport::TempDir other;
    std::ofstream(other.path() / "config") << "x";
    const auto blocked = updater::runtimePathsFor(other.path() / "updater.exe");
    EXPECT_EQ(updater::runUpdater({}, blocked, rec.table()), 5);
    // One call from each run: the blocked config folder did not keep the second from reaching its
    // mode.
    EXPECT_EQ(rec.ran.size(), 2u);
}

} // namespace
