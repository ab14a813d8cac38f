// The product operations with the real updater.exe against a release tree served over HTTPS on
// 127.0.0.1: the launcher starts the updater as it does for the user and follows the job files.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/fake_product.h"
#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/tree_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

using namespace catalogtest;
namespace fs = std::filesystem;

namespace {

// The update server: release A and B of "human" on the channels "stable" and "test".
class UpdateServer {
public:
    UpdateServer()
    {
        qputenv("QUORENTIX_CA_FILE", testserver::tlsMaterial().caFile.c_str());
        server_ = std::make_unique<testserver::FixtureServer>(root_.path(), testserver::Scheme::Https);
    }
    void publish(const std::vector<std::string>& generatorArguments)
    {
        std::vector<std::string> args = {
            (testsupport::sourceDir() / "tools" / "release-tree" / "make_release_tree.py").string(),
            "--out", root_.str(), "--base-url", server_->url(""), "--fake-product",
            testsupport::fakeProductBinary().string(), "--versions", "1.0.0.1,1.0.0.2"};
        args.insert(args.end(), generatorArguments.begin(), generatorArguments.end());
        const auto result = platform::runAndWait("/usr/bin/python3", args, std::chrono::seconds(300));
        ASSERT_TRUE(result.started && result.exitCode == 0);
    }
    // The product's channels as channels.json lists them.
    QList<ProductChannel> channels() const
    {
        const QJsonObject doc = readObject(QString::fromStdString((root_.path() / "v3/products/human/channels.json").string()));
        QList<ProductChannel> list;
        for (const QJsonValue& v : doc.value("channels").toArray()) {
            const QJsonObject c = v.toObject();
            ProductChannel channel;
            channel.id = c.value("id").toString();
            channel.status = c.value("status").toString();
            channel.latestUrl = c.value("latestUrl").toString();
            channel.runtimeId = c.value("runtimeId").toString();
            channel.version = c.value("version").toString();
            list << channel;
        }
        return list;
    }
    QString latestUrl(const QString& channel) const
    {
        for (const ProductChannel& c : channels()) {
            if (c.id == channel)
                return c.latestUrl;
        }
        return {};
    }
    testserver::FixtureServer& server() { return *server_; }
    std::string url(const std::string& path) const { return server_->url(path); }

private:
    testsupport::TempDir root_;
    std::unique_ptr<testserver::FixtureServer> server_;
};

class RealUpdater : public ::testing::Test {
public:
    void SetUp() override
    {
        resetState();
        fs::copy_file(testsupport::stageDir() / "updater.exe", updaterPath().toStdString(),
                      fs::copy_options::overwrite_existing);
        fs::permissions(updaterPath().toStdString(), fs::perms(0755));
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", QString::fromStdString(server.url("/catalog.json"))},
                                                          {"enableSpeedProbe", false},
                                                          {"selfCheckTimeoutSec", 5}}));
    }

    // Installs a release into a folder with the updater itself, as an earlier run would have.
    void installDirectly(const QString& folder, const QString& channel)
    {
        const auto run = platform::runAndWait(
            updaterPath().toStdString(),
            {"--install-product", "human", "--product-dir", folder.toStdString(), "--product-channel",
             channel.toStdString(), "--latest-url", server.latestUrl(channel).toStdString(), "--no-ui", "--no-launch"},
            std::chrono::seconds(300), installRoot().toStdString());
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0) << readFile(sharedPath("updater.log")).toStdString();
    }

    // The service after its start-up, with what an update check of this server found.
    void prepare(CheckedCatalog& service, const QStringList& folders, const QString& channel)
    {
        waitForCatalogReply(service);
        service.offer("human", QStringLiteral("1.0.0.2"));
        service.storeProductChannels("human", server.channels());
        for (const QString& f : folders) {
            ProductUpdateRow row = installedRow("human", f, "1.0.0.2");
            row.installedChannelId = channel;
            row.availableChannels = server.channels();
            for (ProductChannel& c : row.availableChannels)
                c.availableForSwitch = true;
            service.storeJobState(row);
        }
    }

    // Polls the job files until the job of the folder has ended; its status key.
    QString waitForJobEnd(CheckedCatalog& service, const QString& folder)
    {
        QString key;
        waitFor([&] {
            service.pollDownloadJobs();
            key = service.jobStatusKeyForProduct("human", folder);
            return key == "updateStatusCompleted" || key == "updateStatusFailed" || key == "updateStatusCancelled";
        });
        return key;
    }

    // Runs of the updater started and ended, by its log.
    static int startedRuns() { return int(readFile(sharedPath("updater.log")).count("Updater started.")); }
    static int finishedRuns() { return int(readFile(sharedPath("updater.log")).count("Updater finished with code")); }
    // Waits until an updater run begun after `runsBefore` runs and every run has ended.
    static bool waitForUpdaterRuns(int runsBefore)
    {
        return waitFor([&] {
            const int started = startedRuns();
            return started > runsBefore && finishedRuns() == started;
        });
    }

    QJsonObject installedState() const { return readObject(copyStateFiles("human", QString()).installedState); }

    UpdateServer server;
};

// From "stable" (release B) to a channel whose latest release is the lower A.
void switchDownTo(RealUpdater& t, UpdateServer& server, const std::string& channel)
{
    server.publish({"--channels", "stable," + channel, "--latest", "stable=B," + channel + "=A"});
    const QString folder = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    t.installDirectly(folder, "stable");
    ASSERT_EQ(t.installedState().value("version").toString(), "1.0.0.2");
    writeRegistry({{"human", folder}});

    CheckedCatalog service;
    t.prepare(service, {folder}, "stable");
    service.switchProductChannel("human", QString::fromStdString(channel), folder);
    ASSERT_EQ(service.statusMessage(), "productChannelSwitchStarted");
    EXPECT_EQ(t.waitForJobEnd(service, folder), "updateStatusCompleted") << readFile(sharedPath("updater.log")).toStdString();
    const QJsonObject state = t.installedState();
    EXPECT_EQ(state.value("version").toString(), "1.0.0.1");
    EXPECT_EQ(state.value("installedChannelId").toString(), QString::fromStdString(channel));
}

TEST_F(RealUpdater, ChannelSwitchToALowerVersion)
{
    switchDownTo(*this, server, "test");
}

// An LTS channel's id may carry its version: served by the channel list, it is switched to.
TEST_F(RealUpdater, ChannelSwitchToAnLtsChannelWhoseIdCarriesItsVersion)
{
    switchDownTo(*this, server, "lts-1.2");
}

TEST_F(RealUpdater, RollbackAfterAnUpdate)
{
    server.publish({"--latest", "A"});
    const QString folder = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    installDirectly(folder, "stable");
    writeRegistry({{"human", folder}});
    const auto releaseA = testtree::snapshot(folder.toStdString());
    server.publish({"--latest", "B"});

    CheckedCatalog service;
    prepare(service, {folder}, "stable");
    service.installProduct("human", folder);
    ASSERT_EQ(service.statusMessage(), "productUpdateStarted");
    ASSERT_EQ(waitForJobEnd(service, folder), "updateStatusCompleted") << readFile(sharedPath("updater.log")).toStdString();
    ASSERT_EQ(installedState().value("version").toString(), "1.0.0.2");

    ASSERT_EQ(service.rollbackVersionForProduct("human", folder), "1.0.0.1");
    // The update's run writes its last lines after the job file says "completed".
    ASSERT_TRUE(waitForUpdaterRuns(0));
    const int runs = startedRuns();
    service.rollbackProduct("human", folder);
    ASSERT_EQ(service.statusMessage(), "productRollbackStarted");
    ASSERT_TRUE(waitForUpdaterRuns(runs));
    EXPECT_EQ(installedState().value("version").toString(), "1.0.0.1") << readFile(sharedPath("updater.log")).toStdString();
    EXPECT_TRUE(testtree::snapshot(folder.toStdString()) == releaseA) << "the folder holds release A again";
    // The end of the updater's run is told as such, with the installation's row already read again.
    EXPECT_TRUE(waitFor([&] { return service.statusMessage() != "productRollbackStarted"; }));
    EXPECT_EQ(service.statusMessage(), "productRollbackCompleted");
    QString shown;
    for (const ProductUpdateRow& row : service.products()->states()) {
        if (row.productId == "human" && row.installPath == normalizeInstallPath(folder))
            shown = row.localVersion;
    }
    EXPECT_EQ(shown, "1.0.0.1");
    EXPECT_EQ(service.rollbackVersionForProduct("human", folder), "");
}

// Copy 1 is updated, then copy 2 installed fresh: each copy's restore offer comes from its own
// bundle. Copy 2 has no earlier release to go back to (its bundle is of its first install), so it
// gets no offer and a restore is refused; copy 1 is offered and restored, copy 2 left as it was.
TEST_F(RealUpdater, EachCopyIsOfferedTheRestoreOfItsOwnBundle)
{
    server.publish({"--latest", "A"});
    const QString first = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    const QString second = rootDir() + "/games/MyHuman";
    installDirectly(first, "stable");
    const auto firstReleaseA = testtree::snapshot(first.toStdString());
    server.publish({"--latest", "B"});
    installDirectly(first, "stable");
    ASSERT_EQ(installedState().value("version").toString(), "1.0.0.2");
    installDirectly(second, "stable");
    writeRegistry({{"human", first}, {"human", second}});
    const auto secondBefore = testtree::snapshot(second.toStdString());
    // The product's own bundle (copy 1's update) keeps a program: read for copy 2, it looked like
    // an earlier release of copy 2.
    ASSERT_TRUE(QFileInfo(copyStateFiles("human", first).rollbackFolder + "/files/vozurevozev.exe").isFile());
    ASSERT_NE(copyStateFiles("human", second).stateFolder, copyStateFiles("human", first).stateFolder);

    CheckedCatalog service;
    prepare(service, {first, second}, "stable");
    // The start's check speaks on the status line too: it has ended before the restores.
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_EQ(service.rollbackVersionForProduct("human", second), "");
    EXPECT_EQ(service.rollbackVersionForProduct("human", first), "1.0.0.1");

    const int runs = startedRuns();
    service.rollbackProduct("human", second);
    EXPECT_EQ(service.statusMessage(), "productRollbackUnavailable");
    EXPECT_EQ(startedRuns(), runs) << "no updater run for copy 2";
    EXPECT_TRUE(testtree::snapshot(second.toStdString()) == secondBefore);

    service.rollbackProduct("human", first);
    ASSERT_EQ(service.statusMessage(), "productRollbackStarted");
    ASSERT_TRUE(waitForUpdaterRuns(runs));
    EXPECT_TRUE(waitFor([&] { return service.statusMessage() != "productRollbackStarted"; }));
    EXPECT_EQ(service.statusMessage(), "productRollbackCompleted") << readFile(sharedPath("updater.log")).toStdString();
    EXPECT_TRUE(testtree::snapshot(first.toStdString()) == firstReleaseA) << "copy 1 holds release A again";
    EXPECT_TRUE(testtree::snapshot(second.toStdString()) == secondBefore) << "copy 2 is untouched";
}

TEST_F(RealUpdater, UninstallOfASecondInstallationLeavesTheFirst)
{
    server.publish({"--latest", "A"});
    const QString first = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    const QString second = rootDir() + "/games/Human Two";
    installDirectly(first, "stable");
    installDirectly(second, "stable");
    writeRegistry({{"human", first}, {"human", second}});
    const auto firstBefore = testtree::snapshot(first.toStdString());

    CheckedCatalog service;
    prepare(service, {first, second}, "stable");
    service.uninstallProduct("human", second);
    ASSERT_EQ(service.statusMessage(), "productUninstallStarted");
    EXPECT_EQ(waitForJobEnd(service, second), "updateStatusCompleted") << readFile(sharedPath("updater.log")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(testtree::snapshot(first.toStdString()) == firstBefore) << "the first installation is untouched";
}

// An installation the launcher lists in a folder no install of ours recorded (a downloaded program
// beside the user's files): the uninstall the window starts removes the program and keeps the rest,
// and the job ends completed.
TEST_F(RealUpdater, UninstallOfAFolderNoInstallRecordedKeepsTheUsersFiles)
{
    server.publish({"--latest", "A"});
    const QString folder = rootDir() + "/home/human";
    const std::map<std::string, std::string> users = {{"tax-2026.pdf", "the user's tax return"},
                                                      {"photos/kid.jpg", "the user's photo"}};
    testtree::writeFiles(folder.toStdString(), users);
    fs::copy_file(testsupport::fakeProductBinary(), (folder + "/vozurevozev.exe").toStdString());
    writeRegistry({{"human", folder}});

    CheckedCatalog service;
    prepare(service, {folder}, "stable");
    service.uninstallProduct("human", folder);
    ASSERT_EQ(service.statusMessage(), "productUninstallStarted");
    EXPECT_EQ(waitForJobEnd(service, folder), "updateStatusCompleted") << readFile(sharedPath("updater.log")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/vozurevozev.exe"));
    for (const auto& [name, content] : users)
        EXPECT_EQ(testtree::readFile(folder.toStdString() + "/" + name), content) << name;
}

TEST_F(RealUpdater, CancelMidDownloadLeavesTheInstallationAsItWas)
{
    server.publish({"--latest", "A"});
    const QString folder = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    installDirectly(folder, "stable");
    writeRegistry({{"human", folder}});
    const auto before = testtree::snapshot(folder.toStdString());
    server.publish({"--latest", "B"});
    // Every object trickles in, so the cancel lands while bytes are still missing.
    server.server().setRules(R"({"rules":[{"path":"*","rate":20000}]})");

    CheckedCatalog service;
    prepare(service, {folder}, "stable");
    service.installProduct("human", folder);
    ASSERT_TRUE(waitFor([&] {
        service.pollDownloadJobs();
        const QVariantMap detail = service.downloadDetailForProduct("human", folder);
        return service.jobStatusKeyForProduct("human", folder) == "updateStatusDownloading"
               && detail.value("downloadedBytes").toLongLong() > 0
               && detail.value("downloadedBytes").toLongLong() < detail.value("totalBytes").toLongLong();
    }));
    const int runs = startedRuns() - 1; // the launcher's run is under way
    service.cancelProductDownload("human", folder);
    EXPECT_EQ(service.jobStatusKeyForProduct("human", folder), "updateStatusCancelled");
    // The updater sees the cancel, stops and leaves the folder and the state as they were. A
    // cancel written while the updater rewrites its progress can be lost (the last writer wins);
    // the card then shows the download again and the user cancels once more, as here.
    ASSERT_TRUE(waitFor([&] {
        service.pollDownloadJobs();
        if (service.jobStatusKeyForProduct("human", folder) == "updateStatusDownloading")
            service.cancelProductDownload("human", folder);
        return startedRuns() > runs && finishedRuns() == startedRuns();
    })) << readFile(sharedPath("updater.log")).toStdString();
    EXPECT_TRUE(testtree::snapshot(folder.toStdString()) == before)
        << "the folder holds release A; job files: " << listProductJobFiles().join(' ').toStdString() << "\n"
        << readFile(sharedPath("updater.log")).right(3000).toStdString();
    EXPECT_EQ(installedState().value("version").toString(), "1.0.0.1");
    EXPECT_EQ(readObject(productJobFilePath("human", folder)).value("status").toString(), "cancelled");
}

} // namespace
