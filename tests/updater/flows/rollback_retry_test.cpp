// A rollback that fails part-way (a full disk, a data folder the user replaced by a link) leaves
// the installed state naming the release the folder holds and keeps its bundle; once the fault is
// gone, asking again puts the release before back whole. Driven through the real updater program
// against a release tree served on 127.0.0.1; the full disks are small tmpfs mounts in the test's
// own folders (CI runs as root).
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/kill_test_support.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

constexpr const char* kUserData = "the user's own data";

// Fills the file system that `filler` is made on to the last byte with it; false when it cannot.
bool fillDisk(const fs::path& filler)
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> chunk(1 << 20, 'x');
    for (std::size_t size = chunk.size(); size >= 512; size /= 2) {
        while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

std::string stateVersion(const InstallTree& tree, const fs::path& dir)
{
    const auto state = updater::readInstalledState(tree.configDir(), "human", dir);
    return state ? state->version : std::string("none");
}

TEST(RollbackRetry, AFailedRollbackKeepsStateAndBundleAndRestoresWholeWhenAskedAgain)
{
    enum class Fault { FullDisk, FullDiskUnderAMountedFolder, DataFolderLinked };
    const struct {
        const char* name;
        Fault fault;
        bool folderUntouched; // the failed rollback leaves the folder as it was (exchanged whole)
    } cases[] = {
        {"a full disk", Fault::FullDisk, true},
        {"a full disk, the product folder a mount point (changed in place)", Fault::FullDiskUnderAMountedFolder,
         false},
        {"a data folder replaced by a link", Fault::DataFolderLinked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseServer server({"--latest", "A"});
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 10})");
        std::optional<flowtest::TmpfsMount> disk;
        fs::path dir = tree.root() / "Human";
        fs::path filler;
        if (c.fault == Fault::FullDisk) {
            disk.emplace(tree.root() / "Disk", "128m");
            dir = tree.root() / "Disk" / "Human";
            filler = tree.root() / "Disk" / "filler";
        } else if (c.fault == Fault::FullDiskUnderAMountedFolder) {
            disk.emplace(dir, "128m");
            filler = dir / "filler";
        }
        if (disk) {
            ASSERT_TRUE(disk->mounted()) << "cannot mount a tmpfs (not root?)";
        }
        const std::vector<std::string> install = {"--install-product", "human", "--product-dir", dir.string(),
                                                  "--manifest-url", server.url("/products/human/manifest.json"),
                                                  "--no-ui", "--no-launch"};
        const std::vector<std::string> rollback = {"--rollback-product", "human", "--product-dir", dir.string(),
                                                   "--no-ui"};
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        testtree::writeFile(dir / "resources/db/users.db", kUserData);
        server.regenerate({"--latest", "B"});
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_EQ(flowtest::releaseIn(server, dir), "B");
        const fs::path bundle = updater::productStateDir(tree.configDir(), "human", dir) / "rollback";
        const testtree::Snapshot bundleBefore = testtree::snapshot(bundle);
        ASSERT_FALSE(bundleBefore.empty());

        const fs::path elsewhere = tree.root() / "Elsewhere";
        if (c.fault == Fault::DataFolderLinked) {
            fs::create_directories(elsewhere);
            fs::rename(dir / "resources", elsewhere / "resources");
            fs::create_directory_symlink(elsewhere / "resources", dir / "resources");
        } else {
            ASSERT_TRUE(fillDisk(filler));
        }
        const testtree::Snapshot folderBefore = testtree::snapshot(dir);

        EXPECT_EQ(tree.run(rollback), 3) << testing::PrintToString(tree.logLines());
        // The state names what the folder holds, and the bundle that undoes it is kept.
        EXPECT_EQ(stateVersion(tree, dir), "1.0.0.2");
        EXPECT_EQ(testtree::snapshot(bundle), bundleBefore);
        if (c.folderUntouched) {
            EXPECT_EQ(testtree::snapshot(dir), folderBefore);
            EXPECT_EQ(killtest::leftoversBeside(dir), std::vector<std::string>{});
            // So the next run finds the release installed, not one to fetch.
            std::vector<std::string> check = install;
            check.push_back("--check-only");
            EXPECT_EQ(tree.run(check), 11) << testing::PrintToString(tree.logLines());
            EXPECT_EQ(testtree::snapshot(bundle), bundleBefore);
        }

        // The fault removed, the same request puts the release before back whole.
        if (c.fault == Fault::DataFolderLinked) {
            fs::remove(dir / "resources");
            fs::rename(elsewhere / "resources", dir / "resources");
        } else {
            fs::remove(filler);
        }
        EXPECT_EQ(tree.run(rollback), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(flowtest::releaseIn(server, dir), "A");
        EXPECT_EQ(stateVersion(tree, dir), "1.0.0.1");
        EXPECT_EQ(testtree::readFile(dir / "resources/db/users.db"), kUserData);
        EXPECT_EQ(killtest::leftoversBeside(dir), std::vector<std::string>{});
        EXPECT_TRUE(killtest::productStarts(dir));
        EXPECT_FALSE(fs::exists(bundle));
        EXPECT_EQ(tree.run(rollback), 1);
        EXPECT_TRUE(tree.logHas("[ERROR] No rollback bundle for product human"));
    }
}

} // namespace
