/*
 * Checks which folders may take a product by calling the rules directly: isSafeProductDir judges
 * path spellings and real entries in a temporary folder, and productDirRefusal judges normalised
 * paths against the updater's own paths.
 */
#include "updater/flows/product_dir.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(ProductDir, OnlyAbsoluteNormalFoldersWithoutDotsOrControls)
{
    // The explicit length 8 keeps the NUL and the "b" after it; without it the string would end at
    // "/opt/a". The "\x7f" literal is split because "b" is a hex digit and would join the escape.
    const std::pair<std::string, bool> cases[] = {
        {"/opt/Quorentix/humans", true},
        {"/opt/Quorentix/humans/", true},
        {"/opt/Quorentix/./humans", true},
        {"/home/u/Мои игры/humans", true},
        {"", false},
        {"humans", false},
        {"./humans", false},
        {"C:\\Games\\humans", false},
        // A ".." the normal form takes away names the folder it leads to (judged by the folder rule).
        {"/opt/Quorentix/x/../humans", true},
        {"/opt/Quorentix/humans/..", true},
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
    // Accepting the link's target first shows that the link itself causes the refusal below.
    EXPECT_TRUE(updater::isSafeProductDir(root / "real"));
    EXPECT_FALSE(updater::isSafeProductDir(root / "link"));
    EXPECT_TRUE(updater::isSafeProductDir(root / "not-yet-there"));
}

// The file system root is only asked about: no program is ever pointed at it.
TEST(ProductDir, TheFileSystemRootIsNoProductFolder)
{
    const testsupport::TempDir dir;
    const updater::RuntimePaths paths = updater::runtimePathsFor(dir.path() / "updater.exe");
    // The refusal is a text, and an empty one means the folder is accepted.
    for (const char* root : {"/", "//", "/.", "/.."})
        EXPECT_NE(updater::productDirRefusal(updater::normalProductDir(root), paths), "") << root;
}

} // namespace
