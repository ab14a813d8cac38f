#pragma once
// The bench of the kill tests of the schema v3 flows (product_install_v3_kill_test and
// product_install_v3_no_exchange_kill_test): one install tree and release server whose config and
// product folders are put back before every run of the real updater.exe, killed at each chosen
// disk change; what it checks is described in product_install_v3_kill_test.cpp.
#include "tests/support/kill_at_step/run_preloaded.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/kill_test_support.h"
#include "tests/updater/flows/tmpfs_mount.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>

namespace v3kill {

namespace fs = std::filesystem;

using flowtest::InstallTree;
using flowtest::ReleaseServer;
using killtest::killPoints;
using killtest::productStarts;

inline constexpr const char* kUserData = "the user's own data";

// Which release the folder holds completely ("A", "B"), "none" for no product file at all (the
// user's database aside: an undone first install keeps it), or "torn".
inline std::string releaseOnDisk(const ReleaseServer& server, const fs::path& dir)
{
    const auto matches = [&](const std::string& release) {
        for (const auto& [path, file] : server.tree()["releases"]["stable"][release]["files"].items()) {
            if (file["policy"] == "installOnly")
                continue;
            if (updater::sha256File(dir / path).value_or("missing") != file["sha256"].get<std::string>())
                return false;
        }
        // No file of the other release that this one does not list.
        return !(release == "B" && fs::exists(dir / "legacy.dll"));
    };
    if (matches("A"))
        return "A";
    if (matches("B"))
        return "B";
    std::error_code ec;
    const bool none = !fs::exists(dir, ec) || killtest::withoutUserData(testtree::snapshot(dir)).empty();
    return none ? "none" : "torn";
}

// The files in the folder that release `release` does not list (the user's database aside): the
// leftovers of a run, such as a half-written copy.
inline std::vector<std::string> filesBeyond(const ReleaseServer& server, const fs::path& dir, const std::string& release)
{
    std::set<std::string> listed;
    if (release == "A" || release == "B") {
        for (const auto& [path, file] : server.tree()["releases"]["stable"][release]["files"].items())
            listed.insert(path);
    }
    std::vector<std::string> beyond;
    for (const auto& [path, entry] : killtest::withoutUserData(testtree::snapshot(dir))) {
        if (entry.rfind("dir ", 0) != 0 && !listed.count(path))
            beyond.push_back(path);
    }
    return beyond;
}

inline std::string releaseOfVersion(const std::string& version)
{
    if (version == "1.0.0.1")
        return "A";
    if (version == "1.0.0.2")
        return "B";
    return version.empty() ? "none" : "other " + version;
}

// One install tree whose config folder and product folder are put back to a saved state before
// every run.
struct KillBench {
    ReleaseServer server{{"--latest", "A"}};
    InstallTree tree;
    fs::path dir = tree.root() / "Human";
    testsupport::TempDir saved;

    KillBench()
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 10})");
    }

    std::vector<std::string> install() const
    {
        return {tree.updaterExe().string(), "--install-product", "human", "--product-dir", dir.string(),
                "--manifest-url", server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"};
    }

    std::vector<std::string> rollback() const
    {
        return {tree.updaterExe().string(), "--rollback-product", "human", "--product-dir", dir.string(), "--no-ui"};
    }

    // A file system without RENAME_EXCHANGE: the folder exchange falls back to two renames.
    bool noExchange = false;

    testsupport::PreloadedRun run(const std::vector<std::string>& command, long killAt) const
    {
        if (noExchange)
            return testsupport::runPreloaded(command, tree.root(), killAt, {{"KILL_AT_STEP_NO_EXCHANGE", "1"}});
        return testsupport::runPreloaded(command, tree.root(), killAt);
    }

    // A product folder that is a mount point is changed file by file.
    std::optional<flowtest::TmpfsMount> mount;

    void mountProductFolder()
    {
        mount.emplace(dir);
        ASSERT_TRUE(mount->mounted()) << "cannot mount a tmpfs (not root?)";
    }

    void save() { killtest::saveEntries(tree.root(), saved.path(), {"config", "Human"}); }

    void restore()
    {
        killtest::restoreEntries(tree.root(), saved.path(), {"config", "Human"}, mount ? dir : fs::path());
    }

    // The next run of any kind for the folder (here a --check-only run) settles what a killed run
    // left before anything else.
    void settle() const
    {
        std::vector<std::string> check = install();
        check.push_back("--check-only");
        run(check, 0);
    }

    // The folder holds `release` and nothing else, and nothing of a run lies beside it.
    void expectOnly(const std::string& release) const
    {
        EXPECT_EQ(filesBeyond(server, dir, release), std::vector<std::string>{});
        EXPECT_EQ(killtest::leftoversBeside(dir), std::vector<std::string>{});
    }

    std::string launcherDisagreement(const std::string& release) const
    {
        const std::string version = release == "A" ? "1.0.0.1" : release == "B" ? "1.0.0.2" : "";
        return killtest::launcherViewDisagreement(tree.root(), "human", dir, version);
    }

    // Temporary files of state writes (".installed.json.Ab12Cd" and the like) in the state folders.
    std::vector<std::string> stateWriterLeftovers() const
    {
        std::vector<std::string> left;
        const fs::path products = tree.configDir() / "products";
        if (!fs::exists(products))
            return left;
        for (const auto& entry : fs::recursive_directory_iterator(products)) {
            const std::string name = entry.path().filename().string();
            for (const std::string written : {"installed.json", "manifest.v3.json", "state.commit", "release.pending"}) {
                if (name.size() == written.size() + 8 && name.rfind("." + written + ".", 0) == 0)
                    left.push_back(entry.path().lexically_relative(products).string());
            }
        }
        return left;
    }

    std::string stateRelease() const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "human");
        return releaseOfVersion(state && state->present ? state->version : std::string());
    }

    // Kills the command at each chosen point and checks what is left; `before` and `after` are
    // the releases the command goes from and to ("none" for no product).
    void killEverywhere(const std::string& flow, const std::vector<std::string>& command, const std::string& before,
                        const std::string& after, bool userData)
    {
        restore();
        const auto clean = run(command, 0);
        ASSERT_TRUE(clean.exitedWith(0)) << "status " << clean.status << testing::PrintToString(tree.logLines());
        ASSERT_EQ(releaseOnDisk(server, dir), after);
        ASSERT_GT(clean.steps, 0);
        const std::vector<long> points = killPoints(clean.steps);
        for (const long n : points) {
            SCOPED_TRACE(std::string(flow) + ": killed before step " + std::to_string(n));
            restore();
            const auto killed = run(command, n);
            // A run that ends by itself before the point made fewer changes than the first one: the
            // flow's changes on disk differ from run to run.
            ASSERT_TRUE(killed.killed()) << "status " << killed.status << ", " << killed.steps
                                         << " changes made where the first run made " << clean.steps;
            if (!mount && !noExchange) {
                // An exchanged folder names its release by itself, before any run repairs anything.
                const std::string atOnce = releaseOnDisk(server, dir);
                EXPECT_TRUE(atOnce == before || atOnce == after) << "the folder holds " << atOnce;
                EXPECT_EQ(stateRelease(), atOnce);
            }
            settle();
            const std::string onDisk = releaseOnDisk(server, dir);
            expectOnly(onDisk);
            EXPECT_TRUE(onDisk == before || onDisk == after) << "the folder holds " << onDisk;
            if (userData) {
                EXPECT_EQ(testtree::readFile(dir / "resources/db/users.db"), kUserData);
            }
            EXPECT_EQ(stateRelease(), onDisk);
            EXPECT_EQ(launcherDisagreement(onDisk), "");
            if (onDisk != "none") {
                EXPECT_TRUE(productStarts(dir));
            }

            EXPECT_EQ(stateWriterLeftovers(), std::vector<std::string>{});

            // Asked again, the command completes, whatever the killed run had done of it.
            const auto again = run(command, 0);
            EXPECT_TRUE(again.exitedWith(0)) << "status " << again.status << testing::PrintToString(tree.logLines());
            EXPECT_EQ(releaseOnDisk(server, dir), after);
            expectOnly(after);
            EXPECT_EQ(stateRelease(), after);
            EXPECT_EQ(launcherDisagreement(after), "");
            if (userData) {
                EXPECT_EQ(testtree::readFile(dir / "resources/db/users.db"), kUserData);
            }
            EXPECT_TRUE(productStarts(dir));
            if (testing::Test::HasFailure())
                break; // one broken point tells enough; the rest would repeat it
        }
        std::cout << flow << ": " << clean.steps << " kill points, " << points.size() << " taken\n";
        testing::Test::RecordProperty(std::string(flow) + "KillPoints", static_cast<int>(clean.steps));
        testing::Test::RecordProperty(std::string(flow) + "KillPointsTaken", static_cast<int>(points.size()));
    }
};

// Installs A, changes the user's data, then kills the update to B and the rollback to A at every
// step. `label` names the runs in failure messages.
inline void killUpdateAndRollback(KillBench& bench, const std::string& label)
{
    const std::vector<std::string> install = bench.install();
    const std::vector<std::string> arguments(install.begin() + 1, install.end());
    ASSERT_EQ(bench.tree.run(arguments), 0);
    testtree::writeFile(bench.dir / "resources/db/users.db", kUserData);
    bench.server.regenerate({"--latest", "B"});
    bench.save();
    bench.killEverywhere(label + "update", install, "A", "B", true);

    // The saved state is now the update's result, with the bundle that restores A.
    bench.restore();
    ASSERT_EQ(bench.tree.run(arguments), 0);
    bench.save();
    bench.killEverywhere(label + "rollback", bench.rollback(), "B", "A", true);
}

} // namespace v3kill
