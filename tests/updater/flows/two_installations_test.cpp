// Two installations of one product in two folders, driven through the real updater program against
// a release tree served over HTTPS on 127.0.0.1: each copy is judged by the release rules against
// what is installed in its own folder, and each rollback restores its own folder from its own
// bundle.
#include "platform/installation_state_dir.h"
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

struct TwoCopies {
    InstallTree tree;
    fs::path first;
    fs::path second;

    explicit TwoCopies(const std::string& firstName = "Human", const std::string& secondName = "My Human")
        : first(tree.root() / firstName), second(tree.root() / secondName)
    {
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    }

    int install(const ReleaseServer& server, const fs::path& dir) const
    {
        return tree.run({"--install-product", "human", "--product-dir", dir.string(), "--manifest-url",
                         server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"});
    }

    int rollBack(const fs::path& dir) const
    {
        return tree.run({"--rollback-product", "human", "--product-dir", dir.string(), "--no-ui", "--no-launch"});
    }

    std::string stateVersion(const fs::path& dir) const
    {
        const auto state = updater::readInstalledState(tree.configDir(), "human", dir);
        return state ? state->version : std::string("none");
    }

    std::string bundleFolder(const fs::path& dir) const
    {
        const fs::path info = updater::rollbackBundleDir(tree.configDir(), "human", dir) / "info.txt";
        return updater::readRollbackInfo(info)["productDir"];
    }

    std::string log() const { return testing::PrintToString(tree.logLines()); }
};

struct FolderNames {
    const char* label;
    std::string first;
    std::string second;
};

class TwoInstallationsNamed : public testing::TestWithParam<FolderNames> {};

// The first copy holds release B (an update from A, so it has a bundle); the second is installed
// while the server offers A again, then updated to B. Each copy's state, refusals, rollback and
// uninstall are its own.
TEST_P(TwoInstallationsNamed, EachCopyIsJudgedAndRolledBackOnItsOwn)
{
    ReleaseServer server({"--latest", "A"});
    TwoCopies copies(GetParam().first, GetParam().second);
    ASSERT_EQ(copies.install(server, copies.first), 0) << copies.log();
    server.regenerate({"--latest", "B"});
    ASSERT_EQ(copies.install(server, copies.first), 0) << copies.log();
    ASSERT_EQ(flowtest::releaseIn(server, copies.first), "B");

    // An older release for a folder that holds none is no downgrade of the other copy.
    server.regenerate({"--latest", "A"});
    EXPECT_EQ(copies.install(server, copies.second), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.second), "A");
    EXPECT_EQ(copies.stateVersion(copies.second), "1.0.0.1");
    EXPECT_EQ(copies.stateVersion(copies.first), "1.0.0.2");

    // The copy that holds B still refuses A, and stays as it is.
    const auto firstBefore = testtree::snapshot(copies.first);
    EXPECT_EQ(copies.install(server, copies.first), 6) << copies.log();
    EXPECT_TRUE(copies.tree.logHas("[ERROR] Refusing schema v3 downgrade or releaseSequence collision."));
    EXPECT_EQ(testtree::snapshot(copies.first), firstBefore);

    // The older copy is updated; the first copy's bundle stays the first copy's.
    server.regenerate({"--latest", "B"});
    EXPECT_EQ(copies.install(server, copies.second), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.second), "B");
    EXPECT_EQ(copies.stateVersion(copies.second), "1.0.0.2");
    EXPECT_EQ(copies.bundleFolder(copies.first), copies.first.string());
    EXPECT_EQ(copies.bundleFolder(copies.second), copies.second.string());
    EXPECT_EQ(testtree::snapshot(copies.first), firstBefore);

    // Each rollback restores its own folder and state, and leaves the other copy and its bundle.
    EXPECT_EQ(copies.rollBack(copies.second), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.second), "A");
    EXPECT_EQ(copies.stateVersion(copies.second), "1.0.0.1");
    EXPECT_EQ(testtree::snapshot(copies.first), firstBefore);
    EXPECT_EQ(copies.stateVersion(copies.first), "1.0.0.2");
    ASSERT_EQ(copies.bundleFolder(copies.first), copies.first.string());

    EXPECT_EQ(copies.rollBack(copies.first), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.first), "A");
    EXPECT_EQ(copies.stateVersion(copies.first), "1.0.0.1");
    EXPECT_EQ(flowtest::releaseIn(server, copies.second), "A");

    // Both bundles are used up; a third rollback of either finds none.
    EXPECT_EQ(copies.rollBack(copies.second), 1);
    EXPECT_EQ(copies.rollBack(copies.first), 1);

    // Uninstalling one copy leaves the other copy's state.
    EXPECT_EQ(copies.tree.run({"--uninstall-product", "human", "--product-dir", copies.second.string(), "--no-ui"}),
              0)
        << copies.log();
    EXPECT_FALSE(fs::exists(copies.second));
    EXPECT_EQ(copies.stateVersion(copies.second), "none");
    EXPECT_EQ(copies.stateVersion(copies.first), "1.0.0.1");
}

// Names that differ only in bytes that are not UTF-8 (Latin-1 "ä" and "ö") are two folders too.
INSTANTIATE_TEST_SUITE_P(Folders, TwoInstallationsNamed,
                         testing::Values(FolderNames{"Plain", "Human", "My Human"},
                                         FolderNames{"Latin1", "Hum\xe4n", "Hum\xf6n"}),
                         [](const testing::TestParamInfo<FolderNames>& info) { return info.param.label; });

// A state file of an older updater names no folder. It still serves the copy its rollback bundle
// was made for (the rules judge that copy by it, the bundle restores it); a copy installed beside
// it keeps a state of its own, and uninstalling that copy leaves the older file alone.
TEST(TwoInstallations, AStateFileOfAnOlderUpdaterKeepsServingItsCopy)
{
    ReleaseServer server({"--latest", "A"});
    TwoCopies copies;
    ASSERT_EQ(copies.install(server, copies.first), 0) << copies.log();
    server.regenerate({"--latest", "B"});
    ASSERT_EQ(copies.install(server, copies.first), 0) << copies.log();
    // As an older updater wrote it: no "productDir", no claim.
    const fs::path productState = copies.tree.configDir() / "products" / "human";
    auto legacy = updater::readInstalledState(copies.tree.configDir(), "human");
    ASSERT_TRUE(legacy);
    legacy->productDir.clear();
    testtree::writeFile(productState / "installed.json", updater::installedStateJson("human", *legacy));
    fs::remove(productState / platform::kInstallationClaimFileName);
    ASSERT_EQ(testtree::readFile(productState / "installed.json").find("productDir"), std::string::npos);

    server.regenerate({"--latest", "A"});
    EXPECT_EQ(copies.install(server, copies.first), 6) << copies.log();
    EXPECT_EQ(copies.install(server, copies.second), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.second), "A");
    const auto legacyText = testtree::readFile(productState / "installed.json");
    EXPECT_EQ(legacyText.find("productDir"), std::string::npos) << legacyText;

    EXPECT_EQ(copies.tree.run({"--uninstall-product", "human", "--product-dir", copies.second.string(), "--no-ui"}),
              0)
        << copies.log();
    EXPECT_FALSE(fs::exists(copies.second));
    EXPECT_FALSE(fs::exists(productState / platform::kInstallationStatesDirName));
    EXPECT_EQ(testtree::readFile(productState / "installed.json"), legacyText);

    EXPECT_EQ(copies.rollBack(copies.first), 0) << copies.log();
    EXPECT_EQ(flowtest::releaseIn(server, copies.first), "A");
}

} // namespace
