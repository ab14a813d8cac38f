// The folder a release is put together in starts as an image of the product folder: every folder
// with its mode, every file as a link to the same file, every link as it is, however deep and wide
// the tree (its folders are filled on several threads at once).
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "updater/flows/folder_swap.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FolderSwap, TheNextReleaseFolderIsAnImageOfTheProductFolder)
{
    testsupport::TempDir temp;
    const fs::path product = temp.path() / "Human";
    // Wide and deep: many folders queued while others are still being filled, empty ones among
    // them, and folders whose modes differ from what a new folder gets.
    testtree::writeFile(product / "vozurevozev.exe", "the product");
    for (int i = 0; i < 24; ++i) {
        const fs::path pack = product / "data" / ("pack" + std::to_string(i));
        for (int j = 0; j < 40; ++j)
            testtree::writeFile(pack / ("file" + std::to_string(j) + ".dat"), std::to_string(i * 100 + j));
        fs::path deep = pack;
        for (int d = 0; d < 5; ++d) {
            deep /= "level" + std::to_string(d);
            testtree::writeFile(deep / "leaf.txt", deep.string());
        }
        fs::create_directories(pack / "empty" / "still empty");
    }
    ASSERT_EQ(::chmod((product / "data/pack3").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((product / "data/pack7/level0/level1").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((product / "data/pack9/empty").c_str(), 0711), 0);
    ASSERT_EQ(::chmod((product / "vozurevozev.exe").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((product / "data/pack5/file1.dat").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(product.c_str(), 0751), 0);
    fs::create_symlink("../pack1/file1.dat", product / "data/pack2/to-a-file");
    fs::create_symlink("nowhere", product / "data/pack4/level0/dangling");
    fs::create_directory_symlink("pack6", product / "data/to-a-folder");
    const testtree::Snapshot before = testtree::snapshot(product);

    const fs::path next = updater::nextReleaseFolder(product);
    ASSERT_TRUE(updater::prepareNextReleaseFolder(product, next));

    EXPECT_EQ(testtree::snapshot(product), before);
    EXPECT_EQ(testtree::snapshot(next), before);
    struct stat root {};
    ASSERT_EQ(::lstat(next.c_str(), &root), 0);
    EXPECT_EQ(root.st_mode & 07777, 0751u);
    // Files are shared, not copied; links stay links.
    int shared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(product)) {
        const fs::path rel = entry.path().lexically_relative(product);
        if (entry.is_symlink()) {
            EXPECT_TRUE(fs::is_symlink(next / rel)) << rel;
        } else if (entry.is_regular_file()) {
            EXPECT_EQ(inodeOf(next / rel), inodeOf(entry.path())) << rel;
            ++shared;
        }
    }
    EXPECT_EQ(shared, 1 + 24 * (40 + 5));

    // The exchange puts it in place; what is then beside the product folder goes.
    ASSERT_TRUE(updater::exchangeReleaseFolders(next, product));
    EXPECT_EQ(testtree::snapshot(product), before);
    { updater::ReleaseFolderRemoval removal(next); }
    EXPECT_FALSE(fs::exists(fs::symlink_status(next)));
    EXPECT_EQ(testtree::snapshot(product), before);
}

} // namespace
