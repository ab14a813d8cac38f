// --uninstall-product against trees built under one temporary folder: what it removes, what it
// refuses, and what the product job file says at the end.
#include "platform/file_lock.h"
#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/updater/app/run_program.h"
#include "tests/support/tree_files.h"
#include "updater/app/log.h"
#include "updater/flows/product_uninstall.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/job_file.h"

#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testtree::readFile;
using testtree::writeFile;

// Drops the first 20 characters of a log line, so that what is left starts at the level tag, as in
// "[INFO] Uninstalling product ...", and can be compared without what stands before it. A line of
// 20 characters or fewer is kept whole.
std::vector<std::string> logMessages(const fs::path& log)
{
    std::vector<std::string> out;
    std::istringstream in(updater::readTextFile(log));
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
}

// The whole line has to match, not a part of it. A path in the wanted text must therefore be
// spelled as the updater logs it, down to a trailing slash.
bool hasLine(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Lays out an install root with updater and launcher inside a temporary folder, then calls the
// uninstall and reads back the folders, the log and the job file. The root is one level below the
// temporary folder, so tests can also place folders outside the root that are still thrown away at
// the end.
class ProductUninstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = tmp.path();
        root = base / "inst";
        writeFile(root / "updater" / "updater.exe", "updater");
        writeFile(root / "launcher" / "launcher.exe", "launcher");
        // The config, temp and backup folders used by the tests come from the place of this
        // updater.exe, the same way the code under test is given them.
        paths = updater::runtimePathsFor(root / "updater" / "updater.exe");
        fs::create_directories(paths.configDir);
        log = logDir.path() / "updater.log";
        updater::setLogFilePath(log);
        // The home folder of these tests, so that its refusal is shown without the real one.
        home = base / "home";
        // The home folder holds the product program on purpose. Without it the refusal could be
        // put down to a folder with no installation, which has a message of its own.
        writeFile(home / "vozurevozev.exe", "product");
        // The value is copied before HOME is set anew, since the pointer getenv gives may not
        // outlive the setenv call. A HOME that is not set gives a null pointer, which a
        // std::string must not be built from.
        savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home.c_str(), 1);
    }
    // HOME belongs to the whole process, so a test that left its own value there would hand the
    // next one a folder that has been deleted. Google Test calls this before the fixture's
    // members, and with them the temporary folders, are destroyed.
    void TearDown() override
    {
        updater::setLogFilePath({});
        ::setenv("HOME", savedHome.c_str(), 1);
    }

    // The program and the users database are enough for a folder to count as an installation. A
    // folder with only some other file in it is turned down, as RefusedFoldersChangeNothing shows
    // with its notes folder.
    void writeProduct(const fs::path& dir)
    {
        writeFile(dir / "vozurevozev.exe", "product");
        writeFile(dir / "resources" / "db" / "users.db", "users");
    }

    // Calls the uninstall inside the test process, with no command line parsed. An empty dir
    // stands for a run without --product-dir. The tests that need a process of its own start the
    // updater copy through runProgram instead.
    updater::UpdateResult uninstall(const std::string& id, const std::string& dir)
    {
        updater::UpdateOptions options;
        options.uninstall = true;
        options.productId = id;
        options.productDir = dir;
        return updater::runUninstallProduct(paths, options);
    }

    // A job is found by product id and folder together, so dir must name the folder the run worked
    // on. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value; when the read fails, the caller's own checks go on with what state then holds.
    updater::DownloadJobState job(const std::string& id, const fs::path& dir)
    {
        updater::DownloadJobState state;
        EXPECT_TRUE(updater::readProductJob(paths.configDir, id, state, dir)) << dir;
        return state;
    }

    testsupport::TempDir tmp;
    // The log is kept out of base, because several tests compare snapshots of base before and
    // after a run, and a log growing in there would make them differ.
    testsupport::TempDir logDir;
    fs::path base, root, log, home;
    std::string savedHome;
    updater::RuntimePaths paths;
};

TEST_F(ProductUninstall, RemovesTheFolderItsStagingLeftoversAndTheStateOfAnInstallUnderTheRoot)
{
    const fs::path dir = root / "QUORENTIX HUMAN KT";
    writeProduct(dir);
    ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "HUMAN", "1.0.0.0", "rt1"));
    // What installs keep under the product's own (lower-case) id goes too.
    ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "human", "1.0.0.0", "rt1"));
    // The job file's name without its extension begins the names of the job's backup folder and
    // temporary files. It is asked from the updater's own function, so the leftovers below carry
    // the names the uninstall looks for.
    const std::string stem = updater::productJobFilePath(paths.configDir, "HUMAN", dir).stem().string();
    writeFile(paths.backupDir / stem / "txn-1" / "a", "backup");
    writeFile(paths.tempDir / (stem + "-merge") / "b", "merge");
    writeFile(paths.tempDir / (stem + "-package-0.zip"), "zip");
    // Number 7 stands here with no 1 to 6 before it, and as an unfinished download. A cleanup that
    // counted up from 0 and stopped at the first gap would leave it behind.
    writeFile(paths.tempDir / (stem + "-package-7.zip.part"), "part");
    // This file and the launcher's backup lie in the same two folders as the leftovers but do not
    // carry the job's stem. They show that the cleanup goes by name and does not empty the
    // folders.
    writeFile(paths.tempDir / "other-package-0.zip", "another job's");
    writeFile(paths.backupDir / "launcher" / "launcher.exe", "launcher backup");
    // What an install killed mid-way leaves: the release it was putting together beside the folder,
    // and its pending state; another folder's sibling stays.
    writeFile(root / ".QUORENTIX HUMAN KT.v3-next" / "vozurevozev.exe", "next release");
    writeFile(root / ".QUORENTIX HUMAN KT.v3-next" / "resources" / "db" / "users.db", "users");
    writeFile(root / ".Other.v3-next" / "vozurevozev.exe", "another install's");
    ASSERT_TRUE(updater::stagePendingRelease(paths.configDir, "HUMAN", nullptr, "", dir,
                                             root / ".QUORENTIX HUMAN KT.v3-next"));

    // Without --product-dir the id, in any letter case, names its default folder.
    const auto result = uninstall("HUMAN", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(paths.backupDir / stem));
    EXPECT_FALSE(fs::exists(paths.tempDir / (stem + "-merge")));
    EXPECT_FALSE(fs::exists(paths.tempDir / (stem + "-package-0.zip")));
    EXPECT_FALSE(fs::exists(paths.tempDir / (stem + "-package-7.zip.part")));
    EXPECT_TRUE(fs::exists(paths.tempDir / "other-package-0.zip"));
    EXPECT_TRUE(fs::exists(paths.backupDir / "launcher" / "launcher.exe"));
    EXPECT_FALSE(fs::exists(updater::installedStatePath(paths.configDir, "HUMAN")));
    EXPECT_FALSE(fs::exists(root / ".QUORENTIX HUMAN KT.v3-next"));
    EXPECT_TRUE(fs::exists(root / ".Other.v3-next" / "vozurevozev.exe"));
    // Both spellings are checked, since on a file system that tells letter case apart they can be
    // two folders, and removing one would not remove the other.
    EXPECT_FALSE(fs::exists(updater::productStateDir(paths.configDir, "HUMAN")));
    EXPECT_FALSE(fs::exists(updater::productStateDir(paths.configDir, "human")));

    const auto state = job("HUMAN", dir);
    EXPECT_EQ(state.status, updater::JobStatus::Completed);
    EXPECT_EQ(state.message, "Product uninstalled.");
    EXPECT_EQ(state.product, "HUMAN");
    EXPECT_EQ(state.productDir, dir.string());
    EXPECT_EQ(state.version, "");
    EXPECT_TRUE(hasLine(logMessages(log), "[INFO] Uninstalling product HUMAN from " + dir.string()));
}

// What the schema v3 flow leaves per job: the stage, the kept archive objects and, after a killed
// run, the folder moved aside (here with the product folder itself already gone). Only the
// uninstalled folder's go; the product's rollback bundle is kept per product and stays.
TEST_F(ProductUninstall, RemovesTheSchemaV3LeftoversOfItsOwnJobOnly)
{
    // No product is written into this folder, only into the human one. The dog uninstall therefore
    // has to find its leftovers from the id and the default folder's name alone.
    const fs::path dog = root / "QUORENTIX DOG ZEV";
    const fs::path human = root / "QUORENTIX HUMAN KT";
    writeProduct(human);
    const auto stemOf = [&](const std::string& id, const fs::path& dir) {
        return updater::productJobFilePath(paths.configDir, id, dir).stem().string();
    };
    // Both products get the same set of leftovers, so what is still there for human afterwards
    // shows that the dog uninstall picked its own and did not clear the folders they share.
    for (const auto& [id, dir] : {std::pair<std::string, fs::path>{"dog", dog}, {"human", human}}) {
        const std::string stem = stemOf(id, dir);
        writeFile(paths.tempDir / (stem + "-v3-stage") / "resources" / "strings.dat", "staged");
        writeFile(paths.tempDir / (stem + "-v3-objects") / "00ab.zip", "object");
        writeFile(paths.tempDir / (stem + "-v3-objects") / "00cd.zip.part", "half an object");
        writeFile(updater::rollbackBundleDir(paths.configDir, id) / "info.txt", "productId=" + id + "\n");
    }
    writeFile(root / ".QUORENTIX DOG ZEV.v3-previous" / "vozurevozev.exe", "the release moved aside");
    writeFile(root / ".QUORENTIX DOG ZEV.v3-previous" / "resources" / "db" / "users.db", "users");
    writeFile(root / ".QUORENTIX HUMAN KT.v3-previous" / "vozurevozev.exe", "another folder's");

    EXPECT_EQ(uninstall("dog", "").exitCode, 0);
    const std::string dogStem = stemOf("dog", dog);
    const std::string humanStem = stemOf("human", human);
    EXPECT_FALSE(fs::exists(paths.tempDir / (dogStem + "-v3-stage")));
    EXPECT_FALSE(fs::exists(paths.tempDir / (dogStem + "-v3-objects")));
    EXPECT_FALSE(fs::exists(root / ".QUORENTIX DOG ZEV.v3-previous"));
    EXPECT_TRUE(fs::exists(paths.tempDir / (humanStem + "-v3-stage") / "resources" / "strings.dat"));
    EXPECT_TRUE(fs::exists(paths.tempDir / (humanStem + "-v3-objects") / "00ab.zip"));
    EXPECT_TRUE(fs::exists(root / ".QUORENTIX HUMAN KT.v3-previous" / "vozurevozev.exe"));
    EXPECT_TRUE(fs::exists(human / "vozurevozev.exe"));
    EXPECT_TRUE(fs::exists(updater::rollbackBundleDir(paths.configDir, "dog") / "info.txt"));
    EXPECT_TRUE(fs::exists(updater::rollbackBundleDir(paths.configDir, "human") / "info.txt"));
    EXPECT_EQ(job("dog", dog).status, updater::JobStatus::Completed);
}

TEST_F(ProductUninstall, AcceptedFoldersOutsideTheDefault)
{
    struct Case {
        const char* name;
        fs::path dir;
        bool product;     // holds a product install (else it is created empty, or not at all)
        bool exists;
        // The expected value follows from where the folder lies. The state written in the loop
        // names no folder: an uninstall under the install root, such as inst/Dogs, takes it along,
        // while one outside, such as elsewhere/Dog, leaves it.
        bool stateKept;   // the product's state under config/products stays
    };
    const std::vector<Case> cases = {
        {"inside the install root, trailing slash", root / "Dogs" / "", true, true, false},
        {"outside the install root", base / "elsewhere" / "Dog", true, true, true},
        {"empty folder", base / "empty", false, true, true},
        {"missing folder", root / "gone", false, false, false},
        {"dot-dot the normal form takes away", root / "x" / ".." / "Dogs", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path that ends in a slash has an empty file name, and its parent is the same path
        // without the slash: inst/Dogs/ becomes inst/Dogs. The uninstall still gets the path as
        // written in the case; only the test's own lookups use this form.
        const fs::path folder = c.dir.has_filename() ? c.dir : c.dir.parent_path();
        if (c.product)
            writeProduct(folder);
        else if (c.exists)
            fs::create_directories(folder);
        // Written anew in each round, because the rounds under the install root remove it and the
        // next round needs one to start from.
        ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "dog", "1.0.0.0", "rt1"));

        const auto result = uninstall("dog", c.dir.string());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(fs::exists(folder));
        // Only the named folder goes. The folder above it stays, even when the product was all it
        // held.
        EXPECT_TRUE(fs::exists(folder.parent_path()));
        EXPECT_EQ(fs::exists(updater::installedStatePath(paths.configDir, "dog")), c.stateKept);
        const auto state = job("dog", folder);
        EXPECT_EQ(state.status, updater::JobStatus::Completed);
        EXPECT_EQ(state.message, "Product uninstalled.");
        // A folder that is already gone counts as a success, with the same exit code and job
        // message as a real removal, so the log line is what tells the two apart. The log grows
        // over the rounds, but the line carries the folder's path and so can only come from this
        // one.
        if (!c.exists) {
            EXPECT_TRUE(hasLine(logMessages(log), "[INFO] Product directory already missing: " + folder.string()));
        }
    }
}

TEST_F(ProductUninstall, RefusedFoldersChangeNothing)
{
    // A product in dog's default folder makes sure that a refused --product-dir does not lead the
    // run to fall back on that folder: the snapshot at the end would miss it.
    writeProduct(root / "QUORENTIX DOG ZEV");
    writeFile(base / "notes" / "todo.txt", "not a product");
    // The link made below leads to a full installation, so a run that followed it would remove
    // something the snapshot notices.
    writeProduct(base / "real");
    writeProduct(base / "two..dots");
    fs::create_directory_symlink(base / "real", base / "link");
    writeFile(base / "file", "a file");
    // The path ending in /in is the beginning, as text, of the one ending in /inst, though it does
    // not contain it. That is enough for a refusal here, whereas the equally empty folder
    // base/empty is accepted in AcceptedFoldersOutsideTheDefault.
    fs::create_directories(base / "in");

    struct Case {
        const char* name;
        // Kept as text, since the log must repeat the folder just as it was given, with its
        // trailing slash or its dot-dot.
        std::string dir;
    };
    const std::vector<Case> cases = {
        {"relative", "relative/dir"},
        {"two dots in a name", (base / "two..dots").string()},
        {"dot-dot leading to the install root", (root / "Dogs" / "..").string()},
        {"file system root", "/"},
        {"install root", root.string()},
        {"install root, trailing slash", root.string() + "/"},
        {"launcher folder", paths.launcherDir.string()},
        {"config folder", paths.configDir.string()},
        {"updater", paths.updaterExe.string()},
        {"contains the install root", base.string()},
        {"key text begins the install root's", (base / "in").string()},
        {"symbolic link", (base / "link").string()},
        {"symbolic link, trailing slash", (base / "link").string() + "/"},
        {"a file", (base / "file").string()},
        {"home folder", home.string()},
    };
    const auto before = testtree::snapshot(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each round with no log means a line found afterwards was written by this run
        // and not by an earlier one.
        fs::remove(log);
        const auto result = uninstall("dog", c.dir);
        EXPECT_EQ(result.exitCode, 8);
        EXPECT_TRUE(hasLine(logMessages(log), "[ERROR] Refusing to uninstall unsafe path: " + c.dir));
        const auto state = job("dog", c.dir);
        EXPECT_EQ(state.status, updater::JobStatus::Failed);
        EXPECT_EQ(state.message, "Refused to uninstall a protected path.");
        // A refusal is still recorded in a job file. It is taken away again so that the snapshot
        // after the loop finds the tree as it was before the first run.
        fs::remove(updater::productJobFilePath(paths.configDir, "dog", c.dir));
    }

    // A folder that holds no installation is no unsafe path: the run says what is the case.
    fs::remove(log);
    const std::string notes = (base / "notes").string();
    // The exit code is the same 8 as for a protected path, so only the log and the job message
    // tell a caller which of the two it was.
    EXPECT_EQ(uninstall("dog", notes).exitCode, 8);
    EXPECT_TRUE(hasLine(logMessages(log), "[ERROR] No installation of dog in " + notes + ": nothing is removed."));
    EXPECT_FALSE(hasLine(logMessages(log), "[ERROR] Refusing to uninstall unsafe path: " + notes));
    EXPECT_EQ(job("dog", notes).message, "The product is not installed in this folder; nothing was removed.");
    fs::remove(updater::productJobFilePath(paths.configDir, "dog", notes));
    // One comparison covers the whole list of cases and the notes folder: a file removed, added or
    // changed by one of these runs shows up here.
    EXPECT_EQ(testtree::snapshot(base), before);
}

TEST_F(ProductUninstall, WithoutAFolderToRemoveNothingIsTouched)
{
    // Gives the runs something to lose: an installation of a product that neither of the two ids
    // names.
    writeProduct(root / "QUORENTIX HUMAN KT");
    const auto before = testtree::snapshot(base);
    struct Case {
        const char* id;
        const char* message;
    };
    // With no id, or an id without a default folder, there is no folder to work on, and the exit
    // code is 1 instead of the 8 of a refused folder. Nothing is cleared away before the snapshots
    // are compared, so a job file left in the tree would fail the test too.
    for (const Case& c : {Case{"", "[ERROR] Uninstall requires --uninstall-product <id>."},
                          Case{"cat", "[ERROR] Product cat has no default folder; --product-dir is required."}}) {
        fs::remove(log);
        EXPECT_EQ(uninstall(c.id, "").exitCode, 1) << c.id;
        EXPECT_TRUE(hasLine(logMessages(log), c.message)) << c.id;
        EXPECT_EQ(testtree::snapshot(base), before) << c.id;
    }
}

TEST_F(ProductUninstall, ARunningProductIsNotRemoved)
{
    const fs::path dir = base / "Horse";
    writeProduct(dir);
    const fs::path ready = base / "ready";
    // Replaces the plain text written by writeProduct with a program that can really be started.
    // It keeps running until it is stopped and creates the ready file once it is up.
    testsupport::writeFakeProduct(dir / "vozurevozev.exe", {.behaviour = {{"run_ms", "forever"}, {"ready", ready.string()}}});
    const auto pid = platform::spawnDetached(dir / "vozurevozev.exe", {});
    ASSERT_TRUE(pid);
    // The uninstall looks for a running process, so it may only be called once the program is
    // known to run. Without the wait it could come too early, find none and remove the folder.
    ASSERT_TRUE(testsupport::waitForFile(ready));
    fs::remove(ready);

    const auto result = uninstall("horse", dir.string());
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_TRUE(fs::exists(dir / "vozurevozev.exe"));
    EXPECT_TRUE(hasLine(logMessages(log),
                        "[ERROR] Cannot uninstall while vozurevozev.exe is running: " + (dir / "vozurevozev.exe").string()));
    const auto state = job("horse", dir);
    EXPECT_EQ(state.status, updater::JobStatus::Failed);
    EXPECT_EQ(state.message, "Cannot uninstall while the application is running.");

    // The program was started detached and set to run forever, so it would outlive the test. The
    // checks since its start are EXPECTs, which lets a failed one still reach this loop. Waiting
    // for the exit, for at most 10 seconds, keeps the temporary folder from being deleted under a
    // running program.
    for (const auto& p : platform::findProcessesByExecutable(dir / "vozurevozev.exe")) {
        platform::forceTerminate(p);
        platform::waitForExit(p, std::chrono::seconds(10));
    }
}

TEST_F(ProductUninstall, TheUpdaterRunsItFromItsCommandLine)
{
    // The fixture's updater.exe is only a text file, so a copy that can be run has to take its
    // place before the program is started.
    testsupport::installUpdaterCopy(paths.updaterExe);
    const fs::path dir = base / "products" / "Dog";
    writeProduct(dir);
    const auto run = testsupport::runProgram(paths.updaterExe, {"--uninstall-product", "dog", "--product-dir", dir.string(), "--no-launch"}, base);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(fs::exists(dir));
    // The job was written by the other process and is read here through the fixture's paths, which
    // also shows that both settle on the same config folder.
    EXPECT_EQ(job("dog", dir).status, updater::JobStatus::Completed);
}

// A folder that holds what is not the product's is emptied of the product around it and kept: a
// home below it, another user's entries. The home is this test's own, inside its temporary folder.
TEST_F(ProductUninstall, WhatIsNotTheProductsStaysInTheFolder)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> add; // adds what must stay
        std::vector<std::string> kept;                // files that stay, relative to the folder
    };
    // Giving a file to another user needs the right to change owners, which root has and an
    // ordinary user does not. lchown changes the entry itself and does not follow a link. A failed
    // ASSERT leaves only this lambda, but the test is still marked as failed.
    const auto theirs = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 4242, 4242), 0) << path; };
    const std::vector<Case> cases = {
        {"the user's home below it",
         [&](const fs::path& dir) {
             writeFile(dir / "alice" / "letter.txt", "the user's letter");
             writeFile(dir / "alice" / ".config" / "app.ini", "settings");
             ::setenv("HOME", (dir / "alice").c_str(), 1);
         },
         {"alice/letter.txt", "alice/.config/app.ini"}},
        {"another user's folder and file",
         [&](const fs::path& dir) {
             writeFile(dir / "shared" / "notes.txt", "another user's notes");
             theirs(dir / "shared");
             // This file lies in a folder of the product's own. The resources folder has to stay
             // for its sake, while the database and models3.dat beside it go.
             writeFile(dir / "resources" / "their.log", "another user's log");
             theirs(dir / "resources" / "their.log");
         },
         {"shared/notes.txt", "resources/their.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = base / "users";
        writeProduct(dir);
        writeFile(dir / "resources" / "models3.dat", "models");
        ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "dog", "1.0.0.0", "rt1", dir));
        c.add(dir);
        // The contents are read after the case has added its files and before the uninstall, so a
        // file that was kept but emptied or rewritten is noticed as well.
        std::map<std::string, std::string> before;
        for (const std::string& file : c.kept)
            before[file] = readFile(dir / file);

        const auto result = uninstall("dog", dir.string());
        EXPECT_EQ(result.exitCode, 0);
        for (const auto& [file, content] : before)
            EXPECT_EQ(readFile(dir / file), content) << file;
        EXPECT_FALSE(fs::exists(dir / "vozurevozev.exe"));
        EXPECT_FALSE(fs::exists(dir / "resources" / "db"));
        EXPECT_FALSE(fs::exists(dir / "resources" / "models3.dat"));
        // The name under which an uninstall moves the folder aside is a dot, the folder's name and
        // .uninstalling, so users gives .users.uninstalling. It must not be left when part of the
        // folder is kept.
        EXPECT_FALSE(fs::exists(base / ".users.uninstalling"));
        EXPECT_FALSE(updater::readInstalledState(paths.configDir, "dog", dir).has_value());
        EXPECT_EQ(job("dog", dir).status, updater::JobStatus::Completed);

        // What stays is no installation: a second uninstall has nothing to remove and changes nothing.
        const auto kept = testtree::snapshot(dir);
        EXPECT_EQ(uninstall("dog", dir.string()).exitCode, 0);
        EXPECT_EQ(testtree::snapshot(dir), kept);
        ::setenv("HOME", home.c_str(), 1);
        // The next case builds its product in the same folder, so the files kept in this one must
        // go first, or they would be counted among its own.
        fs::remove_all(dir);
    }
}

// The records an uninstall reads (what the folder held before the install, the record of an
// unfinished uninstall) may be damaged: one of a size no record has (a sparse file of a terabyte)
// is refused without being read, and nothing in the folder is removed.
TEST_F(ProductUninstall, AnOversizedRecordIsRefusedAndNothingIsRemoved)
{
    for (const char* record : {"entries-before-install", "uninstall.journal"}) {
        SCOPED_TRACE(record);
        const fs::path dir = base / "Documents";
        writeProduct(dir);
        writeFile(dir / "letter.txt", "the user's letter");
        ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "dog", "1.0.0.0", "rt1", dir));
        const fs::path file = updater::productStateDir(paths.configDir, "dog", dir) / record;
        writeFile(file, "");
        // 1 shifted left by 40 is 1,099,511,627,776 bytes. The file has to exist before it can be
        // resized, which is why an empty one is written first.
        fs::resize_file(file, std::uintmax_t(1) << 40);
        const auto before = testtree::snapshot(dir);

        EXPECT_EQ(uninstall("dog", dir.string()).exitCode, 8);
        EXPECT_EQ(testtree::snapshot(dir), before);
        // The state outlives the refusal, so the folder is still known as an installation and can
        // be uninstalled once the record is readable or gone.
        EXPECT_TRUE(updater::readInstalledState(paths.configDir, "dog", dir).has_value());
        // Both rounds use the same product and folder. If the first record were left, the second
        // round would be refused because of it and prove nothing about its own.
        fs::remove(file);
        fs::remove_all(dir);
    }
}

// A folder of the user's beside the product folder, named as the one an uninstall moves the product
// folder to: no uninstall made it, and it stays, whether the product folder is there or gone.
TEST_F(ProductUninstall, AUsersFolderBesideNamedLikeTheMovedAsideOneStays)
{
    for (const bool productThere : {true, false}) {
        SCOPED_TRACE(productThere ? "product folder there" : "product folder gone");
        const fs::path dir = base / "Dog";
        const fs::path beside = base / ".Dog.uninstalling";
        if (productThere)
            writeProduct(dir);
        writeFile(beside / "mine.txt", "the user's file");
        // In the round without a product folder this state is the only trace of the install. The
        // uninstall still succeeds and removes it, without taking the folder beside for the moved
        // product.
        ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "dog", "1.0.0.0", "rt1", dir));

        EXPECT_EQ(uninstall("dog", dir.string()).exitCode, 0);
        EXPECT_FALSE(fs::exists(dir / "vozurevozev.exe"));
        EXPECT_EQ(readFile(beside / "mine.txt"), "the user's file");
        EXPECT_FALSE(updater::readInstalledState(paths.configDir, "dog", dir).has_value());
        fs::remove_all(dir);
        fs::remove_all(beside);
    }
}

// Without --product-dir the uninstall takes the folder the product's installed state names, not
// the default folder beside it.
TEST_F(ProductUninstall, WithoutAFolderItTakesTheOneTheInstalledStateNames)
{
    const fs::path named = root / "Quorentix Dog";
    const fs::path defaultFolder = root / "QUORENTIX DOG ZEV";
    writeProduct(named);
    writeProduct(defaultFolder);
    ASSERT_TRUE(updater::writeInstalledVersion(paths.configDir, "dog", "1.0.0.0", "rt1", named));
    // The default folder holds a full installation too, so a wrong choice between the two folders
    // would succeed without an error. Only this snapshot and the check on the named folder tell
    // them apart.
    const auto other = testtree::snapshot(defaultFolder);

    EXPECT_EQ(uninstall("dog", "").exitCode, 0);
    EXPECT_FALSE(fs::exists(named));
    EXPECT_EQ(testtree::snapshot(defaultFolder), other);
    EXPECT_FALSE(updater::readInstalledState(paths.configDir, "dog").has_value());
    EXPECT_EQ(job("dog", named).status, updater::JobStatus::Completed);
    EXPECT_TRUE(hasLine(logMessages(log), "[INFO] Uninstalling product dog from " + named.string()));
}

// An uninstall takes the folder's claim like every run that changes the folder: while another run
// holds it (an update going on), nothing is removed, and the job says why.
TEST_F(ProductUninstall, WhileAnotherRunHoldsTheFolderNothingIsRemoved)
{
    testsupport::installUpdaterCopy(paths.updaterExe);
    const fs::path dir = base / "Dog";
    writeProduct(dir);
    const std::vector<std::string> args = {"--uninstall-product", "dog", "--product-dir", dir.string(), "--no-launch"};
    const auto before = testtree::snapshot(dir);
    {
        // The claim is a lock file beside the job file, with .lock added to the full file name.
        // The suffix is joined to the string because the path operator / would make it a separate
        // entry below.
        const fs::path lock = updater::productJobFilePath(paths.configDir, "dog", dir).string() + ".lock";
        // Held by the test process in place of another updater run until the block ends. TryOnce
        // makes one attempt instead of waiting, so the check that follows is needed to know the
        // lock was really taken.
        const platform::FileLock claim(lock, platform::FileLock::Mode::TryOnce);
        ASSERT_TRUE(claim.locked());
        const auto run = testsupport::runProgram(paths.updaterExe, args, base);
        EXPECT_EQ(run.exitCode, 12) << run.out;
        EXPECT_EQ(testtree::snapshot(dir), before);
        // The run that was turned away still writes the job, although it does not hold the claim,
        // so whoever reads the job learns the reason.
        const auto state = job("dog", dir);
        EXPECT_EQ(state.status, updater::JobStatus::Failed);
        EXPECT_EQ(state.message, "Another updater run is working on this product folder.");
    }
    // The claim was released at the end of the block. The same arguments now succeed, which shows
    // that the lock alone caused the refusal before.
    const auto run = testsupport::runProgram(paths.updaterExe, args, base);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(fs::exists(dir));
}

} // namespace
