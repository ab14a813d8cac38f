#include "tests/support/own_x_display.h"
#include "tests/support/common/window_manager_probe.h"

#include <QDeadlineTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

void stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate(); // SIGTERM lets Xvfb remove its socket and lock file
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Reads the display number Xvfb writes once it accepts connections.
QString readDisplayNumber(int fd)
{
    QByteArray number;
    QDeadlineTimer deadline(20000);
    pollfd p {fd, POLLIN, 0};
    char c = 0;
    while (!deadline.hasExpired()) {
        const int remaining = int(qMax<qint64>(1, deadline.remainingTime()));
        if (::poll(&p, 1, remaining) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return c == '\n' ? QString::fromLatin1(number) : QString();
}

} // namespace

OwnXDisplay::OwnXDisplay(QSize screen)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const int writeEnd = fds[1];
    xvfb_.setChildProcessModifier([writeEnd] {
        if (writeEnd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(writeEnd, 3);
    });
    xvfb_.setStandardOutputFile(QProcess::nullDevice());
    xvfb_.setStandardErrorFile(QProcess::nullDevice());
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    ::close(writeEnd);
    const QString number = xvfb_.waitForStarted(10000) ? readDisplayNumber(fds[0]) : QString();
    ::close(fds[0]);
    if (number.isEmpty())
        return;
    name_ = QStringLiteral(":") + number;

    wm_.setProcessEnvironment(environment());
    wm_.setStandardOutputFile(QProcess::nullDevice());
    wm_.setStandardErrorFile(QProcess::nullDevice());
    wm_.start(QStringLiteral("openbox"), {});
    if (!wm_.waitForStarted(10000))
        return;
    ready_ = testsupport::windowManagerManagesWindows(name_.toStdString(), std::chrono::seconds(60));
}

OwnXDisplay::~OwnXDisplay()
{
    stop(wm_);
    stop(xvfb_);
}

QProcessEnvironment OwnXDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString OwnXDisplay::run(const QString& program, const QStringList& arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
