// The folder walks the installations and backups share, and the copy of a state file into a
// rollback bundle: what a hostile or simply odd folder or file costs them is bounded.
#include "updater/transfer/file_utilities.h"

#include "tests/support/folder_chain.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesOf(const std::vector<updater::TreeEntry>& entries)
{
    std::vector<std::string> names;
    for (const updater::TreeEntry& e : entries)
        names.push_back(e.relativePath.generic_string());
    return names;
}

// A chain of folders is gone through to the walk's depth: a chain one level shorter whole, its file
// at the bottom too; a deeper one (25,000 levels) down to the bound and no further, the walk
// succeeding all the same (what lies deeper is left as it is). More entries than the walk takes
// fail it.
TEST(FileUtilities, WalksStopAtTheirDepthAndEntryBounds)
{
    testsupport::TempDir dir;
    const fs::path root = dir.path() / "root";
    const testsupport::FolderChainRemover remover{root};
    const std::size_t depth = updater::kTreeWalkMaxDepth;
    for (const std::size_t levels : {depth - 1, depth, std::size_t(25000)}) {
        SCOPED_TRACE(levels);
        testsupport::makeFolderChain(root, levels, "f.txt", "note");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        std::vector<std::string> expected;
        std::string folder = "d";
        for (std::size_t n = 0; n < std::min(levels, depth); ++n, folder += "/d")
            expected.push_back(folder);
        std::vector<updater::TreeEntry> folders;
        EXPECT_TRUE(updater::walkFolders(root, folders));
        EXPECT_EQ(namesOf(folders), expected);
        if (levels < depth)
            expected.push_back(expected.back() + "/f.txt");
        std::vector<updater::TreeEntry> all;
        EXPECT_TRUE(updater::walkTree(root, all));
        EXPECT_EQ(namesOf(all), expected);
        EXPECT_EQ(testsupport::folderChainLevels(root), levels);
        testsupport::FolderChainRemover{root};
        fs::remove_all(root);
    }

    // Wide: 20 folders of 50 files, 1,020 entries in all.
    for (int f = 0; f < 20; ++f) {
        for (int n = 0; n < 50; ++n)
            testtree::writeFile(root / ("f" + std::to_string(f)) / ("n" + std::to_string(n)), "");
    }
    for (const std::size_t maxEntries : {std::size_t(1020), std::size_t(1019)}) {
        SCOPED_TRACE(maxEntries);
        std::vector<updater::TreeEntry> all;
        EXPECT_EQ(updater::walkTree(root, all, updater::TreeWalkBounds{depth, maxEntries}), maxEntries == 1020);
        if (maxEntries == 1020) {
            EXPECT_EQ(all.size(), 1020u);
        }
    }
}

// A state file copied into a bundle: a plain file whole, with its holes kept as holes; one larger
// than such a file may be, a FIFO, a folder or a link is refused at once and the copy already
// there stays; a missing file needs no copy.
TEST(FileUtilities, StateFileCopiesAreBoundedAndRefuseWhatIsNoFile)
{
    constexpr std::uint64_t kMax = std::uint64_t(128) << 20;
    struct Case {
        const char* name;
        std::function<void(const fs::path& source)> make; // nothing made: no file there
        bool ok;
        bool copied;
    };
    const auto sparse = [](std::uintmax_t size) {
        return [size](const fs::path& source) {
            testtree::writeFile(source, "{\"schema\":3}");
            fs::resize_file(source, size); // a hole after the text
        };
    };
    const Case cases[] = {
        {"a plain file", [](const fs::path& s) { testtree::writeFile(s, "{\"schema\":3}\n"); }, true, true},
        {"a sparse file within the bound", sparse(std::uintmax_t(100) << 20), true, true},
        {"a sparse file past the bound", sparse(std::uintmax_t(4) << 30), false, false},
        {"a FIFO", [](const fs::path& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0644), 0); }, false, false},
        {"a folder", [](const fs::path& s) { fs::create_directories(s); }, false, false},
        {"a link to a file",
         [](const fs::path& s) {
             testtree::writeFile(s.parent_path() / "elsewhere", "{}");
             fs::create_symlink(s.parent_path() / "elsewhere", s);
         },
         false, false},
        {"no file", [](const fs::path&) {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path source = dir.path() / "live" / "manifest.v3.json";
        const fs::path target = dir.path() / "bundle" / "state" / "manifest.v3.json";
        fs::create_directories(source.parent_path());
        testtree::writeFile(target, "the copy already there");
        c.make(source);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        bool ok = false;
        {
            const testsupport::HangGuard guard(std::string("a copy of ") + c.name, std::chrono::seconds(30));
            ok = updater::copyStateFileIfPresent(source, target, kMax);
        }
        EXPECT_EQ(ok, c.ok);
        if (!c.copied) {
            EXPECT_EQ(testtree::readFile(target), "the copy already there");
            continue;
        }
        EXPECT_EQ(fs::file_size(target), fs::file_size(source));
        std::string head(12, '\0');
        std::ifstream(target, std::ios::binary).read(head.data(), 12);
        EXPECT_EQ(head, "{\"schema\":3}");
        // Holes stay holes: the copy takes no more of the disk than the source.
        struct stat from {};
        struct stat to {};
        ASSERT_EQ(::stat(source.c_str(), &from), 0);
        ASSERT_EQ(::stat(target.c_str(), &to), 0);
        EXPECT_LE(to.st_blocks, from.st_blocks + 8);
    }
}

} // namespace
