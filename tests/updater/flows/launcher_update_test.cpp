// The launcher self-update modes against a launcher release served over HTTPS on 127.0.0.1, with
// fake programs as launcher.exe and updater.exe; the main path also through the real updater.
#include "platform/file_lock.h"
#include "platform/process.h"
#include "tests/support/fake_product.h"
#include "tests/updater/app/run_program.h"
#include "tests/updater/flows/launcher_release_fixture.h"
#include "tests/support/tree_files.h"
#include "updater/flows/launcher_handover.h"
#include "updater/flows/launcher_package_steps.h"
#include "updater/flows/modes.h"
#include "updater/manifest/file_version.h"
#include "updater/app/log.h"
#include "updater/transfer/job_file.h"
#include "updater/transfer/sha256.h"

#include <cctype>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using launchertest::LauncherFixture;
using launchertest::Release;
using ::testing::Contains;
using updater::JobStatus;

// This program writes its start into newLauncherRecord, the installed one into oldLauncherRecord:
// the record that appears tells which of the two was started.
std::string newLauncherBytes(const LauncherFixture& f, const std::string& version = "1.1.0.0")
{
    return launchertest::fakeProgramBytes(version, {{"run_ms", "forever"}, {"record", f.newLauncherRecord.string()}});
}

// Digest and size stay unset, so publish takes them from these bytes and the manifest agrees with
// the package even when the package is no archive.
Release releaseOf(std::string packageBytes)
{
    Release release;
    release.packageBytes = std::move(packageBytes);
    return release;
}

Release goodRelease(const LauncherFixture& f)
{
    return releaseOf(launchertest::launcherPackageBytes(newLauncherBytes(f)));
}

updater::DownloadJobState launcherJob(const LauncherFixture& f)
{
    // A job that cannot be read fails the test, and the checks that follow go on with what is in
    // this object.
    updater::DownloadJobState job;
    EXPECT_TRUE(updater::readLauncherJob(f.paths.configDir, job));
    return job;
}

updater::UpdateOptions withManifest(const LauncherFixture& f)
{
    updater::UpdateOptions o;
    o.manifestUrl = f.manifestUrl();
    return o;
}

const std::string kWaitingForInstall = "[INFO] Waiting for another updater to finish installing the launcher.";

// True once the run logs that it waits for the launcher install lock; false when it ended without.
bool waitsForInstall(const LauncherFixture& f, std::future<updater::UpdateResult>& run)
{
    // There is no time limit here: the loop ends with the line or with the run.
    for (;;) {
        // Asked before the log is read: a run that logs the line and ends right after the question
        // is then still seen to have waited. The 20 ms also pace the loop.
        const bool ended = run.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
        if (::testing::Matches(Contains(kWaitingForInstall))(f.logLines()))
            return true;
        if (ended)
            return false;
    }
}

// The launcher install of "another updater": the test holds the install lock, as that updater
// would from closing the launcher until starting the new one.
platform::FileLock holdInstallLock(const LauncherFixture& f)
{
    // The lock passes to the caller and stays held as long as the returned object lives.
    platform::FileLock lock(f.paths.configDir / updater::kLauncherInstallLockName);
    EXPECT_TRUE(lock.locked());
    return lock;
}

TEST(LauncherUpdate, AStagedPackageVerifiesByItsDigestAndOnlyWarnsAboutItsSize)
{
    testsupport::TempDir dir;
    const fs::path log = dir.path() / "updater.log";
    updater::setLogFilePath(log);
    const fs::path file = dir.path() / "launcher-package.zip";
    // These are 13 bytes, the size the cases below call right.
    testtree::writeFile(file, "package bytes");
    const std::string digest = *updater::sha256File(file);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        const char* name;
        fs::path file;
        std::string sha256;
        std::uint64_t size;
        bool verifies;
        std::string logLine;
    };
    // The digest alone decides. Sizes 0 and 14 both verify, 0 without a word and 14 with a
    // warning, whereas a missing digest counts as a mismatch and not as leave to skip the check.
    const std::vector<Case> cases = {
        {"digest and size match", file, digest, 13, true, ""},
        {"digest in upper case, size unknown", file, upper, 0, true, ""},
        {"size differs", file, digest, 14, true,
         "[WARN] Package size differs from manifest. Expected 14, got 13. SHA256 matched, continuing."},
        {"digest differs", file, std::string(64, '0'), 13, false,
         "[WARN] Package SHA256 mismatch. Expected " + std::string(64, '0') + ", got " + digest},
        {"manifest without digest", file, "", 13, false, "[WARN] Package SHA256 mismatch. Expected , got " + digest},
        {"no file", dir.path() / "missing.zip", digest, 13, false, "[WARN] Could not compute package SHA256."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log, so the text read afterwards is its own.
        fs::remove(log);
        updater::ManifestPackage package;
        package.sha256 = c.sha256;
        package.size = c.size;
        EXPECT_EQ(updater::verifyDownloadedPackage(c.file, package), c.verifies);
        const std::string text = testtree::readFile(log);
        if (c.logLine.empty()) {
            EXPECT_EQ(text, "");
        } else {
            // The search passes over the prefix of the line, and the line break makes sure that
            // nothing follows the expected text.
            EXPECT_NE(text.find(c.logLine + "\n"), std::string::npos) << text;
        }
    }
    updater::setLogFilePath({});
}

TEST(LauncherUpdate, TheRealUpdaterReplacesTheRunningLauncherAndStartsTheNewOne)
{
    LauncherFixture f;
    testsupport::installUpdaterCopy(f.paths.updaterExe);
    f.publish(goodRelease(f));
    f.startInstalledLauncher();
    // Taken before the update, as the process identifier is the way to tell later that this very
    // process is gone.
    const auto oldPid = testsupport::waitForFakeProductRecord(f.oldLauncherRecord)->pid;

    // The updater has ended when this returns, so its files and its job can be checked at once;
    // the launcher it started outlives it and is waited for.
    const auto run = testsupport::runProgram(f.paths.updaterExe, {"--manifest-url", f.manifestUrl(), "--no-ui"}, f.root);
    EXPECT_EQ(run.exitCode, 0) << run.out;

    EXPECT_EQ(updater::fileVersionString(f.paths.launcherExe), "1.1.0.0");
    const auto started = testsupport::waitForFakeProductRecord(f.newLauncherRecord);
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->arguments.empty());
    EXPECT_EQ(fs::path(started->cwd), f.paths.launcherDir);
    // No start time means that no process has this identifier any more.
    EXPECT_FALSE(platform::processStartTime(static_cast<pid_t>(oldPid)).has_value()) << "the old launcher was closed";
    EXPECT_TRUE(f.launcherRuns());

    const auto job = launcherJob(f);
    EXPECT_EQ(job.status, JobStatus::Completed);
    EXPECT_EQ(job.message, "Update installed successfully.");
    EXPECT_EQ(job.version, "1.1.0.0");
    // A completed install leaves no package, manifest copy or unpacked files behind. The skip
    // marker is absent too, since the launcher reached the manifest's version.
    EXPECT_FALSE(fs::exists(f.paths.tempDir / "launcher-package.zip"));
    EXPECT_FALSE(fs::exists(f.paths.tempDir / "manifest.json"));
    EXPECT_FALSE(fs::exists(f.paths.tempDir / "extract"));
    EXPECT_FALSE(fs::exists(f.paths.configDir / updater::kRequestQuitMarkerName));
    EXPECT_FALSE(fs::exists(f.paths.configDir / updater::kSkipAutoUpdateOnceMarkerName));
}

TEST(LauncherUpdate, ABrokenPackageLeavesTheOldLauncherRunning)
{
    LauncherFixture f;
    testsupport::installUpdaterCopy(f.paths.updaterExe);
    // The digest matches the manifest, but the file is no zip archive.
    f.publish(releaseOf("this is not a zip archive"));
    const std::string oldBytes = testtree::readFile(f.paths.launcherExe);
    f.startInstalledLauncher();
    const auto oldPid = testsupport::waitForFakeProductRecord(f.oldLauncherRecord)->pid;
    // Without this the wait for the restarted launcher would be met by the record of the first
    // start.
    fs::remove(f.oldLauncherRecord);

    // The second round starts from what the first left: the staged package and a launcher running
    // again. The --no-launch option does not keep a launcher closed that the update itself had
    // closed.
    for (const bool noLaunch : {false, true}) {
        SCOPED_TRACE(noLaunch ? "--no-launch" : "no options");
        std::vector<std::string> args{"--manifest-url", f.manifestUrl(), "--no-ui"};
        if (noLaunch)
            args.push_back("--no-launch");
        const auto run = testsupport::runProgram(f.paths.updaterExe, args, f.root);
        EXPECT_EQ(run.exitCode, 3) << run.out;
        EXPECT_EQ(testtree::readFile(f.paths.launcherExe), oldBytes);
        // The launcher that was closed for the install runs again.
        const auto restarted = testsupport::waitForFakeProductRecord(f.oldLauncherRecord);
        ASSERT_TRUE(restarted);
        // A different process identifier shows a restart; the same one would mean that the
        // launcher was never closed.
        EXPECT_NE(restarted->pid, oldPid);
        EXPECT_TRUE(restarted->arguments.empty());
        EXPECT_TRUE(f.launcherRuns());
        fs::remove(f.oldLauncherRecord);

        const auto job = launcherJob(f);
        EXPECT_EQ(job.status, JobStatus::Failed);
        EXPECT_EQ(job.message, "Installation failed.");
        EXPECT_TRUE(fs::exists(f.paths.tempDir / "launcher-package.zip")) << "kept for the next run";
    }
    // The package passes its digest check in both rounds and fails later, as an archive, so
    // nothing calls for another download.
    EXPECT_EQ(f.gets("/launcher.zip"), 1) << "the second run reused the staged package";
}

TEST(LauncherUpdate, CheckOnlyAnswersFromTheManifestAndStartsNothing)
{
    struct Case {
        const char* name;
        std::string localVersion; // stamp of the installed launcher; empty: none
        bool force;
        bool skip;
        bool published;
        int exitCode;
    };
    // 10 means that an update is on offer and 11 that none is, with 6 for a manifest that could
    // not be fetched. An installed launcher without a version counts as outdated, and forcing
    // offers even the version already installed.
    const std::vector<Case> cases = {
        {"newer release", "1.0.0.0", false, false, true, 10},
        {"same version", "1.1.0.0", false, false, true, 11},
        {"same version, forced", "1.1.0.0", true, false, true, 10},
        {"launcher without a version", "", false, false, true, 10},
        {"installed one is newer", "1.2.0.0", false, false, true, 11},
        {"manifest not found", "1.0.0.0", false, false, false, 6},
        {"skip update", "1.0.0.0", false, true, true, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherFixture f;
        // One attempt, so that the missing manifest is asked for exactly once, as counted below.
        f.writeConfig(R"({"downloadRetries": 1})");
        testsupport::writeFakeProduct(f.paths.launcherExe,
                                      {.version = c.localVersion, .behaviour = {{"record", f.oldLauncherRecord.string()}}});
        if (c.published)
            f.publish(goodRelease(f));
        auto options = withManifest(f);
        options.checkOnly = true;
        options.forceUpdate = c.force;
        options.skipUpdate = c.skip;
        EXPECT_EQ(updater::runLauncherUpdate(f.paths, options).exitCode, c.exitCode);
        EXPECT_EQ(f.gets("/launcher.zip"), 0);
        // Skipping answers without asking the server at all.
        EXPECT_EQ(f.gets("/manifest.json"), c.skip ? 0 : 1);
        EXPECT_FALSE(fs::exists(f.oldLauncherRecord));
    }
}

TEST(LauncherUpdate, AStagedPackageIsReusedWhenItVerifiesAndFetchedAgainOtherwise)
{
    for (const bool stagedIsGood : {true, false}) {
        SCOPED_TRACE(stagedIsGood ? "staged package verifies" : "staged package differs");
        LauncherFixture f;
        const Release release = goodRelease(f);
        f.publish(release);
        const fs::path staged = f.paths.tempDir / "launcher-package.zip";
        // The file name is the same in both rounds, so a reuse that went by the name alone would
        // take the wrong bytes in the second.
        testtree::writeFile(staged, stagedIsGood ? release.packageBytes : "an older download");

        auto options = withManifest(f);
        options.noLaunch = true; // started all the same after an install
        const auto result = updater::runLauncherUpdate(f.paths, options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.installed);
        // The version after the install: before it, the tree held 1.0.0.0.
        EXPECT_EQ(result.localVersion, "1.1.0.0");
        EXPECT_EQ(f.gets("/launcher.zip"), stagedIsGood ? 0 : 1);
        // Compares presence with expectation, so the line must also be absent when the package was
        // fetched.
        EXPECT_EQ(stagedIsGood, ::testing::Matches(Contains("[INFO] Reusing already-staged launcher package: " +
                                                            staged.string()))(f.logLines()));
        EXPECT_TRUE(testsupport::waitForFakeProductRecord(f.newLauncherRecord));
    }
}

TEST(LauncherUpdate, FailedDownloadsEndTheBackgroundModeWithTheirReason)
{
    struct Case {
        const char* name;
        bool wrongDigest; // the manifest names another digest
        const char* message;
        int packageGets;
    };
    // A package that fails its check is fetched a second time before the run gives up, hence two
    // requests even with downloadRetries at 1. A package the server does not have is asked for
    // once.
    for (const Case& c : {Case{"digest differs twice", true, "Package verification failed.", 2},
                          Case{"package missing", false, "Download failed.", 1}}) {
        SCOPED_TRACE(c.name);
        LauncherFixture f;
        f.writeConfig(R"({"downloadRetries": 1})");
        Release release = goodRelease(f);
        if (c.wrongDigest)
            release.manifestSha256 = std::string(64, 'a');
        f.publish(release);
        // Removed after publishing, because the manifest needs the digest of the file.
        if (!c.wrongDigest)
            fs::remove(f.serveDir / "launcher.zip");
        f.startInstalledLauncher();

        const auto result = updater::runBackgroundLauncherUpdate(f.paths, withManifest(f));
        EXPECT_EQ(result.exitCode, 4);
        const auto job = launcherJob(f);
        EXPECT_EQ(job.status, JobStatus::Failed);
        EXPECT_EQ(job.message, c.message);
        EXPECT_EQ(f.gets("/launcher.zip"), c.packageGets);
        // A package that failed its check must not stay where the next run looks for a staged one.
        EXPECT_FALSE(fs::exists(f.paths.tempDir / "launcher-package.zip"));
        EXPECT_TRUE(f.launcherRuns()) << "nothing was installed, the launcher was left alone";
    }
}

TEST(LauncherUpdate, ABackgroundRunWithoutItsManifestEndsTheQueuedJob)
{
    LauncherFixture f;
    f.writeConfig(R"({"downloadRetries": 1})");
    f.publish(goodRelease(f));
    fs::remove(f.serveDir / "manifest.json");
    // What an earlier run left: its version is the one the launcher now runs.
    updater::DownloadJobState queued;
    // Filled in so that anything carried over into this run's failure would show when the whole
    // job is compared below.
    queued.status = JobStatus::Queued;
    queued.message = "Background download queued.";
    queued.version = "1.0.0.5";
    queued.packageUrl = f.packageUrl();
    queued.bytesDownloaded = 100;
    ASSERT_TRUE(updater::writeLauncherJob(f.paths.configDir, queued));

    auto options = withManifest(f);
    options.backgroundUpdate = true;
    options.downloadOnly = true;
    EXPECT_EQ(updater::runBackgroundLauncherUpdate(f.paths, options).exitCode, 6);
    // This run's failure carries nothing of the earlier run's.
    updater::DownloadJobState failed;
    failed.status = JobStatus::Failed;
    failed.message = "Failed to fetch launcher manifest.";
    EXPECT_EQ(launcherJob(f), failed);
    // The failure also ends the download as seen by others: a job left at Queued could still pass
    // for one in progress.
    EXPECT_FALSE(updater::launcherDownloadInProgress(f.paths));
}

TEST(LauncherUpdate, DownloadOnlyStagesThePackageAndLeavesTheLauncherAlone)
{
    LauncherFixture f;
    const Release release = goodRelease(f);
    f.publish(release);
    f.startInstalledLauncher();
    // A cancel written by the launcher does not stop a launcher download; the next write replaces it.
    updater::DownloadJobState cancelled;
    cancelled.status = JobStatus::Cancelled;
    ASSERT_TRUE(updater::writeLauncherJob(f.paths.configDir, cancelled));

    auto options = withManifest(f);
    options.backgroundUpdate = true;
    options.downloadOnly = true;
    const auto result = updater::runBackgroundLauncherUpdate(f.paths, options);
    // 12 is the result of a run that leaves the install for later; here the package is staged and
    // nothing more.
    EXPECT_EQ(result.exitCode, 12);
    EXPECT_TRUE(result.backgroundStarted);
    const auto job = launcherJob(f);
    EXPECT_EQ(job.status, JobStatus::Ready);
    EXPECT_EQ(job.message, "Update package is ready to install.");
    EXPECT_EQ(job.packagePath, (f.paths.tempDir / "launcher-package.zip").string());
    // Both counts end at the package's size, so the job reads as fully downloaded.
    EXPECT_EQ(job.bytesDownloaded, release.packageBytes.size());
    EXPECT_EQ(job.bytesTotal, release.packageBytes.size());
    EXPECT_EQ(job.version, "1.1.0.0");
    EXPECT_EQ(testtree::readFile(f.paths.tempDir / "launcher-package.zip"), release.packageBytes);
    // The old version and the running launcher show that staging touches nothing that is
    // installed.
    EXPECT_EQ(updater::fileVersionString(f.paths.launcherExe), "1.0.0.0");
    EXPECT_TRUE(f.launcherRuns());
}

TEST(LauncherUpdate, ALargeDownloadGoesToOneBackgroundUpdater)
{
    struct Case {
        const char* name;
        JobStatus jobBefore;
        bool claimHeld; // another updater is downloading the launcher package
        bool updaterPresent;
        int exitCode;
        bool spawned;
        JobStatus jobAfter;
        int jobAgeMinutes = 0; // how long ago jobBefore was written
    };
    // A job's status alone does not prove that someone is at work. Downloading counts while the
    // claim is held, and Queued while it is recent; otherwise a new background updater is started
    // and the job goes back to Queued.
    const std::vector<Case> cases = {
        {"fresh", JobStatus::Completed, false, true, 12, true, JobStatus::Queued},
        {"one downloading", JobStatus::Downloading, true, true, 12, false, JobStatus::Downloading},
        {"one just queued", JobStatus::Queued, false, true, 12, false, JobStatus::Queued},
        // Its background updater never started, or died before it took the claim.
        {"queued long ago, never taken", JobStatus::Queued, false, true, 12, true, JobStatus::Queued, 5},
        {"downloading left by a run that ended", JobStatus::Downloading, false, true, 12, true, JobStatus::Queued},
        {"updater cannot start", JobStatus::Idle, false, false, 1, false, JobStatus::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherFixture f;
        // With a limit of 1 byte any real package is too large for an immediate download.
        f.writeConfig(R"({"maxImmediatePackageSizeBytes": 1})");
        f.publish(goodRelease(f));
        updater::DownloadJobState before;
        before.status = c.jobBefore;
        ASSERT_TRUE(updater::writeLauncherJob(f.paths.configDir, before));
        const fs::path jobFile = updater::launcherJobFilePath(f.paths.configDir);
        // The age of a queued job is taken from its file time: 5 minutes back counts as abandoned,
        // 0 as fresh.
        fs::last_write_time(jobFile, fs::last_write_time(jobFile) - std::chrono::minutes(c.jobAgeMinutes));
        if (!c.updaterPresent)
            fs::remove(f.paths.updaterExe);
        // Empty unless the case needs it, and held until the round ends.
        std::optional<platform::FileLock> claim;
        if (c.claimHeld)
            claim.emplace(updater::launcherDownloadClaimPath(f.paths.configDir));

        auto options = withManifest(f);
        options.noLaunch = true;
        const auto result = updater::runLauncherUpdate(f.paths, options);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // True as well when another updater already has the download, so it does not tell whether
        // this run started a process; the record of the fake updater does.
        EXPECT_EQ(result.backgroundStarted, c.exitCode == 12);
        ASSERT_TRUE(result.manifest);
        EXPECT_EQ(result.manifest->version, "1.1.0.0");
        // The fake updater downloads nothing, so any request would come from this run.
        EXPECT_EQ(f.gets("/launcher.zip"), 0);
        const auto job = launcherJob(f);
        EXPECT_EQ(job.status, c.jobAfter);
        if (c.spawned) {
            const auto started = testsupport::waitForFakeProductRecord(f.updaterRecord);
            ASSERT_TRUE(started);
            // The background updater is told where the manifest is; the noLaunch option of this
            // run is not passed on.
            EXPECT_EQ(started->arguments,
                      (std::vector<std::string>{"--background-update", "--manifest-url", f.manifestUrl()}));
            EXPECT_EQ(job.message, "Background download queued.");
            EXPECT_EQ(job.version, "1.1.0.0");
            EXPECT_EQ(job.packageUrl, f.packageUrl());
        } else {
            EXPECT_FALSE(fs::exists(f.updaterRecord));
        }
        if (!c.updaterPresent) {
            EXPECT_EQ(job.message, "Failed to start background updater.");
        }
    }
}

TEST(LauncherUpdate, ASecondDownloaderLeavesThePackageToTheFirst)
{
    LauncherFixture f;
    f.publish(goodRelease(f));
    f.startInstalledLauncher();
    // The 7 bytes serve as a mark: a run that wrote the job again would hardly leave this count in
    // place.
    updater::DownloadJobState downloading;
    downloading.status = JobStatus::Downloading;
    downloading.bytesDownloaded = 7;
    ASSERT_TRUE(updater::writeLauncherJob(f.paths.configDir, downloading));
    platform::FileLock claim(updater::launcherDownloadClaimPath(f.paths.configDir));

    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background mode" : "default mode, immediate download");
        auto options = withManifest(f);
        // Makes the default mode download at once, so that it meets the claim itself rather than
        // handing the work over.
        options.syncUpdate = true;
        options.noLaunch = true;
        const auto result = background ? updater::runBackgroundLauncherUpdate(f.paths, options)
                                       : updater::runLauncherUpdate(f.paths, options);
        EXPECT_EQ(result.exitCode, 12);
        EXPECT_EQ(f.gets("/launcher.zip"), 0);
        // Compares the whole job, as its state belongs to the holder of the claim.
        EXPECT_EQ(launcherJob(f), downloading);
        EXPECT_EQ(updater::fileVersionString(f.paths.launcherExe), "1.0.0.0");
        EXPECT_TRUE(f.launcherRuns());
    }
}

TEST(LauncherUpdate, AStagedUpdaterTakesOverAfterTheInstall)
{
    for (const bool noUi : {false, true}) {
        SCOPED_TRACE(noUi ? "--no-ui" : "with busy window");
        LauncherFixture f;
        f.publish(goodRelease(f));
        const fs::path record = f.tmp.path() / "staged-updater-started";
        // A file named updater.exe.new beside updater.exe is what the run takes for a staged
        // updater.
        testsupport::writeFakeProduct(f.root / "updater" / "updater.exe.new", {.behaviour = {{"record", record.string()}}});
        f.startInstalledLauncher();

        auto options = withManifest(f);
        options.noUi = noUi;
        const auto result = updater::runLauncherUpdate(f.paths, options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.localVersion, "1.1.0.0");
        const auto started = testsupport::waitForFakeProductRecord(record);
        ASSERT_TRUE(started);
        // With --skip-update the new updater does not do the update again, and --no-ui is passed
        // on when this run had it.
        EXPECT_EQ(started->arguments, noUi ? (std::vector<std::string>{"--skip-update", "--no-ui"})
                                           : (std::vector<std::string>{"--skip-update"}));
        EXPECT_FALSE(f.launcherRuns()) << "the staged updater starts the launcher, not this run";
        EXPECT_FALSE(fs::exists(f.newLauncherRecord));
    }
}

TEST(LauncherUpdate, ALauncherStillOlderThanTheManifestIsStartedAndMarked)
{
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background mode" : "default mode");
        LauncherFixture f;
        // The package's launcher carries an older version than the manifest announces.
        f.publish(releaseOf(launchertest::launcherPackageBytes(newLauncherBytes(f, "1.0.5.0"))));
        const auto options = withManifest(f);
        const auto result = background ? updater::runBackgroundLauncherUpdate(f.paths, options)
                                       : updater::runLauncherUpdate(f.paths, options);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_TRUE(result.installed);
        EXPECT_EQ(result.localVersion, "1.0.5.0");
        EXPECT_EQ(testtree::readFile(f.paths.configDir / updater::kSkipAutoUpdateOnceMarkerName), "1");
        EXPECT_TRUE(testsupport::waitForFakeProductRecord(f.newLauncherRecord));
        const auto job = launcherJob(f);
        // The two modes report differently: in the background the mismatch makes the job Failed,
        // while the default mode leaves it Completed and tells of the mismatch by its exit code.
        if (background) {
            EXPECT_EQ(job.status, JobStatus::Failed);
            EXPECT_EQ(job.message, "Installed version still below remote (manifest/exe mismatch).");
        } else {
            EXPECT_EQ(job.status, JobStatus::Completed);
        }
    }
}

TEST(LauncherUpdate, AStartWaitsWhileAnotherUpdaterInstallsTheLauncher)
{
    // Every path that starts the launcher without installing it, while another updater has closed
    // the launcher and is replacing its files: started then, the old launcher would keep running
    // and the new one would end on the single-instance guard.
    enum class Setup { SkipUpdate, NoManifest, UpToDate, ClaimHeld, Deferred, DownloadFails };
    struct Case {
        const char* name;
        Setup setup;
        bool installing; // the other updater is installing, not only downloading
        int exitCode;
    };
    // The exit code is that of the path taken and does not change with the wait: a held claim
    // gives 12 with or without an install under way.
    const std::vector<Case> cases = {
        {"--skip-update", Setup::SkipUpdate, true, 0},
        {"manifest not fetched", Setup::NoManifest, true, 0},
        {"up to date", Setup::UpToDate, true, 0},
        {"download claim held by the installer", Setup::ClaimHeld, true, 12},
        {"download handed to a background updater", Setup::Deferred, true, 12},
        {"immediate download failed", Setup::DownloadFails, true, 12},
        {"download claim held by a downloader", Setup::ClaimHeld, false, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherFixture f;
        // A 1-byte limit brings about the deferral; the other cases get a single attempt, so that
        // a missing file is not asked for again and again.
        f.writeConfig(c.setup == Setup::Deferred ? R"({"maxImmediatePackageSizeBytes": 1})"
                                                 : R"({"downloadRetries": 1})");
        Release release = goodRelease(f);
        if (c.setup == Setup::UpToDate)
            release.version = "1.0.0.0";
        // Without publishing, the server has no manifest to give.
        if (c.setup != Setup::NoManifest)
            f.publish(release);
        if (c.setup == Setup::DownloadFails)
            fs::remove(f.serveDir / "launcher.zip");
        auto options = withManifest(f);
        options.skipUpdate = c.setup == Setup::SkipUpdate;
        // Keeps the download in this run except where handing it over is the point.
        options.syncUpdate = c.setup != Setup::Deferred;
        std::optional<platform::FileLock> claim;
        if (c.setup == Setup::ClaimHeld)
            claim.emplace(updater::launcherDownloadClaimPath(f.paths.configDir));
        std::optional<platform::FileLock> installing;
        if (c.installing)
            installing.emplace(holdInstallLock(f));

        // Runs on its own thread because it blocks until the lock is released below. The future is
        // declared after the objects the call refers to, and its destructor waits for the call, so
        // they outlive it.
        auto run = std::async(std::launch::async, [&] { return updater::runLauncherUpdate(f.paths, options); });
        if (c.installing) {
            EXPECT_TRUE(waitsForInstall(f, run));
            // Checked while the lock is still held; after the reset the launcher may start at any
            // moment.
            EXPECT_FALSE(f.launcherRuns()) << "the launcher was started during the install";
            installing.reset();
        }
        EXPECT_EQ(run.get().exitCode, c.exitCode);
        // It is the old launcher in all cases, as none of these paths installs anything.
        const auto started = testsupport::waitForFakeProductRecord(f.oldLauncherRecord);
        ASSERT_TRUE(started);
        EXPECT_TRUE(started->arguments.empty());
        if (!c.installing) {
            EXPECT_THAT(f.logLines(), ::testing::Not(Contains(kWaitingForInstall)));
        }
    }
}

TEST(LauncherUpdate, AnInstallWaitsForAnotherUpdatersInstallOfTheLauncher)
{
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background mode" : "default mode");
        LauncherFixture f;
        f.publish(goodRelease(f));
        f.startInstalledLauncher();
        // Lets the test see that this very process is alive during the wait, not just some
        // launcher.
        const auto oldPid = static_cast<pid_t>(testsupport::waitForFakeProductRecord(f.oldLauncherRecord)->pid);
        std::optional<platform::FileLock> installing(holdInstallLock(f));

        auto options = withManifest(f);
        options.syncUpdate = true;
        auto run = std::async(std::launch::async, [&] {
            return background ? updater::runBackgroundLauncherUpdate(f.paths, options)
                              : updater::runLauncherUpdate(f.paths, options);
        });
        ASSERT_TRUE(waitsForInstall(f, run));
        // Staged, but the running launcher is neither asked to quit nor replaced yet.
        EXPECT_EQ(launcherJob(f).status, JobStatus::Ready);
        EXPECT_TRUE(platform::processStartTime(oldPid).has_value());
        EXPECT_FALSE(fs::exists(f.paths.configDir / updater::kRequestQuitMarkerName));
        EXPECT_EQ(updater::fileVersionString(f.paths.launcherExe), "1.0.0.0");
        // Releasing the lock lets the run go on to close the launcher and install.
        installing.reset();

        const auto result = run.get();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.installed);
        EXPECT_TRUE(testsupport::waitForFakeProductRecord(f.newLauncherRecord));
        // Ready during the wait, Completed after it: the job follows the install and not the lock.
        EXPECT_EQ(launcherJob(f).status, JobStatus::Completed);
    }
}

TEST(LauncherUpdate, AnInstallLockFileThatCannotBeOpenedDoesNotStopTheUpdate)
{
    LauncherFixture f;
    f.publish(goodRelease(f));
    fs::create_directories(f.paths.configDir / updater::kLauncherInstallLockName); // a folder in its place
    f.startInstalledLauncher();

    // A run that cannot open the lock file installs without the lock: it neither fails nor waits,
    // as the missing log line below shows.
    const auto result = updater::runLauncherUpdate(f.paths, withManifest(f));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.installed);
    EXPECT_TRUE(testsupport::waitForFakeProductRecord(f.newLauncherRecord));
    EXPECT_THAT(f.logLines(), ::testing::Not(Contains(kWaitingForInstall)));
}

} // namespace
