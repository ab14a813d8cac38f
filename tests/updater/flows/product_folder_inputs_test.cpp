// Every kind of --product-dir a user or a script may hand the real updater, over a schema v3
// install, an update and --rollback-product: each one is either refused or installed exactly in
// the folder the user meant, and nothing else on disk changes.
#include "tests/support/private_mounts.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/flows/folder_swap.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;
using flowtest::TmpfsMount;
using testtree::Snapshot;

enum class Outcome {
    Installed, // installed, updated and rolled back in `where`
    Refused,   // refused before anything changes
    Failed,    // tried and failed: the folder cannot be made; the job says so
};

struct Bench {
    InstallTree tree;
    testsupport::TempDir place; // folders outside the install tree
    std::optional<TmpfsMount> mount;

    Bench()
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 10})");
    }

    std::vector<std::string> install(const ReleaseServer& server, const std::string& dir) const
    {
        return {"--install-product", "human", "--product-dir", dir, "--manifest-url",
                server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"};
    }

    std::vector<std::string> rollback(const std::string& dir) const
    {
        return {"--rollback-product", "human", "--product-dir", dir, "--no-ui"};
    }

    std::optional<std::string> installedVersion() const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "human");
        return state ? std::optional<std::string>(state->version) : std::nullopt;
    }
};

struct Row {
    const char* name;
    std::function<std::string(Bench&)> folder; // the --product-dir text; may set up what it needs
    Outcome outcome;
    std::function<fs::path(Bench&)> where = {}; // Installed: the folder the release lands in
};

std::string releaseOf(const ReleaseServer& server, const fs::path& dir)
{
    return flowtest::releaseIn(server, dir);
}

// Everything on disk the runs may not change: the install tree but for its config folder (logs,
// job files, state) and the outside place, without the product folder of the row and the folders
// made above it. Each entry by what identifies a change without reading it: its type, mode, size,
// inode and time of change (the updater copy alone is too large to read for every row).
Snapshot untouched(const Bench& bench, const fs::path& productDir)
{
    Snapshot all;
    for (const auto& [top, prefix] : {std::pair{bench.tree.root(), std::string("tree/")},
                                      std::pair{bench.place.path(), std::string("place/")}}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path full = it->path();
            const std::string rel = full.lexically_relative(top).generic_string();
            if (prefix == "tree/" && rel == "config") {
                it.disable_recursion_pending();
                continue;
            }
            if (!productDir.empty()) {
                const std::string inside = full.lexically_relative(productDir).generic_string();
                const std::string above = productDir.lexically_relative(full).generic_string();
                if ((!inside.empty() && inside.rfind("..", 0) != 0) || (!above.empty() && above.rfind("..", 0) != 0)) {
                    if (inside == ".")
                        it.disable_recursion_pending();
                    continue;
                }
            }
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0)
                continue;
            all.emplace(prefix + rel, std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " "
                                          + std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec)
                                          + "." + std::to_string(st.st_ctim.tv_nsec));
        }
    }
    return all;
}

// The machine's system and home folders, stood in for by folders of the test's own in this test
// process's mount namespace (which the updater runs it starts share): /usr and /etc are overlays
// whose writes land in the test's folders, /home and the home folder are empty folders of the
// test's, named by the test's own password database. A rule that broke would change only those.
struct MachineStandIns {
    testsupport::TempDir dir;
    testsupport::PrivateMounts mounts; // undone before `dir` goes
    std::string savedHome;

    MachineStandIns()
    {
        if (!mounts.ready())
            return;
        fs::create_directories(dir.path() / "home");
        fs::create_directories(home());
        testtree::writeFile(home() / "notes.txt", "the user's notes");
        testtree::writeFile(dir.path() / "passwd", "root:x:0:0:root:" + home().string() + ":/bin/sh\n");
        ready = mounts.overlay("/usr", dir.path() / "usr") && mounts.overlay("/etc", dir.path() / "etc")
                && mounts.bind(dir.path() / "home", "/home") && mounts.bind(dir.path() / "passwd", "/etc/passwd");
        savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home().c_str(), 1);
    }
    ~MachineStandIns() { ::setenv("HOME", savedHome.c_str(), 1); }

    fs::path home() const { return dir.path() / "user-home"; }
    // What the runs wrote "into" the system folders, and the home folders as they are now.
    Snapshot changes() const
    {
        Snapshot all;
        for (const char* part : {"usr/upper", "etc/upper", "home", "user-home"}) {
            for (const auto& [path, what] : testtree::snapshot(dir.path() / part))
                all.emplace(std::string(part) + "/" + path, what);
        }
        return all;
    }

    bool ready = false;
};

TEST(ProductFolderInputs, EveryFolderIsRefusedOrInstalledWhereTheUserMeantIt)
{
    // Before any server runs: a process that runs other threads cannot have a namespace of its own.
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    const MachineStandIns machine;
    ASSERT_TRUE(machine.ready) << machine.mounts.error();
    const Snapshot machineBefore = machine.changes();
    // Release A from one server, B from the other.
    ReleaseServer serverA({"--latest", "A"});
    ReleaseServer serverB({"--latest", "B"});
    const ReleaseServer& server = serverA; // the file digests are the same on both
    const auto humanIn = [](const char* suffix) {
        return [suffix](Bench& b) { return (b.tree.root() / "Human").string() + suffix; };
    };
    const auto at = [](std::function<fs::path(Bench&)> f) { return f; };
    const std::vector<Row> rows = {
        {"plain folder under the install root", humanIn(""), Outcome::Installed,
         at([](Bench& b) { return b.tree.root() / "Human"; })},
        {"trailing slash", humanIn("/"), Outcome::Installed, at([](Bench& b) { return b.tree.root() / "Human"; })},
        {"two trailing slashes", humanIn("//"), Outcome::Installed,
         at([](Bench& b) { return b.tree.root() / "Human"; })},
        {"dot elements", [](Bench& b) { return (b.tree.root() / "." / "Human" / ".").string(); }, Outcome::Installed,
         at([](Bench& b) { return b.tree.root() / "Human"; })},
        {"dot-dot element", [](Bench& b) { return (b.tree.root() / "x" / ".." / "Human").string(); },
         Outcome::Installed, at([](Bench& b) { return b.tree.root() / "Human"; })},
        {"missing parents", [](Bench& b) { return (b.place.path() / "a" / "b" / "Human").string(); },
         Outcome::Installed, at([](Bench& b) { return b.place.path() / "a" / "b" / "Human"; })},
        {"a file",
         [](Bench& b) {
             testtree::writeFile(b.place.path() / "notes.txt", "the user's notes");
             return (b.place.path() / "notes.txt").string();
         },
         Outcome::Refused},
        {"the product's own executable",
         [](Bench& b) {
             testtree::writeFile(b.place.path() / "Human" / "vozurevozev.exe", "an installed product");
             return (b.place.path() / "Human" / "vozurevozev.exe").string();
         },
         Outcome::Refused},
        {"parent is a file",
         [](Bench& b) {
             testtree::writeFile(b.place.path() / "file", "not a folder");
             return (b.place.path() / "file" / "Human").string();
         },
         Outcome::Failed},
        {"name too long", [](Bench& b) { return (b.place.path() / std::string(300, 'h')).string(); },
         Outcome::Refused},
        {"mount point",
         [](Bench& b) {
             b.mount.emplace(b.place.path() / "mnt");
             return (b.place.path() / "mnt").string();
         },
         Outcome::Installed, at([](Bench& b) { return b.place.path() / "mnt"; })},
        {"link to a system folder",
         [](Bench& b) {
             fs::create_directory_symlink("/etc", b.place.path() / "etc-link");
             return (b.place.path() / "etc-link").string();
         },
         Outcome::Refused},
        {"link to the install root, trailing slash",
         [](Bench& b) {
             fs::create_directory_symlink(b.tree.root(), b.place.path() / "root-link");
             return (b.place.path() / "root-link").string() + "/";
         },
         Outcome::Refused},
        {"through a linked folder into the config folder",
         [](Bench& b) {
             fs::create_directory_symlink(b.tree.root(), b.place.path() / "tree-link");
             return (b.place.path() / "tree-link" / "config").string();
         },
         Outcome::Refused},
        {"/usr", [](Bench&) { return std::string("/usr"); }, Outcome::Refused},
        {"/etc/", [](Bench&) { return std::string("/etc/"); }, Outcome::Refused},
        {"/home", [](Bench&) { return std::string("/home"); }, Outcome::Refused},
        {"the home folder", [&machine](Bench&) { return machine.home().string(); }, Outcome::Refused},
        {"the install root", [](Bench& b) { return b.tree.root().string(); }, Outcome::Refused},
        {"above the install root", [](Bench& b) { return b.tree.root().parent_path().string(); }, Outcome::Refused},
        {"the config folder", [](Bench& b) { return b.tree.configDir().string(); }, Outcome::Refused},
        {"inside the config folder", [](Bench& b) { return (b.tree.configDir() / "products").string(); },
         Outcome::Refused},
        {"the launcher folder, other letter case", [](Bench& b) { return (b.tree.root() / "Launcher").string(); },
         Outcome::Refused},
        {"the updater folder", [](Bench& b) { return (b.tree.root() / "updater").string(); }, Outcome::Refused},
    };

    // A folder that takes the product: a first install, an update and a rollback, each in a
    // fresh install tree.
    for (const Row& row : rows) {
        if (row.outcome != Outcome::Installed)
            continue;
        SCOPED_TRACE(row.name);
        Bench bench;
        const std::string dir = row.folder(bench);
        if (bench.mount && !bench.mount->mounted()) {
            ADD_FAILURE() << "cannot mount a tmpfs here (not root?)";
            continue;
        }
        const fs::path where = row.where(bench);
        const auto log = [&] { return testing::PrintToString(bench.tree.logLines()); };
        const Snapshot before = untouched(bench, where);
        ASSERT_EQ(bench.tree.run(bench.install(serverA, dir)), 0) << log();
        EXPECT_EQ(releaseOf(server, where), "A");
        EXPECT_EQ(bench.installedVersion(), "1.0.0.1");
        ASSERT_EQ(bench.tree.run(bench.install(serverB, dir)), 0) << log();
        EXPECT_EQ(releaseOf(server, where), "B");
        EXPECT_EQ(bench.installedVersion(), "1.0.0.2");
        ASSERT_EQ(bench.tree.run(bench.rollback(dir)), 0) << log();
        EXPECT_EQ(releaseOf(server, where), "A");
        EXPECT_EQ(bench.installedVersion(), "1.0.0.1");
        EXPECT_FALSE(fs::exists(fs::symlink_status(updater::nextReleaseFolder(where))));
        EXPECT_EQ(untouched(bench, where), before);
    }

    // Folders that take no product, all in one install tree.
    Bench bench;
    const auto log = [&] { return testing::PrintToString(bench.tree.logLines()); };
    std::vector<std::pair<const Row*, std::string>> refused;
    for (const Row& row : rows) {
        if (row.outcome != Outcome::Installed)
            refused.emplace_back(&row, row.folder(bench));
    }

    // A first install changes nothing and records no installation.
    for (const auto& [row, dir] : refused) {
        SCOPED_TRACE(row->name);
        const Snapshot before = untouched(bench, {});
        EXPECT_EQ(bench.tree.run(bench.install(serverA, dir)), row->outcome == Outcome::Refused ? 1 : 3) << log();
        EXPECT_EQ(bench.installedVersion(), std::nullopt);
        EXPECT_EQ(untouched(bench, {}), before);
        if (row->outcome == Outcome::Failed) {
            updater::DownloadJobState job;
            ASSERT_TRUE(updater::readProductJob(bench.tree.configDir(), "human", job, dir));
            EXPECT_EQ(job.status, updater::JobStatus::Failed);
        }
    }

    // With the product installed and updated elsewhere, an update aimed at the folder changes
    // neither, and a rollback bundle that names the folder (as one made for it would) is not
    // applied there.
    const fs::path home = bench.tree.root() / "Human";
    ASSERT_EQ(bench.tree.run(bench.install(serverA, home.string())), 0) << log();
    ASSERT_EQ(bench.tree.run(bench.install(serverB, home.string())), 0) << log();
    const fs::path info = updater::rollbackBundleDir(bench.tree.configDir(), "human") / "info.txt";
    const std::string ownInfo = testtree::readFile(info);
    const std::string key = "productDir=" + home.string() + "\n";
    ASSERT_NE(ownInfo.find(key), std::string::npos);
    for (const auto& [row, dir] : refused) {
        SCOPED_TRACE(row->name);
        const Snapshot before = untouched(bench, {});
        EXPECT_EQ(bench.tree.run(bench.install(serverB, dir)), row->outcome == Outcome::Refused ? 1 : 3) << log();
        EXPECT_EQ(bench.installedVersion(), "1.0.0.2");

        std::string text = ownInfo;
        text.replace(text.find(key), key.size(), "productDir=" + dir + "\n");
        testtree::writeFile(info, text);
        // A folder the updater refuses is told so; any other has no bundle of its own (the
        // product's is the installed folder's, whatever it names) and is left alone. Without a
        // folder given, a bundle naming another folder than the installed state does is refused.
        const int rollbackCode = row->outcome == Outcome::Refused ? 3 : 1;
        EXPECT_EQ(bench.tree.run(bench.rollback(dir)), rollbackCode) << log();
        EXPECT_EQ(bench.tree.run({"--rollback-product", "human", "--no-ui"}), 3) << log();
        EXPECT_EQ(bench.installedVersion(), "1.0.0.2");
        EXPECT_EQ(testtree::readFile(info), text);
        EXPECT_EQ(untouched(bench, {}), before);
    }
    testtree::writeFile(info, ownInfo);
    EXPECT_EQ(releaseOf(server, home), "B");
    EXPECT_EQ(machine.changes(), machineBefore);
}

} // namespace
