#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/update_server_request.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/support/test_paths.h"
#include "launcher/core/ca_file_trust.h"
#include "tests/support/fixture_server.h"
#include "tests/support/hang_guard.h"
#include "tests/support/peak_memory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace catalogtest;

namespace {

const QByteArray kServed = R"j({"products":[{"id":"horse","displayName":"Horse (server)"},{"id":"human"},
    {"id":"../../escape"},{"id":"lynx","extra":1}],"generatedAt":"x"})j";
const QByteArray kCached = R"j({"products":[{"id":"human","displayName":"Human (cache)"},{"id":"cat"}]})j";

QStringList rowKeys(ProductCatalogService& service)
{
    QStringList keys;
    for (const ProductUpdateRow& r : service.products()->states())
        keys << r.instanceKey;
    return keys;
}

void pointCatalogueAt(const QString& url)
{
    QJsonObject config{{QStringLiteral("catalogUrl"), url}};
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), config));
}

class CatalogService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The test server's CA, given to the launcher the way a test server's CA is given.
        qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
        trustCaFileFromEnvironment();
        files = std::make_unique<testsupport::TempDir>();
        const QString dir = QString::fromStdString(files->str());
        writeFile(dir + "/catalog.json", kServed);
        writeFile(dir + "/corrupt.json", "{\"products\": [ {\"id\": \"hum");
        writeFile(dir + "/empty.json", "{}");
        writeFile(dir + "/array.json", "[{\"id\":\"human\"}]");
        writeFile(dir + "/elsewhere.json", R"({"products":[{"id":"human","platforms":["linux-x64"]}]})");
        https = std::make_unique<testserver::FixtureServer>(files->path(), testserver::Scheme::Https);
        http = std::make_unique<testserver::FixtureServer>(files->path(), testserver::Scheme::Http);
        rogue = std::make_unique<testserver::FixtureServer>(files->path(), testserver::Scheme::HttpsRogueCertificate);
    }
    static void TearDownTestSuite()
    {
        rogue.reset();
        http.reset();
        https.reset();
        files.reset();
    }
    void SetUp() override
    {
        resetState();
        takeLogLines();
    }

    static QString httpsUrl(const char* path) { return QString::fromStdString(https->url(path)); }

    static inline std::unique_ptr<testsupport::TempDir> files;
    static inline std::unique_ptr<testserver::FixtureServer> https;
    static inline std::unique_ptr<testserver::FixtureServer> http;
    static inline std::unique_ptr<testserver::FixtureServer> rogue;
};

// Where the catalogue comes from after one request, by what the server answers and whether a
// cache exists; the cache is only ever replaced by a usable server catalogue.
TEST_F(CatalogService, CatalogueSourceDecision)
{
    enum Source { Server, Cache, BuiltIn };
    const QStringList serverIds = {"horse", "human", "lynx"};
    const QStringList cacheIds = {"human", "cat"};
    const QStringList builtInIds = {"human", "dog", "horse"};
    const struct {
        const char* name;
        QString url;
        bool cache;
        Source source;
        const char* status; // the catalogue's key, before the check replaces it
        bool networkError = false;
    } cases[] = {
        {"served over https", httpsUrl("/catalog.json"), false, Server, ""},
        {"served over https, cache replaced", httpsUrl("/catalog.json"), true, Server, ""},
        {"served over plain http on loopback", QString::fromStdString(http->url("/catalog.json")), true, Server, ""},
        {"404, cache", httpsUrl("/missing.json"), true, Cache, "productCatalogOffline", true},
        {"404, no cache", httpsUrl("/missing.json"), false, BuiltIn, "productCatalogOffline", true},
        {"500, cache", httpsUrl("/catalog.json?status=500"), true, Cache, "productCatalogOffline", true},
        {"corrupt body, cache", httpsUrl("/corrupt.json"), true, Cache, "productCatalogLoadFailed"},
        {"corrupt body, no cache", httpsUrl("/corrupt.json"), false, BuiltIn, "productCatalogOffline"},
        {"empty object, cache", httpsUrl("/empty.json"), true, Cache, "productCatalogLoadFailed"},
        {"JSON array, cache", httpsUrl("/array.json"), true, Cache, "productCatalogLoadFailed"},
        {"no product for this platform, cache", httpsUrl("/elsewhere.json"), true, Cache, "productCatalogLoadFailed"},
        {"no product for this platform, no cache", httpsUrl("/elsewhere.json"), false, BuiltIn,
         "productCatalogOffline"},
        {"server gone, cache", QStringLiteral("https://127.0.0.1:1/catalog.json"), true, Cache,
         "productCatalogOffline", true},
        {"certificate of an unknown CA, cache", QString::fromStdString(rogue->url("/catalog.json")), true, Cache,
         "productCatalogOffline", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        pointCatalogueAt(c.url);
        if (c.cache)
            writeFile(productCatalogCachePath(), kCached);

        ProductCatalogService service;
        bool checkStarted = false;
        QObject::connect(&service, &ProductCatalogService::stateChanged, &service,
                         [&] { checkStarted = checkStarted || service.checking(); });
        EXPECT_EQ(ids(service.catalogEntries()), c.cache ? cacheIds : builtInIds) << "before the first request";
        EXPECT_TRUE(service.catalogLoaded());
        ASSERT_TRUE(waitForCatalogReply(service));

        const QStringList expected = c.source == Server ? serverIds : c.source == Cache ? cacheIds : builtInIds;
        EXPECT_EQ(ids(service.catalogEntries()), expected);
        // The catalogue's own status key is replaced at once by the update check that follows
        // every reply; what the catalogue found is in the log.
        EXPECT_TRUE(checkStarted);
        const QStringList lines = takeLogLines();
        const QString status = QString::fromLatin1(c.status);
        const bool unusable = status == "productCatalogLoadFailed" || (c.source == BuiltIn && !c.networkError);
        EXPECT_EQ(hasLine(lines, "Product catalogue unavailable from"), c.networkError);
        EXPECT_EQ(hasLine(lines, "holds no usable product"), unusable);
        EXPECT_TRUE(service.catalogLoaded());
        EXPECT_EQ(service.products()->rowCount(), expected.size());
        const QByteArray cacheAfter = readFile(productCatalogCachePath());
        if (c.source == Server)
            EXPECT_EQ(QJsonDocument::fromJson(cacheAfter), QJsonDocument::fromJson(kServed)) << "cached as served";
        else
            EXPECT_EQ(cacheAfter, c.cache ? kCached : QByteArray());
    }
}

TEST_F(CatalogService, SlowAnswerTimesOutToTheCache)
{
    pointCatalogueAt(httpsUrl("/catalog.json?delayMs=40000"));
    writeFile(productCatalogCachePath(), kCached);
    ProductCatalogService service;
    ASSERT_TRUE(waitForCatalogReply(service));
    EXPECT_TRUE(hasLine(takeLogLines(), "Product catalogue unavailable from"));
    EXPECT_EQ(ids(service.catalogEntries()), (QStringList{"human", "cat"}));
}

// A catalogue answered without end is stopped at its bound; the cache stands in as for any failure.
// So is one without a length that ends with its connection past the bound, and one that comes a
// byte at a time; what the launcher holds meanwhile stays near the bound.
TEST_F(CatalogService, EndlessAnswerIsStoppedAndTheCacheServes)
{
    const struct {
        const char* name;
        bool plainHttp;
        const char* query;
    } cases[] = {
        {"without end", false, "endless=1"},
        {"ending with the connection past the bound", true, "endless=1&bodyBytes=6000000"},
        {"ending with the connection past the bound, https", false, "endless=1&bodyBytes=6000000"},
        {"in one-byte pieces", true, "endless=1&piece=1&bodyBytes=4200000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/catalog.json?") + QString::fromUtf8(c.query);
        const QString url = QString::fromStdString((c.plainHttp ? http : https)->url(path.toStdString()));
        pointCatalogueAt(url);
        writeFile(productCatalogCachePath(), kCached);
        takeLogLines();
        const long long before = testsupport::resetPeakMemory();
        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        const QStringList lines = takeLogLines();
        EXPECT_TRUE(hasLine(lines, QStringLiteral("Update server reply from %1 stopped: larger than 4194304 bytes")
                                       .arg(url)))
            << lines.join('\n').toStdString();
        EXPECT_TRUE(hasLine(lines, "Product catalogue unavailable from"));
        EXPECT_EQ(ids(service.catalogEntries()), (QStringList{"human", "cat"}));
        if (testsupport::peakMemoryTellsCost()) {
            EXPECT_LT(testsupport::peakMemory() - before, 4LL * 1048576 + 32LL * 1048576);
        }
    }
}

// Header lines without end: the request is stopped at its header deadline, its connection is
// closed while the service lives (the server ends its answer only when the connection goes; over
// plain http Qt's reading thread would otherwise read on and hold every later request), the cache
// serves, and the next catalogue request of the same service is answered.
TEST_F(CatalogService, EndlessHeaderIsStoppedAndItsConnectionCloses)
{
    const struct {
        const char* name;
        bool plainHttp;
        const char* query;
    } cases[] = {
        {"plain http, as fast as the connection goes", true, "endlessHeaders=1"},
        {"https, a megabyte a second", false, "endlessHeaders=1&rate=1000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testserver::FixtureServer& server = c.plainHttp ? *http : *https;
        server.clearRequests();
        const std::string path = std::string("/catalog.json?") + c.query;
        const QString url = QString::fromStdString(server.url(path));
        pointCatalogueAt(url);
        writeFile(productCatalogCachePath(), kCached);
        takeLogLines();
        const long long before = testsupport::resetPeakMemory();
        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        EXPECT_EQ(ids(service.catalogEntries()), (QStringList{"human", "cat"}));

        // The server logs the answer once the connection is gone.
        QDeadlineTimer closing(testsupport::scaledMs(10000));
        bool closed = false;
        while (!(closed = !server.requests().empty()) && !closing.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(closed) << "the connection is still open";
        const QStringList lines = takeLogLines();
        EXPECT_TRUE(hasLine(lines, QStringLiteral("Update server reply from %1 stopped: no complete header within "
                                                  "15000 ms")
                                       .arg(url)))
            << lines.join('\n').toStdString();
        if (testsupport::peakMemoryTellsCost()) {
            EXPECT_LT(testsupport::peakMemory() - before, 64LL * 1048576);
        }

        // The same service asks again, of a server that answers.
        pointCatalogueAt(QString::fromStdString(server.url("/catalog.json")));
        service.refresh();
        ASSERT_TRUE(waitForCatalogReply(service));
        EXPECT_EQ(ids(service.catalogEntries()), (QStringList{"horse", "human", "lynx"}));
        if (!closed)
            return; // the server would wait for the connection past the next case's start
    }
}

TEST_F(CatalogService, ServedCatalogueShapesTheRowsAndDropsUnsafeIds)
{
    pointCatalogueAt(httpsUrl("/catalog.json"));
    ProductCatalogService service;
    ASSERT_TRUE(waitForCatalogReply(service));

    // human first, then the server's order; the unusable id never becomes a row or a path.
    EXPECT_EQ(rowKeys(service), (QStringList{"human|", "horse|", "lynx|"}));
    EXPECT_EQ(service.catalogEntryFor("horse").displayName, "Horse (server)");
    EXPECT_TRUE(service.catalogEntryFor("Human").isEmpty()) << "ids compare exactly";
    EXPECT_TRUE(hasLine(takeLogLines(), "unusable product id \"../../escape\""));
    EXPECT_FALSE(QDir(sharedPath("escape")).exists());

    const ProductUpdateRow human = service.products()->states().at(0);
    EXPECT_EQ(human.localVersion, "0.0.0.0");
    EXPECT_FALSE(human.installed);
    EXPECT_EQ(human.status, "idle");
}

TEST_F(CatalogService, OneRequestAtATime)
{
    pointCatalogueAt(httpsUrl("/catalog.json?delayMs=1500"));
    https->clearRequests();
    ProductCatalogService service;
    ASSERT_TRUE(waitFor([&] { return service.loading(); }));
    service.refresh();
    service.refresh();
    ASSERT_TRUE(waitForCatalogReply(service));
    EXPECT_EQ(https->requests(1).size(), 1u);
}

// A reply's deadline counts from when its request leaves: one that waits in Qt's queue behind the
// six a host may have at a time is not stopped for the time it waited.
TEST_F(CatalogService, DeadlineCountsFromTheRequestLeaving)
{
    QNetworkAccessManager manager;
    QElapsedTimer waited;
    waited.start();
    std::vector<std::unique_ptr<QNetworkReply>> slow;
    for (int i = 0; i < 6; ++i)
        slow.emplace_back(getFromUpdateServer(
            manager, updateServerRequest(QUrl(QString::fromStdString(http->url("/catalog.json?delayMs=1500"))), 30000),
            {0, 0}));
    const QUrl url(QString::fromStdString(http->url("/catalog.json")));
    std::unique_ptr<QNetworkReply> queued(
        getFromUpdateServer(manager, updateServerRequest(url, 30000), {4 * 1048576, 1000}));
    ASSERT_TRUE(waitFor([&] { return queued->isFinished(); }));
    EXPECT_EQ(queued->error(), QNetworkReply::NoError) << queued->errorString().toStdString();
    EXPECT_FALSE(replyPastBounds(*queued));
    EXPECT_EQ(updateServerReplyBody(*queued), kServed);
    EXPECT_FALSE(hasLine(takeLogLines(), "stopped"));
    // It waited longer than its deadline before it left.
    EXPECT_GE(waited.elapsed(), 1000);
}

TEST_F(CatalogService, AddressesAreLoggedWithoutUserInfo)
{
    EXPECT_EQ(urlForLog(QStringLiteral("https://ann:s3cret@127.0.0.1:8443/catalog.json")),
              "https://127.0.0.1:8443/catalog.json");
    // Refused, and answered with an error page whose description names the address.
    for (const QString& url : {QStringLiteral("https://ann:s3cret@127.0.0.1:1/catalog.json"),
                               httpsUrl("/missing.json").replace("https://", "https://ann:s3cret@")}) {
        pointCatalogueAt(url);
        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        const QStringList lines = takeLogLines();
        EXPECT_TRUE(hasLine(lines, urlForLog(url))) << url.toStdString();
        EXPECT_FALSE(hasLine(lines, "s3cret")) << lines.join('\n').toStdString();
        EXPECT_FALSE(hasLine(lines, "ann@")) << lines.join('\n').toStdString();
    }
}

// A redirect of the update server is followed to https, or to plain http on the same loopback
// host; any other is refused before a request goes there, and the cache stays in use.
TEST_F(CatalogService, RedirectsLeadOnlyToSafeAddresses)
{
    const auto redirect = [](const testserver::FixtureServer& from, const QString& to) {
        return QString::fromStdString(from.url("/catalog.json")) + "?redirect="
               + QString::fromLatin1(QUrl::toPercentEncoding(to));
    };
    const QString httpPort = QString::number(QUrl(QString::fromStdString(http->url("/"))).port());
    const struct {
        const char* name;
        QString url;
        bool followed;
    } cases[] = {
        {"loopback http to the same host", redirect(*http, QString::fromStdString(http->url("/catalog.json"))), true},
        {"loopback http to https", redirect(*http, httpsUrl("/catalog.json")), true},
        {"https to https", redirect(*https, httpsUrl("/catalog.json")), true},
        {"loopback http to http elsewhere", redirect(*http, "http://192.0.2.1/catalog.json"), false},
        {"loopback http to another loopback name", redirect(*http, "http://localhost:" + httpPort + "/catalog.json"),
         false},
        {"https to loopback http", redirect(*https, QString::fromStdString(http->url("/catalog.json"))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        pointCatalogueAt(c.url);
        writeFile(productCatalogCachePath(), kCached);
        ProductCatalogService service;
        ASSERT_TRUE(waitForCatalogReply(service));
        EXPECT_EQ(ids(service.catalogEntries()),
                  c.followed ? QStringList({"horse", "human", "lynx"}) : QStringList({"human", "cat"}));
        EXPECT_EQ(hasLine(takeLogLines(), "Refused redirect from"), !c.followed);
    }
}

TEST_F(CatalogService, BuiltInCatalogueBeforeTheNetwork)
{
    // The ".invalid" default address is never reached; before the event loop runs nothing has
    // been asked and every product has its row.
    ProductCatalogService service;
    QSignalSpy changes(&service, &ProductCatalogService::stateChanged);
    EXPECT_TRUE(service.catalogLoaded());
    EXPECT_FALSE(service.loading());
    EXPECT_TRUE(service.statusMessage().isEmpty());
    EXPECT_EQ(rowKeys(service), (QStringList{"human|", "dog|", "horse|"}));
    EXPECT_EQ(changes.size(), 0);

    // Queries of a product without a check, and a busy check never set.
    EXPECT_FALSE(service.hasInstallablePackage("human"));
    EXPECT_TRUE(service.remoteVersionForProduct("human").isEmpty());
    EXPECT_TRUE(service.packageSizeTextForProduct("human").isEmpty());
    EXPECT_FALSE(service.isUpdateAvailable("human"));
    EXPECT_FALSE(service.hasRunningDownload());
    EXPECT_EQ(service.availableUpdateCount(), 0);
    EXPECT_TRUE(service.activeDownloadProductIds().isEmpty());
}

TEST_F(CatalogService, RowsPerInstallationInCatalogueOrder)
{
    writeFile(productCatalogCachePath(),
              R"({"products":[{"id":"horse"},{"id":"x"},{"id":"human","displayName":"First"},{"id":"human","displayName":"Second"}]})");
    const QString a = makeInstall(rootDir() + "/games/human-a", "1.4.0.0");
    const QString b = makeInstall(rootDir() + "/games/human-b", "1.5.0.0");
    writeRegistry({{"human", a}, {"human", b}});

    ProductCatalogService service;
    const QList<ProductUpdateRow> rows = service.products()->states();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].instanceKey, productJobKey("human", a));
    EXPECT_EQ(rows[1].instanceKey, productJobKey("human", b));
    EXPECT_EQ(rows[0].displayName, "First") << "the first entry of an id wins";
    EXPECT_EQ(rows[0].localVersion, "1.4.0.0");
    EXPECT_EQ(rows[1].localVersion, "1.5.0.0");
    EXPECT_TRUE(rows[0].installed);
    EXPECT_EQ(rows[2].instanceKey, "horse|");
    EXPECT_EQ(rows[3].instanceKey, "x|");
    EXPECT_EQ(rows[3].localVersion, "0.0.0.0");
}

TEST_F(CatalogService, ByteSizesAndTransferDetail)
{
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "\u2014"}, {-5, "\u2014"}, {1023, "1023 B"}, {1024, "1 KB"}, {1048576, "1 MB"},
                 {1610612736, "1.5 GB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(ProductCatalogService::formatByteSize(s.bytes), QString::fromUtf8(s.text)) << s.bytes;

    ProductCatalogService service;
    const QVariantMap detail = service.downloadDetailForProduct("human");
    EXPECT_EQ(detail.value("downloadedText").toString(), "\u2014");
    EXPECT_TRUE(detail.value("totalText").toString().isEmpty());
    EXPECT_EQ(detail.value("progress").toDouble(), 0.0);
    EXPECT_EQ(detail.value("etaSeconds").toInt(), 0);
    EXPECT_EQ(detail.size(), 7);
}

} // namespace
