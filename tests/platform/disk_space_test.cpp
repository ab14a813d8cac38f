/*
 * Checks how paths that do not exist yet are mapped to a folder or volume that does. A table
 * covers the ancestor lookup, and the other cases compare free space and volume identity for real
 * and missing paths.
 */
#include "platform/disk_space.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace fs = std::filesystem;

namespace {

TEST(DiskSpace, MissingFoldersAreAnsweredFromTheirNearestExistingAncestor)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "games");
    { std::ofstream(dir.path() / "file.txt") << "x"; }
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");

    // "games/../new" must give the temporary folder itself: path comparison is by element, so an
    // answer spelled "games/.." would not match. The dangling link counts as existing, although
    // its target does not.
    const struct {
        fs::path input;
        fs::path expected;
    } cases[] = {
        {dir.path(), dir.path()},
        {dir.path() / "games" / "Human" / "bin", dir.path() / "games"},
        {dir.path() / "file.txt", dir.path() / "file.txt"},
        {dir.path() / "games" / ".." / "new", dir.path()},
        {dir.path() / "dangling", dir.path() / "dangling"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::nearestExistingAncestor(c.input), c.expected) << c.input;
    }
}

TEST(DiskSpace, AvailableBytesOfAMissingFolderComeFromItsVolume)
{
    testsupport::TempDir dir;
    const auto here = platform::availableBytes(dir.path());
    const auto missing = platform::availableBytes(dir.path() / "not" / "yet" / "there");
    ASSERT_TRUE(here.has_value());
    ASSERT_TRUE(missing.has_value());
    EXPECT_GT(*missing, 0u);
    // The largest value is what std::filesystem::space reports for an unknown size, so it must not
    // pass as free space.
    EXPECT_LT(*missing, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(platform::sameVolume(dir.path(), dir.path() / "not" / "yet"), std::optional<bool>(true));
}

TEST(DiskSpace, DifferentFileSystemsAreDifferentVolumes)
{
    testsupport::TempDir dir;
    if (!fs::is_directory("/proc/self"))
        GTEST_SKIP() << "no /proc";
    // /proc is a file system of its own.
    EXPECT_EQ(platform::sameVolume(dir.path(), "/proc/self"), std::optional<bool>(false));
}

} // namespace
