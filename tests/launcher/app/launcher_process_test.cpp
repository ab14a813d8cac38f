// The real launcher program started as a user would start it: many at once, after a crash,
// with a staged updater, with a close request and with a main window that fails to load.
#include "launcher_tree.h"
#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const QString kStarted = QStringLiteral("Startup sequence complete, entering event loop");
const QString kActivated = QStringLiteral("Activation request received from a second launch attempt");
const QString kHandedOver = QStringLiteral("Another launcher instance is running — requested window activation");

// Whether the process has a handler of its own for SIGTERM (the "SigCgt" mask of /proc).
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

TEST(LauncherProcessTest, OneLauncherPerUserAndItsCommandChannel)
{
    LauncherTree tree;
    // A staged updater is put in place by the first start.
    std::ofstream(tree.root() / "updater.exe") << "old";
    std::ofstream(tree.root() / "updater.exe.new") << "new";

    // Twenty starts at once: one stays, every other one hands over and ends with 0.
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(tree.start());
    std::unique_ptr<QProcess> primary;
    int handedOver = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            int finished = 0;
            for (auto& p : starts)
                finished += p->state() == QProcess::NotRunning ? 1 : 0;
            return finished >= 19;
        },
        testsupport::scaledMs(60000));
    ASSERT_TRUE(settled) << tree.log().toStdString();
    // The one left running has taken every hand-over: it is the launcher that stays.
    EXPECT_TRUE(tree.waitForLog(kActivated, 19)) << tree.log().toStdString();
    EXPECT_TRUE(tree.waitForLog(kHandedOver, 19)) << tree.log().toStdString();
    for (auto& p : starts) {
        if (p->state() != QProcess::NotRunning) {
            EXPECT_EQ(primary, nullptr) << "more than one launcher runs";
            primary = std::move(p);
            continue;
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        ++handedOver;
    }
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(handedOver, 19);
    EXPECT_EQ(tree.log().count(kStarted), 1) << "the running launcher's log was kept";

    std::ifstream updater(tree.root() / "updater.exe");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(updater), {}), "new");
    EXPECT_FALSE(fs::exists(tree.root() / "updater.exe.new"));

    // The socket is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(tree.socketPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Commands: only an update request for a known product acts.
    ASSERT_TRUE(tree.sendCommand("update-product human\n"));
    EXPECT_TRUE(tree.waitForLog(QStringLiteral("Update request from the command channel: human")))
        << tree.log().toStdString();
    ASSERT_TRUE(tree.sendCommand("update-product ../../etc\nUPDATE-PRODUCT human\nrm -rf /\n"));
    EXPECT_TRUE(tree.waitForLog(QStringLiteral("Ignored single-instance command: update-product ../../etc")));
    EXPECT_TRUE(tree.waitForLog(QStringLiteral("Ignored single-instance command: UPDATE-PRODUCT human")));
    EXPECT_TRUE(tree.waitForLog(QStringLiteral("Ignored single-instance command: rm -rf /")));
    EXPECT_EQ(tree.log().count(QStringLiteral("Update request from the command channel")), 1);

    // Killed outright, the launcher leaves its guard behind; the next start still runs.
    ::kill(static_cast<pid_t>(primary->processId()), SIGKILL);
    primary->waitForFinished(testsupport::scaledMs(10000));
    fs::remove(tree.logFile()); // so that the start line below is the next launcher's
    auto next = tree.start();
    ASSERT_TRUE(tree.waitForLog(kStarted, 1)) << tree.log().toStdString();
    auto second = tree.start();
    ASSERT_TRUE(second->waitForFinished(testsupport::scaledMs(30000)));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(tree.waitForLog(kActivated, 1));
    EXPECT_EQ(next->state(), QProcess::Running);

    // SIGTERM is the updater's polite close request: the launcher ends normally.
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(testsupport::scaledMs(20000)));
    EXPECT_EQ(next->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_TRUE(tree.log().contains(QStringLiteral("Close request received (SIGTERM)")));
}

// The launcher is held inside its start-up (another start holds the lock that orders starts) and
// asked to close: it ends normally and says so, instead of dying silently by the signal.
TEST(LauncherProcessTest, CloseRequestDuringTheStartUpEndsTheLauncherNormally)
{
    LauncherTree tree;
    const std::string decisionLock = (tree.runtimeDir() / "quorentix_launcher_semaphore").string();
    const int lockFd = ::open(decisionLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    auto launcher = tree.start();
    ASSERT_TRUE(launcher->waitForStarted(testsupport::scaledMs(30000)));
    const qint64 pid = launcher->processId();
    const bool caught = QTest::qWaitFor([&] { return catchesSigterm(pid); }, testsupport::scaledMs(30000));
    if (!caught)
        ::close(lockFd);
    ASSERT_TRUE(caught) << "SIGTERM is not caught while the start-up waits";
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ::close(lockFd); // the start-up goes on

    ASSERT_TRUE(launcher->waitForFinished(testsupport::scaledMs(60000)));
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 0);
    EXPECT_TRUE(tree.log().contains(QStringLiteral("Close request received (SIGTERM)"))) << tree.log().toStdString();
}

// The updater and the products the launcher starts inherit none of its descriptors: every one
// it holds (the log among them) is close-on-exec.
TEST(LauncherProcessTest, EveryDescriptorIsCloseOnExec)
{
    LauncherTree tree;
    auto launcher = tree.start();
    ASSERT_TRUE(tree.waitForLog(kStarted)) << tree.log().toStdString();
    const QString proc = QStringLiteral("/proc/%1").arg(launcher->processId());
    QStringList inherited;
    bool logSeen = false;
    for (const QFileInfo& fd : QDir(proc + "/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.fileName().toInt() <= 2)
            continue;
        QFile info(proc + "/fdinfo/" + fd.fileName());
        if (!info.open(QIODevice::ReadOnly))
            continue; // closed meanwhile
        const QString target = fd.symLinkTarget();
        logSeen = logSeen || target == QString::fromStdString(tree.logFile().string());
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:") && (line.mid(6).trimmed().toUInt(nullptr, 8) & O_CLOEXEC) == 0)
                inherited << fd.fileName() + " -> " + target;
    }
    EXPECT_TRUE(logSeen);
    EXPECT_TRUE(inherited.isEmpty()) << inherited.join(", ").toStdString();
    stopProcess(*launcher);
}

TEST(LauncherProcessTest, GuardThatCannotBeCreatedDoesNotStopTheLauncher)
{
    LauncherTree tree;
    fs::create_directory(tree.runtimeDir() / "quorentix_launcher_instance"); // no lock file possible
    auto launcher = tree.start();
    ASSERT_TRUE(tree.waitForLog(kStarted)) << tree.log().toStdString();
    EXPECT_TRUE(tree.log().contains(QStringLiteral("Single-instance guard could not be created")));
    EXPECT_EQ(launcher->state(), QProcess::Running);
    // It still answers a second start, which hands over.
    auto second = tree.start();
    ASSERT_TRUE(second->waitForFinished(testsupport::scaledMs(30000)));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(tree.waitForLog(kActivated));
    stopProcess(*launcher);
}

TEST(LauncherProcessTest, MainWindowThatFailsToLoadEndsWithMinusOne)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORENTIX_TEST_MAIN_QML_TYPE"), QStringLiteral("NoSuchWindow"));
    {
        // The shipped launcher has no such hook: it loads its own window.
        LauncherTree tree;
        auto launcher = tree.start({}, env);
        ASSERT_TRUE(tree.waitForLog(kStarted)) << tree.log().toStdString();
        EXPECT_TRUE(tree.log().contains(QStringLiteral("QML engine module loaded, 1 root object(s)")))
            << tree.log().toStdString();
        stopProcess(*launcher);
    }
    LauncherTree tree(LauncherTree::Program::WithTestHooks);
    auto launcher = tree.start({}, env);
    ASSERT_TRUE(launcher->waitForFinished(testsupport::scaledMs(60000)));
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 255); // exec() returned -1
    // The rest of the start-up still ran before the event loop ended.
    const QString log = tree.log();
    EXPECT_TRUE(log.contains(QStringLiteral("QML engine module loaded, 0 root object(s)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(kStarted));
}

} // namespace
