// The launcher update check against a release server on 127.0.0.1 over HTTPS with a test CA:
// version rules, the package pre-flight, manifest faults, notices, channels and settings.
#include "launcher/core/logging.h"
#include "launcher/selfupdate/update_service.h"
#include "platform/release_platform.h"
#include "tests/launcher/selfupdate/selfupdate_fixture.h"
#include "tests/support/peak_memory.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

using namespace selfupdatetest;

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because it deletes the settings and configuration that the lines below write
        // anew.
        resetFiles();
        removeFakeUpdater();
        // The application version is global to the process and some tests change it, so it is put
        // back here.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
        // No automatic checks unless a test asks for them.
        writeSettingsFile({{QStringLiteral("autoUpdateLauncher"), false},
                           {QStringLiteral("silentUpdateDownload"), false}});
        if (!server)
            server = std::make_unique<ReleaseServer>();
        // The server's constructor writes this configuration only when the server is created; for
        // later tests resetFiles has just deleted it, or a test has pointed it at another server.
        writeServerConfig();
        // Rules and recorded requests live in the shared server, so a fault set by the previous
        // test would otherwise hit this one.
        server->server().setRules(R"({"rules":[]})");
        server->server().clearRequests();
    }

    static void writeServerConfig() { writeUpdaterConfig(server->url(QStringLiteral("/launcher/stable/manifest.json"))); }

    // Releases the server at the end of the suite; as a static member it would otherwise live
    // until after main has returned.
    static void TearDownTestSuite() { server.reset(); }

    // Runs one manual check to its end; the key it reported.
    static QString check(UpdateService& service)
    {
        // The spy is connected before the check starts so that the report cannot be missed. On a
        // time-out the failure is recorded and the status of that moment is returned.
        QSignalSpy done(&service, &UpdateService::manualCheckCompleted);
        service.checkForUpdates();
        EXPECT_TRUE(waitUntil([&] { return done.count() > 0; }));
        return service.statusMessage();
    }

    static std::unique_ptr<ReleaseServer> server;
};

std::unique_ptr<ReleaseServer> UpdateCheck::server;

// The release platform is the server's label for the package; the log line also says which
// system the launcher runs on, so that a reader of a Linux log is not sent looking for Windows.
TEST_F(UpdateCheck, LogLineNamesTheRunningSystemBesideTheReleaseLabel)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    // The log must be open before the service runs its check, or the line looked for would not be
    // in this file.
    initLogging(logPath);
    server->publish(QStringLiteral("9.0.0.0"));
    UpdateService service;
    check(service);
    // Logging is shut down before the file is read, so the test reads a finished log.
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The expected text stops after "linux-", so the test holds on any processor architecture.
    EXPECT_TRUE(text.contains(QStringLiteral("Update check: release platform=%1 (running on linux-")
                                  .arg(QString::fromLatin1(platform::kReleasePlatform))))
        << text.toStdString();
}

TEST_F(UpdateCheck, ComparesTheRunningVersionWithTheManifest)
{
    const struct {
        const char* local;
        const char* remote;
        bool available;
    } cases[] = {
        {"1.0.1.95", "1.0.1.95", false},
        {"1.0.1.95", "1.0.1.100", true},
        {"1.0.1.95", "1.0.1", false},
        {"1.0", "1.0.0.0", false},
        {"2-beta-3", "2.3", false},
        {"1.9.0.0", "1.10.0.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " vs " + c.remote);
        // Set before the service is created, so the whole life of the service sees one running
        // version.
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.local));
        server->publish(QString::fromLatin1(c.remote));
        UpdateService service;
        EXPECT_EQ(check(service), c.available ? QStringLiteral("updateAvailable") : QStringLiteral("updateUpToDate"));
        EXPECT_EQ(service.updateAvailable(), c.available);
        // Expected in the rows without an update too: reachability is reported apart from whether
        // the version is newer.
        EXPECT_EQ(service.packageReachable(), true);
        EXPECT_EQ(service.remoteVersion(), QString::fromLatin1(c.remote));
        // Taken from the 5000000 in the manifest; the file on the server has just 100 bytes.
        EXPECT_EQ(service.packageSizeText(), QStringLiteral("5 MB"));
        EXPECT_EQ(service.releaseNotes(), QStringLiteral("Notes for %1").arg(QString::fromLatin1(c.remote)));
        EXPECT_FALSE(service.checking());
    }
}

// Before offering an update the service asks for the package with HEAD. A 405 or 501 says that the
// server does not do HEAD, so a ranged GET follows; 404 and 410 mean a missing package, and 500
// fails the check without a second request.
TEST_F(UpdateCheck, PackagePreflight)
{
    const QString package = QStringLiteral("/pkg/launcher-1.1.0.0.zip");
    // The requests column lists the package requests in the order expected. A rule with "times":1
    // answers the HEAD and is then used up, so the GET gets the real file, or in the last row the
    // 403 of the second rule.
    const struct {
        const char* name;
        QString rules;
        QString key;
        QStringList requests;
    } cases[] = {
        {"HEAD answered", QStringLiteral(R"({"rules":[]})"), QStringLiteral("updateAvailable"),
         {QStringLiteral("HEAD ") + package}},
        {"HEAD refused with 405, ranged GET answered 206",
         QStringLiteral(R"({"rules":[{"path":"%1","times":1,"status":405}]})").arg(package),
         QStringLiteral("updateAvailable"), {QStringLiteral("HEAD ") + package, QStringLiteral("GET ") + package}},
        {"HEAD refused with 501", QStringLiteral(R"({"rules":[{"path":"%1","times":1,"status":501}]})").arg(package),
         QStringLiteral("updateAvailable"), {QStringLiteral("HEAD ") + package, QStringLiteral("GET ") + package}},
        {"package missing (404)", QStringLiteral(R"({"rules":[{"path":"%1","status":404}]})").arg(package),
         QStringLiteral("updatePackageMissing"), {QStringLiteral("HEAD ") + package}},
        {"package gone (410)", QStringLiteral(R"({"rules":[{"path":"%1","status":410}]})").arg(package),
         QStringLiteral("updatePackageMissing"), {QStringLiteral("HEAD ") + package}},
        {"server error", QStringLiteral(R"({"rules":[{"path":"%1","status":500}]})").arg(package),
         QStringLiteral("updateCheckFailed"), {QStringLiteral("HEAD ") + package}},
        {"ranged GET refused too",
         QStringLiteral(R"({"rules":[{"path":"%1","times":1,"status":405},{"path":"%1","status":403}]})").arg(package),
         QStringLiteral("updateCheckFailed"), {QStringLiteral("HEAD ") + package, QStringLiteral("GET ") + package}},
    };
    // Published once for all rows, since the rows differ only in the rules laid over the same
    // files.
    server->publish(QStringLiteral("1.1.0.0"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->server().setRules(c.rules.toStdString());
        server->server().clearRequests();
        UpdateService service;
        // A second spy beside the one inside check(), needed here to see the report's arguments
        // and that it came once.
        QSignalSpy done(&service, &UpdateService::manualCheckCompleted);
        EXPECT_EQ(check(service), c.key);
        const bool ok = c.key == QLatin1String("updateAvailable");
        EXPECT_EQ(service.updateAvailable(), ok);
        EXPECT_EQ(service.packageReachable(), ok);
        // The manifest's version stays visible when the package is not there.
        EXPECT_EQ(service.remoteVersion(), QStringLiteral("1.1.0.0"));
        // Must stop the test on failure, because the lines below read the first report.
        ASSERT_EQ(done.count(), 1);
        EXPECT_EQ(done.at(0).at(0).toBool(), ok);
        // The report carries an empty key on success and the status key on failure, for example
        // "updatePackageMissing" after a 404.
        EXPECT_EQ(done.at(0).at(1).toString(), ok ? QString() : c.key);
        // One more than the package requests, because the manifest request counts as well: HEAD
        // and GET make 2, so the server is asked for at least 3. The exact comparison then also
        // catches a needless extra request.
        EXPECT_EQ(server->requests(QStringLiteral("/pkg/"), c.requests.size() + 1), c.requests);
        if (c.requests.size() == 2) {
            // The last request is the fallback GET. Its range asks for the first byte alone, so
            // the check does not download the package.
            const auto all = server->server().requests();
            EXPECT_EQ(all.back().range, "bytes=0-0");
        }
    }
}

// Puts a user name and password into the package address and makes the pre-flight fail in three
// ways. The failures must be logged, but without the password.
TEST_F(UpdateCheck, PreflightFailuresKeepThePackagePasswordOutOfTheLog)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    const QString package = QStringLiteral("/pkg/launcher-1.1.0.0.zip");
    const QString secret = QStringLiteral("Pkg-s3cret-Pass");
    QString url = server->url(package);
    url.replace(QStringLiteral("://"), QStringLiteral("://reader:%1@").arg(secret));
    const QJsonObject manifest{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("version"), QStringLiteral("1.1.0.0")},
        {QStringLiteral("packages"),
         QJsonArray{QJsonObject{{QStringLiteral("platform"), QString::fromLatin1(platform::kReleasePlatform)},
                                {QStringLiteral("kind"), QStringLiteral("full")},
                                {QStringLiteral("url"), url},
                                {QStringLiteral("size"), 100}}}}};
    server->publishManifest(QJsonDocument(manifest).toJson());
    // A missing package, a server error and a refusal, as each may be logged by a different route.
    // A new service per status keeps the results apart.
    for (const int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        server->server().setRules(QStringLiteral(R"({"rules":[{"path":"%1","status":%2}]})")
                                      .arg(package)
                                      .arg(status)
                                      .toStdString());
        UpdateService service;
        check(service);
        EXPECT_FALSE(service.packageReachable());
    }
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Exactly one line for each of the three statuses. Without this count the check for the
    // password would also pass on an empty log.
    EXPECT_EQ(text.count(QStringLiteral("Launcher package preflight failed")), 3) << text.toStdString();
    EXPECT_FALSE(text.contains(secret)) << text.toStdString();
}

TEST_F(UpdateCheck, ManifestFaults)
{
    const QByteArray platform = R"("platform":"windows-x64")";
    // The first three manifests give no version, so version and size stay empty. From "old schema"
    // on the version is readable and stays visible although the check fails, with a dash where no
    // size is given. The ftp row still shows "2 KB" for its 2048 bytes, because the size is read
    // even when the address is turned down.
    const struct {
        const char* name;
        QByteArray body;
        QString key;
        QString remoteVersion;
        QString sizeText;
    } cases[] = {
        {"not JSON", "{\"version\": \"1.1", QStringLiteral("updateCheckFailed"), QString(), QString()},
        {"not an object", "[1,2]", QStringLiteral("updateCheckFailed"), QString(), QString()},
        {"no version", R"({"schemaVersion":2,"packages":[{)" + platform + R"(,"url":"https://127.0.0.1/x.zip"}]})",
         QStringLiteral("updateCheckFailed"), QString(), QString()},
        {"old schema", R"({"schemaVersion":1,"version":"1.1","packages":[{)" + platform + R"(,"url":"https://127.0.0.1/x"}]})",
         QStringLiteral("updateCheckFailed"), QStringLiteral("1.1"), QStringLiteral("—")},
        {"other platform only",
         R"({"schemaVersion":2,"version":"1.1","packages":[{"platform":"linux-x64","url":"https://127.0.0.1/x"}]})",
         QStringLiteral("updatePlatformUnavailable"), QStringLiteral("1.1"), QStringLiteral("—")},
        {"store package only",
         R"({"schemaVersion":2,"version":"1.1","packages":[{)" + platform
             + R"(,"url":"https://127.0.0.1/x","distribution":"store"}]})",
         QStringLiteral("updatePlatformUnavailable"), QStringLiteral("1.1"), QStringLiteral("—")},
        {"ftp package",
         R"({"schemaVersion":2,"version":"1.1","packages":[{)" + platform + R"(,"url":"ftp://127.0.0.1/x.zip","size":2048}]})",
         QStringLiteral("updateCheckFailed"), QStringLiteral("1.1"), QStringLiteral("2 KB")},
        {"plain http package from another host",
         R"({"schemaVersion":2,"version":"1.1","packages":[{)" + platform + R"(,"url":"http://updates.example.com/x.zip"}]})",
         QStringLiteral("updateCheckFailed"), QStringLiteral("1.1"), QStringLiteral("—")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the stable manifest of the row before; the requests are cleared next, so an
        // earlier row's cannot count here.
        server->publishManifest(c.body);
        server->server().clearRequests();
        UpdateService service;
        EXPECT_EQ(check(service), c.key);
        EXPECT_FALSE(service.updateAvailable());
        EXPECT_EQ(service.remoteVersion(), c.remoteVersion);
        EXPECT_EQ(service.packageSizeText(), c.sizeText);
        // No package request for a manifest that named no usable package.
        EXPECT_TRUE(server->requests(QStringLiteral("/pkg/"), 1).isEmpty());
    }

    // A package of size 0 shows no size but is installed all the same.
    server->publishManifest(R"({"schemaVersion":2,"version":"1.1","packages":[{)" + platform + R"(,"url":")"
                            + server->url(QStringLiteral("/launcher/stable/manifest.json")).toUtf8() + R"(","size":0}]})");
    // The package address above is the manifest's own. Any file the server can deliver satisfies
    // the pre-flight, so no package has to be published.
    UpdateService service;
    EXPECT_EQ(check(service), QStringLiteral("updateAvailable"));
    EXPECT_EQ(service.packageSizeText(), QStringLiteral("—"));

    // No manifest on the server at all.
    server->server().setRules(R"({"rules":[{"path":"/launcher/stable/manifest.json","status":404}]})");
    // A new service, so that the failure cannot be covered by what the successful check before it
    // left behind. The rule hides the manifest, which is still on disk.
    UpdateService missing;
    EXPECT_EQ(check(missing), QStringLiteral("updateCheckFailed"));
}

// A manifest that never ends, sent at full speed or as a drip that keeps Qt's transfer time-out
// from firing: the request is stopped at its size bound or its deadline, the check fails as any
// failed check does, and the log names the address.
TEST_F(UpdateCheck, EndlessManifestIsStopped)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    // The time-outs decide which limit is met first. With 15000 ms the deadline is 60000 ms, so a
    // full-speed answer meets the size bound before it. With 500 and 1000 ms the deadlines are
    // 2000 and 4000 ms, which the drip and the one-byte pieces reach long before 16 MB. The body
    // of 20000000 bytes lies above the bound of 16777216, so it must be stopped before its end.
    const struct {
        const char* name;
        const char* rule;
        int requestTimeoutMs; // the deadline is four of them
        const char* why;
        // What the server may send before the launcher goes away: the bound and what the
        // sockets between hold, not a growing heap.
        long long mostSent = 16LL * 1048576 + 32LL * 1048576;
    } cases[] = {
        {"without a length", R"("endless":true)", 15000, "larger than"},
        {"a drip", R"("endless":true,"rate":40)", 500, "no complete answer within 2000 ms"},
        // Ends with the connection, past the bound: reaches the bound only if it is read as it comes.
        {"without a length, ending past the bound", R"("endless":true,"bodyBytes":20000000)", 15000, "larger than"},
        // Each byte its own piece: the deadline holds however many pieces come.
        {"in one-byte pieces", R"("endless":true,"piece":1)", 1000, "no complete answer within 4000 ms"},
        // Header lines without end (Qt reads them without a limit): the check fails when no
        // body comes in time, and the connection closes with it: the server, sending a megabyte
        // a second, ends its answer only then.
        {"header lines without end", R"("endlessHeaders":true,"rate":1000000)", 1000, "no complete header within 1000 ms",
         8LL * 1048576},
    };
    const QString path = QStringLiteral("/launcher/stable/manifest.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->server().setRules(
            QStringLiteral(R"({"rules":[{"path":"%1",%2}]})").arg(path, QString::fromUtf8(c.rule)).toStdString());
        server->server().clearRequests();
        // Starts from the fast timings and changes the request time-out alone, from which the
        // deadline follows.
        UpdateTimings timings = fastTimings();
        timings.requestTimeoutMs = c.requestTimeoutMs;
        // Reset before the service is created, so the peak covers the whole check and not earlier
        // rows.
        const long long before = testsupport::resetPeakMemory();
        UpdateService service(nullptr, timings);
        EXPECT_EQ(check(service), QStringLiteral("updateCheckFailed"));
        EXPECT_FALSE(service.checking());
        if (testsupport::peakMemoryTellsCost()) {
            // The 16 MB bound plus 32 MB of room: memory that grew with the endless answer would
            // go past it.
            EXPECT_LT(testsupport::peakMemory() - before, 16LL * 1048576 + 32LL * 1048576);
        }
        shutdownLogging();
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        if (c.why)
            EXPECT_TRUE(text.contains(QStringLiteral("Update server reply from %1 stopped: %2")
                                          .arg(server->url(path), QString::fromUtf8(c.why))))
                << text.toStdString();
        // Looks at the server's side: how much it got rid of before the launcher hung up. The
        // header row allows 8 MB, since at a megabyte a second a time-out of 1000 ms lets about
        // one megabyte through.
        for (const testserver::Request& r : server->server().requestsWhenIdle())
            EXPECT_LT(r.sent, c.mostSent) << r.path;
    }
}

// Header lines without end from a plain http server on this machine, as fast as the connection
// goes: the check fails as a failed check does, the connection closes, and the next check of the
// same service is answered (Qt would otherwise read that header on, holding every later request).
TEST_F(UpdateCheck, EndlessHeaderLeavesLaterChecksWorking)
{
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    ReleaseServer plain(testserver::Scheme::Http);
    plain.publish(QStringLiteral("1.1.0.0"));
    const QString path = QStringLiteral("/launcher/stable/manifest.json");
    writeUpdaterConfig(plain.url(path));
    // The rule holds for one request. The second check then gets the manifest published above, so
    // its success depends on the launcher alone.
    plain.server().setRules(
        QStringLiteral(R"({"rules":[{"path":"%1","endlessHeaders":true,"times":1}]})").arg(path).toStdString());
    UpdateTimings timings = fastTimings();
    timings.requestTimeoutMs = 1000;
    const long long before = testsupport::resetPeakMemory();
    // Both checks use this one service; a new one for the second check would not show whether the
    // first had left its connections blocked.
    UpdateService service(nullptr, timings);
    EXPECT_EQ(check(service), QStringLiteral("updateCheckFailed"));
    // The server logs its answer once the connection is gone.
    EXPECT_TRUE(waitUntil([&] { return !plain.server().requests().empty(); })) << "the connection is still open";
    if (testsupport::peakMemoryTellsCost()) {
        EXPECT_LT(testsupport::peakMemory() - before, 32LL * 1048576);
    }
    // Runs the full path again, manifest and package pre-flight, on the service that has just
    // failed.
    EXPECT_EQ(check(service), QStringLiteral("updateAvailable"));
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Update server reply from %1 stopped: no complete header within 1000 ms")
                                  .arg(plain.url(path))))
        << text.toStdString();
}

TEST_F(UpdateCheck, PlainHttpServerOnLoopbackIsAccepted)
{
    // Creating this server rewrites updater.config.json, so the service asks it and not the
    // suite's HTTPS server. SetUp points the file back for the next test.
    ReleaseServer plain(testserver::Scheme::Http);
    plain.publish(QStringLiteral("1.1.0.0"));
    UpdateService service;
    EXPECT_EQ(check(service), QStringLiteral("updateAvailable"));
    // The port is left open because the server's address is not fixed.
    EXPECT_TRUE(service.manifestUrl().startsWith(QLatin1String("http://127.0.0.1:")));
}

// No events run between the first two calls, so the first check is still open when the second
// replaces it. The replaced check must end without a report of its own.
TEST_F(UpdateCheck, OnlyTheNewestCheckCounts)
{
    server->publish(QStringLiteral("1.1.0.0"));
    UpdateService service;
    QSignalSpy done(&service, &UpdateService::manualCheckCompleted);
    service.checkForUpdates();
    service.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    // A third check: had the aborted first one reported too, there would be three reports.
    service.checkForUpdates();
    // Waits for at least two and then compares exactly, so a surplus report fails the test instead
    // of passing unseen.
    ASSERT_TRUE(waitUntil([&] { return done.count() >= 2; }));
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(service.statusMessage(), QStringLiteral("updateAvailable"));
}

TEST_F(UpdateCheck, FoundUpdateIsAnnouncedOncePerVersion)
{
    // Without the updater the silent path is closed, so a found update is announced.
    server->publish(QStringLiteral("1.1.0.0"));
    // Held by pointer so that the test can replace the service, which stands for a restart of the
    // launcher.
    auto service = std::make_unique<UpdateService>();
    QSignalSpy found(service.get(), &UpdateService::launcherUpdateFound);
    check(*service);
    // The same version found again by the same service must not raise a second notice.
    check(*service);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), QStringLiteral("1.1.0.0"));
    // The announced version is kept in settings.json, which is how it outlives the service.
    EXPECT_EQ(readSettingsFile().value(QStringLiteral("notifiedLauncherVersion")).toString(), QStringLiteral("1.1.0.0"));

    // After a restart the same version stays quiet; a newer one is announced.
    service = std::make_unique<UpdateService>();
    // The first spy is tied to the old service, so the new one needs its own.
    QSignalSpy again(service.get(), &UpdateService::launcherUpdateFound);
    check(*service);
    EXPECT_EQ(again.count(), 0);
    server->publish(QStringLiteral("1.2.0.0"));
    check(*service);
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.at(0).at(0).toString(), QStringLiteral("1.2.0.0"));
    // Other owners' keys in settings.json survive the notice.
    EXPECT_FALSE(readSettingsFile().value(QStringLiteral("autoUpdateLauncher")).toBool(true));
}

// The launcher knows two channels, and other names are mapped to one of them. A switch needs a
// changed result, not just a changed name.
TEST_F(UpdateCheck, ChannelSwitch)
{
    server->publish(QStringLiteral("1.1.0.0"), QStringLiteral("stable"));
    server->publish(QStringLiteral("1.2.0.0"), QStringLiteral("test"));
    // The rows build on one another, since one service goes through them all. "beta" moves from
    // stable to test; " TEST " and "dev" then mean the channel already in use, so nothing is
    // signalled or checked. "anything" falls back to stable, which the row before has set.
    // Changing the order changes the expected switches.
    const struct {
        const char* requested;
        const char* channel;
        bool switches;
    } cases[] = {
        {"beta", "test", true},
        {" TEST ", "test", false},
        {"dev", "test", false},
        {"stable", "stable", true},
        {"anything", "stable", false},
    };
    UpdateService service;
    QSignalSpy changed(&service, &UpdateService::updateChannelChanged);
    QSignalSpy done(&service, &UpdateService::manualCheckCompleted);
    EXPECT_EQ(service.updateChannel(), QStringLiteral("stable"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // Both spies are emptied so that the counts belong to this row.
        changed.clear();
        done.clear();
        service.setUpdateChannel(QString::fromLatin1(c.requested));
        EXPECT_EQ(service.updateChannel(), QString::fromLatin1(c.channel));
        EXPECT_EQ(changed.count(), c.switches ? 1 : 0);
        EXPECT_EQ(service.checking(), c.switches); // a switch checks the new channel at once
        if (!c.switches)
            continue;
        // Lets the check of this row finish; otherwise the next row would find checking() still
        // true.
        ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
        const bool test = service.testUpdateChannel();
        EXPECT_EQ(service.remoteVersion(), test ? QStringLiteral("1.2.0.0") : QStringLiteral("1.1.0.0"));
        // The configured address names the stable manifest; the channel's part of the path is what
        // differs for test.
        EXPECT_TRUE(service.manifestUrl().endsWith(test ? QLatin1String("/launcher/test/manifest.json")
                                                        : QLatin1String("/launcher/stable/manifest.json")));
        EXPECT_EQ(readSettingsFile().value(QStringLiteral("updateChannel")).toString(), QString::fromLatin1(c.channel));
        QJsonObject config;
        QFile file(sharedConfig(QStringLiteral("updater.config.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // updater.config.json says "stable" after a switch to test as well. The user's choice is
        // stored in settings.json, checked above, and must not spill into the updater's own
        // configuration.
        EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("updateChannel")).toString(),
                  QStringLiteral("stable"));
    }
}

// Here the channel comes from updater.config.json and settings.json has none. "beta" is taken as
// "test", and the choice has to be found again on the second start.
TEST_F(UpdateCheck, ChannelFromUpdaterConfigSurvivesTheNextStart)
{
    writeUpdaterConfig(server->url(QStringLiteral("/launcher/stable/manifest.json")), QStringLiteral("beta"));
    // Each round builds and destroys a service, which stands for one start. The second round works
    // with whatever files the first has left.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        UpdateService service;
        EXPECT_EQ(service.updateChannel(), QStringLiteral("test"));
        EXPECT_TRUE(service.manifestUrl().endsWith(QLatin1String("/launcher/test/manifest.json")));
    }
    // Shows where the choice ended up: in settings.json, in the mapped form and not as "beta".
    EXPECT_EQ(readSettingsFile().value(QStringLiteral("updateChannel")).toString(), QStringLiteral("test"));
}

TEST_F(UpdateCheck, AutomaticChecks)
{
    installFakeUpdater();
    // Equal to the running version, so the checks find nothing to install and start no download.
    server->publish(QStringLiteral("1.0.0.0"));
    // The marker suppresses the check at start even with automatic updates on. With them off there
    // is no check at start either way.
    const struct {
        const char* name;
        bool autoUpdate;
        bool marker;
        bool checksAtStart;
    } cases[] = {
        {"on", true, false, true},
        {"on, after an update that fell short", true, true, false},
        {"off", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettingsFile({{QStringLiteral("autoUpdateLauncher"), c.autoUpdate},
                           {QStringLiteral("silentUpdateDownload"), false}});
        const QString marker = sharedConfig(QStringLiteral("skip-auto-update-once"));
        if (c.marker) {
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("1");
        }
        UpdateService service;
        // The constructor only queues its start-up work; a check begins once events run.
        EXPECT_FALSE(service.checking());
        QCoreApplication::processEvents(); // the queued start-up calls
        EXPECT_EQ(service.checking(), c.checksAtStart);
        // The marker holds for one start: the service removes it, so the next start checks again.
        // The other rows have none to begin with.
        EXPECT_FALSE(QFile::exists(marker));
        if (!c.autoUpdate) {
            // Showing the updates page re-reads local state only.
            service.refresh();
            EXPECT_FALSE(service.checking());
            // Switching it on checks at once and keeps both switches in settings.json.
            service.setAutoUpdateLauncher(true);
            EXPECT_TRUE(service.checking());
            EXPECT_TRUE(readSettingsFile().value(QStringLiteral("autoUpdateLauncher")).toBool());
            // The fallback is true, so the test fails if the key has been lost, not just if its
            // value has changed.
            EXPECT_FALSE(readSettingsFile().value(QStringLiteral("silentUpdateDownload")).toBool(true));
        }
        // Lets a running check end before the service is destroyed and the next row rewrites the
        // settings.
        EXPECT_TRUE(waitUntil([&] { return !service.checking(); }));
    }
}

TEST_F(UpdateCheck, SettingsReadAtStart)
{
    // Both switches are on when their keys are missing. Values of another type are not converted
    // but treated as missing: the number 0 and the text "no" leave the switches on, and just a
    // real false turns one off.
    const struct {
        QJsonObject settings;
        bool autoUpdate;
        bool silent;
    } cases[] = {
        {{}, true, true},
        {{{QStringLiteral("autoUpdateLauncher"), false}, {QStringLiteral("silentUpdateDownload"), false}}, false, false},
        {{{QStringLiteral("autoUpdateLauncher"), QStringLiteral("no")}, {QStringLiteral("silentUpdateDownload"), 0}},
         true, true},
    };
    for (const auto& c : cases) {
        // Done for each row, so the empty settings of one row are not mixed with the files of
        // another. No events run in the loop, so the queued start-up calls do not start a check.
        resetFiles();
        writeSettingsFile(c.settings);
        UpdateService service;
        EXPECT_EQ(service.autoUpdateLauncher(), c.autoUpdate);
        EXPECT_EQ(service.silentUpdateDownload(), c.silent);
    }
}

// The Updates page shows the version stamped into updater.exe, and follows a replaced updater.
TEST_F(UpdateCheck, UpdatesPageShowsTheUpdatersVersion)
{
    const std::filesystem::path updater = QFile::encodeName(installRoot() + QStringLiteral("/updater.exe")).toStdString();
    const auto stampUpdater = [&](const std::string& version) {
        testsupport::FakeProductSpec spec;
        spec.version = version;
        testsupport::writeFakeProduct(updater, spec); // a new file renamed into place
    };
    // The updater has to be in place before the service starts, because the first expectations are
    // about what it finds at start.
    stampUpdater("1.0.0.30");
    UpdateService service;
    QCoreApplication::processEvents(); // the queued start-up calls
    EXPECT_TRUE(service.updaterAvailable());
    EXPECT_EQ(service.updaterVersion(), QStringLiteral("1.0.0.30"));

    const struct {
        const char* name;
        std::function<void()> change;
        bool available;
        QString version;
    } visits[] = {
        {"unchanged", [] {}, true, QStringLiteral("1.0.0.30")},
        {"replaced", [&] { stampUpdater("1.0.0.31"); }, true, QStringLiteral("1.0.0.31")},
        {"removed", [&] { removeFakeUpdater(); }, false, QString()},
        {"back without a stamp", [&] { installFakeUpdater(); }, true, QString()},
        {"stamped again", [&] { stampUpdater("1.0.0.32"); }, true, QStringLiteral("1.0.0.32")},
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.name);
        visit.change();
        // Stands for opening the updates page: the change on disk is picked up here, without a new
        // service.
        service.refresh();
        EXPECT_EQ(service.updaterAvailable(), visit.available);
        EXPECT_EQ(service.updaterVersion(), visit.version);
    }
    // resetFiles leaves updater.exe alone, so without this the stamped file would stay in the root
    // for tests outside this suite.
    removeFakeUpdater();
}

} // namespace
