// A product installed through the real updater program into a folder that already held the user's
// files (a documents folder picked by mistake), then uninstalled: the user's files stay as they
// were, the product and its state go. Both schemas, against a release tree served over HTTPS on
// 127.0.0.1.
#include "tests/support/tree_files.h"
#include "tests/updater/flows/flow_test_support.h"
#include "tests/support/folder_chain.h"
#include "tests/updater/transfer/zip_builder.h"
#include "updater/flows/foreign_entries.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using flowtest::InstallTree;
using flowtest::ReleaseServer;
using testsupport::FolderChainRemover;
using testsupport::folderChainLevels;
using testsupport::makeFolderChain;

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

// A folder whose name is not UTF-8: the installed state holds the name byte for byte, and every
// state file of the copy (installed state, the record of what the folder held, what a release
// exchange leaves) lands in one state folder, through an install and an update. The uninstall
// finds the folder with or without being told it, removes the files of both releases, keeps the
// user's files, and leaves no state of the copy behind.
TEST(UninstallAfterInstall, AFolderNameThatIsNotUtf8KeepsTheUsersFiles)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        for (const bool namesFolder : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (namesFolder ? ", --product-dir given" : ", folder from the state"));
            server.regenerate({"--latest", "A"});
            InstallTree tree;
            writeConfig(tree, server);
            const fs::path folder = tree.root() / "caf\xe9";
            testtree::writeFile(folder / "na\xefve.txt", "the user's letter");
            testtree::writeFile(folder / "\xff\xfe" / "photo.jpg", "a photo");
            const testtree::Snapshot users = testtree::snapshot(folder);

            std::vector<std::string> install = {"--install-product", c.product, "--product-dir", folder.string(),
                                                "--no-ui", "--no-launch"};
            install.insert(install.end(), c.install.begin(), c.install.end());
            ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
            ASSERT_TRUE(fs::exists(folder / "vozurevozev.exe"));
            server.regenerate({"--latest", "B"});
            ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
            const fs::path stateDir = updater::productStateDir(tree.configDir(), c.product, folder);
            ASSERT_TRUE(fs::exists(stateDir / "installed.json"));
            // Nothing of the copy is kept in another state folder than its installed state's.
            for (const auto& entry : fs::recursive_directory_iterator(tree.configDir() / "products")) {
                if (!entry.is_directory()) {
                    EXPECT_EQ(entry.path().string().rfind(stateDir.string() + "/", 0), 0u) << entry.path();
                }
            }

            std::vector<std::string> uninstall = {"--uninstall-product", c.product, "--no-launch"};
            if (namesFolder) {
                uninstall.push_back("--product-dir");
                uninstall.push_back(folder.string());
            }
            EXPECT_EQ(tree.run(uninstall), 0) << testing::PrintToString(tree.logLines());
            EXPECT_EQ(testtree::snapshot(folder), users);
            std::error_code ec;
            for (const auto& entry : fs::recursive_directory_iterator(tree.configDir() / "products", ec))
                EXPECT_TRUE(entry.is_directory()) << "left: " << entry.path();
        }
    }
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

// Files the user puts in the product folder after the install (saves, notes, a file of their own
// among the product's resources) are not the product's: the uninstall removes the release's files
// and keeps those, naming each in the log, and the folders that hold them or that the user made
// empty.
TEST(UninstallAfterInstall, WhatTheUserAddsAfterTheInstallStays)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path folder = tree.root() / "Product";
        std::vector<std::string> install = {"--install-product", c.product, "--product-dir", folder.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), c.install.begin(), c.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_TRUE(fs::exists(folder / "vozurevozev.exe"));

        const fs::path expected = tree.root() / "expected";
        const std::map<std::string, std::string> added = {
            {"notes.txt", "the user's notes"},
            {"saves/slot1.sav", "a saved game"},
            {"resources/mine.txt", "the user's own resource"},
        };
        testtree::writeFiles(folder, added);
        testtree::writeFiles(expected, added);
        // An empty folder of the user's stays too.
        fs::create_directories(folder / "Album");
        fs::create_directories(expected / "Album");

        EXPECT_EQ(tree.run(uninstallArguments(c, folder)), 0) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), c.product, folder).has_value());
        const std::vector<std::string> log = tree.logLines();
        // A folder of the user's is named, not what it holds.
        for (const char* name : {"Album", "notes.txt", "saves", "resources/mine.txt"}) {
            const std::string line = "Keeping " + (folder / name).string() + " (not part of the product).";
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [&](const std::string& l) { return l.find(line) != std::string::npos; }))
                << line;
        }

        // Nothing of the product is left there: a second uninstall says so and changes nothing.
        EXPECT_EQ(tree.run({"--uninstall-product", c.product, "--product-dir", folder.string(), "--no-launch"}), 8);
        const std::vector<std::string> again = tree.logLines();
        EXPECT_TRUE(std::any_of(again.begin(), again.end(), [&](const std::string& l) {
            return l.find("No installation of " + c.product + " in " + folder.string() + ": nothing is removed.")
                   != std::string::npos;
        })) << testing::PrintToString(again);
        EXPECT_FALSE(std::any_of(again.begin(), again.end(), [](const std::string& l) {
            return l.find("unsafe path") != std::string::npos;
        }));
        EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
        fs::remove_all(expected);
    }
}

// An uninstall that names the product in capitals ("HUMAN") finds the lists its installs kept under
// the lower-case id and takes them with the state: none is left to claim the folder's files later,
// and a second uninstall finds nothing to remove.
TEST(UninstallAfterInstall, AProductNamedInCapitalsLeavesNoListsBehind)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path documents = tree.root() / "Documents";
        testtree::writeFile(documents / "letter.txt", "the user's letter");
        std::vector<std::string> install = {"--install-product", c.product, "--product-dir", documents.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), c.install.begin(), c.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        testtree::writeFile(documents / "notes.txt", "the user's notes");
        const fs::path stateDir = updater::productStateDir(tree.configDir(), c.product, documents);
        ASSERT_TRUE(fs::exists(stateDir / "product-files"));

        std::string capitals = c.product;
        std::transform(capitals.begin(), capitals.end(), capitals.begin(), ::toupper);
        EXPECT_EQ(tree.run({"--uninstall-product", capitals, "--product-dir", documents.string(), "--no-launch"}), 0)
            << testing::PrintToString(tree.logLines());
        const fs::path expected = tree.root() / "expected";
        testtree::writeFiles(expected, {{"letter.txt", "the user's letter"}, {"notes.txt", "the user's notes"}});
        EXPECT_EQ(testtree::snapshot(documents), testtree::snapshot(expected));
        EXPECT_FALSE(fs::exists(stateDir / "product-files"));
        EXPECT_FALSE(fs::exists(stateDir / "entries-before-install"));
        EXPECT_EQ(tree.run({"--uninstall-product", capitals, "--product-dir", documents.string(), "--no-launch"}), 8)
            << testing::PrintToString(tree.logLines());
    }
}

// Libraries the user put in the folder, before the install or after it, look like runtime files a
// release dropped; an update's sweep of those keeps them and still removes the product's own
// (here found without the previous release's file list).
TEST(UninstallAfterInstall, AnUpdateKeepsTheUsersLibraries)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    writeConfig(tree, server);
    const fs::path folder = tree.root() / "Product";
    const std::map<std::string, std::string> before = {{"before.dll", "the user's library"},
                                                       {"platforms/before.dll", "the user's plug-in"}};
    const std::map<std::string, std::string> after = {{"mine.dll", "the user's later library"},
                                                      {"platforms/mine.dll", "the user's later plug-in"}};
    testtree::writeFiles(folder, before);
    const std::vector<std::string> install = {"--install-product", "human", "--product-dir", folder.string(),
                                              "--manifest-url", server.url("/products/human/manifest.json"),
                                              "--no-ui", "--no-launch"};
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
    ASSERT_TRUE(fs::exists(folder / "legacy.dll"));
    testtree::writeFiles(folder, after);
    fs::remove(updater::productStateDir(tree.configDir(), "human", folder) / "manifest.v3.json");

    server.regenerate({"--latest", "B"});
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
    EXPECT_FALSE(fs::exists(folder / "legacy.dll"));
    for (const auto& files : {before, after}) {
        for (const auto& [name, content] : files)
            EXPECT_EQ(testtree::readFile(folder / name), content) << name;
    }
}

// A file an update removed is no longer the product's: one the user later makes under its name
// stays through the uninstall, while the product's files still there go.
TEST(UninstallAfterInstall, AFileTheUserMakesUnderANameAnUpdateDroppedStays)
{
    ReleaseServer server({"--latest", "A"});
    for (const SchemaCase& c : schemaCases(server)) {
        SCOPED_TRACE(c.name);
        server.regenerate({"--latest", "A"});
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path folder = tree.root() / "Product";
        std::vector<std::string> install = {"--install-product", c.product, "--product-dir", folder.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), c.install.begin(), c.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_TRUE(fs::exists(folder / "legacy.dll"));

        server.regenerate({"--latest", "B"});
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        ASSERT_FALSE(fs::exists(folder / "legacy.dll"));
        testtree::writeFile(folder / "legacy.dll", "the user's own library");

        EXPECT_EQ(tree.run(uninstallArguments(c, folder)), 0) << testing::PrintToString(tree.logLines());
        const fs::path expected = tree.root() / "expected";
        testtree::writeFiles(expected, {{"legacy.dll", "the user's own library"}});
        EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), c.product, folder).has_value());
    }
}

// A rollback puts back the files the update removed: they are the product's again, and the
// uninstall takes them.
TEST(UninstallAfterInstall, AFileARollbackPutsBackIsTheProducts)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    writeConfig(tree, server);
    const fs::path folder = tree.root() / "Product";
    const std::vector<std::string> install = {"--install-product", "human", "--product-dir", folder.string(),
                                              "--manifest-url", server.url("/products/human/manifest.json"),
                                              "--no-ui", "--no-launch"};
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
    server.regenerate({"--latest", "B"});
    ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
    ASSERT_FALSE(fs::exists(folder / "legacy.dll"));
    ASSERT_EQ(tree.run({"--rollback-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    ASSERT_TRUE(fs::exists(folder / "legacy.dll"));
    testtree::writeFile(folder / "notes.txt", "the user's notes");

    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    const fs::path expected = tree.root() / "expected";
    testtree::writeFiles(expected, {{"notes.txt", "the user's notes"}});
    EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
}

// A full package replaces the whole runtime: it removes the release's files outside resources/,
// never what the user put in the folder after the install, nor, in a copy with no list of its
// files, anything but the product's own names. When the lists that tell the two apart cannot be
// read, the install is refused and the user's files stay.
TEST(UninstallAfterInstall, AFullPackageKeepsWhatTheUserAddedOrRefusesWhenItCannotTell)
{
    ReleaseServer server({"--latest", "A"});
    const SchemaCase v2 = schemaCases(server)[1];
    enum class Records { Intact, NoProductFiles, Unreadable };
    struct Case {
        const char* name;
        // NoProductFiles: no list of the product's files (a copy an older updater installed);
        // Unreadable: besides, the record of earlier entries garbled.
        Records records;
        int exitCode;
    };
    for (const Case& k : {Case{"lists readable", Records::Intact, 0},
                          Case{"no list of the product's files", Records::NoProductFiles, 0},
                          Case{"record unreadable", Records::Unreadable, 3}}) {
        SCOPED_TRACE(k.name);
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path documents = tree.root() / "Documents";
        testtree::writeFile(documents / "letter.txt", "the user's letter");
        std::vector<std::string> install = {"--install-product", v2.product, "--product-dir", documents.string(),
                                            "--no-ui", "--no-launch"};
        install.insert(install.end(), v2.install.begin(), v2.install.end());
        ASSERT_EQ(tree.run(install), 0) << testing::PrintToString(tree.logLines());
        testtree::writeFile(documents / "notes.txt", "the user's notes");
        testtree::writeFile(documents / "saves" / "slot1.sav", "a saved game");
        const fs::path stateDir = updater::productStateDir(tree.configDir(), v2.product, documents);
        if (k.records != Records::Intact) {
            ASSERT_TRUE(fs::remove(stateDir / "product-files"));
        }
        if (k.records == Records::Unreadable) {
            ASSERT_TRUE(fs::exists(stateDir / "entries-before-install"));
            testtree::writeFile(stateDir / "entries-before-install", "garbled");
        }

        install.push_back("--force-update");
        EXPECT_EQ(tree.run(install), k.exitCode) << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::readFile(documents / "letter.txt"), "the user's letter");
        EXPECT_EQ(testtree::readFile(documents / "notes.txt"), "the user's notes");
        EXPECT_EQ(testtree::readFile(documents / "saves" / "slot1.sav"), "a saved game");
        EXPECT_TRUE(fs::exists(documents / "vozurevozev.exe"));
    }
}

// The records an uninstall goes by, each replaced by a link to a file that reads as a good record:
// the link is not read through, the uninstall is refused, and nothing is removed.
TEST(UninstallAfterInstall, ARecordReplacedByALinkIsNotReadThroughIt)
{
    ReleaseServer server({"--latest", "A"});
    for (const char* record : {"entries-before-install", "uninstall.journal"}) {
        SCOPED_TRACE(record);
        InstallTree tree;
        testtree::writeFile(tree.configDir() / "updater.config.json",
                            R"({"enableSpeedProbe": false, "selfCheckTimeoutSec": 5})");
        const fs::path documents = tree.root() / "Documents";
        testtree::writeFile(documents / "letter.txt", "the user's letter");
        ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", documents.string(), "--manifest-url",
                            server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
                  0)
            << testing::PrintToString(tree.logLines());
        const fs::path at = updater::productStateDir(tree.configDir(), "human", documents) / record;
        const fs::path elsewhere = tree.root() / "elsewhere" / record;
        if (fs::exists(at)) {
            fs::create_directories(elsewhere.parent_path());
            fs::rename(at, elsewhere);
        } else {
            testtree::writeFile(elsewhere,
                                "productDir=" + fs::canonical(documents).string() + "\nstate=human\nend=1\n");
        }
        fs::create_symlink(elsewhere, at);
        const testtree::Snapshot installed = testtree::snapshot(documents);

        EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", documents.string(), "--no-launch"}), 8)
            << testing::PrintToString(tree.logLines());
        EXPECT_EQ(testtree::snapshot(documents), installed);
        EXPECT_TRUE(fs::is_symlink(at));
    }
}

} // namespace

namespace {

bool logHasText(const InstallTree& tree, const std::string& text)
{
    const std::vector<std::string> log = tree.logLines();
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Folders whose files no install of ours named: one never installed into (a downloaded product
// program beside the user's files, in a folder given or in the default one), a copy the user moved
// after the install (its records name the old place), and a copy whose records an older updater
// never kept. The uninstall removes only what is the product's by name (the program, its users
// database and data files, the files its own installed manifest names) and keeps the rest, naming
// it in the log, an empty folder of the user's too; nothing of another copy's state is touched.
TEST(UninstallWithoutRecord, OnlyTheProductsOwnNamesGo)
{
    ReleaseServer server({"--latest", "A"});
    struct Case {
        const char* name;
        // Prepares the folder (installing through `install` where the case needs one); answers it.
        std::function<fs::path(const InstallTree&, const std::function<void(const fs::path&)>& install)> prepare;
        bool namesFolder;
        // Left of the product besides the user's files (the release files nothing names).
        std::map<std::string, std::string> productLeft;
    };
    const std::map<std::string, std::string> users = {{"tax-2026.pdf", "the user's tax return"},
                                                      {"photos/kid.jpg", "the user's photo"}};
    const std::vector<Case> cases = {
        {"never installed into",
         [&](const InstallTree& tree, const auto&) {
             const fs::path folder = tree.root() / "home" / "human";
             testtree::writeFiles(folder, users);
             testtree::writeFile(folder / "vozurevozev.exe", "a downloaded program");
             testtree::writeFile(folder / "resources" / "db" / "users.db", "a users database");
             return folder;
         },
         true,
         {}},
        {"never installed into, the default folder",
         [&](const InstallTree& tree, const auto&) {
             const fs::path folder = tree.root() / "QUORENTIX HUMAN KT";
             testtree::writeFiles(folder, users);
             testtree::writeFile(folder / "vozurevozev.exe", "a downloaded program");
             return folder;
         },
         false,
         {}},
        {"moved after the install",
         [&](const InstallTree& tree, const auto& install) {
             const fs::path first = tree.root() / "Games" / "Human";
             install(first);
             const fs::path moved = tree.root() / "home" / "human";
             fs::create_directories(moved.parent_path());
             fs::rename(first, moved);
             testtree::writeFiles(moved, users);
             return moved;
         },
         true,
         {{"runtime.dll", ""}, {"legacy.dll", ""}, {"platforms/qwindows.dll", ""}, {"imageformats/qjpeg.dll", ""},
          {"resources/strings.dat", ""}}},
        {"installed by an updater that kept no records",
         [&](const InstallTree& tree, const auto& install) {
             const fs::path folder = tree.root() / "home" / "human";
             install(folder);
             const fs::path stateDir = updater::productStateDir(tree.configDir(), "human", folder);
             fs::remove(stateDir / "product-files");
             fs::remove(stateDir / "entries-before-install");
             testtree::writeFiles(folder, users);
             return folder;
         },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree tree;
        writeConfig(tree, server);
        const auto install = [&](const fs::path& folder) {
            ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", folder.string(), "--manifest-url",
                                server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
                      0)
                << testing::PrintToString(tree.logLines());
        };
        const fs::path folder = c.prepare(tree, install);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        fs::create_directories(folder / "EmptyAlbum");
        const fs::path productsState = tree.configDir() / "products";
        const testtree::Snapshot otherState =
            c.namesFolder && fs::exists(productsState) ? testtree::snapshot(productsState) : testtree::Snapshot{};

        std::vector<std::string> uninstall = {"--uninstall-product", "human", "--no-launch"};
        if (c.namesFolder) {
            uninstall.push_back("--product-dir");
            uninstall.push_back(folder.string());
        }
        EXPECT_EQ(tree.run(uninstall), 0) << testing::PrintToString(tree.logLines());
        for (const auto& [name, content] : users) {
            EXPECT_EQ(testtree::readFile(folder / name), content) << name;
            // A folder of the user's is named, not what it holds.
            EXPECT_TRUE(logHasText(tree, "Keeping " + (folder / *fs::path(name).begin()).string() + " ")) << name;
        }
        EXPECT_TRUE(fs::is_directory(folder / "EmptyAlbum"));
        EXPECT_TRUE(logHasText(tree, "Keeping " + (folder / "EmptyAlbum").string()));
        EXPECT_FALSE(fs::exists(folder / "vozurevozev.exe"));
        EXPECT_FALSE(fs::exists(folder / "resources" / "db" / "users.db"));
        // What nothing names as the product's stays; the rest of a release a manifest names goes.
        std::set<std::string> files;
        for (const auto& [rel, entry] : testtree::snapshot(folder)) {
            if (entry.rfind("file", 0) == 0 && !users.count(rel))
                files.insert(rel);
        }
        std::set<std::string> expectedLeft;
        for (const auto& [rel, content] : c.productLeft)
            expectedLeft.insert(rel);
        EXPECT_EQ(files, expectedLeft);
        if (std::string(c.name) == "moved after the install") {
            // The copy's records at its old place are no business of this folder's.
            EXPECT_EQ(testtree::snapshot(productsState), otherState);
        }
    }
}

// A folder the installed state names stays an installation when files of it are gone: the user
// deleted the program and the users database, or every file of the release. The uninstall
// removes what is left of the product and the state, and keeps the user's files.
TEST(UninstallWithoutRecord, AFolderTheStateNamesIsUninstalledWithItsFilesMissing)
{
    ReleaseServer server({"--latest", "A"});
    for (const bool everyProductFile : {false, true}) {
        SCOPED_TRACE(everyProductFile ? "every file of the release gone" : "program and users database gone");
        InstallTree tree;
        writeConfig(tree, server);
        const fs::path folder = tree.root() / "Product";
        ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", folder.string(), "--manifest-url",
                            server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
                  0)
            << testing::PrintToString(tree.logLines());
        if (everyProductFile) {
            for (const auto& [rel, entry] : testtree::snapshot(folder)) {
                if (entry.rfind("file", 0) == 0)
                    fs::remove(folder / rel);
            }
        } else {
            fs::remove(folder / "vozurevozev.exe");
            fs::remove(folder / "resources" / "db" / "users.db");
        }
        testtree::writeFile(folder / "notes.txt", "the user's notes");

        EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
            << testing::PrintToString(tree.logLines());
        const fs::path expected = tree.root() / "expected";
        testtree::writeFiles(expected, {{"notes.txt", "the user's notes"}});
        EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
        EXPECT_FALSE(updater::readInstalledState(tree.configDir(), "human", folder).has_value());
        EXPECT_FALSE(fs::exists(tree.configDir() / "products" / "human" / "installed.json"));
    }
}


// A copy with no record of its files (installed by an updater that kept none) gets a schema v2
// update package: the record the update begins names the whole installed release, the files the
// earlier release put there as well as the package's, so the uninstall removes them all and keeps
// only what the user added.
TEST(UninstallWithoutRecord, AnUpdatePackageOnACopyWithoutARecordRecordsTheWholeRelease)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    writeConfig(tree, server);
    const fs::path folder = tree.root() / "Product";
    ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", folder.string(), "--manifest-url",
                        server.url("/products/human/manifest.json"), "--no-ui", "--no-launch"}),
              0)
        << testing::PrintToString(tree.logLines());
    const fs::path stateDir = updater::productStateDir(tree.configDir(), "human", folder);
    ASSERT_TRUE(fs::remove(stateDir / "product-files"));
    testtree::writeFile(folder / "notes.txt", "the user's notes");

    // An update package from the installed version, served beside the release tree.
    const fs::path package = server.root() / "v2-update" / "human-update.zip";
    fs::create_directories(package.parent_path());
    testzip::writeZip(package, {{"resources/patch.dat", "what the update adds", 0100644}});
    const std::uint64_t size = fs::file_size(package);
    const nlohmann::json manifest = {
        {"schemaVersion", 2},
        {"productId", "human"},
        {"version", "1.0.0.9"},
        {"dataPreserve", {"resources/db/users.db"}},
        {"runtimes",
         {{{"runtimeId", "qt6-win64"},
           {"packages",
            {{{"platform", "windows-x64"},
              {"kind", "update"},
              {"format", "zip"},
              {"url", server.url("/v2-update/human-update.zip")},
              {"sha256", updater::sha256File(package).value_or("")},
              {"size", size},
              {"fromVersion", "1.0.0.1"},
              {"toVersion", "1.0.0.9"}}}}}}}};
    testtree::writeFile(server.root() / "v2-update" / "manifest.json", manifest.dump(2));
    ASSERT_EQ(tree.run({"--install-product", "human", "--product-dir", folder.string(), "--latest-url",
                        server.url("/v2-update/no-such-latest.json"), "--manifest-url",
                        server.url("/v2-update/manifest.json"), "--no-ui", "--no-launch"}),
              0)
        << testing::PrintToString(tree.logLines());
    ASSERT_EQ(testtree::readFile(folder / "resources" / "patch.dat"), "what the update adds");
    ASSERT_TRUE(fs::exists(folder / "runtime.dll"));

    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    const fs::path expected = tree.root() / "expected";
    testtree::writeFiles(expected, {{"notes.txt", "the user's notes"}});
    EXPECT_EQ(testtree::snapshot(folder), testtree::snapshot(expected));
}

// A folder never installed into holds a downloaded program, the user's file and a folder nested
// thousands of levels deep: the run neither crashes nor takes long, the program goes and the
// user's files stay.
TEST(UninstallWithoutRecord, AFolderNestedFarTooDeepIsKeptWhole)
{
    ReleaseServer server({"--latest", "A"});
    InstallTree tree;
    writeConfig(tree, server);
    const fs::path folder = tree.root() / "home" / "human";
    const FolderChainRemover remover{folder};
    testtree::writeFile(folder / "tax.pdf", "the user's tax return");
    testtree::writeFile(folder / "vozurevozev.exe", "a downloaded program");
    makeFolderChain(folder, 25000);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    EXPECT_EQ(tree.run({"--uninstall-product", "human", "--product-dir", folder.string(), "--no-launch"}), 0)
        << testing::PrintToString(tree.logLines());
    EXPECT_FALSE(fs::exists(folder / "vozurevozev.exe"));
    EXPECT_EQ(testtree::readFile(folder / "tax.pdf"), "the user's tax return");
    EXPECT_EQ(folderChainLevels(folder), 25000u);
}

// The bounds themselves, with every file the product's (a folder walked as the product's): a
// chain of folders one level short of the depth bound is gone through and removed whole; one as
// deep as the bound keeps its deepest folder whole. A tree of as many entries as the walk takes is
// gone through; one more entry, and the walk fails with nothing removed.
TEST(UninstallWithoutRecord, TheFolderWalkIsBoundedInDepthAndEntries)
{
    const testsupport::TempDir temp;
    const fs::path folder = temp.path() / "Product";
    const FolderChainRemover remover{folder};
    const std::size_t depth = updater::kFolderWalkMaxDepth;
    for (const std::size_t levels : {depth - 1, depth, depth * 4}) {
        SCOPED_TRACE(levels);
        makeFolderChain(folder, levels, "f.txt");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const updater::ForeignEntryRules rules = updater::foreignEntryRules(folder);
        const std::optional<std::vector<std::string>> kept = updater::keptEntries(folder, rules);
        ASSERT_TRUE(kept.has_value());
        std::string error;
        ASSERT_TRUE(updater::removeProductEntries(folder, rules, &error)) << error;
        if (levels < depth) {
            EXPECT_TRUE(kept->empty());
            EXPECT_FALSE(fs::exists(folder));
        } else {
            std::string deepest = "d";
            for (std::size_t n = 1; n < depth; ++n)
                deepest += "/d";
            EXPECT_EQ(*kept, std::vector<std::string>{deepest});
            EXPECT_EQ(folderChainLevels(folder), levels);
        }
        FolderChainRemover{folder};
        fs::remove_all(folder);
    }

    // Wide: 40 folders of 50 files, 2,040 entries in all.
    for (const std::size_t maxEntries : {std::size_t(2040), std::size_t(2039)}) {
        SCOPED_TRACE(maxEntries);
        for (int f = 0; f < 40; ++f) {
            for (int n = 0; n < 50; ++n)
                testtree::writeFile(folder / ("f" + std::to_string(f)) / ("n" + std::to_string(n)), "");
        }
        updater::ForeignEntryRules rules = updater::foreignEntryRules(folder);
        rules.maxEntries = maxEntries;
        const testtree::Snapshot before = testtree::snapshot(folder);
        const std::optional<std::vector<std::string>> kept = updater::keptEntries(folder, rules);
        EXPECT_EQ(kept.has_value(), maxEntries == 2040);
        EXPECT_EQ(updater::holdsOnlyForeignEntries(folder, rules), false);
        if (kept) {
            EXPECT_TRUE(kept->empty());
        } else {
            // The uninstall asks for what is kept before it removes anything.
            EXPECT_EQ(testtree::snapshot(folder), before);
        }
        fs::remove_all(folder);
    }
}

} // namespace
