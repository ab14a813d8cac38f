// The launcher update download and installation through the updater: a fake updater records how
// it is started and writes download.job.json; a release server on 127.0.0.1 serves the manifest;
// the clock and the one-shot delays of the service are the test's own.
#include "launcher/selfupdate/update_service.h"
#include "platform/file_lock.h"
#include "tests/launcher/selfupdate/selfupdate_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace selfupdatetest;

// The download claim an updater holds for its whole run, held by the test in its place.
std::unique_ptr<platform::FileLock> holdDownloadClaim()
{
    return std::make_unique<platform::FileLock>(
        QFile::encodeName(sharedConfig(QStringLiteral("download.job.json.lock"))).toStdString());
}

QJsonObject job(const char* status, const char* version = "1.1.0.0")
{
    return {{QStringLiteral("status"), QString::fromLatin1(status)},
            {QStringLiteral("version"), QString::fromLatin1(version)},
            {QStringLiteral("message"), QStringLiteral("from the updater")},
            {QStringLiteral("productId"), QStringLiteral("launcher")}};
}

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFiles();
        installFakeUpdater();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
        setSwitches(false, false);
        if (!server)
            server = std::make_unique<ReleaseServer>(testserver::Scheme::Http);
        writeUpdaterConfig(manifestUrl());
        server->publish(QStringLiteral("1.1.0.0"));
        now = 1000000;
        delays.clear();
        pending.clear();
    }

    static void TearDownTestSuite() { server.reset(); }

    static QString manifestUrl() { return server->url(QStringLiteral("/launcher/stable/manifest.json")); }

    static void setSwitches(bool autoUpdate, bool silent)
    {
        writeSettingsFile({{QStringLiteral("autoUpdateLauncher"), autoUpdate},
                           {QStringLiteral("silentUpdateDownload"), silent}});
    }

    std::unique_ptr<UpdateService> makeService()
    {
        UpdateTimings timings = fastTimings();
        timings.clock = [this] { return now; };
        timings.scheduleOnce = [this](int delayMs, std::function<void()> run) {
            delays << delayMs;
            pending << std::move(run);
        };
        return std::make_unique<UpdateService>(nullptr, timings);
    }

    static void check(UpdateService& service)
    {
        QSignalSpy done(&service, &UpdateService::manualCheckCompleted);
        service.checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    }

    // A check that finds 1.1.0.0 with silent download off, so that nothing has started yet.
    std::unique_ptr<UpdateService> serviceWithUpdate()
    {
        auto service = makeService();
        check(*service);
        EXPECT_TRUE(service->updateAvailable());
        return service;
    }

    qint64 now = 0;
    QList<int> delays;
    QList<std::function<void()>> pending;
    static std::unique_ptr<ReleaseServer> server;
};

std::unique_ptr<ReleaseServer> UpdateDownload::server;

TEST_F(UpdateDownload, SilentDownloadIsFollowedUntilReadyAndInstalled)
{
    setSwitches(true, true);
    setUpdaterPlan({job("queued"), job("downloading"), job("ready")});
    auto service = makeService();
    QSignalSpy ready(service.get(), &UpdateService::launcherUpdateReadyToInstall);
    QSignalSpy found(service.get(), &UpdateService::launcherUpdateFound);

    // The check at start finds the update and hands the download to the updater.
    ASSERT_TRUE(waitForUpdaterStarts(1));
    EXPECT_EQ(updaterStarts().at(0), (QStringList{installRoot(), QStringLiteral("--background-update"),
                                                  QStringLiteral("--download-only"), QStringLiteral("--manifest-url"),
                                                  manifestUrl()}));
    // "ready" arrives through the job file alone: nobody opens the updates page (no refresh()).
    ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }));
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
    EXPECT_TRUE(service->updateReadyToInstall());
    EXPECT_EQ(service->jobStatusKey(), QStringLiteral("updateStatusReady"));
    EXPECT_EQ(found.count(), 0);
    setUpdaterPlan({});

    // Another check while the package waits starts no second updater and announces nothing again.
    check(*service);
    EXPECT_EQ(updaterStarts().size(), 1);
    EXPECT_EQ(ready.count(), 1);

    // "Restart and install" from the page, then the quiet installation from the main window.
    service->startUpdate();
    ASSERT_TRUE(waitForUpdaterStarts(2));
    EXPECT_EQ(updaterStarts().at(1), (QStringList{installRoot(), QStringLiteral("--force-update"),
                                                  QStringLiteral("--sync-update"), QStringLiteral("--manifest-url"),
                                                  manifestUrl()}));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("updateStarted"));
    service->startUpdate(true);
    ASSERT_TRUE(waitForUpdaterStarts(3));
    EXPECT_EQ(updaterStarts().at(2), (QStringList{installRoot(), QStringLiteral("--force-update"),
                                                  QStringLiteral("--sync-update"), QStringLiteral("--no-ui"),
                                                  QStringLiteral("--manifest-url"), manifestUrl()}));

    // The ready notice is kept across restarts.
    service.reset();
    auto restarted = makeService();
    QSignalSpy readyAgain(restarted.get(), &UpdateService::launcherUpdateReadyToInstall);
    QCoreApplication::processEvents();
    EXPECT_TRUE(restarted->updateReadyToInstall());
    EXPECT_EQ(readyAgain.count(), 0);
}

TEST_F(UpdateDownload, ReadyJobAtStartIsAnnouncedByTheArmedPoll)
{
    writeJob(job("ready"));
    auto service = makeService();
    QSignalSpy ready(service.get(), &UpdateService::launcherUpdateReadyToInstall);
    EXPECT_TRUE(service->updateReadyToInstall()); // read by the construction's own poll ...
    EXPECT_EQ(ready.count(), 0);                  // ... which acts on nothing
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(readSettingsFile().value(QStringLiteral("notifiedReadyLauncherVersion")).toString(),
              QStringLiteral("1.1.0.0"));
}

TEST_F(UpdateDownload, InFlightWindow)
{
    const struct {
        const char* status; // job file status after the start; nullptr: no job file
        qint64 sinceStartMs;
        bool claimHeld; // an updater holds the download claim
        bool inFlight;
    } cases[] = {
        {nullptr, 5000, false, true},         {nullptr, 19999, false, true},      {nullptr, 20000, false, false},
        {"idle", 5000, false, true},          {"idle", 25000, false, false},      {"paused", 5000, false, true},
        {"ready", 5000, false, false},        {"completed", 5000, false, false},  {"failed", 5000, false, false},
        {"cancelled", 5000, false, false},    {"queued", 25000, false, true},     {"downloading", 60000, true, true},
        {"installing", 60000, true, true},
        // Left by an updater that died: nothing runs.
        {"downloading", 60000, false, false}, {"installing", 60000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status ? c.status : "(none)") + " after " + std::to_string(c.sinceStartMs)
                     + (c.claimHeld ? " claimed" : ""));
        const auto claim = c.claimHeld ? holdDownloadClaim() : nullptr;
        resetFiles();
        installFakeUpdater();
        setSwitches(false, false);
        writeUpdaterConfig(manifestUrl());
        auto service = serviceWithUpdate();
        EXPECT_FALSE(service->backgroundDownloadInFlight());
        const qint64 start = now;
        service->setSilentUpdateDownload(true); // a known update starts the download at once
        ASSERT_TRUE(waitForUpdaterStarts(1));
        // The window rule is for an updater that has ended without a word, or has written this.
        ASSERT_TRUE(waitForUpdatersToEnd());
        if (c.status) {
            writeJob(job(c.status));
            service->refresh();
        }
        now = start + c.sinceStartMs;
        EXPECT_EQ(service->backgroundDownloadInFlight(), c.inFlight);
    }
}

// Every self-update after the first starts with a final status of the earlier run in the job
// file: the new run is followed from its own first status on.
TEST_F(UpdateDownload, DownloadAfterAnEarlierRunIsFollowedUntilReady)
{
    const struct {
        const char* name;
        QJsonObject earlier;
    } cases[] = {
        {"earlier update completed", job("completed", "1.0.0.0")},
        {"earlier download failed", job("failed")},
        {"earlier download cancelled", job("cancelled")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetFiles();
        installFakeUpdater();
        setSwitches(true, true);
        writeUpdaterConfig(manifestUrl());
        writeJob(c.earlier);
        setUpdaterPlan({job("queued"), job("downloading"), waitForFile(QStringLiteral("fake-updater.go")), job("ready")});
        auto service = makeService();
        QSignalSpy ready(service.get(), &UpdateService::launcherUpdateReadyToInstall);
        QSignalSpy found(service.get(), &UpdateService::launcherUpdateFound);
        ASSERT_TRUE(waitForUpdaterStarts(1));

        // Followed through the job file alone; nobody opens the updates page.
        ASSERT_TRUE(waitUntil([&] { return service->jobStatus() == QLatin1String("downloading"); }));
        now += 600000; // far beyond the start spacing and the 20 s window
        EXPECT_TRUE(service->backgroundDownloadInFlight()); // product downloads wait
        EXPECT_TRUE(service->downloadActive());
        // The next check finds the update again and leaves the running download alone.
        check(*service);
        EXPECT_EQ(updaterStarts().size(), 1);

        touch(QStringLiteral("fake-updater.go"));
        ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
        EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
        EXPECT_FALSE(service->backgroundDownloadInFlight());
        EXPECT_EQ(found.count(), 0);
    }
}

TEST_F(UpdateDownload, FailuresAfterAnEarlierFailureAreRetriedThenAnnounced)
{
    // The earlier run failed too, and every new run fails at once, before any poll sees it run.
    setSwitches(true, true);
    writeJob(job("failed"));
    setUpdaterPlan({job("failed")});
    auto service = makeService();
    QSignalSpy found(service.get(), &UpdateService::launcherUpdateFound);
    const QList<int> expectedDelays{30000, 60000, 90000, 120000};
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(waitForUpdaterStarts(run));
        if (run <= 4) {
            ASSERT_TRUE(waitUntil([&] { return delays.size() == run; }));
            EXPECT_EQ(delays, expectedDelays.mid(0, run));
            EXPECT_EQ(found.count(), 0);
            now += 15000;
            pending.takeFirst()();
        } else {
            ASSERT_TRUE(waitUntil([&] { return found.count() == 1; }));
            EXPECT_EQ(delays, expectedDelays);
        }
    }
}

TEST_F(UpdateDownload, UpdaterThatEndsWithoutAWordIsStartedAgainLater)
{
    setSwitches(false, true);
    writeJob(job("completed", "1.0.0.0"));
    auto service = makeService();
    check(*service);
    ASSERT_TRUE(waitForUpdaterStarts(1));
    ASSERT_TRUE(waitForUpdatersToEnd());
    now += 25000;
    // Once it has ended, the job is no longer in flight, and the next check tries again.
    ASSERT_TRUE(waitUntil([&] { return !service->backgroundDownloadInFlight(); }));
    check(*service);
    ASSERT_TRUE(waitForUpdaterStarts(2));
}

TEST_F(UpdateDownload, StartsAreSpacedBy15Seconds)
{
    auto service = serviceWithUpdate();
    service->setSilentUpdateDownload(true);
    ASSERT_TRUE(waitForUpdaterStarts(1));
    const qint64 first = now;
    const struct {
        qint64 sinceFirstMs;
        bool starts;
    } cases[] = {{0, false}, {14999, false}, {15000, true}, {29999, false}, {30000, true}};
    QSignalSpy changed(service.get(), &UpdateService::stateChanged);
    int expectedStarts = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sinceFirstMs);
        now = first + c.sinceFirstMs;
        ASSERT_TRUE(waitForUpdatersToEnd()); // an updater that still runs is waited for instead
        changed.clear();
        service->startBackgroundDownload();
        // A start is reported at once; a refused one changes nothing.
        EXPECT_EQ(changed.count(), c.starts ? 1 : 0);
        expectedStarts += c.starts ? 1 : 0;
        ASSERT_TRUE(waitForUpdaterStarts(expectedStarts));
    }
    ASSERT_TRUE(waitForUpdaterStarts(expectedStarts));
    EXPECT_EQ(updaterStarts().size(), expectedStarts);
}

TEST_F(UpdateDownload, InterruptedSilentDownloadIsRetriedThenAnnounced)
{
    // Silent from the start, so that the found update has not been announced.
    setSwitches(false, true);
    auto service = makeService();
    QSignalSpy found(service.get(), &UpdateService::launcherUpdateFound);
    check(*service);
    ASSERT_TRUE(waitForUpdaterStarts(1));
    const QList<int> expectedDelays{30000, 60000, 90000, 120000};
    // The test writes in the updater's place, which holds the claim while it downloads.
    const auto claim = holdDownloadClaim();
    for (int failure = 1; failure <= 5; ++failure) {
        SCOPED_TRACE(failure);
        ASSERT_TRUE(waitForUpdatersToEnd());
        writeJob(job("downloading"));
        service->refresh();
        writeJob(job("failed"));
        service->refresh();
        // Read as "failed" again: only a change into "failed" counts.
        service->refresh();
        if (failure <= 4) {
            ASSERT_EQ(delays, expectedDelays.mid(0, failure));
            EXPECT_EQ(found.count(), 0);
            // The retry starts the updater again (the 15 s spacing has passed).
            now += 15000;
            pending.takeFirst()();
            ASSERT_TRUE(waitForUpdaterStarts(failure + 1));
        } else {
            EXPECT_EQ(delays, expectedDelays);
            ASSERT_EQ(found.count(), 1);
            EXPECT_EQ(found.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
        }
    }
    // A "ready" job resets the count: the next failure is retried after 30 s again.
    writeJob(job("ready"));
    service->refresh();
    writeJob(job("failed"));
    service->refresh();
    EXPECT_EQ(delays.last(), 30000);
}

TEST_F(UpdateDownload, DeferredWhileAProductDownloads)
{
    auto service = serviceWithUpdate();
    int busyChecks = 0;
    bool productBusy = true;
    service->setProductBusyCheck([&] {
        ++busyChecks;
        return productBusy;
    });
    service->setSilentUpdateDownload(true);
    EXPECT_FALSE(service->backgroundDownloadInFlight());
    // Tried again on the deferral timer while the product download goes on.
    ASSERT_TRUE(waitUntil([&] { return busyChecks >= 3; }));
    EXPECT_FALSE(service->backgroundDownloadInFlight());
    // A product state change with the slot still busy keeps it deferred; once free, it starts.
    service->resumeDeferredSilentDownload();
    EXPECT_FALSE(service->backgroundDownloadInFlight());
    productBusy = false;
    service->resumeDeferredSilentDownload();
    ASSERT_TRUE(waitForUpdaterStarts(1));
    EXPECT_TRUE(service->backgroundDownloadInFlight());

    // Switched off while deferred: the deferral ends for good.
    now += 15000;
    productBusy = true;
    service->startBackgroundDownload();
    service->setSilentUpdateDownload(false);
    productBusy = false;
    QSignalSpy changed(service.get(), &UpdateService::stateChanged);
    service->resumeDeferredSilentDownload();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(updaterStarts().size(), 1);
}

TEST_F(UpdateDownload, JobFileOutcomes)
{
    const struct {
        const char* name;
        QJsonObject file;
        QString jobStatus;
        QString key;
        QString fileStatus;
        QString fileMessage;
        bool installedNotice;
    } cases[] = {
        {"failed for the version that runs", job("failed", "1.0.0.0"), QStringLiteral("completed"),
         QStringLiteral("updateStatusCompleted"), QStringLiteral("completed"), QStringLiteral("Update already installed."),
         true},
        {"failed for a newer version", job("failed"), QStringLiteral("failed"), QStringLiteral("updateStatusFailed"),
         QStringLiteral("failed"), QStringLiteral("from the updater"), false},
        {"completed for the version that runs", job("completed", "1.0.0.0"), QStringLiteral("completed"),
         QStringLiteral("updateStatusCompleted"), QStringLiteral("completed"), QStringLiteral("from the updater"), true},
        {"completed for another version", job("completed", "0.9.0.0"), QStringLiteral("completed"),
         QStringLiteral("updateStatusCompleted"), QStringLiteral("completed"), QStringLiteral("from the updater"), false},
        {"paused", job("paused"), QStringLiteral("paused"), QStringLiteral("updateStatusIdle"), QStringLiteral("paused"),
         QStringLiteral("from the updater"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetFiles();
        writeJob(c.file);
        auto service = makeService();
        QSignalSpy installed(service.get(), &UpdateService::launcherUpdateInstalled);
        QCoreApplication::processEvents();
        EXPECT_EQ(service->jobStatus(), c.jobStatus);
        EXPECT_EQ(service->jobStatusKey(), c.key);
        EXPECT_EQ(readJob().value(QStringLiteral("status")).toString(), c.fileStatus);
        EXPECT_EQ(readJob().value(QStringLiteral("message")).toString(), c.fileMessage);
        EXPECT_EQ(readJob().value(QStringLiteral("productId")).toString(), QStringLiteral("launcher"));
        EXPECT_EQ(installed.count(), c.installedNotice ? 1 : 0);
        // Once per version, also after a restart.
        service = makeService();
        QSignalSpy again(service.get(), &UpdateService::launcherUpdateInstalled);
        QCoreApplication::processEvents();
        EXPECT_EQ(again.count(), 0);
    }

    // Progress from the job's byte counts, while an updater downloads.
    const auto claim = holdDownloadClaim();
    const struct {
        double downloaded;
        double total;
        double progress;
    } progress[] = {{50, 200, 0.25}, {10, 0, 0.0}, {300, 200, 1.0}, {-5, 200, 0.0}};
    auto service = makeService();
    for (const auto& p : progress) {
        QJsonObject running = job("downloading");
        running.insert(QStringLiteral("bytesDownloaded"), p.downloaded);
        running.insert(QStringLiteral("bytesTotal"), p.total);
        running.insert(QStringLiteral("speedKbps"), 12.5);
        writeJob(running);
        service->refresh();
        EXPECT_DOUBLE_EQ(service->progress(), p.progress) << p.downloaded << "/" << p.total;
        EXPECT_EQ(service->speedKbps(), 0); // not a whole number
        EXPECT_TRUE(service->downloadActive());
    }
}

TEST_F(UpdateDownload, Cancel)
{
    const struct {
        const char* status;
        bool cancels;
    } cases[] = {{"queued", true}, {"downloading", true}, {"installing", true}, {"ready", false}, {"failed", false}};
    const auto claim = holdDownloadClaim();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        resetFiles();
        writeJob(job(c.status));
        auto service = makeService();
        service->cancelUpdate();
        EXPECT_EQ(service->jobStatus() == QLatin1String("cancelled"), c.cancels);
        EXPECT_EQ(readJob().value(QStringLiteral("status")).toString(),
                  c.cancels ? QStringLiteral("cancelled") : QString::fromLatin1(c.status));
        if (c.cancels) {
            EXPECT_EQ(readJob().value(QStringLiteral("message")).toString(), QStringLiteral("Launcher update cancelled."));
            EXPECT_EQ(readJob().value(QStringLiteral("version")).toString(), QStringLiteral("1.1.0.0"));
            EXPECT_EQ(service->statusMessage(), QStringLiteral("updateStatusCancelled"));
        }
    }
}

TEST_F(UpdateDownload, InstallWithoutAKnownUpdateChecksFirst)
{
    const struct {
        const char* remote;
        bool installs;
    } cases[] = {{"1.1.0.0", true}, {"1.0.0.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote);
        resetFiles();
        installFakeUpdater();
        setSwitches(false, false);
        writeUpdaterConfig(manifestUrl());
        server->publish(QString::fromLatin1(c.remote));
        auto service = makeService();
        service->startUpdate();
        EXPECT_TRUE(service->checking());
        ASSERT_TRUE(waitUntil([&] { return !service->checking(); }));
        if (c.installs) {
            ASSERT_TRUE(waitForUpdaterStarts(1));
            EXPECT_EQ(updaterStarts().at(0).mid(1, 2),
                      (QStringList{QStringLiteral("--force-update"), QStringLiteral("--sync-update")}));
            EXPECT_FALSE(updaterStarts().at(0).contains(QStringLiteral("--no-ui")));
        } else {
            // A check without an update, then another that must not start anything either.
            check(*service);
            EXPECT_TRUE(updaterStarts().isEmpty());
            EXPECT_EQ(service->statusMessage(), QStringLiteral("updateUpToDate"));
        }
    }

    // Without the updater nothing is started.
    removeFakeUpdater();
    auto service = makeService();
    service->startUpdate();
    EXPECT_EQ(service->statusMessage(), QStringLiteral("updateNoUpdater"));
    EXPECT_FALSE(service->checking());
}

} // namespace
