#include "tests/launcher/shell/private_display.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <functional>

namespace shelltest {

namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

void stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

} // namespace

PrivateDisplay::PrivateDisplay()
{
    for (int n = 140; n < 400 && name_.isEmpty(); ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
        if (QFileInfo::exists(socket) || QFileInfo::exists(lock))
            continue;
        auto xvfb = std::make_unique<QProcess>();
        xvfb->setStandardOutputFile(QProcess::nullDevice());
        xvfb->setStandardErrorFile(QProcess::nullDevice());
        xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb->waitForStarted(5000))
            return;
        // Another test may have taken the same number at the same moment: then Xvfb exits.
        const bool up = waitFor([&] { return QFileInfo::exists(socket) || xvfb->state() == QProcess::NotRunning; },
                                10000);
        if (!up || xvfb->state() == QProcess::NotRunning) {
            stop(*xvfb);
            continue;
        }
        name_ = QStringLiteral(":%1").arg(n);
        processes_.push_back(std::move(xvfb));
    }
    if (name_.isEmpty())
        return;

    auto wm = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    wm->setProcessEnvironment(env);
    wm->setStandardOutputFile(QProcess::nullDevice());
    wm->setStandardErrorFile(QProcess::nullDevice());
    wm->start(QStringLiteral("openbox"), {});
    ok_ = wm->waitForStarted(5000);
    processes_.push_back(std::move(wm));
    // openbox needs a moment to take over the screen; windows mapped before that are unmanaged.
    QThread::msleep(500);
}

PrivateDisplay::~PrivateDisplay()
{
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it)
        stop(**it);
}

int PrivateDisplay::runChild(const QString& testName, const QStringList& extraEnv) const
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SHELL_GUI_CHILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const QString& kv : extraEnv) {
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "%s\n", child.readAll().constData());
        return -1;
    }
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (code != 0)
        std::fprintf(stderr, "--- child output ---\n%s\n", child.readAll().constData());
    return code;
}

bool inGuiChild()
{
    return qEnvironmentVariableIntValue("SHELL_GUI_CHILD") == 1;
}

std::unique_ptr<QProcess> startOnDisplay(const QString& program, const QStringList& arguments)
{
    auto p = std::unique_ptr<QProcess>(new QProcess);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    p->start(program, arguments);
    p->waitForStarted(5000);
    return p;
}

} // namespace shelltest
