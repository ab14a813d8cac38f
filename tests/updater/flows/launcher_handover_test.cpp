// Closing and starting the launcher, with the fake program running as launcher.exe.
#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/updater/flows/launcher_release_fixture.h"
#include "tests/support/tree_files.h"
#include "updater/flows/launcher_handover.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// Records what the quit marker held whenever it was seen, until stopped.
class MarkerWatch {
public:
    explicit MarkerWatch(fs::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
    ~MarkerWatch() { stop(); }
    // seen_ has no lock: it is written by the thread and read here after the join. The destructor
    // calls this too, and finds nothing left to join when a test has already stopped the watch.
    std::string stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    void run()
    {
        while (!stop_) {
            // The error code keeps a failed check from throwing, which on this thread would end
            // the whole test program.
            std::error_code ec;
            if (fs::exists(file_, ec)) {
                const std::string text = testtree::readFile(file_);
                // A marker caught between its creation and its writing reads as empty and must not
                // replace a text seen before.
                if (!text.empty())
                    seen_ = text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    fs::path file_;
    std::atomic<bool> stop_{false};
    std::string seen_;
    // Declared last, so that the flag and the text it uses are constructed before run starts on
    // the other thread.
    std::thread thread_;
};

TEST(LauncherHandover, NoRunningLauncherIsClosedAtOnceWithoutMarker)
{
    launchertest::LauncherFixture f;
    MarkerWatch watch(f.paths.configDir / updater::kRequestQuitMarkerName);
    EXPECT_TRUE(updater::requestLauncherQuit(f.paths, 1));
    EXPECT_EQ(watch.stop(), "");
    EXPECT_THAT(f.logLines(), Not(Contains("[INFO] Requesting launcher shutdown before installing update.")));
}

TEST(LauncherHandover, ALauncherThatQuitsOrIgnoresTheRequestIsGoneAfterwards)
{
    for (const bool ignoresSigterm : {false, true}) {
        SCOPED_TRACE(ignoresSigterm ? "ignores SIGTERM" : "quits on SIGTERM");
        launchertest::LauncherFixture f;
        // The file is replaced before the launcher starts, since a running program's file cannot
        // be opened for writing.
        if (ignoresSigterm) {
            testsupport::writeFakeProduct(f.paths.launcherExe,
                                          {.version = "1.0.0.0",
                                           .behaviour = {{"run_ms", "forever"},
                                                         {"ignore_sigterm", "1"},
                                                         {"record", f.oldLauncherRecord.string()}}});
        }
        f.startInstalledLauncher();
        // Another copy of the launcher elsewhere is not ours to close.
        const fs::path other = f.tmp.path() / "other" / "launcher.exe";
        testsupport::writeFakeProduct(other, {.behaviour = {{"run_ms", "forever"}}});
        const auto otherPid = platform::spawnDetached(other, {});
        ASSERT_TRUE(otherPid);

        // Started before the request, which puts the marker in place and has removed it again by
        // the time it returns.
        MarkerWatch watch(f.paths.configDir / updater::kRequestQuitMarkerName);
        EXPECT_TRUE(updater::requestLauncherQuit(f.paths, 2));
        const std::string seen = watch.stop();
        EXPECT_FALSE(f.launcherRuns());
        EXPECT_FALSE(fs::exists(f.paths.configDir / updater::kRequestQuitMarkerName));
        const auto lines = f.logLines();
        EXPECT_THAT(lines, Contains("[INFO] Requesting launcher shutdown before installing update."));
        // The marker's text is checked in one case alone: when the launcher quits at once, the
        // marker may come and go between two polls, which are 5 ms apart.
        if (ignoresSigterm) {
            // It was asked for two seconds with the marker in place, then ended.
            EXPECT_EQ(seen, "quit");
            EXPECT_THAT(lines, Contains("[WARN] Launcher did not exit gracefully. Terminating process."));
        } else {
            EXPECT_THAT(lines, Not(Contains("[WARN] Launcher did not exit gracefully. Terminating process.")));
        }

        const auto others = platform::findProcessesByExecutable(other);
        // Not fatal, so that the loop still ends the copy: the fixture's destructor looks for
        // processes of the installed launcher's path and would leave this one running forever.
        EXPECT_EQ(others.size(), 1u);
        for (const auto& p : others) {
            platform::forceTerminate(p);
            platform::waitForExit(p, std::chrono::seconds(10));
        }
    }
}

TEST(LauncherHandover, TheLauncherStartsWithoutArgumentsInItsOwnFolder)
{
    launchertest::LauncherFixture f;
    EXPECT_TRUE(updater::startLauncher(f.paths.launcherExe));
    const auto started = testsupport::waitForFakeProductRecord(f.oldLauncherRecord);
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->arguments.empty());
    EXPECT_EQ(fs::path(started->cwd), f.paths.launcherDir);

    const fs::path missing = f.tmp.path() / "nowhere" / "launcher.exe";
    EXPECT_FALSE(updater::startLauncher(missing));
    EXPECT_THAT(f.logLines(), Contains("[ERROR] Launcher executable not found: " + missing.string()));
}

TEST(LauncherHandover, AStartGoesOnWhenTheInstallLockStaysHeldOrCannotBeOpened)
{
    struct Case {
        const char* name;
        bool held;       // another updater keeps it past the wait
        bool unopenable; // a folder stands at the lock file's path
        std::vector<std::string> logLines;
    };
    const std::vector<Case> cases = {
        {"held past the wait", true, false,
         {"[INFO] Waiting for another updater to finish installing the launcher.",
          "[WARN] Another updater is still installing the launcher after 1 seconds; going on."}},
        {"lock file cannot be opened", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launchertest::LauncherFixture f;
        const fs::path lockFile = f.paths.configDir / updater::kLauncherInstallLockName;
        // A folder cannot be opened as a lock file, whatever rights the test runs with.
        if (c.unopenable)
            fs::create_directories(lockFile);
        // Lives to the end of the round, so the lock is still held when the one-second wait runs
        // out.
        std::optional<platform::FileLock> held;
        if (c.held)
            held.emplace(lockFile);

        // The limit of 1 second is the figure that the expected warning names.
        EXPECT_TRUE(updater::startLauncherAfterInstalls(f.paths, 1));
        EXPECT_TRUE(testsupport::waitForFakeProductRecord(f.oldLauncherRecord));
        auto lines = f.logLines();
        // This line is dropped so that the rest can be compared whole: an unexpected warning fails
        // the case, and a lock file that cannot be opened must leave no line at all.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("[INFO] Launcher started: "); });
        EXPECT_EQ(lines, c.logLines);
    }
}

} // namespace
