// Product update checks against the release tree of tools/release-tree served over HTTPS on
// 127.0.0.1: channel list, latest release of the product's channel, manifest, package probe,
// and what the rows of the update list make of it.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/catalog/release_channels.h"
#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"
#include "tests/support/fake_product.h"
#include "tests/support/fixture_server.h"
#include "tests/support/peak_memory.h"
#include "tests/support/qt_print.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>

using namespace catalogtest;

namespace {

class ProductChecks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv(kCaFileEnvironmentVariable, testserver::tlsMaterial().caFile.c_str());
        qputenv("no_proxy", "127.0.0.1,localhost");
        trustCaFileFromEnvironment();
        tree = std::make_unique<testsupport::TempDir>();
        server = std::make_unique<testserver::FixtureServer>(tree->path(), testserver::Scheme::Https);
    }
    static void TearDownTestSuite()
    {
        server.reset();
        tree.reset();
    }
    void SetUp() override
    {
        resetState();
        // An updater another test left in the root would have the silent pre-download start jobs.
        QFile::remove(updaterPath());
        takeLogLines();
        server->setRules(R"({"rules":[]})");
        server->clearRequests();
    }

    // Writes the release tree with the generator's arguments, and a catalogue of "human" alone.
    static void publish(const std::vector<std::string>& arguments = {})
    {
        ASSERT_TRUE(writeReleaseTree(tree->str(), server->url(""), arguments));
        writeFile(QString::fromStdString(tree->str()) + "/human-only.json", R"({"products":[{"id":"human"}]})");
        pointAtTree();
        treeJson = QJsonDocument::fromJson(readFile(QString::fromStdString(tree->str()) + "/tree.json")).object();
    }

    // The launcher's catalogue: "human" alone, from the tree.
    static void pointAtTree()
    {
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-only.json")}}));
    }

    static QString url(const std::string& path) { return QString::fromStdString(server->url(path)); }

    // The object the v3 probe asks for: the first archive of the release a channel names.
    static std::string probedObject(const char* channel, const char* release)
    {
        const QJsonObject files = treeJson.value("releases")
                                      .toObject()
                                      .value(QLatin1String(channel))
                                      .toObject()
                                      .value(QLatin1String(release))
                                      .toObject()
                                      .value("files")
                                      .toObject();
        return files.value("platforms/qwindows.dll").toObject().value("objectPath").toString().toStdString();
    }

    // An installation of "human" at the version, with the updater's state for it.
    static void installHuman(const QString& version, const QString& channel, qint64 sequence)
    {
        const QString folder = makeInstall(rootDir() + "/Quorentix Human", version);
        writeRegistry({{"human", folder}});
        writeJsonObject(copyStateFiles("human", QString()).installedState, {{"productId", "human"},
                                                              {"version", version},
                                                              {"installedChannelId", channel},
                                                              {"runtimeId", "qt6-win64"},
                                                              {"releaseSequence", sequence}});
    }

    // Runs the first check (after the catalogue load) to its end.
    static void runFirstCheck(ProductCatalogService& service)
    {
        ASSERT_TRUE(waitForCatalogReply(service));
        ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    }

    static ProductUpdateRow humanRow(ProductCatalogService& service)
    {
        for (const ProductUpdateRow& row : service.products()->states()) {
            if (row.productId == QLatin1String("human"))
                return row;
        }
        return {};
    }

    // The server logs a request once it has answered it, which may be a moment after the client
    // is done: counted once no request is being answered.
    static QStringList requestsOf(const std::string& path)
    {
        QStringList out;
        for (const testserver::Request& r : server->requestsWhenIdle()) {
            if (r.path == path)
                out << QString::fromStdString(r.method + " " + r.range + " " + std::to_string(r.status));
        }
        return out;
    }

    static inline std::unique_ptr<testsupport::TempDir> tree;
    static inline std::unique_ptr<testserver::FixtureServer> server;
    static inline QJsonObject treeJson;
};

// The outcome of a whole check for one product, by what the server holds and what is installed.
TEST_F(ProductChecks, OutcomeOfTheCheck)
{
    struct Case {
        const char* name;
        std::vector<std::string> generator;
        const char* installedVersion; // "" = not installed
        const char* channel;
        qint64 sequence;
        const char* rules;
        ProductAvailability availability;
        const char* status;
        const char* remoteVersion;
        bool update;
        bool install;
        const char* latestPath;
    };
    const Case cases[] = {
        {"update on the stable channel", {}, "1.0.0.1", "stable", 101, "", ProductAvailability::Available, "",
         "1.0.0.2", true, false, "/v3/products/human/channels/stable/latest.json"},
        {"same version and sequence", {}, "1.0.0.2", "stable", 102, "", ProductAvailability::Available,
         "updatesUpToDate", "1.0.0.2", false, false, "/v3/products/human/channels/stable/latest.json"},
        {"lower release on the installed test channel", {"--latest", "stable=B,test=A"}, "1.0.0.2", "test", 202, "",
         ProductAvailability::Available, "updatesUpToDate", "1.0.0.1", false, false,
         "/v3/products/human/channels/test/latest.json"},
        // Nothing installed is current or not: the card offers the install and no line speaks of it.
        {"not installed", {}, "", "", 0, "", ProductAvailability::Available, "", "1.0.0.2", false,
         true, "/v3/products/human/channels/stable/latest.json"},
        {"no runtime for this platform", {"--fault", "unknown-runtime"}, "1.0.0.1", "stable", 101, "",
         ProductAvailability::PlatformUnavailable, "updatePlatformUnavailable", "1.0.0.2", false, false,
         "/v3/products/human/channels/stable/latest.json"},
        {"latest.json 404", {}, "1.0.0.1", "stable", 101,
         R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","status":404}]})",
         ProductAvailability::PackageMissing, "updatePackageMissing", "", false, false,
         "/v3/products/human/channels/stable/latest.json"},
        {"latest.json 500", {}, "1.0.0.1", "stable", 101,
         R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","status":500}]})",
         ProductAvailability::CheckFailed, "updateCheckFailed", "", false, false,
         "/v3/products/human/channels/stable/latest.json"},
        {"corrupt latest.json", {"--fault", "truncated-latest"}, "1.0.0.1", "stable", 101, "",
         ProductAvailability::CheckFailed, "updateCheckFailed", "", false, false,
         "/v3/products/human/channels/stable/latest.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        publish(c.generator);
        if (*c.rules)
            server->setRules(c.rules);
        if (*c.installedVersion)
            installHuman(QString::fromUtf8(c.installedVersion), QString::fromUtf8(c.channel), c.sequence);
        server->clearRequests();

        ProductCatalogService service;
        runFirstCheck(service);
        const ProductUpdateRow row = humanRow(service);
        EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
        // A line about what went wrong names the product it is about.
        const QString status = QString::fromUtf8(c.status);
        const bool named = status == "updateCheckFailed" || status == "updatePackageMissing"
                           || status == "updatePlatformUnavailable";
        EXPECT_FALSE(row.displayName.isEmpty());
        EXPECT_EQ(service.statusProducts(), named ? row.displayName : QString());
        EXPECT_EQ(row.remoteVersion, QString::fromUtf8(c.remoteVersion));
        EXPECT_EQ(row.updateAvailable, c.update);
        EXPECT_EQ(row.installAvailable, c.install);
        EXPECT_EQ(service.hasInstallablePackage("human"), c.availability == ProductAvailability::Available);
        EXPECT_FALSE(service.isCheckingForProduct("human"));
        EXPECT_EQ(requestsOf(c.latestPath).size(), 1);
        EXPECT_EQ(service.availableUpdateCount(), c.update ? 1 : 0);
    }
}

// A release document answered without a length and without end: the request stops at the
// document's bound, the product's check ends as failed with the usual line and a log line naming
// the address, and what the server could send before the launcher went away stays near the bound.
TEST_F(ProductChecks, EndlessReleaseDocumentsAreStopped)
{
    publish();
    const std::string latestPath = "/v3/products/human/channels/stable/latest.json";
    const QJsonObject latest =
        QJsonDocument::fromJson(readFile(QString::fromStdString(tree->str() + latestPath))).object();
    const std::string manifestPath = QUrl(latest.value("manifestUrl").toString()).path().toStdString();
    ASSERT_FALSE(manifestPath.empty()) << "the tree's latest.json names no manifest";
    const struct {
        const char* name;
        std::string path;
        long long bound;
        bool failsTheCheck;
        const char* rule;
    } cases[] = {
        {"latest.json", latestPath, 1048576, true, R"("endless":true)"},
        {"release manifest", manifestPath, 64LL * 1048576, true, R"("endless":true)"},
        // The channel list is not needed for the check: the check goes on with what it knew.
        {"channel list", "/v3/products/human/channels.json", 1048576, false, R"("endless":true)"},
        // A body that ends with the connection, past the bound: it reaches the bound only when
        // it is read as it comes.
        {"latest.json ending past the bound", latestPath, 1048576, true, R"("endless":true,"bodyBytes":3000000)"},
        // Each byte its own piece: what the launcher holds stays near the bytes.
        {"latest.json in one-byte pieces", latestPath, 1048576, true,
         R"("endless":true,"piece":1,"bodyBytes":1100000)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        pointAtTree();
        installHuman("1.0.0.1", "stable", 101);
        server->setRules(R"({"rules":[{"path":")" + c.path + R"(",)" + c.rule + "}]}");
        server->clearRequests();
        takeLogLines();
        const qint64 before = testsupport::resetPeakMemory();

        ProductCatalogService service;
        runFirstCheck(service);
        EXPECT_EQ(service.statusMessage(), c.failsTheCheck ? QString("updateCheckFailed") : QString());
        EXPECT_EQ(service.hasInstallablePackage("human"), !c.failsTheCheck);
        // The channel list is read beside the check and may end after it.
        const QString stopped =
            QStringLiteral("Update server reply from %1 stopped: larger than %2 bytes").arg(url(c.path)).arg(c.bound);
        QStringList lines;
        EXPECT_TRUE(waitFor([&] {
            lines << takeLogLines();
            return hasLine(lines, stopped);
        })) << lines.join('\n').toStdString();
        for (const testserver::Request& r : server->requestsWhenIdle())
            if (r.path == c.path) // the bound and what the sockets between hold
                EXPECT_LT(r.sent, c.bound + 32LL * 1048576);
        if (testsupport::peakMemoryTellsCost()) {
            EXPECT_LT(testsupport::peakMemory() - before, c.bound + 32LL * 1048576);
        }
    }
}

// A catalogue of many products, or of one product repeated, well under its size bound: the
// launcher checks and shows the products it knows and a few others, says how many it left out, and
// the check ends as the check of a few products does; so does the next start, offline, from the
// catalogue it kept.
TEST_F(ProductChecks, ManyProductsCostAsAFewDo)
{
    const struct {
        const char* name;
        int distinct; // other products, each once
        int repeats;  // entries of "human" after its first
    } cases[] = {
        {"20,000 other products", 20000, 0},
        // 4.19 MB, the size of a catalogue that held the window for 16 s.
        {"human 279,000 times", 0, 278999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        server->setRules(R"({"rules":[]})");
        publish();
        installHuman("1.0.0.1", "stable", 101);
        QJsonArray products{QJsonObject{{"id", "human"}}};
        for (int i = 0; i < c.distinct; ++i)
            products.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}});
        for (int i = 0; i < c.repeats; ++i)
            products.append(QJsonObject{{"id", "human"}});
        writeFile(QString::fromStdString(tree->str()) + "/many.json",
                  QJsonDocument(QJsonObject{{"products", products}}).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/many.json")}}));
        takeLogLines();
        const int leftOut = c.distinct + c.repeats - kMaxOtherCatalogProducts;

        for (const bool offline : {false, true}) {
            SCOPED_TRACE(offline ? "next start, from the cache" : "from the server");
            if (offline) // the server no longer has the catalogue: the launcher keeps its own copy
                server->setRules(R"({"rules":[{"path":"/many.json","status":404}]})");
            ProductCatalogService service;
            runFirstCheck(service);
            EXPECT_EQ(service.catalogEntries().size(), 1 + kMaxOtherCatalogProducts);
            EXPECT_EQ(service.products()->states().size(), c.distinct > 0 ? 1 + kMaxOtherCatalogProducts : 1);
            EXPECT_TRUE(hasLine(takeLogLines(), QStringLiteral("Catalogue entries left out: %1 products past the first %2")
                                                    .arg(leftOut)
                                                    .arg(kMaxOtherCatalogProducts)));
            EXPECT_EQ(humanRow(service).remoteVersion, "1.0.0.2");
        }
    }
}

// The package probe: HEAD; a server that refuses HEAD with 405 (or 501) is asked once more with
// a GET of one byte; any other refusal fails the product.
TEST_F(ProductChecks, PackageProbe)
{
    publish();
    const std::string object = probedObject("stable", "B");
    struct Case {
        const char* name;
        const char* rule;
        QStringList requests;
        bool reachable;
        const char* status;
    };
    const Case cases[] = {
        {"HEAD answered", "", {"HEAD  200"}, true, "updatesUpToDate"},
        {"HEAD 405, ranged GET 206", R"("method":"HEAD","status":405)", {"HEAD  405", "GET bytes=0-0 206"}, true,
         "updatesUpToDate"},
        {"HEAD 501, ranged GET 206", R"("method":"HEAD","status":501)", {"HEAD  501", "GET bytes=0-0 206"}, true,
         "updatesUpToDate"},
        {"HEAD 403 is not retried", R"("method":"HEAD","status":403)", {"HEAD  403"}, false, "updateCheckFailed"},
        {"HEAD 404", R"("status":404)", {"HEAD  404"}, false, "updatePackageMissing"},
        // What follows the status is never read, however much of it comes.
        {"HEAD 405, GET ignores the range", R"("method":"HEAD","status":405},{"path":"%1","ignoreRange":true)",
         {"HEAD  405", "GET bytes=0-0 200"}, true, "updatesUpToDate"},
        {"HEAD 405, GET without end", R"("method":"HEAD","status":405},{"path":"%1","endless":true)",
         {"HEAD  405", "GET bytes=0-0 200"}, true, "updatesUpToDate"},
        {"HEAD 405, GET 410", R"("status":405,"times":1},{"path":"%1","status":410)", {"HEAD  405", "GET bytes=0-0 410"},
         false, "updatePackageMissing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        pointAtTree();
        installHuman("1.0.0.2", "stable", 102);
        const QString rule = QString::fromUtf8(c.rule).replace("%1", QString::fromStdString(object));
        server->setRules(rule.isEmpty() ? std::string(R"({"rules":[]})")
                                        : R"({"rules":[{"path":")" + object + "\"," + rule.toStdString() + "}]}");
        server->clearRequests();
        takeLogLines();

        ProductCatalogService service;
        runFirstCheck(service);
        server->requests(c.requests.size() + 3); // channels, latest, manifest and the probe
        EXPECT_EQ(requestsOf(object), c.requests);
        EXPECT_EQ(service.hasInstallablePackage("human"), c.reachable);
        EXPECT_EQ(service.statusMessage(), QString::fromUtf8(c.status));
        EXPECT_EQ(hasLine(takeLogLines(), "Product package preflight failed: product=human url="), !c.reachable);
    }
}

// The channel list is read, cached and used by the next check: a channel's own latestUrl wins
// over the derived address; plain http to another machine is refused with a warning and never
// reaches the updater's command line.
// Every id a channel list serves in practice is usable, with the version of an LTS channel; what
// could become an option, a hidden or parent folder, or leave the server path is not.
TEST(ReleaseChannelIds, UsableForTheUpdaterAndServerPaths)
{
    const struct {
        const char* id;
        bool usable;
    } cases[] = {
        {"stable", true}, {"lts-1.2", true}, {"LTS_2024.1", true}, {"1.2", true}, {"beta-2", true},
        {"", false}, {"-lts", false}, {".hidden", false}, {"..", false}, {"lts..1", false}, {"lts/1.2", false},
        {"lts\\1.2", false}, {"lts 1.2", false}, {"lts\n1", false}, {"lts%2F1", false}, {"lts?x=1", false},
        {"\u00e9t\u00e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(isUsableChannelId(QString::fromUtf8(c.id)), c.usable);
    }
    EXPECT_TRUE(isUsableChannelId(QString(64, u'a')));
    EXPECT_FALSE(isUsableChannelId(QString(65, u'a')));
}

TEST_F(ProductChecks, ChannelListAndItsAddresses)
{
    publish();
    installHuman("1.0.0.1", "test", 201);
    {
        ProductCatalogService service;
        runFirstCheck(service);
        // First check: no list known yet, so the derived address of the installed channel.
        EXPECT_EQ(requestsOf("/v3/products/human/channels/test/latest.json").size(), 1);
        ASSERT_TRUE(waitFor([&] { return !humanRow(service).availableChannels.isEmpty(); }));
        const ProductUpdateRow row = humanRow(service);
        EXPECT_EQ(row.installedChannelId, QStringLiteral("test"));
        EXPECT_EQ(row.installedReleaseSequence, 201u);
        EXPECT_EQ(row.availableChannels.size(), 2);
        EXPECT_TRUE(row.updateAvailable);
        EXPECT_TRUE(requestsOf("/v3/products/human/channels.json").contains("GET  200"));
    }
    const QString cachePath = productChannelsCachePath("human");
    const ProductChannelList cached = readProductChannels(readObject(cachePath));
    ASSERT_EQ(cached.channels.size(), 2);
    EXPECT_EQ(cached.defaultChannelId, QStringLiteral("stable"));

    // The cache names another latestUrl for "test": the next check follows it.
    QJsonObject doc = readObject(cachePath);
    QJsonArray channels = doc["channels"].toArray();
    QJsonObject test = channels[1].toObject();
    test["latestUrl"] = url("/v3/products/human/channels/stable/latest.json");
    channels[1] = test;
    doc["channels"] = channels;
    ASSERT_TRUE(writeJsonObject(cachePath, doc));
    // The server's list stays the same for the rest: make it unreachable so the cache holds.
    server->setRules(R"({"rules":[{"path":"/v3/products/human/channels.json","status":500}]})");
    server->clearRequests();
    {
        ProductCatalogService service;
        runFirstCheck(service);
        EXPECT_EQ(requestsOf("/v3/products/human/channels/stable/latest.json").size(), 1);
        EXPECT_TRUE(requestsOf("/v3/products/human/channels/test/latest.json").isEmpty());
        EXPECT_TRUE(hasLine(takeLogLines(), "channels.json unavailable for human: "));
    }

    // Plain http to another machine: the check fails with a warning; nothing is fetched.
    test["latestUrl"] = QStringLiteral("http://updates.example.com/human/test/latest.json");
    channels[1] = test;
    doc["channels"] = channels;
    ASSERT_TRUE(writeJsonObject(cachePath, doc));
    server->clearRequests();
    takeLogLines();
    {
        ProductCatalogService service;
        runFirstCheck(service);
        EXPECT_EQ(service.statusMessage(), QStringLiteral("updateCheckFailed"));
        EXPECT_FALSE(service.hasInstallablePackage("human"));
        EXPECT_TRUE(hasLine(takeLogLines(),
                            "Product human channel test has invalid latestUrl: http://updates.example.com/"));
    }
}

// Two copies on two channels: each is checked on its own channel and offered that channel's latest
// release (the second copy was switched to "test", whose release is newer than stable's).
TEST_F(ProductChecks, EachCopyIsCheckedOnItsOwnChannel)
{
    publish({"--latest", "stable=A,test=B"});
    const QString first = normalizeInstallPath(makeInstall(rootDir() + "/Quorentix Human", "1.0.0.1"));
    const QString second = normalizeInstallPath(makeInstall(rootDir() + "/games/MyHuman", "1.0.0.1"));
    writeRegistry({{"human", first}, {"human", second}});
    auto state = [](const QString& folder, const char* channel, qint64 sequence) {
        return QJsonObject{{"productId", "human"},     {"version", "1.0.0.1"},     {"installedChannelId", channel},
                           {"runtimeId", "qt6-win64"}, {"releaseSequence", sequence}, {"productDir", folder}};
    };
    ASSERT_TRUE(writeJsonObject(copyStateFiles("human", QString()).installedState, state(first, "stable", 101)));
    ASSERT_NE(copyStateFiles("human", second).stateFolder, copyStateFiles("human", QString()).stateFolder);
    ASSERT_TRUE(writeJsonObject(copyStateFiles("human", second).installedState, state(second, "test", 201)));

    ProductCatalogService service;
    runFirstCheck(service);
    QHash<QString, ProductUpdateRow> rows;
    for (const ProductUpdateRow& row : service.products()->states())
        rows.insert(row.installPath, row);
    ASSERT_TRUE(rows.contains(first) && rows.contains(second));
    EXPECT_EQ(rows[first].installedChannelId, "stable");
    EXPECT_EQ(rows[first].remoteVersion, "1.0.0.1");
    EXPECT_FALSE(rows[first].updateAvailable);
    EXPECT_EQ(rows[second].installedChannelId, "test");
    EXPECT_EQ(rows[second].remoteVersion, "1.0.0.2");
    EXPECT_TRUE(rows[second].updateAvailable);
    EXPECT_EQ(service.availableUpdateCount(), 1);
    EXPECT_EQ(requestsOf("/v3/products/human/channels/test/latest.json").size(), 1);
    EXPECT_EQ(requestsOf("/v3/products/human/channels/stable/latest.json").size(), 1);
}

// A port of this machine that nothing listens on: the address of an earlier run's server.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                       && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// The first check of a start asks the latest.json of the cached channel list. When that list is of
// an earlier server (here: a port nothing listens on) or the list that arrives names another
// address, the product is checked again with the list that arrived: no false line, the update is
// found. A product still to come is not checked, so it never reads as a missing package.
TEST_F(ProductChecks, TheChannelListThatArrivesOutranksTheCachedOne)
{
    publish();
    writeFile(QString::fromStdString(tree->str()) + "/human-and-dog.json",
              R"({"products":[{"id":"human"},{"id":"dog"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-and-dog.json")}}));
    const QString live = QStringLiteral("127.0.0.1:%1").arg(QUrl(url("")).port());
    const int deadPort = closedPort();
    ASSERT_NE(deadPort, 0);
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(deadPort);
    struct Case {
        const char* name;
        bool cached; // a channel list of the earlier server is cached; else none (a fresh profile)
        const char* listedPath; // where the arriving list sends the stable channel
    };
    const Case cases[] = {
        {"cache of an earlier server", true, "/v3/products/human/channels/stable/latest.json"},
        {"fresh profile, the list names another path", false, "/elsewhere/human-stable/latest.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/human-and-dog.json")}}));
        installHuman("1.0.0.1", "stable", 101);
        const QString served = QString::fromStdString(tree->str()) + "/v3/products/human/channels.json";
        const QByteArray original = readFile(served);
        if (c.cached) {
            QByteArray stale = original;
            stale.replace(live.toUtf8(), dead.toUtf8());
            ASSERT_NE(stale, original);
            writeFile(productChannelsCachePath("human"), stale);
        }
        const QString moved = QString::fromStdString(tree->str()) + c.listedPath;
        if (QString::fromUtf8(c.listedPath) != "/v3/products/human/channels/stable/latest.json") {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).absolutePath()));
            writeFile(moved, readFile(QString::fromStdString(tree->str()) + "/v3/products/human/channels/stable/latest.json"));
            QByteArray listed = original;
            listed.replace("/v3/products/human/channels/stable/latest.json", c.listedPath);
            writeFile(served, listed);
        }
        server->clearRequests();
        {
            ProductCatalogService service;
            ASSERT_TRUE(waitForCatalogReply(service));
            EXPECT_TRUE(waitFor([&] { return !service.checking() && humanRow(service).updateAvailable; }))
                << service.statusMessage().toStdString();
            const ProductUpdateRow row = humanRow(service);
            EXPECT_EQ(row.remoteVersion, "1.0.0.2");
            EXPECT_TRUE(service.hasInstallablePackage("human"));
            EXPECT_NE(service.statusMessage(), "updatePackageMissing");
            EXPECT_NE(service.statusMessage(), "updateCheckFailed");
            EXPECT_FALSE(requestsOf(c.listedPath).isEmpty());
            EXPECT_TRUE(requestsOf("/v3/products/dog/channels.json").isEmpty()) << "a product to come is not asked";
        }
        writeFile(served, original);
    }
}

// A manual check is answered once, also when a second check supersedes the first; the first
// check's late replies change nothing.
TEST_F(ProductChecks, ManualCheckSupersededByAnother)
{
    publish();
    installHuman("1.0.0.1", "stable", 101);
    ProductCatalogService service;
    runFirstCheck(service);
    QSignalSpy completed(&service, &ProductCatalogService::manualCheckCompleted);
    // The first check's latest.json is held back; the second is answered at once.
    server->setRules(R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","times":1,"delayMs":1500}]})");
    service.checkForUpdates();
    EXPECT_TRUE(service.checking());
    EXPECT_EQ(service.statusMessage(), QStringLiteral("productCatalogChecking"));
    EXPECT_TRUE(service.isCheckingForProduct("human"));
    service.checkForUpdatesForProduct("human");
    ASSERT_TRUE(waitFor([&] { return !completed.isEmpty(); }));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_TRUE(completed.first().at(0).toBool());
    EXPECT_EQ(completed.first().at(1).toString(), QString());
    EXPECT_EQ(service.statusMessage(), QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.size(), 1);
    EXPECT_TRUE(humanRow(service).updateAvailable);

    // Unknown and coming-soon products start nothing.
    service.checkForUpdatesForProduct("lynx");
    service.checkForUpdatesForProduct("");
    EXPECT_FALSE(service.checking());
}

// The status line keeps the result of an operation until something newer replaces it: the
// catalogue load, and a check with nothing to say, leave it standing (a check shows its progress
// meanwhile); a check that has something to say replaces it, and its outcome is not brought back.
TEST_F(ProductChecks, AResultStandsUntilSomethingNewerReplacesIt)
{
    publish();
    installHuman("1.0.0.1", "stable", 101); // an update is offered: a check has nothing to say
    ProductCatalogService service;
    runFirstCheck(service);
    ASSERT_EQ(service.statusMessage(), QString());
    // No updater in the root: the rollback is refused.
    service.rollbackProduct("human", humanRow(service).installPath);
    ASSERT_EQ(service.statusMessage(), QStringLiteral("productRollbackFailed"));

    // The catalogue load, answered after a moment, and the check that follows it.
    server->setRules(R"({"rules":[{"path":"/human-only.json","times":1,"delayMs":1000}]})");
    service.refresh();
    ASSERT_TRUE(service.loading());
    EXPECT_EQ(service.statusMessage(), QStringLiteral("productRollbackFailed"));
    ASSERT_TRUE(waitForCatalogReply(service));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_TRUE(humanRow(service).updateAvailable);
    EXPECT_EQ(service.statusMessage(), QStringLiteral("productRollbackFailed"));

    // A check that fails says so; the next one, with nothing to say, does not repeat that.
    server->setRules(R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","times":1,"status":500}]})");
    service.checkForUpdatesForProduct("human");
    EXPECT_EQ(service.statusMessage(), QStringLiteral("productCatalogChecking"));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updateCheckFailed"));
    service.checkForUpdatesForProduct("human");
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_EQ(service.statusMessage(), QString());
}

// A check touches only what it checks. A card's check of "human" leaves what is known of lynx as
// it is; started while a full check still waits for lynx's release, it lets that request go on,
// and the two end as one check that speaks of both.
TEST_F(ProductChecks, ACheckTouchesOnlyWhatItChecks)
{
    ASSERT_TRUE(writeReleaseTree(tree->str(), server->url(""), {"--more-v3", "lynx"}));
    writeFile(QString::fromStdString(tree->str()) + "/two.json", R"({"products":[{"id":"human"},{"id":"lynx"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/two.json")}}));
    installHuman("1.0.0.2", "stable", 102);
    ProductCatalogService service;
    runFirstCheck(service);
    const QString lynxVersion = service.remoteVersionForProduct("lynx");
    ASSERT_FALSE(lynxVersion.isEmpty());
    ASSERT_TRUE(service.hasInstallablePackage("lynx"));
    const auto lynxRowVersion = [&] {
        for (const ProductUpdateRow& row : service.products()->states())
            if (row.productId == QLatin1String("lynx"))
                return row.remoteVersion;
        return QString();
    };
    const char* lynxLatest = "/v3/products/lynx/channels/stable/latest.json";
    QSignalSpy completed(&service, &ProductCatalogService::manualCheckCompleted);

    // No other check runs: lynx is neither asked for nor forgotten.
    server->clearRequests();
    service.checkForUpdatesForProduct("human");
    EXPECT_FALSE(service.isCheckingForProduct("lynx"));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_TRUE(requestsOf(lynxLatest).isEmpty());
    EXPECT_EQ(service.remoteVersionForProduct("lynx"), lynxVersion);
    EXPECT_EQ(lynxRowVersion(), lynxVersion);
    EXPECT_TRUE(service.hasInstallablePackage("lynx"));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updateUpToDate"));
    EXPECT_EQ(service.statusProducts(), humanRow(service).displayName);

    // A full check waits for lynx's release; the card's check of "human" comes meanwhile.
    server->setRules(std::string(R"({"rules":[{"path":")") + lynxLatest + R"(","times":1,"delayMs":1500}]})");
    server->clearRequests();
    completed.clear();
    service.checkForUpdates();
    service.checkForUpdatesForProduct("human");
    EXPECT_TRUE(service.isCheckingForProduct("lynx"));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    EXPECT_EQ(requestsOf(lynxLatest).size(), 1);
    EXPECT_EQ(service.remoteVersionForProduct("lynx"), lynxVersion);
    EXPECT_EQ(lynxRowVersion(), lynxVersion);
    EXPECT_TRUE(service.hasInstallablePackage("lynx"));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updatesUpToDate"));
    QCoreApplication::processEvents();
    EXPECT_EQ(completed.size(), 1);
}

// Waiting installs outlive every check that says nothing about them: a card's check of one
// product while the full check still waits for another, and a check that fails at the server once
// (the re-check after a finished job). Their turn comes, in their order, after a check that
// answers for their product.
TEST_F(ProductChecks, WaitingInstallsOutliveChecksThatDoNotAnswer)
{
    ASSERT_TRUE(writeReleaseTree(tree->str(), server->url(""), {"--more-v3", "lynx"}));
    writeFile(QString::fromStdString(tree->str()) + "/two.json", R"({"products":[{"id":"human"},{"id":"lynx"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/two.json")}}));
    QStringList human;
    for (const char* name : {"Human A", "Human B", "Human C"})
        human << makeInstall(rootDir() + "/" + name, "1.0.0.1");
    const QString lynx = makeInstall(rootDir() + "/Lynx", "1.0.0.1");
    writeRegistry({{"human", human[0]}, {"human", human[1]}, {"human", human[2]}, {"lynx", lynx}});
    for (const char* id : {"human", "lynx"})
        writeJsonObject(copyStateFiles(id, QString()).installedState, {{"productId", id}, {"version", "1.0.0.1"},
                                                        {"installedChannelId", "stable"},
                                                        {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}});
    installRecordingUpdater();

    ProductCatalogService service;
    runFirstCheck(service);
    ASSERT_EQ(service.availableUpdateCount(), 4);
    // The launcher's "queued" marker in the job file: the updater was started for that folder.
    const auto started = [](const QString& folder, const QString& id = "human") {
        return QFile::exists(productJobFilePath(id, folder));
    };
    const auto finishJob = [&](const QString& folder) {
        ASSERT_TRUE(writeJsonObject(jobPath(folder), {{"product", "human"}, {"productDir", folder},
                                                      {"status", "completed"}, {"version", "1.0.0.2"}}));
        service.pollDownloadJobs();
    };
    for (const QString& folder : human)
        service.installProduct("human", folder);
    service.installProduct("lynx", lynx);
    ASSERT_TRUE(started(human[0]));
    ASSERT_EQ(service.installQueueTotal(), 4);

    // A card's check of "human" while lynx's release is still on its way.
    server->setRules(R"({"rules":[{"path":"/v3/products/lynx/channels/stable/latest.json","times":1,"delayMs":1500}]})");
    service.checkForUpdates();
    service.checkForUpdatesForProduct("human");
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    service.pumpDownloadQueue();
    EXPECT_TRUE(service.isQueuedForInstall("lynx", lynx));

    // The first job ends and the next starts; the re-check after it fails once at the server.
    server->clearRequests();
    server->setRules(R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","times":1,"status":500}]})");
    finishJob(human[0]);
    EXPECT_TRUE(started(human[1]));
    ASSERT_TRUE(waitFor([&] { return !requestsOf("/v3/products/human/channels/stable/latest.json").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    service.pumpDownloadQueue();
    EXPECT_TRUE(service.isQueuedForInstall("human", human[2]));
    EXPECT_TRUE(service.isQueuedForInstall("lynx", lynx));

    // The next turn checks "human" again, now answered, and starts the third copy before lynx.
    finishJob(human[1]);
    EXPECT_TRUE(waitFor([&] { return started(human[2]); }));
    EXPECT_TRUE(service.isQueuedForInstall("lynx", lynx));
    EXPECT_FALSE(started(lynx, "lynx"));
}

// A waiting install whose product cannot be checked even at its turn is refused; the status line
// says which product, and keeps saying it while the install behind it starts.
TEST_F(ProductChecks, RefusedWaitingInstallNamesItsProductAndStands)
{
    ASSERT_TRUE(writeReleaseTree(tree->str(), server->url(""), {"--more-v3", "lynx"}));
    writeFile(QString::fromStdString(tree->str()) + "/two.json", R"({"products":[{"id":"human"},{"id":"lynx"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/two.json")}}));
    const QString first = makeInstall(rootDir() + "/Human A", "1.0.0.1");
    const QString second = makeInstall(rootDir() + "/Human B", "1.0.0.1");
    const QString lynx = makeInstall(rootDir() + "/Lynx", "1.0.0.1");
    writeRegistry({{"human", first}, {"human", second}, {"lynx", lynx}});
    for (const char* id : {"human", "lynx"})
        writeJsonObject(copyStateFiles(QString::fromLatin1(id), QString()).installedState, {{"productId", id}, {"version", "1.0.0.1"},
                                                        {"installedChannelId", "stable"},
                                                        {"runtimeId", "qt6-win64"}, {"releaseSequence", 101}});
    installRecordingUpdater();

    ProductCatalogService service;
    runFirstCheck(service);
    service.installProduct("human", first);
    service.installProduct("human", second);
    service.installProduct("lynx", lynx);
    ASSERT_TRUE(QFile::exists(productJobFilePath("human", first)));
    ASSERT_EQ(service.installQueueTotal(), 3);

    // From now on the server fails every check of "human": one while the first job runs, and the
    // one re-check the waiting install gets at its turn.
    server->setRules(R"({"rules":[{"path":"/v3/products/human/channels/stable/latest.json","status":500}]})");
    service.checkForUpdatesForProduct("human");
    ASSERT_TRUE(waitFor([&] { return !service.checking(); }));
    ASSERT_TRUE(service.isQueuedForInstall("human", second));
    ASSERT_TRUE(writeJsonObject(jobPath(first), {{"product", "human"}, {"productDir", first},
                                                 {"status", "completed"}, {"version", "1.0.0.2"}}));
    service.pollDownloadJobs();
    const QString humanName = humanRow(service).displayName;
    ASSERT_FALSE(humanName.isEmpty());
    ASSERT_TRUE(waitFor([&] {
        service.pumpDownloadQueue();
        return !service.isQueuedForInstall("human", second) && !service.checking();
    }));
    EXPECT_FALSE(QFile::exists(productJobFilePath("human", second)));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updateCheckFailed"));
    EXPECT_EQ(service.statusProducts(), humanName);

    // The install behind it starts; the refusal is still what the line says.
    ASSERT_TRUE(waitFor([&] {
        service.pumpDownloadQueue();
        return QFile::exists(productJobFilePath("lynx", lynx));
    }));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updateCheckFailed"));
    EXPECT_EQ(service.statusProducts(), humanName);
}

// A copy being installed into a folder of its own has its card on the updates page beside its
// product's other copies, running or waiting, as on the applications page; not below every other
// product, where a short window does not show it.
TEST_F(ProductChecks, CopyBeingInstalledStandsWithItsProduct)
{
    ASSERT_TRUE(writeReleaseTree(tree->str(), server->url(""), {"--more-v3", "lynx"}));
    writeFile(QString::fromStdString(tree->str()) + "/two.json", R"({"products":[{"id":"human"},{"id":"lynx"}]})");
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{"catalogUrl", url("/two.json")}}));
    const QString first = makeInstall(rootDir() + "/human", "1.0.0.2");
    writeRegistry({{"human", first}});
    installRecordingUpdater();

    ProductCatalogService service;
    runFirstCheck(service);
    const QString running = rootDir() + "/MyHuman";
    const QString waiting = rootDir() + "/OtherHuman";
    service.installProduct("human", running);
    service.installProduct("human", waiting);
    ASSERT_TRUE(service.isQueuedForInstall("human", waiting));

    const auto keysNow = [&] {
        QStringList keys;
        for (const ProductUpdateRow& row : service.products()->states())
            keys << row.instanceKey;
        return keys;
    };
    const QStringList expectedHead = {productJobKey("human", first), productJobKey("human", running),
                                      productJobKey("human", waiting)};
    EXPECT_EQ(keysNow().mid(0, 3), expectedHead) << keysNow().join(", ").toStdString();
    EXPECT_TRUE(keysNow().contains("lynx|"));

    // The same once the updater reports the download, and after the page re-reads the installs.
    ASSERT_TRUE(writeJsonObject(jobPath(running), {{"product", "human"}, {"productDir", running},
                                                   {"status", "downloading"}, {"bytesDownloaded", 10},
                                                   {"bytesTotal", 100}, {"version", "1.0.0.2"}}));
    service.pollDownloadJobs();
    service.syncInstallState();
    EXPECT_EQ(keysNow().mid(0, 3), expectedHead) << keysNow().join(", ").toStdString();
}

} // namespace
