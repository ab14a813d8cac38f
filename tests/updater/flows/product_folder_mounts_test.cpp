// What a product folder may hold that is not the product's: a folder or file mounted inside it,
// a mount on the folder itself, FIFOs, sockets and folders of other users, and guarded folders
// shown at another path by a bind mount. The real updater installs, updates and uninstalls
// around all of it and never removes, moves or takes over what is not its own. Every mount is
// made in this test process's own mount namespace, on folders of the test's own.
#include "platform/mount_points.h"
#include "tests/support/private_mounts.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A namespace of its own: the folder's tests are compiled a few files to a unit.
namespace productfoldermounts {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

struct Bench {
    InstallTree tree;
    testsupport::TempDir place; // folders outside the install tree

    Bench()
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 10})");
    }
    fs::path product() const { return tree.root() / "Human"; }
    int install(const ReleaseServer& server, const fs::path& dir) const
    {
        return tree.run({"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                         server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"});
    }
    int uninstall(const fs::path& dir) const
    {
        return tree.run({"--uninstall-product", "human", "--product-dir", dir.string(), "--no-ui"});
    }
    std::string log() const { return testing::PrintToString(tree.logLines()); }
};

struct Entry {
    mode_t type = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Entry&) const = default;
};

Entry entryAt(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<mode_t>(st.st_mode & S_IFMT), st.st_uid, st.st_gid};
}

void makeSocket(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// A folder or a file mounted inside the product folder stays with what it holds through an
// update (made in place, not by exchanging the folder) and an uninstall (which removes the rest).
TEST(ProductFolderMounts, WhatIsMountedInsideStaysThroughUpdateAndUninstall)
{
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    ReleaseServer serverA({"--latest", "A"});
    ReleaseServer serverB({"--latest", "B"});
    struct Row {
        const char* name;
        bool file;      // a bind mount of a file, else of a folder
        bool otherDisk; // a file system of its own, else a folder of the same disk
    };
    const Row rows[] = {
        {"a folder of the same disk", false, false},
        {"another file system", false, true},
        {"a file of the same disk", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench bench;
        testsupport::PrivateMounts mounts;
        ASSERT_EQ(bench.install(serverA, bench.product()), 0) << bench.log();
        const fs::path outside = bench.place.path() / "usb";
        fs::path data;
        if (row.file) {
            testtree::writeFile(outside / "data.bin", "the user's data");
            data = bench.product() / "resources" / "usb.bin";
            testtree::writeFile(data, "covered");
            ASSERT_TRUE(mounts.bind(outside / "data.bin", data)) << mounts.error();
        } else if (row.otherDisk) {
            ASSERT_TRUE(mounts.tmpfs(bench.product() / "usb")) << mounts.error();
            data = bench.product() / "usb" / "data.bin";
            testtree::writeFile(data, "the user's data");
        } else {
            testtree::writeFile(outside / "data.bin", "the user's data");
            fs::create_directories(bench.product() / "usb");
            ASSERT_TRUE(mounts.bind(outside, bench.product() / "usb")) << mounts.error();
            data = bench.product() / "usb" / "data.bin";
        }

        ASSERT_EQ(bench.install(serverB, bench.product()), 0) << bench.log();
        EXPECT_EQ(flowtest::releaseIn(serverA, bench.product()), "B");
        EXPECT_EQ(testtree::readFile(data), "the user's data");
        EXPECT_TRUE(bench.tree.logHas("[INFO] The product folder is changed in place (something is mounted at "
                                      + (row.file ? data : data.parent_path()).string() + "): "
                                      + bench.product().string()))
            << bench.log();

        ASSERT_EQ(bench.uninstall(bench.product()), 0) << bench.log();
        EXPECT_EQ(testtree::readFile(data), "the user's data");
        EXPECT_FALSE(fs::exists(bench.product() / "vozurevozev.exe"));
        EXPECT_FALSE(fs::exists(bench.product() / "resources" / "strings.dat"));
        EXPECT_FALSE(updater::readInstalledState(bench.tree.configDir(), "human"));
        updater::DownloadJobState job;
        ASSERT_TRUE(updater::readProductJob(bench.tree.configDir(), "human", job, bench.product()));
        EXPECT_EQ(job.status, updater::JobStatus::Completed);
    }
}

// A product folder that is itself a mount point is installed into and updated in place, and its
// uninstall empties it, leaves the mount point and the folder standing and removes the state.
TEST(ProductFolderMounts, AMountedProductFolderIsEmptiedByItsUninstall)
{
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    ReleaseServer serverA({"--latest", "A"});
    Bench bench;
    testsupport::PrivateMounts mounts;
    ASSERT_TRUE(mounts.tmpfs(bench.product())) << mounts.error();
    ASSERT_EQ(bench.install(serverA, bench.product()), 0) << bench.log();
    ASSERT_EQ(flowtest::releaseIn(serverA, bench.product()), "A");
    ASSERT_TRUE(updater::readInstalledState(bench.tree.configDir(), "human"));

    EXPECT_EQ(bench.uninstall(bench.product()), 0) << bench.log();
    EXPECT_TRUE(platform::isMountRoot(bench.product()));
    EXPECT_TRUE(fs::is_empty(bench.product()));
    EXPECT_FALSE(updater::readInstalledState(bench.tree.configDir(), "human"));
    updater::DownloadJobState job;
    ASSERT_TRUE(updater::readProductJob(bench.tree.configDir(), "human", job, bench.product()));
    EXPECT_EQ(job.status, updater::JobStatus::Completed);
    EXPECT_EQ(job.message, "Product uninstalled.");
}

// FIFOs, sockets and entries of another user have no place in a copy of the folder: an update
// changes such a folder in place, and each of them stays as it was, owner included.
TEST(ProductFolderMounts, SpecialFilesAndOtherOwnersStayThroughAnUpdate)
{
    ReleaseServer serverA({"--latest", "A"});
    ReleaseServer serverB({"--latest", "B"});
    struct Row {
        const char* name;
        std::function<fs::path(const fs::path& product)> make; // the entry that must stay
    };
    const Row rows[] = {
        {"a FIFO",
         [](const fs::path& product) {
             EXPECT_EQ(::mkfifo((product / "pipe").c_str(), 0600), 0);
             return product / "pipe";
         }},
        {"a socket",
         [](const fs::path& product) {
             makeSocket(product / "sock");
             return product / "sock";
         }},
        {"another user's folder",
         [](const fs::path& product) {
             testtree::writeFile(product / "shared" / "notes.txt", "notes");
             EXPECT_EQ(::chown((product / "shared").c_str(), 1234, 1234), 0);
             EXPECT_EQ(::chmod((product / "shared").c_str(), 0700), 0);
             return product / "shared";
         }},
        {"a product folder of another user",
         [](const fs::path& product) {
             EXPECT_EQ(::chown(product.c_str(), 1234, 1234), 0);
             return product;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench bench;
        ASSERT_EQ(bench.install(serverA, bench.product()), 0) << bench.log();
        const fs::path kept = row.make(bench.product());
        const Entry before = entryAt(kept);
        ASSERT_NE(before.type, 0u);

        ASSERT_EQ(bench.install(serverB, bench.product()), 0) << bench.log();
        EXPECT_EQ(flowtest::releaseIn(serverA, bench.product()), "B");
        EXPECT_EQ(entryAt(kept), before);
    }
}

// Guarded folders reached through a bind mount are the same folders: the home folder (of this
// run's user, or of any account the password database names) and the install tree's config
// folder are neither installed into nor removed, whatever path shows them.
TEST(ProductFolderMounts, GuardedFoldersShownElsewhereAreRefused)
{
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    ReleaseServer serverA({"--latest", "A"});
    Bench bench;
    testsupport::PrivateMounts mounts;
    const fs::path base = bench.place.path();
    // Stand-ins for the home folders, named by this test's own password database.
    const fs::path home = base / "home" / "user";
    const fs::path alice = base / "home" / "alice";
    for (const fs::path& folder : {home, alice}) {
        testtree::writeFile(folder / "vozurevozev.exe", "looks like a product");
        testtree::writeFile(folder / "notes.txt", "the user's notes");
    }
    testtree::writeFile(alice / "secret" / "key", "alice's key");
    ASSERT_EQ(::chown(alice.c_str(), 1001, 1001), 0);
    ASSERT_EQ(::chmod((alice / "secret").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((alice / "pipe").c_str(), 0600), 0);
    testtree::writeFile(base / "passwd", "root:x:0:0:root:" + home.string() + ":/bin/sh\nalice:x:1001:1001::"
                                             + alice.string() + ":/bin/sh\n");
    ASSERT_TRUE(mounts.bind(base / "passwd", "/etc/passwd")) << mounts.error();
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);

    const auto shown = [&](const fs::path& folder, const char* name) {
        const fs::path at = base / "shown" / name;
        fs::create_directories(at);
        EXPECT_TRUE(mounts.bind(folder, at)) << mounts.error();
        return at;
    };
    struct Row {
        const char* name;
        fs::path folder;
    };
    const Row rows[] = {
        {"another user's home folder", alice},
        {"the home folder, shown elsewhere", shown(home, "home")},
        {"another user's home folder, shown elsewhere", shown(alice, "alice")},
        {"the config folder, shown elsewhere", shown(bench.tree.configDir(), "config")},
        {"inside the config folder, shown elsewhere", base / "shown" / "config" / "products"},
    };
    const testtree::Snapshot before = testtree::snapshot(base / "home");
    const Entry aliceBefore = entryAt(alice);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bench.install(serverA, row.folder), 1) << bench.log();
        EXPECT_EQ(bench.uninstall(row.folder), 8) << bench.log();
        EXPECT_EQ(testtree::snapshot(base / "home"), before);
        EXPECT_EQ(entryAt(alice), aliceBefore);
        EXPECT_EQ(entryAt(alice / "pipe").type, static_cast<mode_t>(S_IFIFO));
        EXPECT_TRUE(fs::exists(bench.tree.configDir() / "updater.config.json"));
        EXPECT_FALSE(updater::readInstalledState(bench.tree.configDir(), "human"));
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace productfoldermounts
