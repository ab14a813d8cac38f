/*
 * Checks who may hold a file lock at one time, from a forked child and from a second object in the
 * same process. The cases follow a lock through release and move, and separate a lock that is busy
 * from a file that cannot be used.
 */
#include "platform/file_lock.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::FileLock;

namespace {

// Tries the lock in a child process: 0 taken, 1 busy, 2 error.
int tryInChild(const fs::path& lockFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child must not wait: the parent may hold this very lock while it sits in waitpid,
        // and neither would ever finish.
        const FileLock lock(lockFile, FileLock::Mode::TryOnce);
        ::_exit(lock.locked() ? 0 : lock.busy() ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 stands for a child that did not exit normally, apart from its own three answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, TryOnceFailsAtOnceWhileAnotherHolderHasTheLock)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "human.job.lock";
    {
        const FileLock held(file);
        ASSERT_TRUE(held.locked());
        EXPECT_EQ(tryInChild(file), 1) << "another process";

        // This needs its own check because some kinds of lock, such as POSIX record locks, do not
        // conflict within one process.
        const FileLock second(file, FileLock::Mode::TryOnce);
        EXPECT_FALSE(second.locked()) << "another holder in this process";
        EXPECT_TRUE(second.busy());
    }
    EXPECT_EQ(tryInChild(file), 0) << "released with its holder";

    const FileLock taken(file, FileLock::Mode::TryOnce);
    EXPECT_TRUE(taken.locked());
    EXPECT_FALSE(taken.busy());
}

TEST(FileLock, MovedLockKeepsHoldingUntilItsLastOwnerGoes)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "claim.lock";
    {
        FileLock first(file, FileLock::Mode::TryOnce);
        ASSERT_TRUE(first.locked());
        // Both objects live to the end of the block, so the child's try below shows that the move
        // itself did not release the lock.
        FileLock moved(std::move(first));
        EXPECT_FALSE(first.locked());
        EXPECT_TRUE(moved.locked());
        EXPECT_EQ(tryInChild(file), 1);
    }
    EXPECT_EQ(tryInChild(file), 0);
}

// Anything but a regular file (or a place to create one) under the name: an error, found at once
// (a FIFO is never waited on), and nothing is created through a link.
TEST(FileLock, AFileThatCannotBeOpenedIsAnErrorNotBusy)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.lock").c_str(), 0600), 0);
    // The link's parent folder has to exist, or made.lock could not be created through the link
    // anyway and the last check would prove nothing.
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_symlink(dir.path() / "elsewhere" / "made.lock", dir.path() / "dangling.lock");
    fs::create_directories(dir.path() / "folder.lock");
    for (const char* name : {"missing-folder/x.lock", "fifo.lock", "dangling.lock", "folder.lock"}) {
        for (const auto mode : {FileLock::Mode::Wait, FileLock::Mode::TryOnce}) {
            SCOPED_TRACE(name);
            const FileLock lock(dir.path() / name, mode);
            EXPECT_FALSE(lock.locked());
            EXPECT_FALSE(lock.busy());
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "made.lock"));
}

} // namespace
