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

struct SchemaCase {
    const char* name;
    std::string product;
    std::vector<std::string> install; // options besides the product, folder and --no-ui/--no-launch
    bool namesFolder;                 // the uninstall is given --product-dir
    // A file of the release besides the program that the install knows before it writes (empty
    // when it does not): one standing there before is the product's and goes with it.
    std::string releaseFile;
};

std::vector<SchemaCase> schemaCases(const ReleaseServer& server)
{
    return {
        {"schema v3", "human", {"--manifest-url", server.url("/products/human/manifest.json")}, false, "runtime.dll"},
        {"schema v2",
         "dog",
         {"--latest-url", server.url("/v3/products/dog/channels/stable/latest.json"), "--manifest-url",
          server.url("/products/dog/manifest.json")},
         true,
         ""},
    };
}

void writeConfig(const InstallTree& tree, const ReleaseServer& server)
{
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5, "productsCatalogUrl": ")"
                            + server.url("/catalog.json") + "\"}");
}

std::vector<std::string> uninstallArguments(const SchemaCase& c, const fs::path& folder)
{
    std::vector<std::string> uninstall = {"--uninstall-product", c.product, "--no-launch"};
    if (c.namesFolder) {
        uninstall.push_back("--product-dir");
        uninstall.push_back(folder.string());
    }
    return uninstall;
}

TEST(UninstallAfterInstall, TheFolderKeepsWhatItHeldBeforeTheInstall)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        writeConfig(tree, server);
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

        EXPECT_EQ(tree.run(uninstallArguments(c, documents)), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(documents), users);
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), c.product, documents).has_value());
        EXPECT_FALSE(fs::exists(updater::productStateDir(tree.configDir(), c.product)));
    }
}

// A downloads folder that holds a downloaded product program (and, for a schema that knows it, a
// file of the release) beside the user's files, with no installation of ours: the install takes
// those over, the uninstall removes them and keeps the rest. A second uninstall keeps it too.
TEST(UninstallAfterInstall, AProductProgramStandingThereBeforeTheInstallIsNoInstallation)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path downloads = tree.root() / "Downloads";
        testtree::writeFile(downloads / "holiday.jpg", "the user's photo");
        testtree::writeFile(downloads / "trip" / "map.png", "the user's map");
        const testtree::Snapshot users = testtree::snapshot(downloads);
        testtree::writeFile(downloads / "vozurevozev.exe", "a downloaded program");
        if (!c.releaseFile.empty())
            testtree::writeFile(downloads / c.releaseFile, "a downloaded library");

        std::vector<std::string> install = {"--install-product", c.product, "--product-dir", downloads.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), c.install.begin(), c.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_TRUE(updater::readInstalledState(tree.configDir(), c.product, downloads).has_value());

        EXPECT_EQ(tree.run(uninstallArguments(c, downloads)), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(downloads), users);
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), c.product, downloads).has_value());

        // Nothing of the product is left: a second uninstall, named the folder, refuses or changes nothing.
        tree.run({"--uninstall-product", c.product, "--product-dir", downloads.string(), "--no-launch"});
        EXPECT_EQ(testtree::snapshot(downloads), users);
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
