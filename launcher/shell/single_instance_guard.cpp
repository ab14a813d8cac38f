#include "launcher/shell/single_instance_guard.h"

#include "launcher/core/logging.h"
#include "launcher/shell/private_runtime_dir.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QMetaMethod>
#include <QLocalSocket>
#include <QThread>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kNotifyTimeoutMs = 750;

int openLockFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

QString joined(const QString& dir, const QString& name)
{
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& sharedMemoryKey, const QString& semaphoreKey,
                                         const QString& serverName, QObject* parent)
    : QObject(parent)
    , sharedMemoryKey_(sharedMemoryKey)
    , semaphoreKey_(semaphoreKey)
    , serverName_(serverName)
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    releaseDecision();
    if (server_) {
        server_->close();
        QLocalServer::removeServer(server_->fullServerName());
        delete server_;
        server_ = nullptr;
    }
    if (instanceFd_ >= 0)
        ::close(instanceFd_);
}

void SingleInstanceGuard::beginDecision()
{
    if (decisionFd_ >= 0)
        return;
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty())
        return;
    // A lock file that cannot be opened just means no serialisation, never a failed start.
    decisionFd_ = openLockFile(joined(dir, semaphoreKey_));
    if (decisionFd_ >= 0) {
        while (::flock(decisionFd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

void SingleInstanceGuard::releaseDecision()
{
    if (decisionFd_ >= 0)
        ::close(decisionFd_); // closing drops the lock
    decisionFd_ = -1;
}

QString SingleInstanceGuard::serverPath() const
{
    return joined(privateRuntimeDir(), serverName_);
}

bool SingleInstanceGuard::isHeldElsewhere()
{
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty() || primary_)
        return false;
    // Under the decision lock, so this short probe never makes a launcher that is deciding at
    // the same moment take itself for a second instance.
    const bool ownLock = decisionFd_ < 0;
    beginDecision();
    const int fd = openLockFile(joined(dir, sharedMemoryKey_));
    if (fd < 0) {
        // Without a lock file only the socket tells whether a launcher runs.
        const bool reachable = canReachServer(kNotifyTimeoutMs);
        if (ownLock)
            releaseDecision();
        return reachable;
    }
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (ownLock)
        releaseDecision();
    return held;
}

bool SingleInstanceGuard::tryBecomePrimary()
{
    if (primary_)
        return true;
    beginDecision();
    const bool result = decide();
    releaseDecision();
    return result;
}

bool SingleInstanceGuard::decide()
{
    const QString dir = privateRuntimeDir();
    if (dir.isEmpty()) {
        logWarn(QStringLiteral("Single-instance guard unavailable (no private runtime folder) — starting without it"));
        primary_ = true;
        return true;
    }

    const int fd = openLockFile(joined(dir, sharedMemoryKey_));
    if (fd < 0) {
        const int openError = errno; // before the socket probe below changes it
        // No lock to take. A launcher that answers on the socket is still a running one.
        if (canReachServer(kNotifyTimeoutMs))
            return false;
        logWarn(QStringLiteral("Single-instance guard could not be created (%1, errno=%2) — starting without it")
                    .arg(joined(dir, sharedMemoryKey_))
                    .arg(openError));
        primary_ = true;
        startServer();
        return true;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return false; // held by a live process: the kernel drops it with its holder
        if (canReachServer(kNotifyTimeoutMs))
            return false;
        logWarn(QStringLiteral("Single-instance guard could not be locked (errno=%1) — starting without it").arg(err));
        primary_ = true;
        startServer();
        return true;
    }

    instanceFd_ = fd;
    primary_ = true;
    // The holder's process id, for people and tools looking at the folder.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), pid.size(), 0);
    }
    // Listen while the decision lock is still held, so no second start finds us without a server.
    startServer();
    return true;
}

bool SingleInstanceGuard::startServer()
{
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    // A socket left by a crashed launcher would make listen() fail.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    return true;
}

bool SingleInstanceGuard::canReachServer(int timeoutMs) const
{
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    const bool reached = socket.waitForConnected(timeoutMs);
    socket.abort();
    return reached;
}

bool SingleInstanceGuard::notifyRunningInstance()
{
    const QString path = serverPath();
    if (path.isEmpty())
        return false;
    // connectToServer fails at once while no socket file exists; retry within the same budget
    // the wait allows, so a primary that is just starting up is still reached.
    QLocalSocket socket;
    QDeadlineTimer deadline(kNotifyTimeoutMs);
    bool connected = false;
    while (true) {
        socket.connectToServer(path, QIODevice::ReadWrite);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())))) {
            connected = true;
            break;
        }
        socket.abort();
        if (deadline.hasExpired())
            break;
        QThread::msleep(25);
    }
    if (!connected)
        return false;
    socket.write("activate\n");
    socket.flush();
    socket.waitForBytesWritten(kNotifyTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kNotifyTimeoutMs);
    return true;
}

void SingleInstanceGuard::connectNotify(const QMetaMethod& signal)
{
    // The start-up may run an event loop of its own (loading the window) before it connects;
    // the connections that waited meanwhile are taken once it has.
    if (signal == QMetaMethod::fromSignal(&SingleInstanceGuard::activationRequested))
        QMetaObject::invokeMethod(this, &SingleInstanceGuard::onNewConnection, Qt::QueuedConnection);
}

void SingleInstanceGuard::onNewConnection()
{
    // Taken now, an activation or command would be lost: they stay pending in the server.
    if (!isSignalConnected(QMetaMethod::fromSignal(&SingleInstanceGuard::activationRequested)))
        return;
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket)
            continue;
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The bytes of a line still waiting for its line feed, and the lines taken so far;
        // freed with the socket.
        struct Received {
            QByteArray pending;
            int lines = 0;
        };
        auto received = std::make_shared<Received>();
        const auto drop = [socket, received](const QString& why) {
            logWarn(QStringLiteral("Single-instance command channel: %1 — client dropped").arg(why));
            received->pending.clear();
            socket->abort();
        };
        const auto readLines = [this, socket, received, drop] {
            QByteArray& pending = received->pending;
            pending.append(socket->readAll());
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                if (newline > kMaxLineBytes)
                    return drop(QStringLiteral("line longer than %1 bytes").arg(kMaxLineBytes));
                // A launcher start sends one line: a flood is cut off with this one log line.
                if (++received->lines > kMaxLinesPerClient)
                    return drop(QStringLiteral("more than %1 lines from one client").arg(kMaxLinesPerClient));
                const QString line = QString::fromUtf8(pending.constData(), newline).trimmed();
                pending.remove(0, newline + 1);
                if (line.isEmpty() || line == QLatin1String("activate"))
                    continue;
                const qsizetype blank = line.indexOf(QLatin1Char(' '));
                if (blank < 0)
                    Q_EMIT commandReceived(line, QString());
                else
                    Q_EMIT commandReceived(line.left(blank), line.mid(blank + 1).trimmed());
            }
            if (pending.size() > kMaxLineBytes)
                drop(QStringLiteral("line longer than %1 bytes").arg(kMaxLineBytes));
        };
        connect(socket, &QIODevice::readyRead, this, readLines);
        // A connection that waited may already have been read to its end and closed by the
        // client: its lines are in the buffer and no further signal comes.
        const bool closed = socket->state() == QLocalSocket::UnconnectedState;
        if (socket->bytesAvailable() > 0)
            readLines();
        if (closed)
            socket->deleteLater();
        Q_EMIT activationRequested();
    }
}
