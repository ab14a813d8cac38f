/*
 * Checks that checkDiskSpace refuses an update when the temp volume or the install volume lacks
 * room, and that it reports the reason both to the caller and in the log. The tests use the real
 * free space of the machine, so they ask either for very little, for an impossible amount, or for
 * an amount computed from two existing volumes.
 */
#include "updater/transfer/disk_space_check.h"

#include "platform/disk_space.h"
#include "tests/support/test_paths.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"

#include <gtest/gtest.h>

#include <limits>

namespace fs = std::filesystem;

namespace {

// The log has its own folder, apart from the one being checked. TearDown clears the log path
// before the members, and with them the temporary folders, are destroyed.
class DiskSpaceCheck : public ::testing::Test {
protected:
    void SetUp() override { updater::setLogFilePath(logDir.path() / "updater.log"); }
    void TearDown() override { updater::setLogFilePath({}); }
    std::string log() const { return updater::readTextFile(logDir.path() / "updater.log"); }

    testsupport::TempDir logDir;
    testsupport::TempDir dir;
};

TEST_F(DiskSpaceCheck, PassesWithRoomAlsoForFoldersThatDoNotExistYet)
{
    const fs::path temp = dir.path() / "config" / "updater-temp";
    const fs::path product = dir.path() / "Games" / "Human";
    std::string message = "untouched";
    EXPECT_TRUE(updater::checkDiskSpace(temp, product, 0, &message));
    EXPECT_TRUE(updater::checkDiskSpace(temp, product, 1024 * 1024, &message));
    // An empty product path is accepted, and success leaves the caller's message as it was.
    EXPECT_TRUE(updater::checkDiskSpace(temp, {}, 1024, &message));
    EXPECT_EQ(message, "untouched");
    EXPECT_FALSE(fs::exists(temp)) << "the check creates nothing";
}

TEST_F(DiskSpaceCheck, RefusesWhenTheTempVolumeLacksRoom)
{
    const fs::path temp = dir.path() / "updater-temp"; // missing: asked of its parent's volume
    // No volume has this much room, and adding more than 5 to it would wrap round to a small
    // number that fits.
    const std::uint64_t tooMuch = std::numeric_limits<std::uint64_t>::max() - 5;
    std::string message;
    EXPECT_FALSE(updater::checkDiskSpace(temp, dir.path() / "Human", tooMuch, &message));
    const std::string expected = "Not enough disk space on temp volume for package/extract (need ~" +
                                 std::to_string(tooMuch) + " bytes): " + temp.string();
    EXPECT_EQ(message, expected);
    EXPECT_NE(log().find("[ERROR] " + expected + "\n"), std::string::npos) << log();
}

TEST_F(DiskSpaceCheck, ChecksTheInstallVolumeWhenItIsAnotherOne)
{
    // Two real volumes: the test folder's and the tmpfs at /dev/shm (when the machine has one).
    const fs::path other = "/dev/shm";
    // If the volumes cannot be compared they count as the same one, and the test is skipped
    // instead of failing.
    if (!fs::is_directory(other) || platform::sameVolume(dir.path(), other).value_or(true))
        GTEST_SKIP() << "no second volume";
    const auto a = platform::availableBytes(dir.path());
    const auto b = platform::availableBytes(other);
    ASSERT_TRUE(a && b);
    if (*a == *b)
        GTEST_SKIP() << "both volumes have the same room";
    // Needed lies between the two: the roomier one is the temp volume, the other must refuse.
    const fs::path roomy = *a > *b ? dir.path() : other;
    // The folder does not exist, so its free space has to be taken from the volume of an existing
    // parent.
    const fs::path tight = (*a > *b ? other : dir.path()) / "quorentix-missing-product";
    // The midpoint of the two amounts: 100 and 300 free bytes give 200. Halving the difference
    // avoids adding two large values, which could overflow.
    const std::uint64_t needed = std::min(*a, *b) + (std::max(*a, *b) - std::min(*a, *b)) / 2;

    std::string message;
    EXPECT_FALSE(updater::checkDiskSpace(roomy, tight, needed, &message));
    EXPECT_EQ(message, "Not enough disk space on install volume (need ~" + std::to_string(needed) +
                           " bytes): " + tight.string());
    EXPECT_FALSE(fs::exists(tight));
}

} // namespace
