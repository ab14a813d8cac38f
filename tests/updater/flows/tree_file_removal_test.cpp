// The release a folder exchange leaves behind loses its files on several threads before the folders
// go: every file and link below it goes, every folder stays for the removal that follows, and
// nothing reached through a link or a mount is touched.
#include "platform/safe_remove.h"
#include "tests/support/private_mounts.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"
#include "updater/flows/tree_file_removal.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The entries below `root` that are not folders, and the folders, as relative paths.
struct Left {
    // Holds links as well, even those that point to a folder.
    std::vector<std::string> others;
    std::vector<std::string> folders;
};

// The iterator does not descend into linked folders by default, so nothing behind a link is
// listed. is_directory() does follow links, hence the extra is_symlink() test: without it a
// surviving link to a folder would pass for a folder and upset the count.
Left leftIn(const fs::path& root)
{
    Left left;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (it->is_directory() && !it->is_symlink())
            left.folders.push_back(rel);
        else
            left.others.push_back(rel);
    }
    return left;
}

TEST(TreeFileRemoval, EveryFileAndLinkGoesTheFoldersStayAndNothingBehindALinkIsTouched)
{
    testsupport::TempDir temp;
    const fs::path old = temp.path() / ".Human.v3-next";
    const fs::path outside = temp.path() / "outside";
    testtree::writeFile(outside / "kept.txt", "not the release's");
    testtree::writeFile(outside / "folder" / "kept too.txt", "not the release's either");
    // Wide and deep, so that folders are queued while others are still being emptied.
    testtree::writeFile(old / "vozurevozev.exe", "the product");
    std::size_t folders = 0;
    for (int i = 0; i < 24; ++i) {
        const fs::path pack = old / "data" / ("pack" + std::to_string(i));
        for (int j = 0; j < 40; ++j)
            testtree::writeFile(pack / ("file" + std::to_string(j) + ".dat"), std::to_string(j));
        fs::path deep = pack;
        for (int d = 0; d < 4; ++d) {
            deep /= "level" + std::to_string(d);
            testtree::writeFile(deep / "leaf.txt", "leaf");
        }
        fs::create_directories(pack / "empty");
        // The pack itself, level0 to level3, and "empty": 6 for each pack, 144 for all 24. With
        // "data" that makes 145; `old` is not counted, because leftIn lists only what is below it.
        folders += 1 + 4 + 1;
    }
    folders += 1; // data
    fs::create_symlink(outside / "kept.txt", old / "data" / "pack1" / "to-a-file");
    fs::create_directory_symlink(outside / "folder", old / "data" / "pack2" / "to-a-folder");
    fs::create_symlink("nowhere", old / "data" / "pack3" / "dangling");
    // A folder that cannot be written to: its files stay, unless the remover is root.
    ASSERT_EQ(::chmod((old / "data" / "pack5").c_str(), 0500), 0);

    updater::removeFilesBelow(old, temp.path());

    const Left left = leftIn(old);
    EXPECT_EQ(left.folders.size(), folders);
    // Removing a file needs write permission on its folder, which mode 0500 on pack5 denies to
    // anyone but root. The other branch allows leftovers there without requiring them. The front()
    // in the message is evaluated only when the expectation fails, so never on an empty list.
    if (::geteuid() == 0) {
        // Root writes where the mode says no.
        EXPECT_TRUE(left.others.empty()) << left.others.front();
    } else {
        for (const std::string& other : left.others)
            EXPECT_EQ(other.rfind("data/pack5/", 0), 0u) << other;
    }
    // Both targets still being there shows that the links were removed themselves rather than
    // followed.
    EXPECT_EQ(testtree::readFile(outside / "kept.txt"), "not the release's");
    EXPECT_EQ(testtree::readFile(outside / "folder" / "kept too.txt"), "not the release's either");

    // What is left goes with the tree.
    ASSERT_EQ(::chmod((old / "data" / "pack5").c_str(), 0755), 0);
    EXPECT_TRUE(platform::removeTree(old, temp.path()));
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
}

TEST(TreeFileRemoval, ARootItMayNotEmptyIsLeftAsItIs)
{
    testsupport::TempDir temp;
    const fs::path release = temp.path() / "release";
    testtree::writeFile(release / "a.dat", "a");
    testtree::writeFile(release / "sub" / "b.dat", "b");
    fs::create_directory_symlink(release, temp.path() / "link to it");
    const fs::path guarded = temp.path() / "guarded";
    testtree::writeFile(guarded / "c.dat", "c");
    platform::guardFolder(guarded);
    // Taken after the guard is set, so whatever guarding changes is on both sides of the
    // comparison. One snapshot serves all rows, since each must leave the tree exactly as it was.
    const testtree::Snapshot before = testtree::snapshot(temp.path());

    struct Row {
        const char* name;
        fs::path root;
        fs::path container;
    };
    // Each root is refused on a ground of its own. The link, for example, lies inside its
    // container and so does its target, which leaves being a link as the reason. The last row uses
    // `release` as the container so that the file is properly inside it.
    const Row rows[] = {
        {"outside the container", release, temp.path() / "elsewhere"},
        {"the container itself", temp.path(), temp.path()},
        {"a link to a folder", temp.path() / "link to it", temp.path()},
        {"a guarded folder", guarded, temp.path()},
        {"missing", temp.path() / "missing", temp.path()},
        {"a file", release / "a.dat", release},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        updater::removeFilesBelow(row.root, row.container);
        EXPECT_EQ(testtree::snapshot(temp.path()), before);
    }
}

TEST(TreeFileRemoval, WhatIsMountedInsideStays)
{
    // Comes before the first mount and ends the test on failure, so that the mounts below are not
    // made in the machine's own mount table.
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    testsupport::TempDir temp;
    // Declared after `temp` and therefore destroyed before it, while the folders that hold the
    // mount points still exist.
    testsupport::PrivateMounts mounts;
    const fs::path old = temp.path() / "old";
    const fs::path usb = temp.path() / "usb";
    testtree::writeFile(usb / "data.bin", "the user's folder");
    testtree::writeFile(usb / "file.bin", "the user's file");
    testtree::writeFile(old / "a.dat", "a");
    testtree::writeFile(old / "bound" / "covered.dat", "covered");
    testtree::writeFile(old / "sub" / "file.bin", "covered");
    testtree::writeFile(old / "sub" / "b.dat", "b");
    // Folder and file are bound from the same temporary tree, so they have the same device number
    // as `old`; the tmpfs has another. Comparing device numbers alone would therefore notice only
    // the tmpfs.
    ASSERT_TRUE(mounts.bind(usb, old / "bound")) << mounts.error();
    ASSERT_TRUE(mounts.bind(usb / "file.bin", old / "sub" / "file.bin")) << mounts.error();
    ASSERT_TRUE(mounts.tmpfs(old / "disk")) << mounts.error();
    testtree::writeFile(old / "disk" / "d.dat", "another disk");

    updater::removeFilesBelow(old, temp.path());

    EXPECT_FALSE(fs::exists(old / "a.dat"));
    // An ordinary file beside a mounted one still goes: the mount protects itself, not the folder
    // it sits in.
    EXPECT_FALSE(fs::exists(old / "sub" / "b.dat"));
    EXPECT_EQ(testtree::readFile(old / "bound" / "data.bin"), "the user's folder");
    // The same file as the one seen through "bound", so a removal through the mount would show
    // here as well.
    EXPECT_EQ(testtree::readFile(usb / "data.bin"), "the user's folder");
    EXPECT_EQ(testtree::readFile(old / "sub" / "file.bin"), "the user's file");
    EXPECT_EQ(testtree::readFile(old / "disk" / "d.dat"), "another disk");
}

} // namespace
