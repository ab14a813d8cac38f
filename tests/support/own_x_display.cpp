/*
 * Runs programs against the private server by giving each child its own environment, leaving the
 * test process's DISPLAY as it is.
 */
#include "tests/support/own_x_display.h"
#include "tests/support/hang_guard.h"

#include <QProcess>

OwnXDisplay::OwnXDisplay(QSize screen) : server_(screen.width(), screen.height(), true) {}

QProcessEnvironment OwnXDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString OwnXDisplay::run(const QString& program, const QStringList& arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    // Also false when the program could not be started, which gives the same empty result as a
    // timeout.
    if (!p.waitForFinished(testsupport::scaledMs(30000))) {
        p.kill();
        // Reaps the killed process before p is destroyed.
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
