/*
 * Builds a temporary install tree with its own copy of the launcher, and starts and observes
 * launchers inside it. Processes started from one object share its install root and runtime
 * folder, so they meet as launchers of the same user, while those of another object stay apart.
 * Tests follow what a launcher does through its log file and send it commands through its local
 * socket. Starting does not wait for the launcher to be ready, so a test waits for a log line
 * before it relies on one.
 */
#include "launcher_tree.h"
#include "tests/support/hang_guard.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTest>

#include <fcntl.h>

namespace fs = std::filesystem;

LauncherTree::LauncherTree(Program program)
    : root_(temp_.path() / "root")
    , runtime_(temp_.path() / "run")
{
    fs::create_directories(root_ / "launcher");
    fs::create_directories(root_ / "config");
    // The target folder must already exist, and copy_file throws when the source is missing, so a
    // launcher that was not built or staged fails the test here.
    fs::copy_file(program == Program::Shipped
                      ? testsupport::stageDir() / "launcher" / "launcher.exe"
                      : testsupport::binaryDir() / "test-tools" / "launcher-with-test-hooks" / "launcher.exe",
                  launcherExe());
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    for (const char* dir : {"home/.config", "home/.local/share", "home/.cache", "drive", "programs"})
        fs::create_directories(temp_.path() / dir);
}

QProcessEnvironment LauncherTree::environment() const
{
    const auto at = [this](const char* rel) { return QString::fromStdString((temp_.path() / rel).string()); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORENTIX_INSTALL_ROOT"), QString::fromStdString(root_.string()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.string()));
    env.insert(QStringLiteral("HOME"), at("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), at("home/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), at("home/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), at("home/.cache"));
    env.insert(QStringLiteral("SystemDrive"), at("drive"));
    env.insert(QStringLiteral("ProgramFiles"), at("programs"));
    env.insert(QStringLiteral("ProgramFiles(x86)"), at("programs"));
    env.insert(QStringLiteral("PUBLIC"), at("home"));
    // Values left in the test runner's environment must not change the launcher under test. A test
    // that wants one passes it to start(), which adds its extras after this removal.
    env.remove(QStringLiteral("QUORENTIX_LAUNCHER_ASSETS"));
    env.remove(QStringLiteral("QUORENTIX_TEST_MAIN_QML_TYPE"));
    return env;
}

std::unique_ptr<QProcess> LauncherTree::start(const QStringList& arguments, const QProcessEnvironment& extra) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process->setProcessEnvironment(env);
    process->setProgram(QString::fromStdString(launcherExe().string()));
    process->setArguments(arguments);
    process->setWorkingDirectory(QString::fromStdString(root_.string()));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // The launcher starts with standard input, output and error only, as from a desktop: what the
    // test runner left open must not pass for descriptors of the launcher's own.
    process->setChildProcessModifier([] {
        // This runs in the child between fork and exec, where only async-signal-safe calls such as
        // fcntl are allowed. The descriptors are marked instead of closed because QProcess still
        // needs its own pipe to report a failed exec. Numbers that are not open just make fcntl
        // fail, without effect.
        for (int fd = 3; fd < 4096; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
    process->start();
    return process;
}

QString LauncherTree::log() const
{
    QFile file(QString::fromStdString(logFile().string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool LauncherTree::waitForLog(const QString& needle, int count, int timeoutMs) const
{
    // The count covers the whole file, not just what was added since the call: a line already
    // logged once satisfies a count of 1 immediately. qWaitFor keeps processing events, so
    // QProcess states stay current meanwhile.
    return QTest::qWaitFor([&] { return log().count(needle) >= count; }, testsupport::scaledMs(timeoutMs));
}

// True means that the connection was made, not that the launcher acted on the command; that shows
// in the log. The bytes go out as given, so the caller supplies the newlines.
bool LauncherTree::sendCommand(const QByteArray& bytes) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(testsupport::scaledMs(2000)))
        return false;
    socket.write(bytes);
    socket.flush();
    socket.waitForBytesWritten(testsupport::scaledMs(2000));
    socket.disconnectFromServer();
    return true;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM comes first so that the launcher can end normally and the caller can still check for
    // exit code 0.
    process.terminate();
    // A starved machine can take long to end a launcher; one killed here reports exit code 9.
    if (!process.waitForFinished(testsupport::scaledMs(10000))) {
        process.kill();
        process.waitForFinished(testsupport::scaledMs(5000));
    }
}
