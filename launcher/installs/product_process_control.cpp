/*
 * Starts the product detached and later checks, closes or kills it, using the pid and start time
 * together as its identity. startVozurevozev or productProcessForPid yields that pair, the caller
 * keeps it, and the other calls take it back. Closing and killing first test the pid range, then
 * isProcessAlive, and only then hand the identity to the platform layer. Error texts are written
 * on failure alone, through pointers that may be null.
 */
#include "launcher/installs/product_process_control.h"

#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_validation.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <limits>
#include <unistd.h>

namespace {

// Only pids that can name one ordinary process reach a signal: 0, negative values and 1 would
// address process groups, every process of the user or init once narrowed to pid_t.
bool isSignallablePid(qint64 pid)
{
    return pid >= 2 && pid <= std::numeric_limits<pid_t>::max() && pid != ::getpid();
}

// The cast narrows 64 bits to pid_t unchecked, so callers test isSignallablePid first.
platform::ProcessIdentity identityOf(const ProductProcess& process)
{
    return {static_cast<pid_t>(process.pid), process.startTime};
}

} // namespace

QString productEnvironmentBlockedVariable()
{
    return QStringLiteral("MARIADB_TLS_DISABLE_PEER_VERIFICATION");
}

ProductProcess productProcessForPid(qint64 pid)
{
    // The range test must precede the cast: 4294967298 would narrow to 2 in a 32-bit pid_t and
    // describe another process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return {};
    const auto start = platform::processStartTime(static_cast<pid_t>(pid));
    if (!start)
        return {};
    return {pid, *start};
}

bool startVozurevozev(const InstallRecord& record, ProductProcess* process, QString* error)
{
    const QString exe = QDir(record.path).filePath(vozurevozevExeName());
    // With an empty path, filePath gives a bare file name that would be looked up in the current
    // directory, so the path itself is tested too.
    if (record.path.isEmpty() || !QFileInfo(exe).isFile()) {
        if (error)
            *error = QStringLiteral("vozurevozev.exe not found: %1").arg(exe);
        return false;
    }
    // Checked again at every start: the folder may have been opened to others since discovery.
    QString untrusted;
    if (!isTrustedInstallLocation(record.path, &untrusted)) {
        if (error)
            *error = QStringLiteral("Refusing to start vozurevozev from an untrusted location: %1").arg(untrusted);
        return false;
    }
    const auto environment =
        platform::environmentWithout({productEnvironmentBlockedVariable().toStdString()});
    const auto pid = platform::spawnDetached(QFile::encodeName(exe).toStdString(), {},
                                             QFile::encodeName(record.path).toStdString(), nullptr, &environment);
    if (!pid) {
        if (error)
            *error = QStringLiteral("Failed to start vozurevozev: %1").arg(exe);
        return false;
    }
    if (process) {
        // A program that ended at once has no start time any more: it is then known as exited.
        const auto start = platform::processStartTime(*pid);
        *process = {static_cast<qint64>(*pid), start.value_or(0)};
    }
    return true;
}

bool isProcessAlive(const ProductProcess& process)
{
    // The pid range is tested before identityOf narrows it. A start time of 0, stored when the
    // program ended at once, counts as exited without asking the platform.
    return isSignallablePid(process.pid) && process.startTime != 0 && platform::isRunning(identityOf(process));
}

bool requestProcessClose(const ProductProcess& process, QString* error)
{
    if (!isSignallablePid(process.pid)) {
        if (error)
            *error = QStringLiteral("Invalid process id");
        return false;
    }
    if (!isProcessAlive(process))
        return true;
    // The process may exit between the check above and the request; the second check turns such a
    // failed request into success.
    if (platform::requestClose(identityOf(process)) || !isProcessAlive(process))
        return true;
    if (error)
        *error = QStringLiteral("Failed to enumerate windows for process: %1").arg(process.pid);
    return false;
}

bool terminateProcess(const ProductProcess& process, QString* error)
{
    if (!isSignallablePid(process.pid)) {
        if (error)
            *error = QStringLiteral("Invalid process id");
        return false;
    }
    // Unlike in requestProcessClose, a process already gone is a failure here, so false does not
    // mean that it still runs.
    if (!isProcessAlive(process)) {
        if (error)
            *error = QStringLiteral("Cannot open process: %1").arg(process.pid);
        return false;
    }
    if (platform::forceTerminate(identityOf(process)))
        return true;
    if (error)
        *error = QStringLiteral("Failed to terminate process: %1").arg(process.pid);
    return false;
}
