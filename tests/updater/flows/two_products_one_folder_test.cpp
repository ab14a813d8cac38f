// Two products never share a folder: every product's release holds a program and a users database
// under the same names, so an install of one over the other would take its files, and an uninstall
// of the one would take the other's users with it. Driven through the real updater program against
// a release tree served over HTTPS on 127.0.0.1.
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/updater/flows/install_args.h"
#include "updater/transfer/installed_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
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

// A product's state may name a folder the user has since deleted or emptied by hand: the folder then
// holds nothing of that product, and another product's install goes there (checked, in the
// background, then updated in place) and keeps the user's files. Only a folder that still holds the
// program or the users database is that product's installation, and refused before any change.
TEST(TwoProductsOneFolder, AFolderTheOtherProductNoLongerHoldsTakesTheInstall)
{
    ReleaseServer server({"--latest", "A", "--more-v3", "dog", "--v2-product", "horse"});
    InstallTree tree;
    testtree::writeFile(tree.configDir() / "updater.config.json",
                        R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");

    const auto keepOnly = [](const fs::path& dir, std::initializer_list<const char*> kept) {
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            entries.push_back(entry.path());
        for (const fs::path& entry : entries) {
            if (std::find_if(kept.begin(), kept.end(), [&](const char* name) { return entry.filename() == name; })
                == kept.end())
                fs::remove_all(entry);
        }
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> leave;
        bool takesTheInstall;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& dir) { fs::remove_all(dir); }, true},
        {"emptied", [&](const fs::path& dir) { keepOnly(dir, {}); }, true},
        {"holding only the user's files",
         [&](const fs::path& dir) {
             keepOnly(dir, {});
             testtree::writeFile(dir / "notes/today.txt", "the user's notes");
         },
         true},
        {"holding the other product's program",
         [&](const fs::path& dir) {
             keepOnly(dir, {"vozurevozev.exe"});
             testtree::writeFile(dir / "notes/today.txt", "the user's notes");
         },
         false},
        {"holding the other product's users database",
         [&](const fs::path& dir) {
             keepOnly(dir, {"resources"});
             testtree::writeFile(dir / "resources/db/users.db", "dog's users");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tree.root() / (std::string("Shared ") + c.name);
        ASSERT_EQ(tree.run(installArgs(server, "dog", dir)), 0) << testing::PrintToString(tree.logLines());
        c.leave(dir);
        const bool hadNotes = fs::exists(dir / "notes/today.txt");
        const testtree::Snapshot folderBefore = fs::exists(dir) ? testtree::snapshot(dir) : testtree::Snapshot{};
        const testtree::Snapshot stateBefore = testtree::snapshot(tree.configDir() / "products");
        const std::vector<std::string> background = {"--background-product", "human", "--product-dir", dir.string(),
                                                     "--manifest-url", server.url("/products/human/manifest.json"),
                                                     "--no-ui", "--no-launch"};
        if (!c.takesTheInstall) {
            for (const std::vector<std::string>& args :
                 {installArgs(server, "human", dir, {"--check-only"}), background}) {
                EXPECT_EQ(tree.run(args), 1) << testing::PrintToString(tree.logLines());
                EXPECT_TRUE(tree.logHas("[ERROR] Refusing to install product human into " + dir.string()
                                        + ": that folder holds the installation of product dog. Nothing is "
                                          "changed; choose another folder."))
                    << testing::PrintToString(tree.logLines());
                EXPECT_TRUE(testtree::snapshot(dir) == folderBefore) << "the product folder changed";
                EXPECT_TRUE(testtree::snapshot(tree.configDir() / "products") == stateBefore)
                    << "the products' state changed";
            }
            continue;
        }
        EXPECT_EQ(tree.run(installArgs(server, "human", dir, {"--check-only"})), 10)
            << testing::PrintToString(tree.logLines());
        const int installed = tree.run(background);
        EXPECT_EQ(installed, 0) << testing::PrintToString(tree.logLines());
        if (installed != 0)
            continue;
        EXPECT_TRUE(fs::is_regular_file(dir / "vozurevozev.exe"));
        EXPECT_EQ(updater::readInstalledState(tree.configDir(), "human", dir)
                      .value_or(updater::ProductInstalledState{})
                      .productDir,
                  dir.string());
        if (hadNotes) {
            EXPECT_EQ(testtree::readFile(dir / "notes/today.txt"), "the user's notes");
        }
        // Human's own folder now, though dog's old state still names it: its update goes on.
        server.regenerate({"--latest", "B", "--more-v3", "dog", "--v2-product", "horse"});
        EXPECT_EQ(tree.run(installArgs(server, "human", dir)), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(updater::readInstalledState(tree.configDir(), "human", dir)
                      .value_or(updater::ProductInstalledState{})
                      .version,
                  "1.0.0.2");
        server.regenerate({"--latest", "A", "--more-v3", "dog", "--v2-product", "horse"});
    }

    // The same for a product installed from a schema v2 release.
    const fs::path v2 = tree.root() / "Shared v2";
    ASSERT_EQ(tree.run(installArgs(server, "dog", v2)), 0) << testing::PrintToString(tree.logLines());
    keepOnly(v2, {});
    EXPECT_EQ(tree.run(installArgs(server, "horse", v2)), 0) << testing::PrintToString(tree.logLines());
    EXPECT_TRUE(fs::is_regular_file(v2 / "vozurevozev.exe"));
    EXPECT_TRUE(tree.logHas("[INFO] Target product dir: " + v2.string())) << "not installed from schema v2";
}

} // namespace
