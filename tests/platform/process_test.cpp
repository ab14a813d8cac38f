/*
 * Starts fake programs, whose behaviour is set through a map of strings, and checks how they are
 * started, waited for, found by path and signalled. A process is meant by its pid together with
 * its start time, so that a reused pid is not mistaken for it. Programs meant to stay running go
 * through startRunning, which hands their identity to the test's Reaper. The Reaper is declared
 * after the TempDir and so destroyed before it, which ends the processes while their folder is
 * still held.
 */
#include "platform/process.h"

#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeProductSpec;

// Ends whatever a test left running, by identity only.
struct Reaper {
    // May also hold processes the test has already ended, and an entry with pid 0 after a failed
    // start.
    std::vector<platform::ProcessIdentity> started;
    // Runs on an early return from a failed ASSERT too. It waits only where forceTerminate reports
    // success, for at most 5 seconds per process.
    ~Reaper()
    {
        for (const auto& p : started)
            if (platform::forceTerminate(p))
                platform::waitForExit(p, 5s);
    }
};

// Uses EXPECT because a fatal gtest assertion can only stand in a function returning void. A
// failed start is therefore reported and the function goes on with zeros in the identity.
platform::ProcessIdentity startRunning(const fs::path& exe, Reaper& reaper, const std::vector<std::string>& args = {})
{
    const auto pid = platform::spawnDetached(exe, args);
    EXPECT_TRUE(pid);
    const auto start = platform::processStartTime(pid.value_or(0));
    EXPECT_TRUE(start);
    platform::ProcessIdentity id{pid.value_or(0), start.value_or(0)};
    reaper.started.push_back(id);
    return id;
}

TEST(Process, ArgumentsArriveExactlyInTheExecutablesFolder)
{
    testsupport::TempDir dir;
    const fs::path exe = dir.path() / "folder with blanks" / "vozurevozev.exe";
    const fs::path record = dir.path() / "record";
    testsupport::writeFakeProduct(exe, {.behaviour = {{"record", record.string()}}});
    // Joining these into one command line and splitting it again would lose the empty string and
    // break the blanks, quotes, backslash and line break; a shell would also run the $(...) part.
    // Equality with the recorded list rules out both.
    const std::vector<std::string> args = {"plain",
                                           "with two  blanks",
                                           "quote\"inside",
                                           "\"fully quoted\"",
                                           "'single'",
                                           "trailing backslash\\",
                                           "",
                                           "--uninstall-product",
                                           "$(touch /tmp/x) ; | & *",
                                           "line\nbreak",
                                           "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB4\xD1\x83\xD0\xBA\xD1\x82"};
    const auto pid = platform::spawnDetached(exe, args);
    ASSERT_TRUE(pid);
    const auto seen = testsupport::waitForFakeProductRecord(record);
    ASSERT_TRUE(seen);
    // The program records its own pid, so the pid returned must be that of the program itself and
    // not of some process in between.
    EXPECT_EQ(seen->pid, *pid);
    EXPECT_EQ(seen->arguments, args);
    // No working folder was passed to spawnDetached, so the executable's own folder is the
    // default.
    EXPECT_EQ(fs::path(seen->cwd), exe.parent_path());

    // runAndWait passes the vector just as well, with an explicit working folder.
    fs::remove(record);
    const auto r = platform::runAndWait(exe, args, 10s, dir.path());
    EXPECT_TRUE(r.started);
    // The old record had to go first: its arguments are the same, so this wait could otherwise be
    // met by the first run's file.
    const auto seen2 = testsupport::waitForFakeProductRecord(record);
    ASSERT_TRUE(seen2);
    EXPECT_EQ(seen2->arguments, args);
    EXPECT_EQ(fs::path(seen2->cwd), dir.path());
}

TEST(Process, RunAndWaitResults)
{
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::map<std::string, std::string> behaviour;
        std::vector<std::string> args;
        std::chrono::milliseconds timeout;
        // Reads as started, timedOut, exitCode. A run ended by the time-out is expected to give
        // exit code 1.
        platform::RunResult expected;
    };
    // The passing self-check sets exit to 9 yet expects 0: the argument must reach the program and
    // take precedence over its normal exit code.
    const std::vector<Case> cases = {
        {"exit code 3", {{"exit", "3"}}, {}, 10s, {true, false, 3}},
        {"exit code 0 after a while", {{"run_ms", "200"}}, {}, 10s, {true, false, 0}},
        {"self-check passes", {{"exit", "9"}}, {"--self-check"}, 10s, {true, false, 0}},
        {"self-check fails", {{"self_check", "fail"}}, {"--self-check"}, 10s, {true, false, 3}},
        {"self-check hangs", {{"self_check", "hang"}}, {"--self-check"}, 300ms, {true, true, 1}},
        {"time-out 0 ends a running child", {{"run_ms", "forever"}}, {}, 0ms, {true, true, 1}},
        {"SIGTERM ignored, still ended", {{"run_ms", "forever"}, {"ignore_sigterm", "1"}}, {}, 200ms, {true, true, 1}},
    };
    for (const auto& c : cases) {
        // A folder per case keeps the search by path below from meeting another case's program.
        const fs::path exe = dir.path() / c.name / "vozurevozev.exe";
        testsupport::writeFakeProduct(exe, {.behaviour = c.behaviour});
        const auto r = platform::runAndWait(exe, c.args, c.timeout);
        EXPECT_EQ(r.started, c.expected.started) << c.name;
        EXPECT_EQ(r.timedOut, c.expected.timedOut) << c.name;
        EXPECT_EQ(r.exitCode, c.expected.exitCode) << c.name;
        EXPECT_TRUE(platform::findProcessesByExecutable(exe).empty()) << c.name << ": nothing left running";
    }
    std::string error;
    // The empty fourth argument stands for the working folder and is there only to reach the error
    // parameter.
    const auto missing = platform::runAndWait(dir.path() / "missing.exe", {}, 1s, {}, &error);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::spawnDetached(dir.path() / "missing.exe", {}, {}, &error));
    fs::create_directories(dir.path() / "dir.exe");
    EXPECT_FALSE(platform::spawnDetached(dir.path() / "dir.exe", {}));
}

TEST(Process, FoundByExecutablePathClosedAndTerminated)
{
    testsupport::TempDir dir;
    Reaper reaper;
    // Both programs have the same file name, so only the folder tells them apart in the searches.
    const fs::path polite = dir.path() / "a" / "vozurevozev.exe";
    const fs::path stubborn = dir.path() / "b" / "vozurevozev.exe";
    const fs::path ready = dir.path() / "ready";
    testsupport::writeFakeProduct(polite, {.behaviour = {{"run_ms", "forever"}}});
    testsupport::writeFakeProduct(stubborn, {.behaviour = {{"run_ms", "forever"}, {"ignore_sigterm", "1"},
                                                          {"ready", ready.string()}}});
    EXPECT_FALSE(platform::findProcessByExecutable(polite));

    const auto a = startRunning(polite, reaper);
    const auto b = startRunning(stubborn, reaper);
    // A SIGTERM that arrives before the program has begun to ignore it would end it, so nothing is
    // signalled until the ready file is there.
    ASSERT_TRUE(testsupport::waitForFile(ready));
    EXPECT_EQ(platform::findProcessesByExecutable(polite), std::vector<platform::ProcessIdentity>{a});
    EXPECT_EQ(platform::findProcessByExecutable(dir.path() / "b" / ".." / "b" / "vozurevozev.exe"), b)
        << "paths are compared in canonical form";
    EXPECT_FALSE(platform::findProcessByExecutable(dir.path() / "A" / "vozurevozev.exe")) << "case matters";
    EXPECT_TRUE(platform::isRunning(a));

    // Waiting alone ends nothing: the time runs out and the process is still there for
    // requestClose.
    EXPECT_FALSE(platform::waitForExit(a, 100ms));
    EXPECT_TRUE(platform::requestClose(a));
    EXPECT_TRUE(platform::waitForExit(a, 5s));
    EXPECT_FALSE(platform::isRunning(a));
    EXPECT_FALSE(platform::findProcessByExecutable(polite));
    EXPECT_FALSE(platform::requestClose(a)) << "a process that is gone is not signalled";

    // True here means only that the request was sent; whether the process goes is for waitForExit
    // to tell, and this one stays until forceTerminate.
    EXPECT_TRUE(platform::requestClose(b));
    EXPECT_FALSE(platform::waitForExit(b, 300ms)) << "SIGTERM is ignored";
    EXPECT_TRUE(platform::forceTerminate(b));
    EXPECT_TRUE(platform::waitForExit(b, 5s));
    EXPECT_FALSE(platform::findProcessByExecutable(stubborn));
}

TEST(Process, ReplacedRunningBinaryIsStillFoundByItsPath)
{
    testsupport::TempDir dir;
    Reaper reaper;
    const fs::path exe = dir.path() / "vozurevozev.exe";
    testsupport::writeFakeProduct(exe, {.behaviour = {{"run_ms", "forever"}}});
    const auto running = startRunning(exe, reaper);
    // An update renames a new binary over the running one: /proc/<pid>/exe then reads
    // "<path> (deleted)", and the program must still count as running at that path.
    testsupport::writeFakeProduct(exe, {.version = "2.0.0.0", .behaviour = {}});
    EXPECT_EQ(platform::executablePathOf(running.pid), exe);
    // The new binary was never started, so the one process that can be found here is the old one,
    // with its pid and start time unchanged.
    EXPECT_EQ(platform::findProcessByExecutable(exe), running);
}

TEST(Process, NeverSignalsAProcessItDoesNotMean)
{
    testsupport::TempDir dir;
    Reaper reaper;
    const fs::path exe = dir.path() / "vozurevozev.exe";
    testsupport::writeFakeProduct(exe, {.behaviour = {{"run_ms", "forever"}}});
    const auto running = startRunning(exe, reaper);

    // The pid is live but the start time is off by one, which is how an identity looks after its
    // process ended and the pid went to another.
    const platform::ProcessIdentity stale{running.pid, running.startTime + 1};
    EXPECT_FALSE(platform::isRunning(stale));
    EXPECT_FALSE(platform::forceTerminate(stale)) << "same pid, other start time: a reused pid";
    EXPECT_TRUE(platform::isRunning(running));
    // Returns true although a process with that pid still runs, because the wait is for the
    // identity and not for the number.
    EXPECT_TRUE(platform::waitForExit(stale, 1s)) << "the process meant is gone";

    // Carries the caller's real start time, so a refusal below cannot come from a mismatch and
    // must rest on the pid being its own.
    const platform::ProcessIdentity self{::getpid(), platform::processStartTime(::getpid()).value_or(0)};
    for (const platform::ProcessIdentity& p : {platform::ProcessIdentity{1, platform::processStartTime(1).value_or(0)},
                                               platform::ProcessIdentity{0, 0}, platform::ProcessIdentity{-1, 0}, self})
        EXPECT_FALSE(platform::sendSignal(p, 0)) << p.pid;
    // Other runs of this test program may be running beside it: only the caller itself is left out.
    for (const platform::ProcessIdentity& p : platform::findProcessesByExecutable(platform::currentExecutablePath()))
        EXPECT_NE(p.pid, ::getpid()) << "the caller never finds itself";
}

} // namespace
