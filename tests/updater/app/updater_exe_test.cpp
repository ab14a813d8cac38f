// The built updater.exe run as a user or the launcher runs it, in a temporary install tree
// <R>/updater/updater.exe beside <R>/launcher/launcher.exe (the fake product).
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/updater/app/run_program.h"
#include "updater/manifest/json_readers.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;

// Compared byte for byte with what the updater prints, so a change to its help text has to be made
// here too. The bytes E2 80 A6 are the UTF-8 ellipsis.
const char* const kUsage =
    "QUORENTIX updater\n"
    "Usage:\n"
    "  updater.exe [options]\n"
    "\n"
    "Options:\n"
    "  --manifest-url <url>     Override manifest URL\n"
    "  --install-product <id>   Install or update product (human/dog/horse)\n"
    "  --uninstall-product <id> Delete product folder including settings\n"
    "  --product-dir <path>     Target product folder (with vozurevozev.exe)\n"
    "  --check-only             Check for updates and exit\n"
    "  --no-launch              Do not start launcher.exe\n"
    "  --skip-update            Start launcher without update check\n"
    "  --force-update           Force install from manifest\n"
    "  --migrate-runtime        Product: install full package for a new runtimeId\n"
    "  --rollback-product <id>  Product: restore files/state saved before the last install\n"
    "  --product-channel <id>   Prefer product channel (stable|test|lts-\xE2\x80\xA6)\n"
    "  --switch-product-channel <id> Explicit channel switch (allows lower version)\n"
    "  --latest-url <url>       Override products/.../channels/.../latest.json\n"
    "  --target-runtime <id>    Prefer runtimeId from manifest runtimes\n"
    "  --sync-update            Force immediate download before launch\n"
    "  --background-update      Internal: download launcher in background\n"
    "  --download-only          With --background-update: download only, do not install\n"
    "  --no-ui                  Suppress the native update splash (caller shows progress)\n"
    "  --background-product <id> Internal: download product in background\n"
    "  --help                   Show this help\n";

std::string fileBytes(const fs::path& p) { return updater::readTextFile(p); }

// The log's messages without their time stamps.
std::vector<std::string> logMessages(const fs::path& log)
{
    std::vector<std::string> out;
    std::istringstream in(fileBytes(log));
    // A stamp takes 19 characters and a blank follows, so "2026-01-01 00:00:00 [INFO] Updater
    // started." becomes "[INFO] Updater started.". Lines of 20 characters or fewer are kept whole.
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& wanted)
{
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Watches a path from another thread and counts every look that finds nothing there.
class PresenceWatch {
public:
    // Looking starts in the constructor, so the object has to be created before the action it
    // observes.
    explicit PresenceWatch(fs::path p) : path_(std::move(p)), thread_([this] { run(); }) {}
    ~PresenceWatch() { stop(); }
    // May be called more than once: after the first call the thread is no longer joinable, and the
    // destructor's call just returns the same count. Joining first makes the count final.
    int stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return misses_;
    }
    int looks() const { return looks_; }

private:
    // Loops without a pause so that even a very short gap between two renames has a chance of
    // being seen. lstat does not follow links, so a link at the path counts as present whatever it
    // points to.
    void run()
    {
        struct stat st {};
        while (!stop_) {
            if (::lstat(path_.c_str(), &st) != 0)
                ++misses_;
            ++looks_;
        }
    }
    fs::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> misses_{0};
    std::atomic<int> looks_{0};
    // Declared last because members are initialized in this order: the thread starts running at
    // once and uses the path and the counters above.
    std::thread thread_;
};

// Builds a fresh install tree for each test, with the real updater and a fake launcher that writes
// a record when it is started. The install root is the folder above "updater", which is why the
// log is expected in <root>/config.
class UpdaterExe : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        updater = root / "updater" / "updater.exe";
        launcher = root / "launcher" / "launcher.exe";
        log = root / "config" / "updater.log";
        launcherRecord = root / "launcher-started";
        testsupport::installUpdaterCopy(updater);
        testsupport::writeFakeProduct(launcher, {.behaviour = {{"record", launcherRecord.string()}}});
    }

    testsupport::TempDir dir;
    fs::path root, updater, launcher, log, launcherRecord;
};

TEST_F(UpdaterExe, HelpPrintsTheUsageText)
{
    // Help wins over the options around it, here --check-only before it and --no-ui after it. The
    // log is removed first so that it holds the lines of one run.
    for (const char* option : {"--help", "-h"}) {
        fs::remove(log);
        const auto run = runProgram(updater, {"--check-only", option, "--no-ui"}, dir.path());
        EXPECT_EQ(run.exitCode, 0);
        // The two start lines of the log reach the console first.
        const auto usageAt = run.out.find("QUORENTIX updater\n");
        ASSERT_NE(usageAt, std::string::npos);
        // Comparing from the heading to the end of the output also proves that nothing is printed
        // after the help text.
        EXPECT_EQ(run.out.substr(usageAt), kUsage);
        EXPECT_EQ(logMessages(log), (std::vector<std::string>{"[INFO] Updater started.",
                                                              "[INFO] Install root: " + root.string()}));
        EXPECT_NE(run.out.substr(0, usageAt).find("[INFO] Updater started.\n"), std::string::npos);
    }
}

TEST_F(UpdaterExe, ModeExitCodeIsTheProcessExitCode)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool launcherStarted;
    };
    // Each row gives the arguments, the expected exit code and whether the launcher must have been
    // started. The relative product folder and the id with path parts are both refused with 1,
    // while the unreachable manifest gives 4.
    const std::vector<Case> cases = {
        {{"--skip-update"}, 0, true},
        {{"--skip-update", "--no-launch"}, 0, false},
        {{"--no-launch", "--manifest-url", "https://127.0.0.1:1/manifest.json"}, 4, false},
        {{"--install-product", "human", "--no-launch"}, 6, false}, // no release reachable
        {{"--background-product", "dog", "--product-dir", "relative/dir"}, 1, false},
        {{"--uninstall-product", "../../etc"}, 1, false},
    };
    for (const auto& c : cases) {
        // The first case leaves a record behind; without this the next one, which expects no
        // launcher, would find it and fail.
        fs::remove(launcherRecord);
        fs::remove(log);
        const auto run = runProgram(updater, c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.front();
        const auto lines = logMessages(log);
        EXPECT_EQ(lines.back(), "[INFO] Updater finished with code " + std::to_string(c.exitCode)) << c.args.front();
        if (c.launcherStarted) {
            // The launcher is a process of its own and may still be starting when the updater has
            // exited, so the test waits for its record.
            const auto started = testsupport::waitForFakeProductRecord(launcherRecord);
            ASSERT_TRUE(started);
            EXPECT_EQ(fs::path(started->cwd), launcher.parent_path());
            EXPECT_TRUE(started->arguments.empty());
        } else {
            EXPECT_FALSE(fs::exists(launcherRecord)) << c.args.front();
        }
    }
    // With the launcher gone, the same --skip-update that gave 0 in the first case must give 2.
    fs::remove(launcher);
    EXPECT_EQ(runProgram(updater, {"--skip-update"}, dir.path()).exitCode, 2) << "launcher.exe not found";
}

TEST_F(UpdaterExe, StagedUpdaterReplacesTheRunningOneAndGetsTheSameArguments)
{
    // The new updater is a fake that writes down how it was started.
    const fs::path staged = root / "updater" / "updater.exe.new";
    const fs::path record = root / "new-updater-started";
    testsupport::writeFakeProduct(staged, {.behaviour = {{"record", record.string()}}});
    // With mode 0600 the staged file cannot be executed, so the relaunch works only if the updater
    // sets the x bit itself.
    fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write); // packages may drop the x bits
    // An older backup is in the way; the swap has to replace it, as the check of updater.exe.old
    // against oldBytes shows below.
    std::ofstream(root / "updater" / "updater.exe.old") << "stale";
    const std::string oldBytes = fileBytes(updater);
    const std::string newBytes = fileBytes(staged);
    // Arguments that break when they are joined into one command line and split again: quotes, a
    // trailing backslash, an empty string and two blanks in a row.
    const std::vector<std::string> args = {"--install-product", "human", "--product-dir", "/opt/My \"Q\" dir\\",
                                           "", "--no-ui", "two  blanks"};

    // The watch covers the time from before the start until the new updater has written its
    // record, so the whole swap falls inside it. One look that finds no updater.exe fails the
    // test.
    PresenceWatch watch(updater);
    const auto run = runProgram(updater, args, dir.path());
    const auto seen = testsupport::waitForFakeProductRecord(record);
    EXPECT_EQ(watch.stop(), 0) << "updater.exe was missing in " << watch.looks() << " looks";

    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->arguments, args);
    EXPECT_EQ(fs::path(seen->cwd), updater.parent_path());
    EXPECT_EQ(fileBytes(updater), newBytes);
    EXPECT_EQ(fileBytes(root / "updater" / "updater.exe.old"), oldBytes);
    EXPECT_FALSE(fs::exists(staged));
    const auto lines = logMessages(log);
    // The list is exact: the old updater hands over before it logs "Updater started.", and the
    // fake that replaces it adds no lines.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[INFO] Applying pending updater replacement from: " + staged.string(),
                         "[INFO] Pending updater replacement applied; relaunching new updater.exe."}));
}

TEST_F(UpdaterExe, StartedStagedFilePromotesItself)
{
    // The second pass uses the same folder, where the first has left updater.exe.new.old. Nothing
    // here deletes it, so the later check that it is absent also shows that the run cleared it
    // away.
    for (bool oldPresent : {true, false}) {
        SCOPED_TRACE(oldPresent ? "old updater present" : "no updater.exe");
        const fs::path staged = root / "updater" / "updater.exe.new";
        const fs::path aside = root / "updater" / "updater.exe.new.old";
        fs::remove(log);
        fs::remove(launcherRecord);
        testsupport::installUpdaterCopy(staged);
        const std::string newBytes = fileBytes(staged);
        std::string oldBytes;
        if (oldPresent) {
            // The old updater is a fake product, so its bytes differ from the staged copy and the
            // checks can tell which file ended up where.
            testsupport::writeFakeProduct(updater, {.version = "1.0.0.2", .behaviour = {}});
            oldBytes = fileBytes(updater);
        } else {
            fs::remove(updater);
        }

        PresenceWatch watch(updater);
        const auto run = runProgram(staged, {"--skip-update", "--product-dir", "/a b"}, dir.path());
        // This is the exit code of the staged process that was started here, not that of the
        // promoted updater it launches.
        EXPECT_EQ(run.exitCode, 0);
        // The promoted updater runs on its own: it starts the launcher and ends its run.
        ASSERT_TRUE(testsupport::waitForFakeProductRecord(launcherRecord));
        ASSERT_TRUE(testsupport::waitForFile(log));
        // The promoted updater is not a child of this test and cannot be waited for, so its finish
        // line is polled for: 500 tries of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !contains(logMessages(log), "[INFO] Updater finished with code 0"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int misses = watch.stop();
        // Without an old updater the path is empty until the promotion, so misses are expected
        // there and are not checked.
        if (oldPresent) {
            EXPECT_EQ(misses, 0) << "updater.exe was missing";
        }

        EXPECT_EQ(fileBytes(updater), newBytes);
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_EQ(fs::exists(aside), oldPresent);
        if (oldPresent) {
            EXPECT_EQ(fileBytes(aside), oldBytes);
        }
        const auto lines = logMessages(log);
        ASSERT_GE(lines.size(), 4u);
        // This line has a fixed place because it is written before the second process exists.
        EXPECT_EQ(lines[0], "[INFO] Finalizing staged updater: " + staged.string() + " \xE2\x86\x92 " + updater.string());
        // The promoted updater is already running when its starter logs the relaunch: the two
        // processes' lines may interleave.
        EXPECT_THAT(lines, ::testing::Contains("[INFO] Staged updater finalized; relaunching updater.exe."));
        EXPECT_THAT(lines, ::testing::Contains("[INFO] Updater started."));
        // The starter's relaunch line may come last, after the promoted run has ended: the promoted
        // run's own last line is the one that tells how it ended.
        std::vector<std::string> promoted = lines;
        std::erase(promoted, std::string("[INFO] Staged updater finalized; relaunching updater.exe."));
        ASSERT_FALSE(promoted.empty());
        EXPECT_EQ(promoted.back(), "[INFO] Updater finished with code 0") << "--skip-update reached the new process";
    }
}

TEST_F(UpdaterExe, NothingStagedRemovesTheLeftoverAndAFailedSwapGoesOn)
{
    const fs::path aside = root / "updater" / "updater.exe.old";
    std::ofstream(aside) << "left by an earlier replacement";
    // With no updater.exe.new present, a normal run deletes the backup and then carries out its
    // mode.
    EXPECT_EQ(runProgram(updater, {"--skip-update", "--no-launch"}, dir.path()).exitCode, 0);
    EXPECT_FALSE(fs::exists(aside));

    // A folder where the staged file should be: it cannot be moved over updater.exe.
    const fs::path staged = root / "updater" / "updater.exe.new";
    fs::create_directories(staged / "inside");
    // Kept to show that the failed swap leaves the running updater's file with the same bytes.
    const std::string before = fileBytes(updater);
    fs::remove(log);
    EXPECT_EQ(runProgram(updater, {"--skip-update", "--no-launch"}, dir.path()).exitCode, 0)
        << "the current updater runs the mode itself";
    EXPECT_EQ(fileBytes(updater), before);
    const auto lines = logMessages(log);
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 matches at the very start of the line only, so this is a prefix test
    // that leaves the error number open.
    EXPECT_EQ(lines[1].rfind("[WARN] Could not move updater.exe.new into place (err=", 0), 0u) << lines[1];
    EXPECT_TRUE(contains(lines, "[INFO] Updater started."));
}

} // namespace
