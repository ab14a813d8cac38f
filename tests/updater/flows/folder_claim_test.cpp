// The claim of a product folder, through the real updater against a release tree served over HTTPS
// on 127.0.0.1: one claim per folder whatever letter case names the product, and a lock file or a
// claim file that cannot serve ends the run before it changes anything.
#include "platform/file_lock.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/flows/folder_claim.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

struct Copy {
    InstallTree tree;
    fs::path folder;

    std::vector<std::string> install(const ReleaseServer& server, const std::string& id) const
    {
        return {"--install-product", id, "--product-dir", folder.string(), "--latest-url",
                server.url("/v3/products/human/channels/stable/latest.json"), "--manifest-url",
                server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"};
    }
    std::vector<std::string> uninstall(const std::string& id) const
    {
        return {"--uninstall-product", id, "--product-dir", folder.string(), "--no-launch"};
    }
    std::vector<std::string> rollback(const std::string& id) const
    {
        return {"--rollback-product", id, "--product-dir", folder.string(), "--no-ui", "--no-launch"};
    }
    bool logHas(const std::string& text) const
    {
        const std::vector<std::string> log = tree.logLines();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// A copy of release A installed through the updater, with release B on the server afterwards.
void installReleaseA(ReleaseServer& server, Copy& copy)
{
    server.regenerate({"--latest", "A"});
    testtree::writeFile(copy.tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    copy.folder = copy.tree.root() / "Human";
    ASSERT_EQ(copy.tree.run(copy.install(server, "human")), 0) << testing::PrintToString(copy.tree.logLines());
    ASSERT_EQ(flowtest::releaseIn(server, copy.folder), "A");
    server.regenerate({"--latest", "B"});
}

// A run that names the product in one letter case holds the folder against runs naming it in
// another: an uninstall or a rollback of "HUMAN" while an update of "human" works on the folder, an
// update of "human" while an uninstall of "HUMAN" does. Each finds the folder busy and changes nothing.
TEST(FolderClaim, OneClaimPerFolderWhateverTheLetterCase)
{
    ReleaseServer server;
    struct Case {
        const char* holder; // the id the run holding the folder was given
        const char* id;     // the id of the run that comes meanwhile
        std::string mode;   // what that run does
    };
    for (const Case& c : {Case{"human", "HUMAN", "uninstall"}, Case{"human", "Human", "uninstall"},
                          Case{"HUMAN", "human", "update"}, Case{"Human", "human", "uninstall"},
                          Case{"human", "HUMAN", "rollback"}}) {
        SCOPED_TRACE(std::string(c.holder) + " holds, " + c.id + " runs " + c.mode);
        Copy copy;
        installReleaseA(server, copy);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const platform::FileLock held(updater::productFolderClaimPath(copy.tree.configDir(), c.holder, copy.folder));
        ASSERT_TRUE(held.locked());
        const testtree::Snapshot installed = testtree::snapshot(copy.folder);

        const auto arguments = c.mode == "uninstall" ? copy.uninstall(c.id)
                               : c.mode == "rollback" ? copy.rollback(c.id)
                                                      : copy.install(server, c.id);
        EXPECT_EQ(copy.tree.run(arguments), 12) << testing::PrintToString(copy.tree.logLines());
        EXPECT_EQ(testtree::snapshot(copy.folder), installed);
        EXPECT_TRUE(updater::readInstalledState(copy.tree.configDir(), "human", copy.folder).has_value());
    }
}

// Something that cannot be locked stands in place of the lock file: the run cannot hold the
// folder, so it says so and ends before any change (an update, an uninstall, a check alike).
TEST(FolderClaim, ALockFileThatCannotBeLockedEndsTheRunBeforeAnyChange)
{
    ReleaseServer server;
    struct Case {
        const char* name;
        void (*make)(const fs::path& at, const fs::path& elsewhere);
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
        {"a link to a file",
         [](const fs::path& at, const fs::path& elsewhere) {
             testtree::writeFile(elsewhere, "");
             fs::create_symlink(elsewhere, at);
         }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy;
        installReleaseA(server, copy);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const fs::path lock = updater::productFolderClaimPath(copy.tree.configDir(), "human", copy.folder);
        fs::remove(lock);
        c.make(lock, copy.tree.root() / "elsewhere" / "lock");
        const testtree::Snapshot installed = testtree::snapshot(copy.folder);
        const testtree::Snapshot state = testtree::snapshot(copy.tree.configDir() / "products");

        EXPECT_EQ(copy.tree.run(copy.install(server, "human")), 1) << testing::PrintToString(copy.tree.logLines());
        EXPECT_TRUE(copy.logHas("Refusing " + lock.string())) << testing::PrintToString(copy.tree.logLines());
        EXPECT_EQ(copy.tree.run(copy.uninstall("human")), 8) << testing::PrintToString(copy.tree.logLines());
        updater::DownloadJobState job;
        ASSERT_TRUE(updater::readProductJob(copy.tree.configDir(), "human", job, copy.folder));
        EXPECT_EQ(job.status, updater::JobStatus::Failed);
        EXPECT_EQ(testtree::snapshot(copy.folder), installed);
        EXPECT_EQ(testtree::snapshot(copy.tree.configDir() / "products"), state);
    }
}

// The claim file of the product's state folder ("installation") replaced by something the updater
// did not write (a folder included): the next run, an update or an uninstall, stops at its start,
// before it changes the copy, and says which file stands in the way; it never finishes an update
// and then reports a failure.
TEST(FolderClaim, AClaimFileTheUpdaterDidNotWriteStopsTheRunAtItsStart)
{
    ReleaseServer server;
    struct Case {
        const char* name;
        void (*damage)(const fs::path& claim);
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& claim) { ASSERT_EQ(::mkfifo(claim.c_str(), 0644), 0); }},
        {"far too large", [](const fs::path& claim) { testtree::writeFile(claim, std::string(2 << 20, 'x')); }},
        {"a folder", [](const fs::path& claim) { fs::create_directory(claim); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Copy copy;
        installReleaseA(server, copy);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const fs::path claim = copy.tree.configDir() / "products" / "human" / "installation";
        ASSERT_TRUE(fs::exists(claim));
        fs::remove(claim);
        c.damage(claim);

        EXPECT_EQ(copy.tree.run(copy.install(server, "human")), 1) << testing::PrintToString(copy.tree.logLines());
        EXPECT_TRUE(copy.logHas("Refusing " + claim.string())) << testing::PrintToString(copy.tree.logLines());
        EXPECT_EQ(flowtest::releaseIn(server, copy.folder), "A");
        EXPECT_EQ(updater::readInstalledState(copy.tree.configDir(), "human", copy.folder).value_or(
                      updater::ProductInstalledState{}).version,
                  "1.0.0.1");
        // The uninstall refuses the same way, before it removes anything.
        const testtree::Snapshot installed = testtree::snapshot(copy.folder);
        EXPECT_EQ(copy.tree.run(copy.uninstall("human")), 8) << testing::PrintToString(copy.tree.logLines());
        EXPECT_EQ(testtree::snapshot(copy.folder), installed);
        EXPECT_TRUE(updater::readInstalledState(copy.tree.configDir(), "human", copy.folder).has_value());
    }
}

} // namespace
