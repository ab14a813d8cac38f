#include "updater/flows/product_dir.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(ProductDir, OnlyAbsoluteNormalFoldersWithoutDotsOrControls)
{
    const std::pair<std::string, bool> cases[] = {
        {"/opt/Quorentix/humans", true},
        {"/opt/Quorentix/humans/", true},
        {"/opt/Quorentix/./humans", true},
        {"/home/u/Мои игры/humans", true},
        {"", false},
        {"humans", false},
        {"./humans", false},
        {"C:\\Games\\humans", false},
        {"/opt/../etc", false},
        {"/opt/Quorentix/humans/..", false},
        {"/opt/a..b", false},
        {"/opt/a\nb", false},
        {"/opt/a\tb", false},
        {std::string("/opt/a\0b", 8), false},
        {"/opt/a\x7f" "b", false},
    };
    for (const auto& [dir, safe] : cases)
        EXPECT_EQ(updater::isSafeProductDir(dir), safe) << dir;
}

TEST(ProductDir, SymbolicLinkToAFolderIsRefused)
{
    const testsupport::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "real");
    fs::create_symlink(root / "real", root / "link");
    EXPECT_TRUE(updater::isSafeProductDir(root / "real"));
    EXPECT_FALSE(updater::isSafeProductDir(root / "link"));
    EXPECT_TRUE(updater::isSafeProductDir(root / "not-yet-there"));
}

} // namespace
