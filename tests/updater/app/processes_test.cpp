/*
 * Starts real child processes from fake programs written to a temporary folder, and checks how the
 * updater runs, finds, closes and terminates them. Processes are looked up by the path of their
 * program file, not by a handle kept from the start, so each test uses paths of its own. Children
 * told to run forever do not end by themselves; the tests close or terminate them before they
 * finish.
 */
#include "updater/app/processes.h"

#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

class UpdaterProcesses : public ::testing::Test {
protected:
    void SetUp() override { updater::setLogFilePath(dir.path() / "updater.log"); }
    // Clears the shared log path while the folder still exists; the dir member is destroyed after
    // TearDown.
    void TearDown() override { updater::setLogFilePath({}); }
    std::string log() const { return updater::readTextFile(dir.path() / "updater.log"); }
    testsupport::TempDir dir;
};

TEST_F(UpdaterProcesses, RunAndWait)
{
    const fs::path exe = dir.path() / "p" / "vozurevozev.exe";
    // One program with two behaviours: started plainly it exits with 3, started with --self-check
    // it hangs.
    testsupport::writeFakeProduct(exe, {.selfCheckMarker = true, .behaviour = {{"exit", "3"}, {"self_check", "hang"}}});
    auto r = updater::runProcessAndWait(exe, {}, 10);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3u);

    // With a limit of 0 the hanging child times out at once. The result then reports exit code 1,
    // and no process may be left at the path.
    r = updater::runProcessAndWait(exe, {"--self-check"}, 0);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_FALSE(updater::isProcessRunningAt(exe));

    const fs::path missing = dir.path() / "missing" / "vozurevozev.exe";
    r = updater::runProcessAndWait(missing, {"--self-check"}, 10);
    EXPECT_FALSE(r.started);
    // The code is 0 here although nothing ran, so a caller must look at started before it trusts
    // exitCode.
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_NE(log().find("[ERROR] Failed to start process: " + missing.string() + "\n"), std::string::npos);
    EXPECT_FALSE(updater::spawnDetached(missing, {}));
    EXPECT_NE(log().find("[ERROR] Failed to spawn detached process."), std::string::npos);
}

TEST_F(UpdaterProcesses, CloseWaitAndTerminateByPath)
{
    // Both programs have the same file name in different folders, so a lookup by name alone would
    // mix them up.
    const fs::path polite = dir.path() / "a" / "launcher.exe";
    const fs::path stubborn = dir.path() / "b" / "launcher.exe";
    const fs::path ready = dir.path() / "ready";
    testsupport::writeFakeProduct(polite, {.behaviour = {{"run_ms", "forever"}}});
    testsupport::writeFakeProduct(stubborn, {.behaviour = {{"run_ms", "forever"}, {"ignore_sigterm", "1"},
                                                          {"ready", ready.string()}}});
    // 0 means that no process was found. Waiting and terminating then succeed, as the wanted state
    // is already there.
    EXPECT_EQ(updater::findProcessByImagePath(polite), 0);
    EXPECT_TRUE(updater::waitForProcessExit(polite, 0)) << "nothing runs";
    EXPECT_TRUE(updater::terminateProcessAt(polite)) << "nothing runs";

    ASSERT_TRUE(updater::spawnDetached(polite, {}));
    ASSERT_TRUE(updater::spawnDetached(stubborn, {"--a b"}));
    // The stubborn child must be up before it is asked to close; a SIGTERM that came before it
    // ignores the signal would end it.
    ASSERT_TRUE(testsupport::waitForFile(ready));
    EXPECT_TRUE(updater::isProcessRunningAt(polite));
    EXPECT_GT(updater::findProcessByImagePath(polite), 1);
    EXPECT_NE(updater::findProcessByImagePath(polite), updater::findProcessByImagePath(stubborn));

    // The launcher hand-over: close, wait, terminate as the last resort.
    EXPECT_FALSE(updater::waitForProcessExit(polite, 0));
    EXPECT_TRUE(updater::closeProcessWindows(polite));
    EXPECT_TRUE(updater::waitForProcessExit(polite, 5));
    EXPECT_FALSE(updater::isProcessRunningAt(polite));

    // True tells only that the request went out: the child ignores it, the wait of 1 runs out, and
    // terminating is what ends it.
    EXPECT_TRUE(updater::closeProcessWindows(stubborn));
    EXPECT_FALSE(updater::waitForProcessExit(stubborn, 1));
    EXPECT_TRUE(updater::terminateProcessAt(stubborn));
    EXPECT_FALSE(updater::isProcessRunningAt(stubborn));
}

TEST_F(UpdaterProcesses, TwoProcessesOfOneImageActOnTheFirstOnly)
{
    const fs::path exe = dir.path() / "vozurevozev.exe";
    const fs::path record = dir.path() / "record";
    testsupport::writeFakeProduct(exe, {.behaviour = {{"run_ms", "forever"}, {"record", record.string()}}});
    ASSERT_TRUE(updater::spawnDetached(exe, {}));
    const auto first = testsupport::waitForFakeProductRecord(record);
    ASSERT_TRUE(first);
    // Without this the next wait would find the record of the first process and return its pid
    // again.
    fs::remove(record);
    ASSERT_TRUE(updater::spawnDetached(exe, {}));
    const auto second = testsupport::waitForFakeProductRecord(record);
    ASSERT_TRUE(second);
    // The lookup gives the lowest pid. Pids can wrap around, so the process started first need not
    // have it.
    const long lower = std::min(first->pid, second->pid);
    EXPECT_EQ(updater::findProcessByImagePath(exe), lower);

    updater::closeProcessWindows(exe);
    EXPECT_TRUE(updater::isProcessRunningAt(exe)) << "only the first one was asked to close";
    // Closing takes time, so this polls for up to 500 * 10 ms = 5 s and stops once the lookup no
    // longer gives the lower pid.
    for (int i = 0; i < 500 && updater::findProcessByImagePath(exe) == lower; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The other process must have survived; it is the one terminated next.
    EXPECT_EQ(updater::findProcessByImagePath(exe), std::max(first->pid, second->pid));
    EXPECT_TRUE(updater::terminateProcessAt(exe));
    EXPECT_FALSE(updater::isProcessRunningAt(exe));
}

} // namespace
