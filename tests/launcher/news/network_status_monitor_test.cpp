// The network status monitor against a loopback HTTP server (the probe addresses come from
// updater.config.json) and loopback ports for the news database probe.
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/news/network_status_monitor.h"
#include "tests/launcher/news/event_wait.h"
#include "tests/launcher/news/loopback_http_server.h"
#include "tests/support/fixture_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/scoped_log_file.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::s;

// Lets every pool task end and their results arrive.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void setProbeAddresses(const QString& indexUrl, const QString& catalogUrl)
{
    ASSERT_TRUE(writeJsonObject(updaterConfigPath(), {{QStringLiteral("indexUrl"), indexUrl},
                                                      {QStringLiteral("catalogUrl"), catalogUrl}}));
}

void setDatabasePort(int port)
{
    ASSERT_TRUE(writeSettingsValues({{QStringLiteral("newsDatabase"),
                                      QJsonObject{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                                  {QStringLiteral("port"), port},
                                                  {QStringLiteral("user"), QStringLiteral("reader")}}}}));
}

void removeDatabaseSettings()
{
    ASSERT_TRUE(writeSettingsValues({{QStringLiteral("newsDatabase"), QJsonObject()}}));
}

int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A loopback port that accepts no further connection: its backlog is full, so a connect waits
// until it gives up.
class UnansweredPort {
public:
    UnansweredPort()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~UnansweredPort()
    {
        ::close(filler_);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

class NetworkStatusMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database.listen(QHostAddress::LocalHost));
        setDatabasePort(database.serverPort());
        setProbeAddresses(http().url(QStringLiteral("/index.json")), QString());
    }
    static LoopbackHttpServer& http()
    {
        static LoopbackHttpServer server;
        return server;
    }
    QTcpServer database;
};

TEST_F(NetworkStatusMonitorTest, HeadProbesDecideOnlineAndMoveOnAfterFailures)
{
    const QString redirectTarget = QString::fromLatin1(QUrl::toPercentEncoding(http().url(QStringLiteral("/index.json"))));
    struct Case {
        const char* name;
        QString indexQuery;   // appended to /index.json, the first address
        QString catalogQuery; // the catalogue address (third; the built-in index is second)
        bool online;
    };
    const Case cases[] = {
        {"200", QString(), QStringLiteral("?status=500"), true},
        {"404 then catalogue", QStringLiteral("?status=404"), QString(), true},
        {"500 everywhere", QStringLiteral("?status=500"), QStringLiteral("?status=404"), false},
        {"redirect followed", QStringLiteral("?redirect=") + redirectTarget, QStringLiteral("?status=500"), true},
        {"slower than the time-out", QStringLiteral("?delayMs=7000"), QStringLiteral("?status=404"), false},
        {"slow index, catalogue answers", QStringLiteral("?delayMs=7000"), QString(), true},
    };
    for (const Case& c : cases) {
        setProbeAddresses(http().url(QStringLiteral("/index.json") + c.indexQuery),
                          http().url(QStringLiteral("/index.json") + c.catalogQuery));
        NetworkStatusMonitor monitor;
        EXPECT_TRUE(monitor.isChecking()) << c.name;
        EXPECT_EQ(s(monitor.statusKey()), "checkingStatus") << c.name;
        EXPECT_TRUE(monitor.networkIssueKey().isEmpty()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); })) << c.name;
        EXPECT_EQ(monitor.isOnline(), c.online) << c.name;
        EXPECT_EQ(s(monitor.statusKey()), c.online ? "onlineStatus" : "offlineStatus") << c.name;
        EXPECT_EQ(s(monitor.networkIssueKey()), c.online ? "" : "offlineStatus") << c.name;
        EXPECT_FALSE(monitor.publicNetwork()) << c.name;
    }
}

TEST_F(NetworkStatusMonitorTest, DatabasePortProbeReportsListeningAndClosedPorts)
{
    {
        NetworkStatusMonitor monitor;
        QSignalSpy changed(&monitor, &NetworkStatusMonitor::connectivityChanged);
        ASSERT_TRUE(waitUntil([&] { return monitor.isOnline(); }));
        settle();
        EXPECT_TRUE(monitor.databaseReachable());
        EXPECT_EQ(s(monitor.statusKey()), "onlineStatus");
        EXPECT_TRUE(monitor.networkIssueKey().isEmpty());
        // check started, check ended online, first port result
        EXPECT_EQ(changed.count(), 3);

        // The same result again announces nothing.
        monitor.probeDatabasePortNow();
        settle();
        EXPECT_EQ(changed.count(), 3);
    }

    setDatabasePort(closedPort());
    NetworkStatusMonitor monitor;
    monitor.setPublicNetworkCheck([] { return true; });
    ASSERT_TRUE(waitUntil([&] { return monitor.isOnline(); }));
    EXPECT_TRUE(monitor.publicNetwork());
    ASSERT_TRUE(waitUntil([&] { return !monitor.databaseReachable(); }));
    EXPECT_EQ(s(monitor.statusKey()), "networkLimited");
    EXPECT_EQ(s(monitor.networkIssueKey()), "networkBlocksDatabase");

    // Offline resets the held result; back online it shows "online" until a new probe reports.
    setProbeAddresses(http().url(QStringLiteral("/index.json?status=500")), QString());
    monitor.probeDatabasePortNow(); // online still: a probe of the closed port
    monitor.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); }));
    EXPECT_FALSE(monitor.isOnline());
    EXPECT_EQ(s(monitor.statusKey()), "offlineStatus");
    settle();
    EXPECT_TRUE(monitor.databaseReachable());
    EXPECT_FALSE(monitor.publicNetwork());
    EXPECT_EQ(s(monitor.statusKey()), "offlineStatus");

    QSignalSpy changed(&monitor, &NetworkStatusMonitor::connectivityChanged);
    monitor.probeDatabasePortNow(); // offline: nothing
    settle();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(NetworkStatusMonitorTest, PortResultOfAnEarlierOnlinePeriodIsDropped)
{
    UnansweredPort slowPort;
    setDatabasePort(slowPort.port());
    NetworkStatusMonitor monitor;
    ASSERT_TRUE(waitUntil([&] { return monitor.isOnline(); }));
    // The probe of the unanswered port is now waiting. The machine goes offline and comes back,
    // this time with a database port that answers.
    setProbeAddresses(http().url(QStringLiteral("/index.json?status=404")), QString());
    monitor.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); }));
    ASSERT_FALSE(monitor.isOnline());
    setDatabasePort(database.serverPort());
    setProbeAddresses(http().url(QStringLiteral("/index.json")), QString());
    monitor.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); }));
    ASSERT_TRUE(monitor.isOnline());

    settle();
    EXPECT_TRUE(monitor.databaseReachable());
    EXPECT_EQ(s(monitor.statusKey()), "onlineStatus");
    EXPECT_TRUE(monitor.networkIssueKey().isEmpty());
}

// A server that answers the first probe with header lines without end over plain http: the probe
// is stopped at its time-out and its connection closed (the server ends its answer only when the
// connection goes; until then Qt's reading thread would read on and hold every later probe), and
// the next check reaches the server and finds the machine online.
TEST_F(NetworkStatusMonitorTest, EndlessHeaderIsStoppedAndTheNextCheckGoesOnline)
{
    testsupport::TempDir root;
    std::ofstream(root.path() / "index.json") << "{}";
    testserver::FixtureServer server(root.path());
    server.setRules(R"({"rules":[{"path":"/index.json","method":"HEAD","times":1,"endlessHeaders":1}]})");
    const QString url = QString::fromStdString(server.url("/index.json"));
    setProbeAddresses(url, QString());
    testsupport::TempDir logDir;
    const QString logPath = QString::fromStdString((logDir.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);

    NetworkStatusMonitor monitor;
    ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); }));
    EXPECT_FALSE(monitor.isOnline()) << "the built-in addresses answer nobody here";
    // The server logs its answer once the connection is gone.
    const std::vector<testserver::Request> stalled = server.requests(1);
    EXPECT_EQ(stalled.size(), 1u) << "the connection is still open";
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral("Update server reply from %1 stopped: no complete header within 5000 ms").arg(url)))
        << s(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Network probe failed (0): Operation canceled"))) << s(text);

    monitor.checkNow();
    ASSERT_TRUE(waitUntil([&] { return !monitor.isChecking(); }));
    EXPECT_TRUE(monitor.isOnline());
    EXPECT_EQ(s(monitor.statusKey()), "onlineStatus");
    const std::vector<testserver::Request> served = server.requests(2);
    ASSERT_EQ(served.size(), 2u) << "the later probe did not reach the server";
    for (const testserver::Request& r : served)
        EXPECT_EQ(r.method, "HEAD");
    EXPECT_EQ(served[1].status, 200);
}

TEST_F(NetworkStatusMonitorTest, WithoutDatabaseSettingsThePortIsNotProbed)
{
    removeDatabaseSettings();
    NetworkStatusMonitor monitor;
    QSignalSpy changed(&monitor, &NetworkStatusMonitor::connectivityChanged);
    ASSERT_TRUE(waitUntil([&] { return monitor.isOnline(); }));
    monitor.probeDatabasePortNow();
    settle();
    EXPECT_EQ(changed.count(), 2); // check started, check ended: no port result
    EXPECT_EQ(s(monitor.statusKey()), "onlineStatus");
    EXPECT_TRUE(monitor.networkIssueKey().isEmpty());
}

} // namespace
