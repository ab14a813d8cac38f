/*
 * Checks that a program's version can be read from a stamp text inside its bytes, and that free
 * space can be asked for folders not yet made. The version test writes small files into a
 * temporary folder and reads them back, then turns to the programs of the build.
 */
#include "updater/manifest/file_version.h"
#include "updater/manifest/free_space.h"

#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(FileVersion, ReadsTheEmbeddedStamp)
{
    testsupport::TempDir dir;
    const auto stamped = dir.path() / "stamped.exe";
    testsupport::FakeProductSpec spec;
    spec.version = "1.0.1.95";
    testsupport::writeFakeProduct(stamped, spec);
    // A program built by others may carry the stamp text only.
    const auto textOnly = dir.path() / "text-only.exe";
    // Both lengths are given because a literal alone would end at its first NUL. 36 is 31 stamp
    // bytes, the NUL and the 4 of "tail", so the version has to stop at the NUL.
    std::ofstream(textOnly, std::ios::binary) << std::string("MZ...", 5)
                                              << std::string("QUORENTIX_FILE_VERSION:1.0.1.96\0tail", 36);
    const auto plain = dir.path() / "plain.exe";
    std::ofstream(plain, std::ios::binary) << "no stamp here";
    EXPECT_EQ(updater::fileVersionString(stamped), "1.0.1.95");
    EXPECT_EQ(updater::fileVersionString(textOnly), "1.0.1.96");
    EXPECT_EQ(updater::fileVersionString(plain), std::nullopt);
    EXPECT_EQ(updater::fileVersionString(dir.path() / "missing.exe"), std::nullopt);
    EXPECT_EQ(updater::fileVersionString({}), std::nullopt);
    // The programs of this build.
    EXPECT_EQ(updater::fileVersionString(testsupport::stageDir() / "updater.exe"), QUORENTIX_VERSION);
    if (std::filesystem::exists(testsupport::stageDir() / "launcher")) { // a build without the launcher has none
        EXPECT_EQ(updater::fileVersionString(testsupport::stageDir() / "launcher" / "launcher.exe"), QUORENTIX_VERSION);
    }
}

TEST(FreeSpace, AnswersForMissingFoldersFromTheirAncestor)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(updater::hasFreeSpace(dir.path(), 1));
    // No volume has UINT64_MAX bytes free, so this shows that the amount is really compared.
    EXPECT_FALSE(updater::hasFreeSpace(dir.path(), UINT64_MAX));
    EXPECT_FALSE(updater::hasFreeSpace(dir.path() / "not" / "yet", UINT64_MAX));
    EXPECT_TRUE(updater::hasFreeSpace(dir.path() / "not" / "yet", 0));
}

} // namespace
