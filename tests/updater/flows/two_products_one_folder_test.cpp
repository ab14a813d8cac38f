// Two products never share a folder: every product's release holds a program and a users database
// under the same names, so an install of one over the other would take its files, and an uninstall
// of the one would take the other's users with it. Driven through the real updater program against
// a release tree served over HTTPS on 127.0.0.1.
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/install_args.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::installArgs;
using flowtest::ReleaseServer;

// "human" is installed in its folder, the user's data in its users database. Every way of putting
// "dog" into that folder, or of taking dog out of it, is refused before anything changes: the
// folder and human's state stay byte for byte. Around it everything works as before: dog goes into
// a folder of its own and out of it again, human is updated in its folder, and once human is
// uninstalled, its old folder takes dog.
TEST(TwoProductsOneFolder, AFolderThatHoldsAnotherProductIsRefusedBeforeAnyChange)
{
    ReleaseServer server({"--latest", "A", "--more-v3", "dog", "--v2-product", "horse"});
    InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
    const fs::path human = tree.root() / "Human";
    const fs::path dogs = tree.root() / "Dogs";
    ASSERT_EQ(tree.run(installArgs(server, "human", human)), 0) << testing::PrintToString(tree.logLines());
    testtree::writeFile(human / "resources/db/users.db", "human's users");

    struct Attempt {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string logLine;
    };
    const std::string refusedInstall = "[ERROR] Refusing to install product dog into " + human.string()
                                       + ": that folder holds the installation of product human. Nothing is "
                                         "changed; choose another folder.";
    const Attempt attempts[] = {
        {"an install", installArgs(server, "dog", human), 1, refusedInstall},
        {"an install in letters of another case", installArgs(server, "DOG", human), 1,
         "[ERROR] Refusing to install product DOG into " + human.string()
             + ": that folder holds the installation of product human. Nothing is changed; choose another folder."},
        {"a check", installArgs(server, "dog", human, {"--check-only"}), 1, refusedInstall},
        {"a background install",
         {"--background-product", "dog", "--product-dir", human.string(), "--manifest-url",
          server.url("/products/dog/manifest.json"), "--no-ui", "--no-launch"},
         1, refusedInstall},
        {"an uninstall",
         {"--uninstall-product", "dog", "--product-dir", human.string(), "--no-launch"},
         8,
         "[ERROR] No installation of dog in " + human.string()
             + ": the folder holds the installation of product human; nothing is removed."},
    };
    const testtree::Snapshot folderBefore = testtree::snapshot(human);
    const testtree::Snapshot stateBefore = testtree::snapshot(tree.configDir() / "products");
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        EXPECT_EQ(tree.run(attempt.args), attempt.exitCode) << testing::PrintToString(tree.logLines());
        EXPECT_TRUE(tree.logHas(attempt.logLine)) << testing::PrintToString(tree.logLines());
        // Compared whole (the program's bytes would flood a failure's message).
        EXPECT_TRUE(testtree::snapshot(human) == folderBefore) << "the product folder changed";
        EXPECT_TRUE(testtree::snapshot(tree.configDir() / "products") == stateBefore) << "the products' state changed";
    }

    // Dog in a folder of its own, human updated in its own, then dog uninstalled: human untouched.
    ASSERT_EQ(tree.run(installArgs(server, "dog", dogs)), 0) << testing::PrintToString(tree.logLines());
    EXPECT_TRUE(fs::exists(dogs / "vozurevozev.exe"));
    server.regenerate({"--latest", "B", "--more-v3", "dog", "--v2-product", "horse"});
    ASSERT_EQ(tree.run(installArgs(server, "human", human)), 0) << testing::PrintToString(tree.logLines());
    EXPECT_EQ(updater::readInstalledState(tree.configDir(), "human", human).value_or(updater::ProductInstalledState{})
                  .version,
              "1.0.0.2");
    ASSERT_EQ(tree.run({"--uninstall-product", "dog", "--product-dir", dogs.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    EXPECT_FALSE(fs::exists(dogs / "vozurevozev.exe"));
    EXPECT_EQ(testtree::readFile(human / "resources/db/users.db"), "human's users");
    EXPECT_TRUE(fs::exists(human / "vozurevozev.exe"));

    // Human uninstalled: its old folder holds no product's installation, and takes dog.
    ASSERT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", human.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    EXPECT_EQ(tree.run(installArgs(server, "dog", human)), 0) << testing::PrintToString(tree.logLines());
    EXPECT_TRUE(fs::exists(human / "vozurevozev.exe"));
}

} // namespace
