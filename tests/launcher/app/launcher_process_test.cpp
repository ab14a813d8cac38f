// The real launcher program started as a user would start it: many at once, after a crash,
// with a staged updater, with a close request and with a main window that fails to load.
#include "launcher_tree.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const QString kStarted = QStringLiteral("Startup sequence complete, entering event loop");
const QString kActivated = QStringLiteral("Activation request received from a second launch attempt");
const QString kHandedOver = QStringLiteral("Another launcher instance is running — requested window activation");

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
        60000);
    ASSERT_TRUE(settled) << tree.log().toStdString();
    QTest::qWait(500);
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
    EXPECT_TRUE(tree.waitForLog(kActivated, 19)) << tree.log().toStdString();
    EXPECT_TRUE(tree.waitForLog(kHandedOver, 19)) << tree.log().toStdString();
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
    primary->waitForFinished(10000);
    fs::remove(tree.logFile()); // so that the start line below is the next launcher's
    auto next = tree.start();
    ASSERT_TRUE(tree.waitForLog(kStarted, 1)) << tree.log().toStdString();
    auto second = tree.start();
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(tree.waitForLog(kActivated, 1));
    EXPECT_EQ(next->state(), QProcess::Running);

    // SIGTERM is the updater's polite close request: the launcher ends normally.
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(20000));
    EXPECT_EQ(next->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_TRUE(tree.log().contains(QStringLiteral("Close request received (SIGTERM)")));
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
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(tree.waitForLog(kActivated));
    stopProcess(*launcher);
}

TEST(LauncherProcessTest, MainWindowThatFailsToLoadEndsWithMinusOne)
{
    LauncherTree tree;
    QProcessEnvironment env;
    env.insert(QStringLiteral("QUORENTIX_TEST_MAIN_QML_TYPE"), QStringLiteral("NoSuchWindow"));
    auto launcher = tree.start({}, env);
    ASSERT_TRUE(launcher->waitForFinished(60000));
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 255); // exec() returned -1
    // The rest of the start-up still ran before the event loop ended.
    const QString log = tree.log();
    EXPECT_TRUE(log.contains(QStringLiteral("QML engine module loaded, 0 root object(s)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(kStarted));
}

} // namespace
