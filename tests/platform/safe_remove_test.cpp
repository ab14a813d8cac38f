#include "platform/safe_remove.h"
#include "tests/support/folder_chain.h"
#include "tests/support/private_mounts.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An install root below the test's folder, registered as guarded the way the programs register
// theirs: the refusals are shown on it, never on a real system folder (CI runs as root).
fs::path guardedInstallRoot(const testsupport::TempDir& dir)
{
    const fs::path root = dir.path() / "system" / "install-root";
    writeFile(root / "launcher" / "launcher.exe", "program");
    platform::guardFolder(root);
    return root;
}

TEST(SafeRemove, GuardedFolders)
{
    testsupport::TempDir dir;
    const fs::path installRoot = dir.path() / "install" / "root";
    fs::create_directories(installRoot / "launcher");
    platform::guardFolder(installRoot);

    struct Case {
        fs::path folder;
        bool guarded;
    };
    const char* home = std::getenv("HOME");
    const std::vector<Case> cases = {
        {"/", true},
        {"/usr", true},
        {"/usr/../etc", true},
        {"/tmp", true},
        {home ? fs::path(home) : fs::path("/root"), true},
        {installRoot, true},
        {installRoot.parent_path(), true},
        {dir.path(), true}, // an ancestor of the install root
        {installRoot / "launcher", false},
        {installRoot / "not-there-yet", false},
        {dir.path() / "elsewhere", false},
        {fs::path(testsupport::binaryDir()), true}, // holds the running test program
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::isGuardedFolder(c.folder), c.guarded) << c.folder;
}

TEST(SafeRemove, RemovesTreesWithoutFollowingLinks)
{
    testsupport::TempDir dir;
    const fs::path outside = dir.path() / "outside";
    writeFile(outside / "precious.txt", "keep");
    const fs::path tree = dir.path() / "box" / "tree";
    writeFile(tree / "a.txt", "a");
    writeFile(tree / "sub" / "deep" / "b.txt", "b");
    fs::create_symlink(outside, tree / "sub" / "linked-folder");
    fs::create_symlink(outside / "precious.txt", tree / "linked-file");

    std::string error;
    ASSERT_TRUE(platform::removeTree(tree, dir.path() / "box", &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");

    // A link at the target itself goes, the folder it names stays.
    const fs::path link = dir.path() / "box" / "link";
    fs::create_symlink(outside, link);
    ASSERT_TRUE(platform::removeTree(link, dir.path() / "box", &error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");

    EXPECT_TRUE(platform::removeTree(dir.path() / "box" / "never-there"));
}

TEST(SafeRemove, RefusesTargetsOutsideTheirContainerAndGuardedFolders)
{
    testsupport::TempDir dir;
    const fs::path box = dir.path() / "box";
    const fs::path outside = dir.path() / "outside";
    writeFile(outside / "precious.txt", "keep");
    writeFile(box / "inner" / "x.txt", "x");
    fs::create_symlink(outside, box / "door");
    const fs::path guarded = guardedInstallRoot(dir);

    struct Case {
        fs::path target;
        fs::path container;
    };
    const std::vector<Case> refused = {
        {outside, box},
        {box, box},                                 // the container itself
        {box / ".." / "outside", box},              // climbs out lexically
        {box / "door" / "precious.txt", box},       // through a link to elsewhere
        {box / "inner" / "..", box / "inner"},
        {guarded, {}},
        {guarded.parent_path(), {}},                 // an ancestor of a guarded folder
        {guarded / "launcher" / "..", guarded},
    };
    for (const Case& c : refused) {
        std::string error;
        EXPECT_FALSE(platform::removeTree(c.target, c.container, &error)) << c.target;
        EXPECT_FALSE(error.empty()) << c.target;
    }
    EXPECT_EQ(readFile(outside / "precious.txt"), "keep");
    EXPECT_EQ(readFile(box / "inner" / "x.txt"), "x");
    EXPECT_EQ(readFile(guarded / "launcher" / "launcher.exe"), "program");
}

// The answers of one folder's interior, asked file by file and remembered per folder, are those of
// isStrictlyInside for every path, in any order, also for folders created after the first answer.
TEST(SafeRemove, FolderInteriorAnswersAsIsStrictlyInside)
{
    testsupport::TempDir dir;
    const fs::path box = dir.path() / "box";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "deep");
    fs::create_directories(box / "real" / "sub");
    fs::create_directory_symlink(outside, box / "door");        // a folder link leading out
    fs::create_directory_symlink(box / "real", box / "alias");  // a folder link that stays inside
    fs::create_directory_symlink(dir.path(), box / "up");       // a link to the folder above
    fs::create_symlink(outside / "victim.txt", box / "real" / "file-link"); // a link in a file's place
    const std::vector<std::string> paths = {
        "a.txt", "real/b.txt", "real/sub/c.txt", "real/file-link", "missing/d.txt", "missing/deeper/e.txt",
        "door/f.txt", "door/deep/g.txt", "door/missing/h.txt", "alias/i.txt", "alias/sub/j.txt", "up/box",
        "up/box/k.txt", "up/outside/l.txt", "real/../m.txt", "../outside/n.txt", "real/./o.txt", "door",
        "real/sub/../../door/p.txt",
    };
    platform::FolderInterior interior(box);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& rel : paths) {
            SCOPED_TRACE(rel + " round " + std::to_string(round));
            EXPECT_EQ(interior.contains(rel), platform::isStrictlyInside(box / rel, box));
        }
        fs::create_directories(box / "missing" / "deeper"); // made between two rounds, as installs do
    }
    EXPECT_TRUE(interior.contains("missing/deeper/e.txt"));
    EXPECT_FALSE(interior.contains("door/f.txt"));
    EXPECT_FALSE(platform::FolderInterior(dir.path() / "gone").contains("a.txt"));
}

TEST(SafeRemove, CopyTreeKeepsLinksAsLinksAndNeverWritesThroughThem)
{
    testsupport::TempDir dir;
    const fs::path src = dir.path() / "src";
    const fs::path dst = dir.path() / "dst";
    const fs::path outside = dir.path() / "outside";
    writeFile(outside / "secret.txt", "secret");
    writeFile(src / "a.txt", "new a");
    writeFile(src / "bin" / "tool", "#!");
    ASSERT_EQ(::chmod((src / "bin" / "tool").c_str(), 0755), 0);
    fs::create_directories(src / "empty");
    fs::create_symlink(outside, src / "to-outside");
    writeFile(dst / "a.txt", "old a");
    writeFile(dst / "only-in-dst.txt", "stays");
    fs::create_symlink(outside / "secret.txt", dst / "bin-file-link");

    std::string error;
    ASSERT_TRUE(platform::copyTree(src, dst, &error)) << error;
    EXPECT_EQ(readFile(dst / "a.txt"), "new a");
    EXPECT_EQ(readFile(dst / "only-in-dst.txt"), "stays");
    EXPECT_EQ(readFile(dst / "bin" / "tool"), "#!");
    EXPECT_EQ(fs::status(dst / "bin" / "tool").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::is_directory(dst / "empty"));
    ASSERT_TRUE(fs::is_symlink(dst / "to-outside"));
    EXPECT_EQ(fs::read_symlink(dst / "to-outside"), outside);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

    // A file copied onto a link replaces the link; the file it named is untouched.
    writeFile(src / "bin-file-link", "plain");
    ASSERT_TRUE(platform::copyTree(src, dst, &error)) << error;
    EXPECT_FALSE(fs::is_symlink(dst / "bin-file-link"));
    EXPECT_EQ(readFile(outside / "secret.txt"), "secret");

    // A link where a folder must go fails the copy instead of writing into what it names.
    fs::remove_all(dst / "bin");
    fs::create_symlink(outside, dst / "bin");
    EXPECT_FALSE(platform::copyTree(src, dst, &error));
    EXPECT_FALSE(fs::exists(outside / "tool"));
}

TEST(SafeRemove, CopyTreeRefusals)
{
    testsupport::TempDir dir;
    const fs::path src = dir.path() / "src";
    writeFile(src / "a.txt", "a");
    fs::create_symlink(src, dir.path() / "src-link");
    const fs::path guarded = guardedInstallRoot(dir);

    const std::vector<std::pair<fs::path, fs::path>> refused = {
        {src, src / "backup"},             // into itself
        {src, src},
        {dir.path() / "missing", dir.path() / "dst"},
        {dir.path() / "src-link", dir.path() / "dst"}, // a link is not followed
        {src, guarded},
        {src, guarded.parent_path()},
        {guarded, dir.path() / "dst"},
    };
    for (const auto& [from, to] : refused) {
        std::string error;
        EXPECT_FALSE(platform::copyTree(from, to, &error)) << from << " -> " << to;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(fs::exists(src / "backup"));
    EXPECT_FALSE(fs::exists(guarded / "a.txt"));
    EXPECT_FALSE(fs::exists(guarded.parent_path() / "a.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "dst"));
}

TEST(SafeRemove, CopyFileReplacesInOneStepAndKeepsTheOldFileOnFailure)
{
    testsupport::TempDir dir;
    writeFile(dir.path() / "new.txt", "new");
    writeFile(dir.path() / "target.txt", "old");
    std::string error;
    ASSERT_TRUE(platform::copyFile(dir.path() / "new.txt", dir.path() / "target.txt", &error)) << error;
    EXPECT_EQ(readFile(dir.path() / "target.txt"), "new");

    // A non-empty folder where the file must go: the copy fails and leaves no temporary file.
    writeFile(dir.path() / "blocked" / "inner.txt", "x");
    EXPECT_FALSE(platform::copyFile(dir.path() / "new.txt", dir.path() / "blocked", &error));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

    // A link as the source is not followed.
    fs::create_symlink(dir.path() / "new.txt", dir.path() / "src-link");
    EXPECT_FALSE(platform::copyFile(dir.path() / "src-link", dir.path() / "copy.txt", &error));
    EXPECT_FALSE(fs::exists(dir.path() / "copy.txt"));
}

} // namespace

namespace {

// Trees nested as deep as the removal and the copy go are removed and copied whole, with the file at
// the bottom; one nested deeper (thousands of levels, far past any path's length) is refused
// without a crash, and nothing at its bottom is touched.
TEST(SafeRemove, TreesNestedPastTheDepthBoundAreRefusedWhole)
{
    testsupport::TempDir dir;
    const fs::path source = dir.path() / "source";
    const fs::path copy = dir.path() / "copy";
    const testsupport::FolderChainRemover removeSource{source};
    const testsupport::FolderChainRemover removeCopy{copy};
    for (const std::size_t levels : {platform::kTreeMaxDepth - 1, platform::kTreeMaxDepth, std::size_t(25000)}) {
        SCOPED_TRACE(levels);
        testsupport::makeFolderChain(source, levels, "f.txt", "at the bottom");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const bool within = levels < platform::kTreeMaxDepth;
        std::string error;
        EXPECT_EQ(platform::copyTree(source, copy, &error), within) << error;
        if (within) {
            EXPECT_EQ(testsupport::folderChainLevels(copy), levels);
            EXPECT_EQ(testsupport::folderChainBottomFile(copy, "f.txt").value_or("missing"), "at the bottom");
        } else {
            EXPECT_NE(error.find("levels deep"), std::string::npos) << error;
        }
        error.clear();
        EXPECT_EQ(platform::removeTree(source, dir.path(), &error), within) << error;
        if (within) {
            EXPECT_FALSE(fs::exists(source));
        } else {
            EXPECT_NE(error.find("levels deep"), std::string::npos) << error;
            EXPECT_EQ(testsupport::folderChainLevels(source), levels);
            EXPECT_EQ(testsupport::folderChainBottomFile(source, "f.txt").value_or("missing"), "at the bottom");
        }
        testsupport::FolderChainRemover{source};
        testsupport::FolderChainRemover{copy};
        fs::remove_all(source);
        fs::remove_all(copy);
    }
}

TEST(SafeRemove, StopsAtAFileSystemMountedInsideTheTree)
{
    const testsupport::TempDir dir;
    const fs::path tree = dir.path() / "product";
    writeFile(tree / "vozurevozev.exe", "product");
    fs::create_directories(tree / "mounted");
    // A private mount namespace when this process can have one, so no mount outlives the test.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", (tree / "mounted").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    writeFile(tree / "mounted" / "data.bin", "another file system's data");

    std::string error;
    EXPECT_FALSE(platform::removeTree(tree, {}, &error));
    EXPECT_NE(error.find("mount point"), std::string::npos) << error;
    EXPECT_EQ(readFile(tree / "mounted" / "data.bin"), "another file system's data");
    ::umount2((tree / "mounted").c_str(), MNT_DETACH);
}

} // namespace

namespace {

// What is mounted inside a tree, of every kind, with what it holds, stays; the rest goes only
// where the caller asks for that.
TEST(SafeRemoveMounts, NothingBelowAMountPointIsRemoved)
{
    enum class Kind { FileSystem, FolderOfTheSameDisk, File };
    const std::pair<const char*, Kind> kinds[] = {
        {"another file system", Kind::FileSystem},
        {"a bind mount of a folder of the same disk", Kind::FolderOfTheSameDisk},
        {"a bind mount of a file", Kind::File},
    };
    for (const auto& [name, kind] : kinds) {
        SCOPED_TRACE(name);
        const testsupport::TempDir dir;
        testsupport::PrivateMounts mounts;
        ASSERT_TRUE(mounts.ready()) << mounts.error();
        const fs::path tree = dir.path() / "product";
        writeFile(tree / "vozurevozev.exe", "product");
        writeFile(tree / "sub" / "lib.dll", "library");
        const fs::path outside = dir.path() / "outside";
        fs::path mountPoint = tree / "sub" / "usb";
        fs::path data = mountPoint / "data.bin";
        if (kind == Kind::File) {
            writeFile(outside / "data.bin", "mounted data");
            mountPoint = data = tree / "sub" / "usb.bin";
            writeFile(mountPoint, "covered");
            ASSERT_TRUE(mounts.bind(outside / "data.bin", mountPoint)) << mounts.error();
        } else if (kind == Kind::FileSystem) {
            ASSERT_TRUE(mounts.tmpfs(mountPoint)) << mounts.error();
            writeFile(data, "mounted data");
        } else {
            writeFile(outside / "data.bin", "mounted data");
            fs::create_directories(mountPoint);
            ASSERT_TRUE(mounts.bind(outside, mountPoint)) << mounts.error();
        }
        ASSERT_EQ(readFile(data), "mounted data");

        std::string error;
        EXPECT_FALSE(platform::removeTree(tree, {}, &error));
        EXPECT_NE(error.find("mount point"), std::string::npos) << error;
        EXPECT_FALSE(platform::removeTree(mountPoint, {}, &error));
        EXPECT_EQ(readFile(data), "mounted data");
        EXPECT_FALSE(platform::isStrictlyInside(mountPoint / "new.bin", tree));
        EXPECT_TRUE(platform::isStrictlyInside(mountPoint, tree)); // the way to it is the tree's
        platform::FolderInterior interior(tree);
        EXPECT_FALSE(interior.contains(mountPoint.lexically_relative(tree) / "new.bin"));
        EXPECT_TRUE(interior.contains("sub/other.bin"));

        std::vector<fs::path> kept;
        EXPECT_TRUE(platform::removeTreeKeepingMounts(tree, {}, &kept, &error)) << error;
        EXPECT_EQ(kept, std::vector<fs::path>{mountPoint});
        EXPECT_EQ(readFile(data), "mounted data");
        EXPECT_FALSE(fs::exists(tree / "vozurevozev.exe"));
        EXPECT_FALSE(fs::exists(tree / "sub" / "lib.dll"));
        if (kind != Kind::File)
            EXPECT_EQ(readFile(outside / "data.bin").empty(), kind == Kind::FileSystem);

        if (kind == Kind::FileSystem) {
            // A tree that is itself a mount point is emptied and stays.
            kept.clear();
            EXPECT_TRUE(platform::removeTreeKeepingMounts(mountPoint, {}, &kept, &error)) << error;
            EXPECT_EQ(kept, std::vector<fs::path>{mountPoint});
            EXPECT_TRUE(fs::is_directory(mountPoint));
            EXPECT_TRUE(fs::is_empty(mountPoint));
        }
    }
}

// A guarded folder shown at a second path by a bind mount is the same folder, and so is the home
// folder of any account the password database names.
TEST(SafeRemoveMounts, AGuardedFolderIsGuardedAtEveryPathThatShowsIt)
{
    const testsupport::TempDir dir;
    testsupport::PrivateMounts mounts;
    ASSERT_TRUE(mounts.ready()) << mounts.error();
    const fs::path guarded = dir.path() / "install-root";
    writeFile(guarded / "launcher" / "launcher.exe", "program");
    platform::guardFolder(guarded);
    const fs::path home = dir.path() / "home";
    writeFile(home / "notes.txt", "the user's notes");
    const fs::path alice = dir.path() / "users" / "alice";
    writeFile(alice / "secret" / "key", "alice's key");
    // This test's own password database, seen only in its mount namespace.
    writeFile(dir.path() / "passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::" + alice.string()
                                         + ":/bin/sh\n");
    ASSERT_TRUE(mounts.bind(dir.path() / "passwd", "/etc/passwd")) << mounts.error();
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);

    struct Case {
        const char* name;
        fs::path folder;
        fs::path kept; // a file that must stay
    };
    const Case cases[] = {
        {"the install root", guarded, guarded / "launcher" / "launcher.exe"},
        {"the folder above the install root", dir.path(), guarded / "launcher" / "launcher.exe"},
        {"the home folder", home, home / "notes.txt"},
        {"another user's home folder", alice, alice / "secret" / "key"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shown = dir.path() / "shown" / std::to_string(n++);
        fs::create_directories(shown);
        EXPECT_TRUE(platform::isGuardedFolder(c.folder));
        ASSERT_TRUE(mounts.bind(c.folder, shown)) << mounts.error();
        EXPECT_TRUE(platform::isGuardedFolder(shown));
        std::string error;
        EXPECT_FALSE(platform::removeTree(shown, {}, &error));
        EXPECT_TRUE(fs::exists(c.kept));
    }
    EXPECT_FALSE(platform::isGuardedFolder(alice / "secret"));
    ::setenv("HOME", saved.c_str(), 1);
}

} // namespace
