/*
 * Runs one named test in a child copy of the test program on a private X display and judges it by
 * the child's output as well as its exit code. The parent hands over the display's environment
 * plus SHELL_GUI_CHILD=1. In the child, inGuiChild() reads that mark, so the same test body goes
 * on to its checks instead of starting a further child. Programs from startOnDisplay inherit the
 * child's environment and so appear on the same display.
 */
#include "tests/launcher/shell/private_display.h"
#include "tests/support/hang_guard.h"

#include <QCoreApplication>

#include <cstdio>

namespace shelltest {

int PrivateDisplay::runChild(const QString& testName, const QStringList& extraEnv) const
{
    QProcess child;
    QProcessEnvironment env = display_.environment();
    env.insert(QStringLiteral("SHELL_GUI_CHILD"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const QString& kv : extraEnv) {
        // Splits at the first '=' only, so "A=b=c" sets A to "b=c".
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    if (!child.waitForFinished(testsupport::scaledMs(300000))) {
        child.kill();
        child.waitForFinished();
        std::fprintf(stderr, "%s\n", child.readAll().constData());
        return -1;
    }
    const QByteArray output = child.readAll();
    // After a crash exitCode() means nothing, so -1 stands in for it.
    int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // A mistyped or renamed test name, or a skip, also exits 0: only one test that passed counts.
    if (code == 0 && (!output.contains("[  PASSED  ] 1 test.") || output.contains("[  SKIPPED ]")))
        code = -2;
    if (code != 0)
        std::fprintf(stderr, "--- child output ---\n%s\n", output.constData());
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
    p->waitForStarted(testsupport::scaledMs(30000));
    return p;
}

} // namespace shelltest
