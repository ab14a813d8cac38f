/*
 * Plays both partners of the product catalog service, the user and the updater, and checks what
 * the service makes of it. A request such as installProduct starts a fake updater, which records
 * its arguments; the test then writes the job file in the updater's place, and pollDownloadJobs
 * takes it in. Status, progress, queue position and the installFinished signal are read from the
 * service afterwards. The record outlives the start that made it, so tests that look for a further
 * start, or for none, remove it first.
 */
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/fake_product.h"
#include "tests/support/lock_waiters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <limits>

using namespace catalogtest;

namespace {

QString recordPath() { return updaterRecordPath(); }
void installFakeUpdater() { installRecordingUpdater(); }

// Writes the job file of one folder as an updater would leave it. The ASSERT macros return only
// from this helper, so after a failure here the calling test still runs on.
void writeJob(const QString& folder, const QString& status, qint64 ageMs = 0, const QString& version = QString())
{
    // 100 of 400 bytes give a progress of 0.25. The product is fixed, so jobs written here differ
    // only by folder, status, age and version.
    QJsonObject job{{"product", "human"}, {"productDir", folder}, {"status", status}, {"message", status + " msg"},
                    {"bytesDownloaded", 100}, {"bytesTotal", 400}, {"speedKbps", 8}};
    // Without a version the key is left out altogether instead of being written empty.
    if (!version.isEmpty())
        job.insert("version", version);
    ASSERT_TRUE(writeJsonObject(jobPath(folder), job));
    QFile f(jobPath(folder));
    // ReadWrite keeps the JSON just written; WriteOnly alone would truncate the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The time is set back last, because writing the content stamps the file with the present. A
    // large ageMs thus plays an updater that has long gone silent, and 0 one that has just
    // written.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
}

class ProductJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        installFakeUpdater();
        // This is also the default folder of the product: an install request without a folder is
        // expected to end up here.
        folder = makeInstall(QDir(installRoot()).filePath("QUORENTIX HUMAN KT"), "1.0.0.0");
        writeRegistry({{"human", folder}});
        key = normalizeInstallPath(folder);
    }
    QString folder;
    // Normalized form of folder. The service hands this form to the updater after --product-dir
    // and sends it as the last argument of installFinished, so expectations compare with it and
    // not with folder.
    QString key;
};

// One poll of a job file, by what the service knew before, whether the updater was just started
// for the job (launch grace), what the file says and how long ago it was written.
TEST_F(ProductJobs, PollOfOneJobFile)
{
    // Idle is a new service that has polled nothing, Downloading one that has already seen the job
    // running, and StartedByLauncher one whose own installProduct started the updater.
    enum Before { Idle, Downloading, StartedByLauncher };
    // In milliseconds: 200 s against a limit of 180 s.
    constexpr qint64 kOld = 200000; // beyond the three minutes after which a silent job is orphaned
    // What the service knew before decides the outcome as much as the file does. The same silent
    // "downloading" file becomes a reported failure when the job was followed, vanishes without a
    // report when it was not, and stays a running job right after a start. A failure is reported
    // even if nobody followed the job, a completion only if somebody did.
    const struct {
        const char* name;
        Before before;
        const char* file;
        qint64 age;
        // Given as a job file status and turned into a status key for the comparison; "idle" means
        // that no job is left.
        const char* after;
        int finished; // -1 none, 0 failure, 1 success
        bool graceAfter;
        bool fileKept;
    } cases[] = {
        {"progress of a running job", Downloading, "installing", 0, "installing", -1, false, true},
        {"followed job completes", Downloading, "completed", 0, "completed", 1, false, true},
        {"followed job fails", Downloading, "failed", 0, "failed", 0, false, true},
        {"failure left from an earlier run", Idle, "failed", 0, "failed", 0, false, true},
        {"completion not followed", Idle, "completed", 0, "completed", -1, false, true},
        {"updater died mid-job", Downloading, "downloading", kOld, "failed", 0, false, false},
        {"orphan of an earlier run", Idle, "downloading", kOld, "idle", -1, false, false},
        {"started job writes progress", StartedByLauncher, "downloading", 0, "downloading", -1, false, true},
        {"started job: old file is no orphan yet", StartedByLauncher, "downloading", kOld, "downloading", -1, false,
         true},
        {"started job completes", StartedByLauncher, "completed", 0, "completed", 1, false, true},
        // Reported once: the failure ends the start's grace.
        {"started job fails", StartedByLauncher, "failed", 0, "failed", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        installFakeUpdater();
        // Cases leave job files and updater records behind, so each one begins from a reset state
        // with the installation and its registry entry made again.
        makeInstall(folder, "1.0.0.0");
        writeRegistry({{"human", folder}});

        CheckedCatalog service;
        if (c.before == Downloading) {
            writeJob(folder, "downloading");
            // This first poll is what makes the service follow the job; the file alone would leave
            // it in the Idle situation.
            service.pollDownloadJobs();
            ASSERT_EQ(service.jobStatusKeyForProduct("human", folder), "updateStatusDownloading");
        } else if (c.before == StartedByLauncher) {
            service.offer("human");
            service.installProduct("human", folder);
            // The updater is a process of its own. Waiting for its record makes sure that the
            // start has happened before the job file of the case is written.
            ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
            ASSERT_TRUE(service.hasRunningDownload()) << "launch grace open";
        }
        // Attached after the preparation, so it counts only what the poll under test emits. The
        // arguments are product, success, version and normalized folder.
        QSignalSpy finished(&service, qOverload<const QString&, bool, const QString&, const QString&>(
                                          &ProductCatalogService::installFinished));
        writeJob(folder, c.file, c.age, "1.0.0.0");
        service.pollDownloadJobs();

        EXPECT_EQ(service.jobStatusKeyForProduct("human", folder),
                  statusKeyForJobStatus(QString::fromLatin1(c.after)));
        ASSERT_EQ(finished.size(), c.finished < 0 ? 0 : 1);
        if (c.finished >= 0) {
            EXPECT_EQ(finished[0][0].toString(), "human");
            EXPECT_EQ(finished[0][1].toBool(), c.finished == 1);
            EXPECT_EQ(finished[0][3].toString(), key);
            EXPECT_EQ(finished[0][2].toString(), c.finished == 1 ? "1.0.0.0" : "");
        }
        // No row expects the grace to outlive the poll, so a job counts as running exactly when
        // its status afterwards is "downloading" or "installing".
        const bool running = QString::fromLatin1(c.after) == "downloading" || QString::fromLatin1(c.after) == "installing";
        EXPECT_EQ(service.hasRunningDownload(), running || c.graceAfter);
        // Only the file of an orphaned job is removed. Files of completed and failed jobs stay on
        // disk, so later polls read them again.
        EXPECT_EQ(QFile::exists(jobPath(folder)), c.fileKept);
    }
}

// Progress numbers come from a file another process writes: out-of-range or odd numbers give a
// usable progress and speed, never an undefined conversion.
TEST_F(ProductJobs, ProgressNumbersOutOfRangeStayUsable)
{
    // Fractions are dropped before dividing: 100.9 of 400.2 becomes 100 / 400 = 0.25, not about
    // 0.252. A speed of 1e12 is capped at the largest int, while 1e300, which no 64-bit integer
    // holds, counts as 0, as does a negative speed.
    const struct {
        const char* name;
        double downloaded, total, speed;
        double progress;
        int speedKbps;
    } cases[] = {
        {"plain", 100, 400, 8, 0.25, 8},
        {"fractions dropped", 100.9, 400.2, 8.7, 0.25, 8},
        {"huge speed", 100, 400, 1e12, 0.25, std::numeric_limits<int>::max()},
        {"beyond 64 bits", 1e300, 1e300, 1e300, 0.0, 0},
        {"negative speed", 100, 400, -5, 0.25, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written directly, since writeJob has fixed numbers. JSON numbers travel as doubles, so a
        // file can carry values that fit no integer type.
        ASSERT_TRUE(writeJsonObject(jobPath(folder), QJsonObject{{"product", "human"}, {"productDir", folder},
                                                                 {"status", "downloading"},
                                                                 {"bytesDownloaded", c.downloaded},
                                                                 {"bytesTotal", c.total}, {"speedKbps", c.speed}}));
        // A new service for each case, so no progress or speed of the case before can show
        // through.
        CheckedCatalog service;
        service.pollDownloadJobs();
        ASSERT_EQ(service.jobStatusKeyForProduct("human", folder), "updateStatusDownloading");
        EXPECT_DOUBLE_EQ(service.downloadProgressForProduct("human", folder), c.progress);
        EXPECT_EQ(service.downloadSpeedKbpsForProduct("human", folder), c.speedKbps);
    }
}

// The remaining time of a download: seconds left at the current speed, never negative, and the
// largest int when more is left than an int holds.
TEST_F(ProductJobs, RemainingTimeStaysInRange)
{
    // Speed counts units of 1024 bytes per second: 102400 bytes at 10 take 102400 / 10240 = 10 s.
    // A speed of 0 gives 0 instead of a division by zero. 9e15 bytes at 1 would take about 8.8e12
    // s, far above the largest int of 2147483647, so the result is capped there.
    const struct {
        const char* name;
        double downloaded, total, speed;
        int eta;
    } cases[] = {
        {"plain", 0, 1024 * 100, 10, 10},
        {"done", 400, 400, 8, 0},
        {"no speed", 0, 1000, 0, 0},
        {"huge remainder at a low speed", 0, 9e15, 1, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeJsonObject(jobPath(folder), QJsonObject{{"product", "human"}, {"productDir", folder},
                                                                 {"status", "downloading"},
                                                                 {"bytesDownloaded", c.downloaded},
                                                                 {"bytesTotal", c.total}, {"speedKbps", c.speed}}));
        CheckedCatalog service;
        service.pollDownloadJobs();
        EXPECT_EQ(service.downloadDetailForProduct("human", folder).value("etaSeconds").toInt(), c.eta);
    }
}

// Two installations of one product end between the same two polls, one well and one badly.
// Reporting must not stop at the first end found, and the folder is what tells the two apart, as
// the product id is the same.
TEST_F(ProductJobs, EveryJobEndingInOnePollIsReported)
{
    const QString second = makeInstall(rootDir() + "/games/human-2", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", second}});
    CheckedCatalog service;
    writeJob(folder, "downloading");
    writeJob(second, "installing");
    // Both jobs have to be seen running first: a completion the service did not follow is taken
    // over without a report, and only one signal would come.
    service.pollDownloadJobs();
    QSignalSpy finished(&service, qOverload<const QString&, bool, const QString&, const QString&>(
                                      &ProductCatalogService::installFinished));
    writeJob(folder, "completed");
    writeJob(second, "failed");
    service.pollDownloadJobs();
    ASSERT_EQ(finished.size(), 2);
    // The order in which one poll reports several ends is left open, so both lists are sorted
    // before they are compared.
    QStringList ends;
    for (const auto& args : finished)
        ends << args[3].toString() + (args[1].toBool() ? "=ok" : "=failed");
    ends.sort();
    QStringList expected = {key + "=ok", normalizeInstallPath(second) + "=failed"};
    expected.sort();
    EXPECT_EQ(ends, expected);
}

std::vector<std::string> recordedArguments() { return recordedUpdaterArguments(); }

TEST_F(ProductJobs, InstallStartsTheUpdaterWithTheFolderItself)
{
    CheckedCatalog service;
    service.offer("human");
    const QString fresh = rootDir() + "/games/New Human";
    // The folder reaches the updater normalized: the trailing slash of the second case is gone
    // from its --product-dir. Whether the folder already holds a registered installation changes
    // only the message to the user; the arguments have the same form either way.
    const struct {
        const char* name;
        QString folder;
        bool installed; // the folder holds an installation of the product: the job is an update
        std::vector<std::string> args;
        const char* status;
    } cases[] = {
        {"no folder: the default folder", QString(), false,
         {"--background-product", "human", "--no-launch", "--product-dir", key.toStdString(), "--product-channel",
          "stable"},
         "productInstallStarted"},
        {"a folder of the user's", fresh + "/", false,
         {"--background-product", "human", "--no-launch", "--product-dir", normalizeInstallPath(fresh).toStdString(),
          "--product-channel", "stable"},
         "productInstallStarted"},
        {"an installation: its update", fresh, true,
         {"--background-product", "human", "--no-launch", "--product-dir", normalizeInstallPath(fresh).toStdString(),
          "--product-channel", "stable"},
         "productUpdateStarted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case needs the default folder without an installation, but SetUp has put one
        // there.
        resetState();
        installFakeUpdater();
        if (c.installed) {
            makeInstall(c.folder, "1.0.0.0");
            writeRegistry({{"human", c.folder}});
        }
        CheckedCatalog fresh;
        fresh.offer("human");
        fresh.installProduct("human", c.folder);
        EXPECT_EQ(fresh.statusMessage(), c.status);
        EXPECT_EQ(recordedArguments(), c.args);
        // Asked with the folder as the caller wrote it, empty or with a trailing slash; the
        // service must still find the job it keeps for the normalized folder.
        EXPECT_TRUE(fresh.isDownloadActiveForProduct("human", c.folder));
        EXPECT_EQ(fresh.jobStatusKeyForProduct("human", c.folder), "updateStatusQueued");
    }
}

// Installs run one after another. The first request starts the updater, later ones wait, and the
// poll that sees the running job end starts the next.
TEST_F(ProductJobs, OneInstallAtATime)
{
    const QString other = rootDir() + "/games/B";
    CheckedCatalog service;
    service.offer("human");
    service.installProduct("human", folder);
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    // With the first record gone, a record file found later proves another start, and its absence
    // proves that the repeated and the waiting requests started nothing.
    QFile::remove(recordPath());

    // The same job again: a duplicate, nothing started; the installation's job is its update.
    service.installProduct("human", folder);
    EXPECT_EQ(service.statusMessage(), "productUpdateStarted");
    // Another folder waits behind the running job, twice asked, once queued, never marked as running.
    service.installProduct("human", other);
    service.installProduct("human", other);
    EXPECT_TRUE(service.isQueuedForInstall("human", other));
    // The running job counts as part of the queue at position 1, so one running and one waiting
    // job make a total of 2 and the waiting one stands at position 2.
    EXPECT_EQ(service.installQueueTotal(), 2);
    EXPECT_EQ(service.installQueuePositionForProduct("human", folder), 1);
    EXPECT_EQ(service.installQueuePositionForProduct("human", other), 2);
    EXPECT_EQ(service.jobStatusKeyForProduct("human", other), "updateStatusQueued");
    EXPECT_FALSE(QFile::exists(jobPath(other))) << "a waiting entry writes no job file";
    EXPECT_FALSE(QFile::exists(recordPath()));

    // The running job ends: the next poll starts the waiting one.
    writeJob(folder, "completed");
    service.pollDownloadJobs();
    EXPECT_FALSE(service.isQueuedForInstall("human", other));
    const auto args = recordedArguments();
    // Guards the index below. The argument list begins with --background-product, the product,
    // --no-launch and --product-dir, so the folder is element 4.
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[4], normalizeInstallPath(other).toStdString());
}

// A job the launcher started fails at once: one report, whatever the following polls and rebuilds
// read; nothing runs any more, and the user's retry starts the updater again.
TEST_F(ProductJobs, FailureOfAStartedJobIsReportedOnce)
{
    CheckedCatalog service;
    service.offer("human");
    service.installProduct("human", folder);
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    QFile::remove(recordPath());
    QSignalSpy finished(&service, qOverload<const QString&, bool, const QString&, const QString&>(
                                      &ProductCatalogService::installFinished));
    // The file stays on disk after the failure, so each of the polls below reads the same "failed"
    // again and the service has to remember that it has reported it.
    writeJob(folder, "failed", 0, "2.0.0.0");
    for (int poll = 0; poll < 5; ++poll) {
        service.pollDownloadJobs();
        // Rebuilding the installation state between polls must neither bring the ended job back
        // nor cause a second report.
        service.syncInstallState();
    }
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_EQ(service.jobStatusKeyForProduct("human", folder), "updateStatusFailed");
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", folder));
    EXPECT_FALSE(service.hasRunningDownload());

    // While the job ran, the same request would have been dropped as a duplicate. The record was
    // removed above, so a new one can only come from this second start.
    service.installProduct("human", folder);
    EXPECT_TRUE(testsupport::waitForFile(recordPath().toStdString())) << "the retry is no duplicate";
}

// An update check sets every offer aside until it ends: the entries waiting in the install queue
// stay, keep their order, and start in their turn once the check found the offer again.
TEST_F(ProductJobs, WaitingInstallsOutlastAnUpdateCheck)
{
    const QString other = makeInstall(rootDir() + "/games/Other", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", other}});
    CheckedCatalog service;
    service.offer("human");
    service.installProduct("human", folder);
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    QFile::remove(recordPath());
    service.installProduct("human", other);
    ASSERT_TRUE(service.isQueuedForInstall("human", other));

    // As a check starts it: the product's state is reset to "checking", nothing on offer yet.
    ProductCheckState checking;
    checking.checking = true;
    service.setProductCheckState("human", checking);
    writeJob(folder, "completed");
    // The first poll ends the running job and frees the updater; the others give the queue further
    // chances to start or drop the waiting entry while nothing is on offer.
    for (int poll = 0; poll < 3; ++poll)
        service.pollDownloadJobs();
    EXPECT_TRUE(service.isQueuedForInstall("human", other)) << "the check emptied the queue";
    EXPECT_FALSE(QFile::exists(recordPath())) << "started while its offer was unknown";

    service.offer("human");
    // With the offer back, the next poll starts the waiting entry; the user does not have to ask
    // again.
    service.pollDownloadJobs();
    EXPECT_FALSE(service.isQueuedForInstall("human", other));
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    EXPECT_EQ(recordedArguments().at(4), normalizeInstallPath(other).toStdString());
}

// What the counts and notices say about installs: a fresh install waiting in the queue is no
// update, a first install is not announced as an updated version, and the update count follows
// an installation that went away.
TEST_F(ProductJobs, FreshInstallsAreNoUpdates)
{
    const QString fresh = rootDir() + "/games/Second Human";
    CheckedCatalog service;
    service.offer("human");
    // The one update is that of the installation from SetUp, which is at 1.0.0.0.
    ASSERT_EQ(service.availableUpdateCount(), 1);
    service.installProduct("human", folder);
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    QFile::remove(recordPath());
    service.installProduct("human", fresh);
    ASSERT_TRUE(service.isQueuedForInstall("human", fresh));
    EXPECT_EQ(service.availableUpdateCount(), 1) << "the waiting fresh install counted as an update";
    EXPECT_FALSE(service.isUpdateAvailable("human", fresh));

    // The update ends; the fresh install starts and ends: only the update is announced.
    QSignalSpy installed(&service, &ProductCatalogService::productUpdatesInstalled);
    // Does the updater's work: the new version is on disk before the job file says "completed", so
    // the poll finds both in agreement.
    makeInstall(folder, "2.0.0.0");
    writeJob(folder, "completed", 0, "2.0.0.0");
    service.pollDownloadJobs();
    ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
    makeInstall(fresh, "2.1.0.0");
    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", fresh),
                                QJsonObject{{"product", "human"}, {"productDir", normalizeInstallPath(fresh)},
                                            {"status", "completed"}, {"version", "2.1.0.0"}}));
    service.pollDownloadJobs();
    // Called directly so that the test need not wait for the notice to come by itself.
    service.showInstalledUpdateNotices();
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed[0][1].toStringList(), QStringList{"2.0.0.0"}) << "the first install was announced as an update";
}

TEST_F(ProductJobs, UpdateCountFollowsAnInstallationThatWentAway)
{
    CheckedCatalog service;
    service.offer("human");
    ASSERT_EQ(service.availableUpdateCount(), 1);
    // Attached after the offer, so the signals it counts belong to the loss of the installation.
    QSignalSpy state(&service, &ProductCatalogService::stateChanged);
    // Both traces of the installation go, the registry entry and the folder; syncInstallState then
    // has to take the count from 1 to 0.
    writeRegistry({});
    QDir(folder).removeRecursively();
    service.syncInstallState();
    EXPECT_EQ(service.availableUpdateCount(), 0);
    EXPECT_GE(state.size(), 1) << "nothing told QML that the count changed";
}

// A waiting entry is started in its turn only while its row still offers an update or a fresh
// install; one whose installation is up to date by then is dropped.
TEST_F(ProductJobs, QueueDropsEntriesThatOfferNothing)
{
    const struct {
        const char* name;
        const char* waitingVersion;
        bool started;
    } cases[] = {
        {"older installation: its update starts", "1.0.0.0", true},
        {"installation at the offered version: dropped", "2.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        installFakeUpdater();
        folder = makeInstall(QDir(installRoot()).filePath("QUORENTIX HUMAN KT"), "1.0.0.0");
        const QString other = makeInstall(rootDir() + "/games/Other", QString::fromUtf8(c.waitingVersion));
        writeRegistry({{"human", folder}, {"human", other}});
        CheckedCatalog service;
        service.offer("human");
        service.installProduct("human", folder);
        ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
        QFile::remove(recordPath());
        service.installProduct("human", other);
        ASSERT_TRUE(service.isQueuedForInstall("human", other));
        // Empties the log, so the line looked for below can only come from the poll that ends the
        // running job.
        takeLogLines();

        writeJob(folder, "completed");
        service.pollDownloadJobs();
        EXPECT_FALSE(service.isQueuedForInstall("human", other));
        EXPECT_EQ(hasLine(takeLogLines(), "Install queue: starting human"), c.started);
        if (c.started) {
            ASSERT_TRUE(testsupport::waitForFile(recordPath().toStdString()));
            EXPECT_EQ(recordedArguments().at(4), normalizeInstallPath(other).toStdString());
        } else {
            // Dropping the entry must not leave a job behind that counts as running, or later
            // installs would wait for it.
            EXPECT_FALSE(service.hasRunningDownload());
        }
    }
}

TEST_F(ProductJobs, UpdaterThatCannotRun)
{
    // A missing file and a file without the execute permission lead to the same message, and
    // neither may leave an active job.
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        QFile::remove(updaterPath());
        if (present)
            writeFile(updaterPath(), "#!/bin/sh\n");
        CheckedCatalog service;
        service.offer("human");
        service.installProduct("human", folder);
        EXPECT_EQ(service.statusMessage(), "updateNoUpdater");
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", folder));
    }
}

// The fresh folder is not in the registry, and the controls are called without naming it. They
// must still find its running job and not settle on the registered installation in the default
// folder. Each control is a status written into the job file.
TEST_F(ProductJobs, ControlsOfAFreshInstallReachItsJob)
{
    CheckedCatalog service;
    service.offer("human");
    const QString fresh = rootDir() + "/games/Fresh";
    service.installProduct("human", fresh);
    writeJob(fresh, "downloading");
    service.pollDownloadJobs();

    service.pauseProductDownload("human", QString());
    EXPECT_EQ(readObject(jobPath(fresh)).value("status").toString(), "paused");
    service.resumeProductDownload("human");
    EXPECT_EQ(readObject(jobPath(fresh)).value("status").toString(), "downloading");
    service.cancelProductDownload("human");
    EXPECT_EQ(readObject(jobPath(fresh)).value("status").toString(), "cancelled");
    EXPECT_EQ(readObject(jobPath(fresh)).value("message").toString(), "Product update cancelled.");
    EXPECT_FALSE(service.isDownloadActiveForProduct("human"));
    EXPECT_FALSE(service.hasRunningDownload());
}

// A control written while the updater holds the job file's write lock for a progress write: the
// launcher waits for the lock and reads the file only then, so the request lands on the updater's
// write instead of being overwritten by it, and the progress stays.
TEST_F(ProductJobs, ControlsWaitForTheUpdatersWriteAndLandOnIt)
{
    const struct {
        const char* name;
        // A pointer to the member function, so that one loop can drive all three controls through
        // the same sequence.
        void (ProductCatalogService::*control)(const QString&, const QString&);
        const char* status;
    } cases[] = {
        {"pause", &ProductCatalogService::pauseProductDownload, "paused"},
        {"resume", &ProductCatalogService::resumeProductDownload, "downloading"},
        {"cancel", &ProductCatalogService::cancelProductDownload, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductCatalogService service;
        writeJob(folder, "downloading");
        service.pollDownloadJobs();

        std::promise<void> held;
        // launch::async forces a thread of its own. A deferred call would run only at
        // updater.get(), and the wait for the promise before it would never return.
        auto updater = std::async(std::launch::async, [&] {
            // Held until the lambda returns, so the progress below is on disk before the control
            // gets the lock.
            const auto lock = lockJobFileForWrite(jobPath(folder));
            held.set_value();
            // Does not go on until another locker is blocked on the same folder. A control that
            // wrote without locking would never show up here, and the result would be false.
            const bool waited =
                testlocks::waitForBlockedLocker(platform::JobFileWriteLock::lockedFolder(jobPath(folder).toStdString()));
            QJsonObject progress = readObject(jobPath(folder));
            // Writes "downloading" back, as a progress write does. A control that had written its
            // status earlier would be lost at this point.
            progress.insert("status", "downloading");
            progress.insert("bytesDownloaded", 300);
            writeJsonObject(jobPath(folder), progress);
            return waited;
        });
        // The control may start only once the lock is surely taken; otherwise it could get in
        // first and would have nothing to wait for.
        held.get_future().wait();
        (service.*c.control)("human", folder);
        EXPECT_TRUE(updater.get()) << "the control did not wait for the lock";

        // The file must hold both writes: bytesDownloaded went from 100 to 300 by the updater, the
        // status came from the control, and bytesTotal was touched by neither.
        const QJsonObject job = readObject(jobPath(folder));
        EXPECT_EQ(job.value("status").toString(), c.status);
        EXPECT_EQ(job.value("bytesDownloaded").toInt(), 300);
        EXPECT_EQ(job.value("bytesTotal").toInt(), 400);
    }
}

} // namespace
