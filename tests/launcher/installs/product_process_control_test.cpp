// Starting, watching, closing and ending the product application, with the compiled fake product.
#include "launcher/installs/product_process_control.h"

#include "launcher/core/well_known_files.h"
#include "platform/process.h"
#include "tests/launcher/installs/installs_test_env.h"
#include "tests/support/fake_product.h"
#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace installstest;

namespace {

// A product folder holding a copy of the fake product with the given behaviour.
InstallRecord productFolder(const QString& name, std::map<std::string, std::string> behaviour)
{
    const QString folder = path(QStringLiteral("procs/") + name);
    // Clears what an earlier run left, so the folder holds just the executable written below.
    QDir(folder).removeRecursively();
    testsupport::FakeProductSpec spec;
    spec.version = "1.6.0.0";
    spec.behaviour = std::move(behaviour);
    testsupport::writeFakeProduct(QFile::encodeName(QDir(folder).filePath(vozurevozevExeName())).toStdString(), spec);
    InstallRecord r;
    r.path = folder;
    r.folder = name;
    return r;
}

// Reads the environment the process was started with. The entries are separated by zero bytes, so
// the result must stay a std::string and not pass through a C string. If the file cannot be opened
// the result is empty, so a check that a variable is absent needs another check that one is
// present.
std::string environmentOf(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps the event loop running while it polls, and returns false when the scaled ten seconds are
// over.
bool waitUntilGone(const ProductProcess& p)
{
    return QTest::qWaitFor([&] { return !isProcessAlive(p); }, testsupport::scaledMs(10000));
}

// Ends a process a test left running.
void endIfRunning(const ProductProcess& p)
{
    if (isProcessAlive(p))
        terminateProcess(p);
}

} // namespace

TEST(ProductProcessControl, StartsDetachedInItsFolderWithoutTheTlsOverride)
{
    // Set in the launcher's own environment, from which the product inherits. The second variable
    // is the control: it must arrive, which proves that the environment was passed on and that
    // just the first one was taken out.
    qputenv("MARIADB_TLS_DISABLE_PEER_VERIFICATION", "1");
    qputenv("QUORENTIX_PRODUCT_TEST_MARK", "kept");
    const QString record = path(QStringLiteral("procs/start.rec"));
    // An old record would satisfy the wait below before the new product has written its own.
    QFile::remove(record);
    const InstallRecord r = productFolder(QStringLiteral("humans"),
                                          {{"run_ms", "forever"}, {"record", QFile::encodeName(record).toStdString()}});

    ProductProcess p;
    QString error;
    ASSERT_TRUE(startVozurevozev(r, &p, &error)) << error.toStdString();
    qunsetenv("MARIADB_TLS_DISABLE_PEER_VERIFICATION");
    EXPECT_TRUE(error.isEmpty());
    // An ASSERT, because the pid is used for system calls below, where 0 and 1 have other
    // meanings.
    ASSERT_GT(p.pid, 1);
    EXPECT_NE(p.startTime, 0u);

    // The record is written by the product itself, so once it is there the program has been loaded
    // and its environment can be read from /proc.
    const auto seen = testsupport::waitForFakeProductRecord(QFile::encodeName(record).toStdString());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, p.pid);
    EXPECT_EQ(QString::fromStdString(seen->cwd), r.path);
    EXPECT_TRUE(seen->arguments.empty());
    const std::string env = environmentOf(p.pid);
    EXPECT_NE(env.find("QUORENTIX_PRODUCT_TEST_MARK=kept"), std::string::npos);
    EXPECT_EQ(env.find("MARIADB_TLS_DISABLE_PEER_VERIFICATION"), std::string::npos);
    // Its own session: closing the launcher's terminal or group leaves it running.
    EXPECT_EQ(::getsid(static_cast<pid_t>(p.pid)), p.pid);
    EXPECT_TRUE(isProcessAlive(p));

    EXPECT_TRUE(requestProcessClose(p, &error));
    EXPECT_TRUE(waitUntilGone(p));
    // An exited product is not signalled again; a close of it is simply nothing to do.
    EXPECT_TRUE(requestProcessClose(p));
    // Here the two calls differ: a polite close of a process that has gone succeeds, while a
    // forced end fails and names the pid.
    EXPECT_FALSE(terminateProcess(p, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot open process: %1").arg(p.pid));
}

// Covers a folder without the executable, a file that may not be executed, and a folder bearing
// the executable's name. The last counts as not found, so it is not enough that the path exists.
TEST(ProductProcessControl, StartFailuresNameTheExecutable)
{
    InstallRecord missing;
    missing.path = path(QStringLiteral("procs/nothing-here"));
    QDir().mkpath(missing.path);
    const QString missingExe = missing.path + QStringLiteral("/vozurevozev.exe");

    InstallRecord notExecutable = productFolder(QStringLiteral("noexec"), {});
    const QString noExecExe = notExecutable.path + QStringLiteral("/vozurevozev.exe");
    // The file exists and passes the lookup, so the failure comes from the start itself and gives
    // the other message.
    QFile::setPermissions(noExecExe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    InstallRecord folderInstead;
    folderInstead.path = path(QStringLiteral("procs/folder-instead"));
    QDir().mkpath(folderInstead.path + QStringLiteral("/vozurevozev.exe"));

    struct Case {
        InstallRecord record;
        QString error;
    } cases[] = {
        {missing, QStringLiteral("vozurevozev.exe not found: %1").arg(missingExe)},
        {notExecutable, QStringLiteral("Failed to start vozurevozev: %1").arg(noExecExe)},
        {folderInstead, QStringLiteral("vozurevozev.exe not found: %1").arg(folderInstead.path + QStringLiteral("/vozurevozev.exe"))},
    };
    for (const Case& c : cases) {
        // Recognisable values are filled in beforehand, so that any write to the out value on
        // failure shows up.
        ProductProcess p{77, 1};
        QString error;
        EXPECT_FALSE(startVozurevozev(c.record, &p, &error)) << c.record.path.toStdString();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(p, (ProductProcess{77, 1})) << "the out value stays untouched";
    }
}

TEST(ProductProcessControl, ForcedEndStopsAProductThatIgnoresThePoliteClose)
{
    const QString ready = path(QStringLiteral("procs/stubborn.ready"));
    // A leftover file would end the wait below too early.
    QFile::remove(ready);
    const InstallRecord r = productFolder(
        QStringLiteral("stubborn"),
        {{"run_ms", "forever"}, {"ignore_sigterm", "1"}, {"ready", QFile::encodeName(ready).toStdString()}});
    ProductProcess p;
    ASSERT_TRUE(startVozurevozev(r, &p));
    // The close must not be sent while the product is still starting, because SIGTERM could end it
    // before it has begun to ignore the signal.
    ASSERT_TRUE(testsupport::waitForFile(QFile::encodeName(ready).toStdString()));

    QString error;
    // True means that the request was delivered, not that the process has ended; callers have to
    // watch isProcessAlive for that.
    EXPECT_TRUE(requestProcessClose(p, &error));
    QTest::qWait(testsupport::scaledMs(300)); // time for a close that was not ignored to end it
    EXPECT_TRUE(isProcessAlive(p)) << "SIGTERM is ignored by this product";

    EXPECT_TRUE(terminateProcess(p, &error)) << error.toStdString();
    EXPECT_TRUE(waitUntilGone(p));
}

TEST(ProductProcessControl, NeverSignalsAProcessThatIsNotTheOneStarted)
{
    const InstallRecord r = productFolder(QStringLiteral("bystander"), {{"run_ms", "forever"}});
    ProductProcess p;
    ASSERT_TRUE(startVozurevozev(r, &p));

    // The same pid with another start time stands for a pid the system has handed to a new program.
    const ProductProcess reused{p.pid, p.startTime + 1};
    QString error;
    EXPECT_FALSE(isProcessAlive(reused));
    EXPECT_TRUE(requestProcessClose(reused, &error)) << "nothing to close";
    EXPECT_FALSE(terminateProcess(reused, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot open process: %1").arg(p.pid));
    QTest::qWait(testsupport::scaledMs(200)); // time for a signal that went out to end it
    EXPECT_TRUE(isProcessAlive(p)) << "the real process got no signal";

    // Pids that would address a group, every process, init, or the launcher itself.
    for (qint64 bad : {qint64(0), qint64(-1), qint64(-p.pid), qint64(1), qint64(::getpid()),
                       qint64(1) << 32 | p.pid}) {
        // The start time is the real one, so it gives no reason for a refusal; the pid alone must
        // be enough.
        const ProductProcess target{bad, p.startTime};
        error.clear();
        EXPECT_FALSE(isProcessAlive(target)) << bad;
        // An invalid pid makes even the polite close fail, unlike a process that has merely gone.
        EXPECT_FALSE(requestProcessClose(target, &error)) << bad;
        EXPECT_EQ(error, QStringLiteral("Invalid process id"));
        // Cleared so that the text from the close cannot pass for the text of the forced end.
        error.clear();
        EXPECT_FALSE(terminateProcess(target, &error)) << bad;
        EXPECT_EQ(error, QStringLiteral("Invalid process id"));
    }
    EXPECT_TRUE(isProcessAlive(p));
    // The product was told to run forever, so the test has to end it.
    endIfRunning(p);
    EXPECT_TRUE(waitUntilGone(p));
}

TEST(ProductProcessControl, AnExitedButUnreapedProcessCountsAsGone)
{
    // The child waits in read() until the write end is closed, which lets the test choose the
    // moment of exit.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its own copy of the write end; otherwise read() would not see the end of
    // the pipe when the parent closes its copy. It leaves with _exit so that the parent's exit
    // handlers and buffered output are not run a second time.
    if (child == 0) {
        char c;
        ::close(gate[1]);
        (void)!::read(gate[0], &c, 1);
        ::_exit(7);
    }
    ::close(gate[0]);
    // Taken while the child is still alive, because the same call on a zombie gives an invalid
    // value, as checked below.
    const ProductProcess p = productProcessForPid(child);
    ASSERT_TRUE(p.isValid());
    EXPECT_TRUE(isProcessAlive(p));

    ::close(gate[1]); // lets it exit; nobody reaps it yet
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::ifstream in("/proc/" + std::to_string(child) + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The state letter follows the program name, which stands in brackets and may contain
            // brackets itself. Searching for the last one is therefore needed: in "12 (a) b) Z 1"
            // the Z is two characters after it.
            const auto close = text.rfind(')');
            return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
        },
        5000));
    QString error;
    EXPECT_FALSE(isProcessAlive(p)) << "a zombie has exited although its pid still exists";
    EXPECT_FALSE(productProcessForPid(child).isValid());
    EXPECT_TRUE(requestProcessClose(p, &error)) << "nothing left to close";
    EXPECT_FALSE(terminateProcess(p, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot open process: %1").arg(child));

    int status = 0;
    // Success here shows that the child was still waiting to be reaped during the checks above,
    // and status 7 that it ended by its own exit and not by a signal.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}
