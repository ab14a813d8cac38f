// Update notices (found, installed, the product application's notice file) and the silent
// pre-download of product updates.
#include "launcher/catalog/product_update_notices.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace catalogtest;

namespace {

TEST(ProductUpdateNotice, RankAndContentOfARow)
{
    const struct {
        const char* name;
        const char* status;
        bool update;
        int queuePosition;
        int queueTotal;
        int rank;
        const char* state;
        const char* jobStatusKey;
    } cases[] = {
        {"downloaded, waits to be installed", "ready", true, 0, 0, 4, "ready", "updateStatusReady"},
        {"installing", "installing", true, 1, 2, 3, "installing", "updateStatusInstalling"},
        {"paused download", "paused", true, 0, 0, 2, "downloading", "updateStatusPaused"},
        {"uninstalling", "uninstalling", false, 0, 0, 2, "downloading", "updateStatusUninstalling"},
        {"waits in the install order", "idle", true, 2, 3, 2, "downloading", "updateStatusQueued"},
        {"offered", "idle", true, 0, 0, 1, "available", "updateStatusIdle"},
        {"offered after a failure", "failed", true, 0, 0, 1, "available", "updateStatusFailed"},
        {"nothing to say", "completed", false, 0, 0, 0, "available", "updateStatusCompleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductUpdateRow row = installedRow("human", "/games/Human", c.update ? "2.0.0.0" : "");
        row.status = c.status;
        row.queuePosition = c.queuePosition;
        row.queueTotal = c.queueTotal;
        row.releaseNotes = "notes";
        row.packageSizeText = "12 MB";
        EXPECT_EQ(noticeRank(row), c.rank);
        const QJsonObject notice = productUpdateNotice(row);
        EXPECT_EQ(notice.value("state").toString(), c.state);
        EXPECT_EQ(notice.value("jobStatusKey").toString(), c.jobStatusKey);
        EXPECT_EQ(notice.value("productId").toString(), "human");
        EXPECT_EQ(notice.value("installPath").toString(), normalizeInstallPath("/games/Human"));
        EXPECT_EQ(notice.value("localVersion").toString(), "1.0.0.0");
        EXPECT_EQ(notice.value("releaseNotes").toString(), "notes");
        EXPECT_EQ(notice.value("packageSizeText").toString(), "12 MB");
        // The queue numbers only when more than one job is in the install order.
        EXPECT_EQ(notice.contains("queueTotal"), c.queueTotal > 1);
        EXPECT_EQ(notice.value("queuePosition").toInt(-1), c.queueTotal > 1 ? c.queuePosition : -1);
    }
}

TEST(ProductUpdateNotice, OneRowSpeaksForEachProduct)
{
    ProductUpdateRow offered = installedRow("human", "/games/a", "2.0");
    ProductUpdateRow downloading = installedRow("human", "/games/b", "2.0");
    downloading.status = "downloading";
    ProductUpdateRow alsoDownloading = installedRow("human", "/games/c", "2.0");
    alsoDownloading.status = "downloading";
    ProductUpdateRow notInstalled = installedRow("dog", "", "2.0");
    notInstalled.installed = false;
    ProductUpdateRow quiet = installedRow("horse", "/games/h");

    const QList<ProductUpdateRow> chosen =
        noticeRowsByProduct({offered, notInstalled, downloading, quiet, alsoDownloading});
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].instanceKey, downloading.instanceKey) << "highest rank, the earlier on a tie";
    EXPECT_EQ(chosen[1].productId, "horse");
}

class UpdateNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        installRecordingUpdater();
        folder = makeInstall(QDir(installRoot()).filePath("QUORENTIX HUMAN KT"), "1.0.0.0");
        writeRegistry({{"human", folder}});
        dir = normalizeInstallPath(folder);
    }
    QString folder;
    QString dir;
};

TEST_F(UpdateNotices, NoticeFileFollowsTheJob)
{
    const QString notice = productUpdateNoticePath("human");
    CheckedCatalog service;
    EXPECT_FALSE(QFile::exists(notice)) << "nothing to announce";
    service.offer("human");

    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", folder), {{"product", "human"},
                                                                       {"productDir", dir},
                                                                       {"status", "ready"},
                                                                       {"version", "2.0.0.0"}}));
    service.pollDownloadJobs();
    QJsonObject written = readObject(notice);
    EXPECT_EQ(written.value("state").toString(), "ready");
    EXPECT_EQ(written.value("jobStatusKey").toString(), "updateStatusReady");
    EXPECT_EQ(written.value("installPath").toString(), dir);
    EXPECT_EQ(written.value("remoteVersion").toString(), "2.0.0.0");

    // A notice the product application removed is written again at the next rebuild, even unchanged.
    QFile::remove(notice);
    service.syncInstallState();
    EXPECT_EQ(readObject(notice).value("state").toString(), "ready");

    // The job ends and no update is on offer any more: the notice goes.
    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", folder),
                                {{"product", "human"}, {"productDir", dir}, {"status", "completed"}}));
    // The check after the job finds the installation at the release's version.
    service.offer("human", "1.0.0.0");
    service.pollDownloadJobs();
    EXPECT_FALSE(QFile::exists(notice));

    // An offered update alone is announced as available.
    service.writeProductUpdateNotices({installedRow("human", folder, "2.1.0.0")});
    written = readObject(notice);
    EXPECT_EQ(written.value("state").toString(), "available");
    EXPECT_EQ(written.value("remoteVersion").toString(), "2.1.0.0");
    // A product with no installation is not visited: its file stays as last written.
    ProductUpdateRow bare = installedRow("human", "", "2.1.0.0");
    bare.installed = false;
    service.writeProductUpdateNotices({bare});
    EXPECT_TRUE(QFile::exists(notice));
}

TEST_F(UpdateNotices, FoundUpdatesAreAnnouncedOncePerInstallAndVersion)
{
    const QString second = makeInstall(rootDir() + "/games/human-2", "1.0.0.0");
    const QString third = makeInstall(rootDir() + "/games/human-3", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", second}, {"human", third}});
    auto offerTo = [](CheckedCatalog& service, const QStringList& folders, const QString& version) {
        for (const QString& f : folders) {
            ProductUpdateRow row = installedRow("human", f, version);
            row.displayName = "Human";
            service.storeJobState(row);
        }
    };
    {
        CheckedCatalog service;
        QSignalSpy found(&service, &ProductCatalogService::productUpdatesFound);
        offerTo(service, {folder, second}, "3.1");
        service.announceFoundUpdates();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0][0].toStringList(), QStringList{"Human"}) << "two installs, one name";
        EXPECT_EQ(found[0][1].toStringList(), QStringList{"3.1"});
        const QJsonObject notified = readSettings().value("notifiedProductVersions").toObject();
        EXPECT_EQ(notified.value(productJobKey("human", folder)).toString(), "3.1");
        EXPECT_EQ(notified.value(productJobKey("human", second)).toString(), "3.1");

        service.announceFoundUpdates();
        EXPECT_EQ(found.size(), 1) << "the next check announces nothing";
    }
    // After a restart the same versions stay quiet; a third install or a newer version speaks.
    CheckedCatalog restarted;
    QSignalSpy found(&restarted, &ProductCatalogService::productUpdatesFound);
    offerTo(restarted, {folder, second}, "3.1");
    restarted.announceFoundUpdates();
    EXPECT_EQ(found.size(), 0);
    offerTo(restarted, {third}, "3.1");
    restarted.announceFoundUpdates();
    ASSERT_EQ(found.size(), 1);
    offerTo(restarted, {folder}, "3.2");
    restarted.announceFoundUpdates();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[1][1].toStringList(), QStringList{"3.2"});
    EXPECT_TRUE(readSettings().contains("notifiedProductVersions"));
}

TEST_F(UpdateNotices, InstalledUpdateAnnouncedOncePerVersion)
{
    auto completeUpdate = [&](CheckedCatalog& service) {
        makeInstall(folder, "1.0.0.0");
        service.syncInstallState();
        service.offer("human");
        installRecordingUpdater();
        service.installProduct("human", folder);
        ASSERT_FALSE(recordedUpdaterArguments().empty());
        makeInstall(folder, "2.0.0.0");
        ASSERT_TRUE(writeJsonObject(productJobFilePath("human", folder),
                                    {{"product", "human"}, {"productDir", dir}, {"status", "completed"}}));
        service.pollDownloadJobs();
    };
    {
        CheckedCatalog service;
        QSignalSpy installed(&service, &ProductCatalogService::productUpdatesInstalled);
        completeUpdate(service);
        // The notice timer announces it.
        ASSERT_TRUE(waitFor([&] { return installed.size() == 1; }));
        EXPECT_EQ(installed[0][1].toStringList(), QStringList{"2.0.0.0"});
        EXPECT_EQ(readSettings().value("notifiedInstalledProductVersions").toObject().value("human").toString(),
                  "2.0.0.0");
    }
    // The same version installed again after a restart is not announced again.
    CheckedCatalog restarted;
    QSignalSpy installed(&restarted, &ProductCatalogService::productUpdatesInstalled);
    completeUpdate(restarted);
    restarted.showInstalledUpdateNotices();
    EXPECT_EQ(installed.size(), 0);
}

TEST_F(UpdateNotices, SilentPreDownloadQueuesOfferedUpdatesAndStepsBackWhenTurnedOff)
{
    const QString b = makeInstall(rootDir() + "/games/human-b", "1.0.0.0");
    const QString c = makeInstall(rootDir() + "/games/human-c", "1.0.0.0");
    const QString dogFolder = makeInstall(rootDir() + "/games/dog", "1.0.0.0");
    writeRegistry({{"human", folder}, {"human", b}, {"human", c}, {"dog", dogFolder}});
    CheckedCatalog service;
    ASSERT_TRUE(service.silentProductDownload()) << "on by default";
    service.offer("human");
    service.offer("dog");
    for (const QString& f : {folder, b, c})
        service.storeJobState(installedRow("human", f, "2.0.0.0"));
    service.storeJobState(installedRow("dog", dogFolder, "2.0.0.0"));

    service.startSilentPreDownload();
    const auto args = recordedUpdaterArguments();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], "human");
    EXPECT_EQ(service.installQueueTotal(), 3) << "one running, two waiting";
    EXPECT_FALSE(service.isDownloadActiveForProduct("dog", dogFolder)) << "a coming-soon product never";

    service.setSilentProductDownload(false);
    EXPECT_EQ(service.installQueueTotal(), 0) << "the waiting ones are withdrawn";
    EXPECT_TRUE(service.hasRunningDownload()) << "the running one goes on";
    EXPECT_FALSE(readSettings().value("silentProductDownload").toBool(true));
    EXPECT_EQ(service.activeDownloadProductIds(), QStringList{"human"});
}

// The silent pre-download changes only what the user installed or updated through this launcher:
// a copy a search found elsewhere on the machine waits for the user's click, until the user has
// once updated it here.
TEST_F(UpdateNotices, SilentPreDownloadLeavesCopiesFoundElsewhereAlone)
{
    const testsupport::TempDir machine;
    const QString elsewhere = makeInstall(QString::fromStdString(machine.str()) + "/apps/QUORENTIX HUMAN KT", "1.0.0.0");
    writeRegistry({{"human", elsewhere}});
    CheckedCatalog service;
    service.offer("human");
    service.storeJobState(installedRow("human", elsewhere, "2.0.0.0"));
    ASSERT_TRUE(service.isUpdateAvailable("human", elsewhere)) << "it is offered all the same";

    service.startSilentPreDownload();
    EXPECT_FALSE(service.hasRunningDownload());
    EXPECT_EQ(service.installQueueTotal(), 0);
    EXPECT_FALSE(QFile::exists(updaterRecordPath())) << "the updater was not started";

    // Once updated through this launcher (its job file names the folder), it is the user's choice.
    ASSERT_TRUE(writeJsonObject(productJobFilePath("human", elsewhere),
                                {{"product", "human"}, {"productDir", normalizeInstallPath(elsewhere)},
                                 {"status", "completed"}, {"version", "1.0.0.0"}}));
    service.storeJobState(installedRow("human", elsewhere, "2.0.0.0"));
    service.startSilentPreDownload();
    const auto args = recordedUpdaterArguments();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], "human");
}

// A copy the user took back from 2.0.0.0 to 1.0.0.0 stays there: neither the silent pre-download
// nor the update notice moves it to 2.0.0.0 again, also after a restart, while its card still
// offers the update. The user's own update, or a release newer than the one left, ends that.
TEST_F(UpdateNotices, ARestoredCopyStaysOnTheReleaseTheUserChose)
{
    // Restores the copy as the updater would: the bundle goes, the earlier release is back.
    auto restore = [&] {
        QFile::remove(copyStateFiles("human", folder).jobFile); // of an earlier run
        makeInstall(folder, "2.0.0.0");
        writeFile(copyStateFiles("human", folder).rollbackInfo,
                  "productId=human\nproductDir=" + dir.toUtf8() + "\nfromVersion=1.0.0.0\n");
        installRecordingUpdater();
        CheckedCatalog service;
        // The catalogue's answer and the check after it speak on the same status line.
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
        service.offer("human", "2.0.0.0");
        service.storeJobState(installedRow("human", folder));
        service.rollbackProduct("human", folder);
        ASSERT_EQ(service.statusMessage(), "productRollbackStarted");
        ASSERT_FALSE(recordedUpdaterArguments().empty());
        QFile::remove(copyStateFiles("human", folder).rollbackInfo);
        makeInstall(folder, "1.0.0.0");
        ASSERT_TRUE(waitFor([&] { return service.statusMessage() != "productRollbackStarted"; }));
        ASSERT_EQ(service.statusMessage(), "productRollbackCompleted");
        installRecordingUpdater();
    };
    // The check after it (in a service started anew when `restart`) offers `version` again.
    auto silentRunStarts = [&](CheckedCatalog& service, const QString& version) {
        service.offer("human", version);
        service.storeJobState(installedRow("human", folder, version));
        EXPECT_TRUE(service.isUpdateAvailable("human", folder)) << "the card still offers it";
        service.startSilentPreDownload();
        return service.hasRunningDownload() || QFile::exists(updaterRecordPath());
    };
    auto announced = [&](CheckedCatalog& service) {
        QSignalSpy found(&service, &ProductCatalogService::productUpdatesFound);
        service.announceFoundUpdates();
        return found.size() > 0;
    };

    // The product application's notice file tells what the launcher tells.
    const QString notice = productUpdateNoticePath("human");
    restore();
    {
        CheckedCatalog service;
        EXPECT_FALSE(silentRunStarts(service, "2.0.0.0"));
        EXPECT_FALSE(announced(service));
        EXPECT_FALSE(QFile::exists(notice)) << readFile(notice).toStdString();
    }
    {
        CheckedCatalog restarted;
        EXPECT_FALSE(silentRunStarts(restarted, "2.0.0.0")) << "the choice outlasts a restart";
        EXPECT_FALSE(QFile::exists(notice)) << readFile(notice).toStdString();
        // A newer release than the one left is offered and fetched as any other.
        EXPECT_TRUE(silentRunStarts(restarted, "2.1.0.0"));
        EXPECT_TRUE(announced(restarted));
        EXPECT_EQ(readObject(notice).value("remoteVersion").toString(), "2.1.0.0");
    }

    restore();
    {
        CheckedCatalog service;
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
        service.offer("human", "2.0.0.0");
        service.storeJobState(installedRow("human", folder, "2.0.0.0"));
        service.installProduct("human", folder);
        EXPECT_EQ(service.statusMessage(), "productUpdateStarted");
        ASSERT_FALSE(recordedUpdaterArguments().empty()) << "the user's own update runs";
    }
    installRecordingUpdater();
    QFile::remove(copyStateFiles("human", folder).jobFile);
    CheckedCatalog later;
    EXPECT_TRUE(silentRunStarts(later, "2.0.0.0")) << "updated by the user, it is kept current again";
}

// A silent run fails by the updater's own word or by the updater dying mid-run (its job file left
// at "downloading" until it is an orphan): either way three failures of one version end the retries.
TEST_F(UpdateNotices, SilentRetriesStopAfterThreeFailuresOfOneVersion)
{
    const QString job = productJobFilePath("human", folder);
    const struct {
        const char* name;
        bool updaterDies;
    } endings[] = {{"updater reports the failure", false}, {"updater killed mid-run", true}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        QFile::remove(job);
        CheckedCatalog service;
        service.offer("human");
        auto attempt = [&](const QString& version) {
            installRecordingUpdater();
            service.storeJobState(installedRow("human", folder, version));
            service.startSilentPreDownload();
            // Started: the start's grace is open and the updater runs.
            return service.hasRunningDownload() && testsupport::waitForFile(updaterRecordPath().toStdString());
        };
        takeLogLines();
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(attempt("2.0.0.0"));
            if (ending.updaterDies) {
                ASSERT_TRUE(writeJsonObject(job, {{"product", "human"}, {"productDir", dir}, {"status", "downloading"}}));
                service.pollDownloadJobs();
                // Nothing writes the file again: it ages past the orphan limit.
                std::filesystem::last_write_time(job.toStdString(),
                                                 std::filesystem::file_time_type::clock::now() - std::chrono::minutes(4));
                service.pollDownloadJobs();
                ASSERT_FALSE(QFile::exists(job));
            } else {
                ASSERT_TRUE(writeJsonObject(job, {{"product", "human"}, {"productDir", dir}, {"status", "failed"}}));
                service.pollDownloadJobs();
            }
            EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("streak %1/3 for 2.0.0.0").arg(i)));
            // The cancel ends the start's grace, so the next attempt may start at once. (A "cancelled"
            // file left behind would end the next attempt's silent mark on its first poll.)
            service.cancelProductDownload("human", folder);
            service.pollDownloadJobs();
            QFile::remove(job);
        }
        EXPECT_FALSE(attempt("2.0.0.0"));
        EXPECT_TRUE(hasLine(takeLogLines(), "failed 3x for 2.0.0.0"));
        // A newer version starts afresh.
        EXPECT_TRUE(attempt("2.1.0.0"));
        service.cancelProductDownload("human", folder);
        service.pollDownloadJobs();
    }
}

} // namespace
