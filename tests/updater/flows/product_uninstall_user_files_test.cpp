// A product installed through the real updater program into a folder that already held the user's
// files (a documents folder picked by mistake), then uninstalled: the user's files stay as they
// were, the product and its state go. Both schemas, against a release tree served over HTTPS on
// 127.0.0.1.
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;

TEST(UninstallAfterInstall, TheFolderKeepsWhatItHeldBeforeTheInstall)
{
    ReleaseServer server({"--latest", "A"});
    struct Case {
        const char* name;
        std::string product;
        std::vector<std::string> install; // options besides the product, folder and --no-ui/--no-launch
        bool namesFolder;                 // the uninstall is given --product-dir
    };
    const std::vector<Case> cases = {
        {"schema v3", "human", {"--manifest-url", server.url("/products/human/manifest.json")}, false},
        {"schema v2",
         "dog",
         {"--latest-url", server.url("/v3/products/dog/channels/stable/latest.json"), "--manifest-url",
          server.url("/products/dog/manifest.json")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5, "productsCatalogUrl": ")"
                                + server.url("/catalog.json") + "\"}");
        const fs::path documents = tree.root() / "Documents";
        testtree::writeFile(documents / "letter.txt", "the user's letter");
        testtree::writeFile(documents / "photos" / "cat.jpg", "a photo");
        // A folder of the same name as one of the product's: the user's file in it stays too.
        testtree::writeFile(documents / "resources" / "mine.txt", "the user's own resource");
        fs::create_directories(documents / "empty folder");
        const testtree::Snapshot users = testtree::snapshot(documents);

        std::vector<std::string> install = {"--install-product", c.product, "--product-dir", documents.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), c.install.begin(), c.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_TRUE(fs::exists(documents / "vozurevozev.exe"));
        ASSERT_TRUE(updater::readInstalledState(tree.configDir(), c.product, documents).has_value());

        std::vector<std::string> uninstall = {"--uninstall-product", c.product, "--no-launch"};
        if (c.namesFolder) {
            uninstall.push_back("--product-dir");
            uninstall.push_back(documents.string());
        }
        EXPECT_EQ(tree.run(uninstall), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(documents), users);
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), c.product, documents).has_value());
        EXPECT_FALSE(fs::exists(updater::productStateDir(tree.configDir(), c.product)));
    }
}

// A folder whose name is not UTF-8: the installed state cannot hold the name byte for byte, and
// the install's state lands in another state folder than the record of what the folder held.
// The uninstall still finds that record and keeps the user's files.
TEST(UninstallAfterInstall, AFolderNameThatIsNotUtf8KeepsTheUsersFiles)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    const fs::path folder = tree.root() / "caf\xe9";
    testtree::writeFile(folder / "na\xefve.txt", "the user's letter");
    testtree::writeFile(folder / "\xff\xfe" / "photo.jpg", "a photo");
    const testtree::Snapshot users = testtree::snapshot(folder);

    ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", folder.string(), "--manifest-url",
                        server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
              0)
        << testing::PrintToString(tree.logLines());
    ASSERT_TRUE(fs::exists(folder / "vozurevozev.exe"));

    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    EXPECT_EQ(testtree::snapshot(folder), users);
}

// A record of an unfinished uninstall that names the folder but not the product's state (damaged,
// or written by hand): the next run finishes it and the product's state stays. An install over
// that state, then an uninstall, still keep the user's files.
TEST(UninstallAfterInstall, ARecordOfAnUnfinishedUninstallThatLeavesTheStateKeepsTheUsersFiles)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    const fs::path documents = tree.root() / "Documents";
    testtree::writeFile(documents / "letter.txt", "the user's letter");
    const testtree::Snapshot users = testtree::snapshot(documents);
    const std::vector<std::string> install = {"--install-product", "human", "--product-dir", documents.string(),
                                              "--manifest-url", server.url("/products/human/manifest.json"),
                                              "--no-ui", "--no-launch"};
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());

    testtree::writeFile(updater::productStateDir(tree.configDir(), "human", documents) / "uninstall.journal",
                        "productDir=" + fs::canonical(documents).string() + "\nstate=dog\nend=1\n");
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
    ASSERT_TRUE(fs::exists(documents / "vozurevozev.exe"));

    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", documents.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    EXPECT_EQ(testtree::snapshot(documents), users);
}

} // namespace
