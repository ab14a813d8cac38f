// Two copies of one product against a real update server on 127.0.0.1: checks on each copy's
// channel while an earlier server's address is still cached, and restores with the updater.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/process.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/launcher/catalog/real_updater_bench.h"
#include "tests/support/fake_product.h"
#include "tests/support/fixture_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

using namespace catalogtest;
namespace fs = std::filesystem;

namespace {

class CopyChannelChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
        qputenv("no_proxy", "127.0.0.1,localhost");
        trustCaFileFromEnvironment();
        resetState();
        QFile::remove(updaterPath());
        server = std::make_unique<testserver::FixtureServer>(tree.path(), testserver::Scheme::Https);
    }
    QString url(const std::string& path) const { return QString::fromStdString(server->url(path)); }

    testsupport::TempDir tree;
    std::unique_ptr<testserver::FixtureServer> server;
};

ProductUpdateRow rowOf(ProductCatalogService& service, const QString& folder)
{
    for (const ProductUpdateRow& row : service.products()->states())
        if (row.productId == "human" && row.installPath == normalizeInstallPath(folder))
            return row;
    return {};
}

// A second copy on the "test" channel is checked on it: also when the cached channel list names an
// earlier server that takes connections and never answers, and its failures are told.
TEST_F(CopyChannelChecks, CopyOnAnotherChannel)
{
    struct Case {
        const char* name;
        bool staleCache;
        const char* testRule; // for the test channel's latest.json
        const char* remoteVersion;
        const char* status;
    };
    const Case cases[] = {
        {"stale cached list of a server that never answers", true, "", "1.0.0.2", ""},
        {"its latest.json fails", false, R"("status":500)", "", "updateCheckFailed"},
    };
    QTcpServer hung;
    ASSERT_TRUE(hung.listen(QHostAddress::LocalHost));
    const QString oldBase = QStringLiteral("https://127.0.0.1:%1/").arg(hung.serverPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        ASSERT_TRUE(writeReleaseTree(tree.str(), server->url(""),
                                     {"--channels", "stable,test", "--latest", "stable=A,test=B"}));
        writeFile(QString::fromStdString(tree.str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
        const std::string latest = "/v3/products/human/channels/test/latest.json";
        server->setRules(*c.testRule ? R"({"rules":[{"path":")" + latest + "\"," + c.testRule + "}]}"
                                     : std::string(R"({"rules":[]})"));
        if (c.staleCache) {
            QByteArray channels = readFile(QString::fromStdString(tree.str()) + "/v3/products/human/channels.json");
            channels.replace(QByteArray::fromStdString(server->url("")), oldBase.toUtf8());
            writeFile(productChannelsCachePath("human"), channels);
        }

        const QString first = makeInstall(rootDir() + "/Quorentix Human", "1.0.0.1");
        const QString second = makeInstall(rootDir() + "/games/Human Two", "1.0.0.1");
        writeRegistry({{"human", first}, {"human", second}});
        writeJsonObject(copyStateFiles("human", QString()).installedState,
                        {{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", "stable"},
                         {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}, {"productDir", first}});
        writeJsonObject(copyStateFiles("human", second).installedState,
                        {{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", "test"},
                         {"runtimeId", "qt6-win64"}, {"releaseSequence", 201}, {"productDir", second}});

        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
        const ProductUpdateRow row = rowOf(service, second);
        EXPECT_EQ(row.installedChannelId, "test");
        EXPECT_EQ(row.remoteVersion, QString::fromUtf8(c.remoteVersion));
        EXPECT_EQ(row.updateAvailable, !QString::fromUtf8(c.remoteVersion).isEmpty());
        EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
        EXPECT_EQ(rowOf(service, first).updateAvailable, false);
    }
}

// Two copies: the first on "stable" (the product's channel), the second on `secondChannel`, both at
// release A; the server offers B on "stable" and on "test".
void placeTwoCopies(const QString& first, const QString& second, const QString& secondChannel)
{
    makeInstall(first, "1.0.0.1");
    makeInstall(second, "1.0.0.1");
    writeRegistry({{"human", first}, {"human", second}});
    writeJsonObject(copyStateFiles("human", QString()).installedState,
                    {{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", "stable"},
                     {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}, {"productDir", first}});
    writeJsonObject(copyStateFiles("human", second).installedState,
                    {{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", secondChannel},
                     {"runtimeId", "qt6-win64"}, {"releaseSequence", 201}, {"productDir", second}});
}

// A copy's update goes by the result of its own channel, whatever the product's channel answered;
// a new install goes by the product's. The updater records its runs.
TEST_F(CopyChannelChecks, CopyUpdateFollowsItsOwnChannel)
{
    const std::string stable = "/v3/products/human/channels/stable/latest.json";
    const std::string test = "/v3/products/human/channels/test/latest.json";
    const std::string stableFails = R"({"path":")" + stable + R"(","status":500})";
    const std::string stableMissing = R"({"path":")" + stable + R"(","status":404})";
    const std::string testFails = R"({"path":")" + test + R"(","status":500})";
    const struct {
        const char* name;
        std::string rule;
        bool silent;
        const char* updateKey;
        bool updaterRuns;
        const char* installKey;
    } cases[] = {
        {"product's channel fails, Update", stableFails, false, "productUpdateStarted", true, "updateCheckFailed"},
        {"product's channel has nothing, Update", stableMissing, false, "productUpdateStarted", true,
         "updatePackageMissing"},
        {"product's channel fails, silent pre-download", stableFails, true, nullptr, true, nullptr},
        {"copy's channel fails, the product's answers", testFails, false, "updateCheckFailed", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        ASSERT_TRUE(writeReleaseTree(tree.str(), server->url(""),
                                     {"--channels", "stable,test", "--latest", "stable=B,test=B"}));
        writeFile(QString::fromStdString(tree.str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
        server->setRules(R"({"rules":[)" + c.rule + "]}");
        ASSERT_TRUE(writeSettingsValues({{"silentProductDownload", c.silent}}));
        const QString first = rootDir() + "/Quorentix Human";
        const QString second = rootDir() + "/games/Human Two";
        placeTwoCopies(first, second, "test");
        installRecordingUpdater();

        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
        EXPECT_EQ(rowOf(service, second).updateAvailable, c.updaterRuns) << "the row shows the copy's own result";
        if (c.installKey) {
            // The install gate is the product's: a new folder installs from the product's channel.
            service.installProduct("human", rootDir() + "/games/Human Three");
            EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.installKey));
        }

        if (c.updateKey) {
            service.installProduct("human", second);
            EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.updateKey));
        }
        if (c.updaterRuns) {
            const std::vector<std::string> args = recordedUpdaterArguments();
            const auto dir = std::find(args.begin(), args.end(), "--product-dir");
            ASSERT_NE(dir, args.end());
            ASSERT_NE(dir + 1, args.end());
            EXPECT_EQ(QString::fromStdString(*(dir + 1)), normalizeInstallPath(second));
        } else {
            EXPECT_FALSE(QFile::exists(updaterRecordPath())) << "the updater ran for a copy whose check failed";
        }
    }
}

// A copy on a channel the server's channel list no longer names is checked nowhere: its row says
// that its channel is to be left, and no line speaks of a missing package or of being up to date,
// at the first check (the list arrives during it) and at every later one. So too when it is the
// product's only copy.
TEST_F(CopyChannelChecks, CopyOnAChannelNoLongerListed)
{
    const struct {
        const char* name;
        bool twoCopies; // else the only copy, its product's state on the channel
        const char* status;
    } cases[] = {
        {"a second copy", true, ""},
        {"the only copy", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        ASSERT_TRUE(
            writeReleaseTree(tree.str(), server->url(""), {"--channels", "stable,test", "--latest", "stable=B"}));
        writeFile(QString::fromStdString(tree.str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
        const QString first = rootDir() + "/Quorentix Human";
        const QString second = rootDir() + "/games/Human Two";
        QString gone = second;
        if (c.twoCopies) {
            placeTwoCopies(first, second, "nightly");
        } else {
            gone = makeInstall(first, "1.0.0.1");
            writeRegistry({{"human", first}});
            writeJsonObject(copyStateFiles("human", QString()).installedState,
                            {{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", "nightly"},
                             {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}, {"productDir", first}});
        }
        for (int check = 1; check <= 2; ++check) {
            SCOPED_TRACE(check == 1 ? "first check, no list cached" : "next check, the list cached");
            server->clearRequests();
            ProductCatalogService service;
            ASSERT_TRUE(waitForCatalogReply(service));
            ASSERT_TRUE(
                waitFor([&] { return !service.checking() && !rowOf(service, gone).availableChannels.isEmpty(); }));
            EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
            if (c.twoCopies)
                EXPECT_TRUE(rowOf(service, first).updateAvailable) << "the copy on a listed channel is checked";
            const ProductUpdateRow row = rowOf(service, gone);
            EXPECT_EQ(row.installedChannelId, "nightly");
            EXPECT_FALSE(row.updateAvailable);
            bool recommended = false;
            EXPECT_EQ(recommendedUpgradeChannelId(row, &recommended), "stable");
            EXPECT_TRUE(recommended);
            const QList<ProductUpdateRow> rows = service.products()->states();
            for (int i = 0; i < rows.size(); ++i) {
                if (rows.at(i).installPath == row.installPath)
                    EXPECT_TRUE(
                        service.products()->index(i).data(ProductUpdateListModel::ChannelUpgradeRecommendedRole).toBool());
            }
            if (check == 2) {
                for (const testserver::Request& r : server->requestsWhenIdle())
                    EXPECT_EQ(r.path.find("/channels/nightly/"), std::string::npos) << r.path;
            }
        }
    }
}

// An install into a new folder while the server no longer offers the product's own channel comes
// from the channel the product's list names, checked with the rest; when the list names none the
// server offers, the refusal says so, and nothing is left waiting.
TEST_F(CopyChannelChecks, NewFolderFollowsTheListedChannelOfAProductWhoseChannelIsGone)
{
    const struct {
        const char* name;
        const char* listDefault; // the channel list's defaultChannelId
        bool stateNamesFolder;   // else the product's state is an older updater's, serving any folder
        const char* status;
        const char* channel; // the updater's --product-channel; "" = not started
        const char* line;
    } cases[] = {
        {"the list names a channel it offers", "stable", true, "productInstallStarted", "stable",
         "installProduct: updater started for human"},
        {"the state of an older updater", "stable", false, "productInstallStarted", "stable",
         "installProduct: channel nightly of human is no longer offered: installing from channel stable"},
        {"the list names only channels it does not offer", "lts", true, "productInstallChannelUnavailable", "",
         "the channel list does not offer its channel lts and names none in its place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        ASSERT_TRUE(
            writeReleaseTree(tree.str(), server->url(""), {"--channels", "stable,test", "--latest", "stable=B"}));
        const QString channelsPath = QString::fromStdString(tree.str()) + "/v3/products/human/channels.json";
        QJsonObject list = QJsonDocument::fromJson(readFile(channelsPath)).object();
        list.insert("defaultChannelId", c.listDefault);
        writeFile(channelsPath, QJsonDocument(list).toJson());
        writeFile(QString::fromStdString(tree.str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
        const QString first = rootDir() + "/Quorentix Human";
        makeInstall(first, "1.0.0.1");
        writeRegistry({{"human", first}});
        QJsonObject state{{"productId", "human"}, {"version", "1.0.0.1"}, {"installedChannelId", "nightly"},
                          {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}};
        if (c.stateNamesFolder)
            state.insert("productDir", first);
        writeJsonObject(copyStateFiles("human", QString()).installedState, state);
        installRecordingUpdater();
        takeLogLines();

        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking() && !rowOf(service, first).availableChannels.isEmpty(); }));
        const QString fresh = rootDir() + "/games/Human New";
        service.installProduct("human", fresh);
        EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
        EXPECT_FALSE(service.statusMessage() == "productCatalogChecking" && !service.checking());
        const QStringList lines = takeLogLines();
        EXPECT_TRUE(hasLine(lines, c.line)) << lines.join('\n').toStdString();
        if (*c.channel) {
            const std::vector<std::string> args = recordedUpdaterArguments();
            const auto option = std::find(args.cbegin(), args.cend(), "--product-channel");
            ASSERT_NE(option, args.cend());
            ASSERT_NE(option + 1, args.cend());
            EXPECT_EQ(*(option + 1), c.channel);
            const auto latest = std::find(args.cbegin(), args.cend(), "--latest-url");
            ASSERT_NE(latest, args.cend());
            ASSERT_NE(latest + 1, args.cend());
            EXPECT_NE((latest + 1)->find("/channels/stable/latest.json"), std::string::npos) << *(latest + 1);
        } else {
            EXPECT_FALSE(QFile::exists(updaterRecordPath()));
        }
    }
}

// An install asked for before its product has been checked says "checking" only while a check
// runs: the request starts one, and its end replaces the word.
TEST_F(CopyChannelChecks, InstallBeforeAnyCheckHasTheProductChecked)
{
    ASSERT_TRUE(writeReleaseTree(tree.str(), server->url(""), {"--latest", "stable=B"}));
    writeFile(QString::fromStdString(tree.str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
    installRecordingUpdater();
    ProductCatalogService service; // its first refresh waits for the event loop
    service.installProduct("human", rootDir() + "/games/Human New");
    EXPECT_EQ(service.statusMessage(), "productCatalogChecking");
    EXPECT_TRUE(service.isCheckingForProduct("human"));
    ASSERT_TRUE(waitFor([&] { return !service.loading() && !service.checking(); }));
    EXPECT_NE(service.statusMessage(), "productCatalogChecking");
    EXPECT_TRUE(service.isInstallAvailable("human"));
}

// The restores: "human" releases A and B on "stable", the real updater.
class RestoreAcrossLauncherRuns : public RealUpdaterBench {
protected:
    void prepare(CheckedCatalog& service, const QString& folder)
    {
        waitForCatalogReply(service);
        service.offer("human", QStringLiteral("1.0.0.2"));
        ProductUpdateRow row = installedRow("human", folder, "1.0.0.2");
        row.installedChannelId = "stable";
        service.storeJobState(row);
    }
    static bool waitForUpdaterRuns(int runsBefore)
    {
        return waitFor([&] {
            const int started = startedRuns();
            return started > runsBefore && finishedRuns() == started;
        });
    }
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
    // Release A installed by the updater, then updated to B through the launcher.
    void updatedCopy(const QString& folder)
    {
        publish({"--latest", "A"});
        installDirectly(folder);
        writeRegistry({{"human", folder}});
        publish({"--latest", "B"});
        CheckedCatalog service;
        prepare(service, folder);
        service.installProduct("human", folder);
        ASSERT_EQ(waitForJobEnd(service, folder), "updateStatusCompleted") << readFile(sharedPath("updater.log")).toStdString();
        ASSERT_TRUE(waitForUpdaterRuns(0));
        ASSERT_EQ(service.rollbackVersionForProduct("human", folder), "1.0.0.1");
    }
};

// The user restores the earlier release and the launcher is closed before the updater's run ends:
// the next start's silent pre-download leaves the copy on the release the user chose.
TEST_F(RestoreAcrossLauncherRuns, RestoreOutlivesALauncherClosedDuringTheRun)
{
    const QString folder = QDir(installRoot()).filePath("QUORENTIX HUMAN KT");
    updatedCopy(folder);
    const int runs = startedRuns();
    {
        CheckedCatalog service;
        prepare(service, folder);
        service.rollbackProduct("human", folder);
        ASSERT_EQ(service.statusMessage(), "productRollbackStarted");
    }
    ASSERT_TRUE(waitForUpdaterRuns(runs));
    ASSERT_EQ(readObject(copyStateFiles("human", folder).installedState).value("version").toString(), "1.0.0.1");

    const int before = startedRuns();
    CheckedCatalog service;
    prepare(service, folder);
    service.startSilentPreDownload();
    // The pre-download decides in the call: a copy it takes is queued or running when it returns.
    EXPECT_FALSE(service.isQueuedForInstall("human", folder)) << "the silent pre-download queued the restored copy";
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", folder)) << "the silent pre-download updated the restored copy";
    EXPECT_EQ(startedRuns(), before);
}

} // namespace
