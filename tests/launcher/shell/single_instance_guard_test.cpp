// The single-instance guard in one process: its lock, its socket and the line protocol over a
// real local socket. Starts of separate launcher processes are covered by the launcher process
// tests.
#include "launcher/core/logging.h"
#include "launcher/shell/private_runtime_dir.h"
#include "launcher/shell/single_instance_guard.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// True once the guard has read every client to its end: the server's side of a connection goes
// when its client has gone and all it sent was taken.
bool everyClientServed(const SingleInstanceGuard& guard)
{
    const auto* server = guard.findChild<QLocalServer*>();
    return server && server->findChildren<QLocalSocket*>().isEmpty();
}

// Every test gets its own private runtime folder through XDG_RUNTIME_DIR.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_ = temp_.path() / "run";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_.string()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    static std::unique_ptr<SingleInstanceGuard> makeGuard()
    {
        return std::make_unique<SingleInstanceGuard>(QStringLiteral("test_instance"), QStringLiteral("test_semaphore"),
                                                     QStringLiteral("test_ipc"));
    }

    testsupport::TempDir temp_;
    fs::path runtime_;
    QByteArray saved_;
};

TEST_F(GuardTest, OneProcessHoldsTheInstanceAndASecondStartActivatesIt)
{
    auto primary = makeGuard();
    ASSERT_TRUE(primary->tryBecomePrimary());
    QSignalSpy activations(primary.get(), &SingleInstanceGuard::activationRequested);
    QSignalSpy commands(primary.get(), &SingleInstanceGuard::commandReceived);

    // The socket lies in the runtime folder and only its owner may use it.
    const QString socketPath = primary->serverPath();
    EXPECT_EQ(socketPath.toStdString(), (runtime_ / "test_ipc").string());
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    auto second = makeGuard();
    EXPECT_TRUE(second->isHeldElsewhere());
    EXPECT_FALSE(second->tryBecomePrimary());
    EXPECT_TRUE(second->notifyRunningInstance());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, testsupport::scaledMs(5000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return everyClientServed(*primary); }, testsupport::scaledMs(5000)));
    EXPECT_EQ(commands.count(), 0); // "activate" is no command

    // Once the holder is gone (as after a crash: the kernel drops the lock), the next start wins
    // and listens under the same name again, even with the old socket file left behind.
    primary.reset();
    second.reset();
    ::close(::open((runtime_ / "test_ipc").c_str(), O_CREAT | O_WRONLY, 0600)); // stale leftover
    auto next = makeGuard();
    EXPECT_FALSE(next->isHeldElsewhere());
    ASSERT_TRUE(next->tryBecomePrimary());
    auto later = makeGuard();
    EXPECT_FALSE(later->tryBecomePrimary());
    EXPECT_TRUE(later->notifyRunningInstance());
}

TEST_F(GuardTest, GuardThatCannotBeCreatedStillStartsButFindsARunningLauncher)
{
    // A folder where the lock file belongs: no lock can be taken.
    fs::create_directory(runtime_ / "test_instance");
    auto first = makeGuard();
    EXPECT_TRUE(first->tryBecomePrimary()) << "no launcher runs, so this one must";
    QSignalSpy activations(first.get(), &SingleInstanceGuard::activationRequested);

    // A launcher that answers on the socket still counts as running.
    auto second = makeGuard();
    EXPECT_FALSE(second->tryBecomePrimary());
    EXPECT_TRUE(second->notifyRunningInstance());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, testsupport::scaledMs(5000)));
}

TEST_F(GuardTest, SecondStartsDuringTheStartUpAreAnsweredOnceTheLauncherListens)
{
    // The primary listens at once, but connects its handlers only after loading its window,
    // which may run an event loop of its own: what second starts sent meanwhile must not be lost.
    auto primary = makeGuard();
    ASSERT_TRUE(primary->tryBecomePrimary());
    const auto* server = primary->findChild<QLocalServer*>();
    ASSERT_NE(server, nullptr);
    QSignalSpy arrived(server, &QLocalServer::newConnection);
    for (int i = 0; i < 3; ++i) {
        QLocalSocket client;
        client.connectToServer(primary->serverPath());
        ASSERT_TRUE(client.waitForConnected(testsupport::scaledMs(2000)));
        client.write(i == 0 ? "update-product human\n" : "activate\n");
        client.flush();
        client.waitForBytesWritten(testsupport::scaledMs(1000));
        client.disconnectFromServer();
    }
    // The start-up's own event loop, while nothing is connected yet: all three clients arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 3; }, testsupport::scaledMs(5000)));

    QSignalSpy activations(primary.get(), &SingleInstanceGuard::activationRequested);
    QSignalSpy commands(primary.get(), &SingleInstanceGuard::commandReceived);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 3 && commands.count() == 1; }, testsupport::scaledMs(5000)))
        << activations.count() << " activations, " << commands.count() << " commands";
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toString(), QStringLiteral("update-product"));
    EXPECT_EQ(commands.at(0).at(1).toString(), QStringLiteral("human"));
}

TEST_F(GuardTest, NotifyWithoutARunningLauncherFails)
{
    auto lone = makeGuard();
    EXPECT_FALSE(lone->isHeldElsewhere());
    EXPECT_FALSE(lone->notifyRunningInstance());
}

struct LineCase {
    const char* name;
    std::vector<QByteArray> writes; // each written and flushed on its own
    std::vector<std::pair<QString, QString>> expected;
};

TEST_F(GuardTest, LineProtocol)
{
    const QString logPath = QString::fromStdString((temp_.path() / "launcher.log").string());
    const testsupport::ScopedLogFile logFile(logPath);
    auto guard = makeGuard();
    ASSERT_TRUE(guard->tryBecomePrimary());
    const QString big(SingleInstanceGuard::kMaxLineBytes + 10, QLatin1Char('x'));
    QByteArray flood;
    std::vector<std::pair<QString, QString>> floodTaken;
    for (int i = 0; i < 200; ++i) {
        flood += "bad " + QByteArray::number(i) + "\n";
        if (i < SingleInstanceGuard::kMaxLinesPerClient)
            floodTaken.emplace_back("bad", QString::number(i));
    }

    const std::vector<LineCase> cases = {
        {"blanks and CRLF", {"update-product   human  \r\n"}, {{"update-product", "human"}}},
        {"two lines, one write", {"first a\nsecond b c\n"}, {{"first", "a"}, {"second", "b c"}}},
        {"line split over writes", {"update-pro", "duct dog\n"}, {{"update-product", "dog"}}},
        {"activate in other case", {"ACTIVATE\n"}, {{"ACTIVATE", ""}}},
        {"activate itself", {"activate\n"}, {}},
        {"empty and blank lines", {"\n   \n\r\n"}, {}},
        {"verb alone", {"update-product\n"}, {{"update-product", ""}}},
        {"no line feed before disconnect", {"update-product human"}, {}},
        {"UTF-8", {"say gr\xc3\xbc\xc3\x9f" "e\n"}, {{"say", QString::fromUtf8("gr\xc3\xbc\xc3\x9f" "e")}}},
        {"too long without line feed, then a line", {big.toUtf8(), "update-product human\n"}, {}},
        {"too long with its line feed, then a line", {big.toUtf8() + "\nupdate-product human\n"}, {}},
        {"a flood of lines in one write", {flood}, floodTaken},
        {"nothing sent", {}, {}},
    };

    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy activations(guard.get(), &SingleInstanceGuard::activationRequested);
        QSignalSpy commands(guard.get(), &SingleInstanceGuard::commandReceived);
        QLocalSocket client;
        client.connectToServer(guard->serverPath());
        ASSERT_TRUE(client.waitForConnected(testsupport::scaledMs(2000)));
        for (const QByteArray& chunk : c.writes) {
            client.write(chunk);
            client.flush();
            client.waitForBytesWritten(testsupport::scaledMs(1000));
            // Let the launcher side read this chunk on its own; when it has is not visible from here.
            QTest::qWait(testsupport::scaledMs(30));
        }
        client.disconnectFromServer();
        if (client.state() != QLocalSocket::UnconnectedState)
            client.waitForDisconnected(1000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, testsupport::scaledMs(2000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return everyClientServed(*guard); }, testsupport::scaledMs(5000)));
        ASSERT_EQ(static_cast<size_t>(commands.count()), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(commands.at(int(i)).at(0).toString(), c.expected[i].first);
            EXPECT_EQ(commands.at(int(i)).at(1).toString(), c.expected[i].second);
        }
        EXPECT_EQ(activations.count(), 1);
    }
    // One line for each client dropped: the two long lines and the flood.
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("client dropped"), 3);
}

TEST_F(GuardTest, RuntimeFolderIsPrivateToTheUser)
{
    // The fallback lies in the temporary folder: this test's own, never the machine's /tmp.
    const fs::path tmp = temp_.path() / "tmp";
    fs::create_directory(tmp);
    struct RestoreTmpDir {
        QByteArray saved = qgetenv("TMPDIR");
        ~RestoreTmpDir() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
    } restoreTmpDir;
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
    const fs::path fallback = tmp / ("quorentix-" + std::to_string(::geteuid()));
    const fs::path loose = temp_.path() / "loose";
    fs::create_directory(loose);
    fs::permissions(loose, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read
                               | fs::perms::others_exec | fs::perms::group_exec);
    const fs::path aFile = temp_.path() / "file";
    ::close(::open(aFile.c_str(), O_CREAT | O_WRONLY, 0600));
    const fs::path link = temp_.path() / "link";
    fs::create_directory_symlink(runtime_, link);

    const struct {
        std::string xdg;
        fs::path expected;
    } cases[] = {
        {runtime_.string(), runtime_},
        {loose.string(), fallback},
        {aFile.string(), fallback},
        {link.string(), fallback},
        {"relative/run", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(c.xdg));
        EXPECT_EQ(privateRuntimeDir().toStdString(), c.expected.string());
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

} // namespace
