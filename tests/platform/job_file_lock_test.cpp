#include "platform/job_file_lock.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::JobFileWriteLock;
using platform::JobFolderLockScope;

namespace {

std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// A child process that takes the lock of `jobFile` when a byte arrives on `go` and exits 0 once it
// had it. Started before a scope: a child forked inside one would share the scope's descriptor,
// and with it the lock.
pid_t lockInChildOnSignal(const fs::path& jobFile, int (&go)[2])
{
    if (::pipe(go) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        const JobFileWriteLock lock(jobFile);
        ::_exit(lock.locked() ? 0 : 1);
    }
    ::close(go[0]);
    return pid;
}

int exitOf(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Within a scope the locks of its folder are taken on the one descriptor the scope keeps: they
// still hold another process off (and a thread without the scope), are released with their holder,
// and the descriptor goes with the scope. Locks of another folder are not affected.
TEST(JobFileWriteLock, LocksInAFolderScopeExcludeOthersAsWithout)
{
    testsupport::TempDir dir;
    const fs::path config = dir.path() / "config";
    const fs::path jobFile = config / "product-download.human.job.json";
    constexpr int kRounds = 3;
    int go[kRounds][2];
    pid_t children[kRounds];
    for (int i = 0; i < kRounds; ++i) {
        children[i] = lockInChildOnSignal(jobFile, go[i]);
        ASSERT_GT(children[i], 0);
    }
    const std::size_t before = openDescriptors();
    {
        const JobFolderLockScope scope(config);
        EXPECT_TRUE(fs::is_directory(config)) << "the folder is made when missing";
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            std::optional<JobFileWriteLock> held(std::in_place, jobFile);
            ASSERT_TRUE(held->locked());
            const pid_t child = children[round];
            ASSERT_EQ(::write(go[round][1], "x", 1), 1);
            ::close(go[round][1]);
            ASSERT_TRUE(testlocks::waitForBlockedLocker(config)) << "another process waits";
            std::atomic<bool> threadLocked{false};
            auto other = std::async(std::launch::async, [&] {
                const JobFileWriteLock lock(jobFile); // no scope on this thread
                threadLocked = lock.locked();
            });
            EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
                << "another thread waits too";
            held.reset();
            EXPECT_EQ(exitOf(child), 0);
            other.get();
            EXPECT_TRUE(threadLocked);
        }
        const JobFileWriteLock elsewhere(dir.path() / "other" / "download.job.json");
        EXPECT_TRUE(elsewhere.locked());
    }
    EXPECT_EQ(openDescriptors() + kRounds, before) << "the scope's descriptor is closed with it";
}

} // namespace
