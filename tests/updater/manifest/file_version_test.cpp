#include "updater/manifest/file_version.h"
#include "updater/manifest/free_space.h"

#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(FileVersion, ReadsTheEmbeddedStamp)
{
    testsupport::TempDir dir;
    const auto stamped = dir.path() / "stamped.exe";
    std::ofstream(stamped, std::ios::binary) << std::string("\x7f" "ELF...", 7)
                                             << std::string("QUORENTIX_FILE_VERSION:1.0.1.95\0tail", 36);
    const auto plain = dir.path() / "plain.exe";
    std::ofstream(plain, std::ios::binary) << "no stamp here";
    EXPECT_EQ(updater::fileVersionString(stamped), "1.0.1.95");
    EXPECT_EQ(updater::fileVersionString(plain), std::nullopt);
    EXPECT_EQ(updater::fileVersionString(dir.path() / "missing.exe"), std::nullopt);
    EXPECT_EQ(updater::fileVersionString({}), std::nullopt);
}

TEST(FreeSpace, AnswersForMissingFoldersFromTheirAncestor)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(updater::hasFreeSpace(dir.path(), 1));
    EXPECT_FALSE(updater::hasFreeSpace(dir.path(), UINT64_MAX));
    EXPECT_FALSE(updater::hasFreeSpace(dir.path() / "not" / "yet", UINT64_MAX));
    EXPECT_TRUE(updater::hasFreeSpace(dir.path() / "not" / "yet", 0));
}

} // namespace
