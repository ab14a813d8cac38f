// What the launcher makes of download.job.json when the real updater writes it: a record left by an
// updater that died holds nothing up; a run that fails is shown as failed and retried; a result
// that another process writes into the file while the started updater runs is not taken for its.
// The release is served on 127.0.0.1 with the fixture server's faults.
#include "launcher/core/json_file.h"
#include "launcher/selfupdate/update_service.h"
#include "platform/process.h"
#include "platform/release_platform.h"
#include "tests/launcher/selfupdate/selfupdate_fixture.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace selfupdatetest;
namespace fs = std::filesystem;

const QString kManifestPath = QStringLiteral("/launcher/stable/manifest.json");
const QString kPackagePath = QStringLiteral("/pkg/launcher.zip");
// The updater's work folder in the shared config folder (its staged package, its manifest).
const QString kUpdaterTempFolder = QStringLiteral("updater-temp");

class LauncherJobWithRealUpdater : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFiles();
        QFile::remove(updaterPath());
        fs::copy_file(testsupport::stageDir() / "updater.exe", QFile::encodeName(updaterPath()).toStdString(),
                      fs::copy_options::overwrite_existing);
        fs::permissions(QFile::encodeName(updaterPath()).toStdString(), fs::perms(0755));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
        server = std::make_unique<ReleaseServer>(testserver::Scheme::Http);
        // A package the updater verifies: size and digest in the manifest.
        const QByteArray package(4000, 'p');
        server->publishFile(kPackagePath, package);
        const QJsonObject manifest{
            {QStringLiteral("schemaVersion"), 2},
            {QStringLiteral("productId"), QStringLiteral("launcher")},
            {QStringLiteral("version"), QStringLiteral("1.1.0.0")},
            {QStringLiteral("packages"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("platform"), QString::fromLatin1(platform::kReleasePlatform)},
                 {QStringLiteral("kind"), QStringLiteral("full")},
                 {QStringLiteral("url"), server->url(kPackagePath)},
                 {QStringLiteral("sha256"),
                  QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
                 {QStringLiteral("size"), double(package.size())}}}}};
        server->publishManifest(QJsonDocument(manifest).toJson());
        ASSERT_TRUE(writeJsonObject(sharedConfig(QStringLiteral("updater.config.json")),
                                    {{QStringLiteral("manifestUrl"), server->url(kManifestPath)},
                                     {QStringLiteral("enableSpeedProbe"), false},
                                     {QStringLiteral("downloadRetries"), 1}}));
    }

    void TearDown() override
    {
        // No updater of this test outlives it.
        for (const auto& process : platform::findProcessesByExecutable(QFile::encodeName(updaterPath()).toStdString())) {
            platform::forceTerminate(process);
            platform::waitForExit(process, std::chrono::seconds(10));
        }
        server.reset();
        // The other tests of this program share the install root: none of this test's job
        // record, staged package or updater is left for them.
        QFile::remove(updaterPath());
        QDir(sharedConfig(kUpdaterTempFolder)).removeRecursively();
        resetFiles();
    }

    static QString updaterPath() { return installRoot() + QStringLiteral("/updater.exe"); }

    // The service with silent downloads on; retries are recorded, not run.
    std::unique_ptr<UpdateService> makeService(bool autoUpdate)
    {
        writeSettingsFile({{QStringLiteral("autoUpdateLauncher"), autoUpdate},
                           {QStringLiteral("silentUpdateDownload"), true}});
        UpdateTimings timings = fastTimings();
        timings.inFlightWindowMs = 1000;
        timings.scheduleOnce = [this](int delayMs, std::function<void()>) { retryDelays << delayMs; };
        return std::make_unique<UpdateService>(nullptr, timings);
    }

    static QString jobStatusInFile() { return readJob().value(QStringLiteral("status")).toString(); }

    std::unique_ptr<ReleaseServer> server;
    QList<int> retryDelays;
};

// An updater killed in the middle of the download leaves "downloading" behind. After a restart the
// launcher checks again and has the download done anew.
TEST_F(LauncherJobWithRealUpdater, RecordOfAKilledUpdaterHoldsNothingUp)
{
    server->server().setRules(R"({"rules":[{"path":"/pkg/launcher.zip","rate":200}]})");
    auto service = makeService(true);
    ASSERT_TRUE(waitUntil([&] { return service->jobStatus() == QLatin1String("downloading"); }));
    EXPECT_TRUE(service->backgroundDownloadInFlight());
    const auto updater = platform::findProcessByExecutable(QFile::encodeName(updaterPath()).toStdString());
    ASSERT_TRUE(updater.has_value());
    ASSERT_TRUE(platform::forceTerminate(*updater));
    ASSERT_TRUE(platform::waitForExit(*updater, std::chrono::seconds(30)));
    ASSERT_EQ(jobStatusInFile(), QStringLiteral("downloading"));

    // The running launcher sees that nothing downloads any more.
    ASSERT_TRUE(waitUntil([&] { return !service->backgroundDownloadInFlight(); }));
    EXPECT_FALSE(service->downloadActive());
    service.reset();

    // A new start checks, and the download is done anew.
    server->server().setRules(R"({"rules":[]})");
    auto restarted = makeService(true);
    QSignalSpy ready(restarted.get(), &UpdateService::launcherUpdateReadyToInstall);
    EXPECT_FALSE(restarted->backgroundDownloadInFlight());
    EXPECT_FALSE(restarted->downloadActive());
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; })) << jobStatusInFile().toStdString();
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
    EXPECT_EQ(jobStatusInFile(), QStringLiteral("ready"));
}

// The updater cannot fetch the manifest (one server error) after an earlier run installed the
// version that now runs: the failure is this run's, shown as such and retried.
TEST_F(LauncherJobWithRealUpdater, FailedManifestFetchIsAFailureAndIsRetried)
{
    writeJob({{QStringLiteral("status"), QStringLiteral("completed")},
              {QStringLiteral("version"), QStringLiteral("1.0.0.0")},
              {QStringLiteral("message"), QStringLiteral("Update installed successfully.")}});
    // The launcher's check reads the manifest; the updater's fetch meets a server error.
    server->server().setRules(
        R"({"rules":[{"path":"/launcher/stable/manifest.json","times":1},{"path":"/launcher/stable/manifest.json","status":500}]})");
    auto service = makeService(false);
    QCoreApplication::processEvents(); // the earlier run's own notice is given at start
    QSignalSpy installed(service.get(), &UpdateService::launcherUpdateInstalled);
    QSignalSpy done(service.get(), &UpdateService::manualCheckCompleted);
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    ASSERT_TRUE(service->updateAvailable());

    ASSERT_TRUE(waitUntil([&] { return service->jobStatus() == QLatin1String("failed"); }))
        << service->jobStatus().toStdString();
    EXPECT_EQ(service->jobStatusKey(), QStringLiteral("updateStatusFailed"));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("updateStatusFailed"));
    EXPECT_EQ(retryDelays, QList<int>{30000});
    EXPECT_EQ(installed.count(), 0);
    EXPECT_EQ(jobStatusInFile(), QStringLiteral("failed"));
}

// While the started updater still waits for the manifest, another process writes a result into
// the job file: it is not this run's; the run's own "ready" is.
TEST_F(LauncherJobWithRealUpdater, ResultWrittenByAnotherProcessIsNotTheRunsResult)
{
    server->server().setRules(
        R"({"rules":[{"path":"/launcher/stable/manifest.json","times":1},{"path":"/launcher/stable/manifest.json","delayMs":3000}]})");
    auto service = makeService(false);
    QSignalSpy installed(service.get(), &UpdateService::launcherUpdateInstalled);
    QSignalSpy ready(service.get(), &UpdateService::launcherUpdateReadyToInstall);
    QSignalSpy done(service.get(), &UpdateService::manualCheckCompleted);
    service->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // The updater runs and waits for its manifest.
    ASSERT_TRUE(platform::findProcessByExecutable(QFile::encodeName(updaterPath()).toStdString()).has_value());

    const QList<QJsonObject> foreign = {
        {{QStringLiteral("status"), QStringLiteral("completed")}, {QStringLiteral("version"), QStringLiteral("1.0.0.0")}},
        {{QStringLiteral("status"), QStringLiteral("failed")}, {QStringLiteral("version"), QStringLiteral("1.1.0.0")}},
    };
    for (const QJsonObject& record : foreign) {
        writeJob(record);
        service->refresh();
        EXPECT_NE(service->jobStatus(), record.value(QStringLiteral("status")).toString());
    }
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; })) << jobStatusInFile().toStdString();
    EXPECT_EQ(service->jobStatus(), QStringLiteral("ready"));
    EXPECT_EQ(installed.count(), 0);
    EXPECT_TRUE(retryDelays.isEmpty());
}

} // namespace
