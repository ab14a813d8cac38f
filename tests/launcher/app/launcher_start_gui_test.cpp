// The real staged launcher, started on a temporary install root under X: it creates its config
// folders, re-creates its log with the start-up lines, shows its window, and quits with exit code 0
// when the updater's quit marker is present and the window is asked to close (as the updater
// closes it before replacing its files).
#include "tests/support/test_paths.h"
#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives the standard output only. A program that cannot be started or does not finish in time
// gives an empty string, so the callers' checks for a window or a text simply fail; the exit code
// is not looked at.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(testsupport::scaledMs(30000)))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The id of the managed top-level window of the process, or an empty string.
QString windowOf(qint64 pid)
{
    const QStringList lines = run("wmctrl", {"-l", "-p"}).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // wmctrl pads its columns, so the runs of spaces are collapsed before splitting. A line
        // such as "0x03a00007  0 4242 host title" then has the window id in f[0] and the process
        // id 4242 in f[2].
        const QStringList f = line.simplified().split(' ');
        if (f.size() >= 3 && f[2].toLongLong() == pid)
            return f[0];
    }
    return {};
}

// A log that cannot be opened counts as having no lines, which lets the test poll before the
// launcher has created it.
QStringList logLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool hasLine(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines) {
        // The time, level and thread number vary from run to run, so only the message is compared.
        // The "] " in front ties it to the end of a bracketed prefix, and endsWith rejects a line
        // that goes on after the text.
        if (l.endsWith("] " + text))
            return true;
    }
    return false;
}

} // namespace

TEST(LauncherStart, CreatesFoldersLogsShowsWindowAndQuitsForTheUpdater)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the X display of tools/test.sh";
    testsupport::TempDir tmp;
    // Symbolic links are resolved first because root is later compared, as text, with the paths
    // that the launcher logs.
    const QString root = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
    const QString exe = root + "/launcher/launcher.exe";
    QDir().mkpath(root + "/launcher");
    QDir().mkpath(root + "/home");
    QDir().mkpath(root + "/drive");
    ASSERT_TRUE(QFile::copy(QString::fromStdString((testsupport::stageDir() / "launcher/launcher.exe").string()), exe));
    {
        QFile updater(root + "/updater.exe");
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
        // The old line shows later whether the log was re-created or only appended to. Both files
        // are closed at the end of this block, before the launcher starts.
        QFile old(root + "/launcher/launcher.log");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("line of an earlier run\n");
    }

    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORENTIX_INSTALL_ROOT", root);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("XDG_DATA_HOME", root + "/home/.local/share");
    env.insert("SystemDrive", root + "/drive");
    // A runtime folder of its own: the single-instance guard must not meet another launcher.
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(exe, {});
    ASSERT_TRUE(launcher.waitForStarted());

    QString window;
    // The wait also ends when the launcher exits, so an early failure is reported at once instead
    // of after the full 60 seconds. That is why the window id must be checked again afterwards.
    const bool shown = QTest::qWaitFor([&] {
        window = windowOf(launcher.processId());
        return !window.isEmpty() || launcher.state() == QProcess::NotRunning;
    }, 60000);
    ASSERT_TRUE(shown && !window.isEmpty()) << "no window; launcher state " << launcher.state();
    // A window in wmctrl's list is managed but not necessarily visible, for example when
    // minimized, so its map state is asked for separately.
    EXPECT_TRUE(run("xwininfo", {"-id", window}).contains("Map State: IsViewable"));
    EXPECT_TRUE(run("wmctrl", {"-l"}).contains("Quorentix Launcher"));

    EXPECT_TRUE(QFileInfo(root + "/launcher/config").isDir());
    EXPECT_TRUE(QFileInfo(root + "/config").isDir());

    // The log is flushed once a second.
    const QString log = root + "/launcher/launcher.log";
    // A single arg() call replaces every %1, so all the paths in the line get the same root.
    const QString pathsLine = QString("Paths: layout=installed | installRoot=%1 | sharedConfig=%1/config | "
                                      "launcherConfig=%1/launcher/config | updater=%1/updater.exe | "
                                      "installedJson=%1/launcher/config/installed.json")
                                  .arg(root);
    // The checks below read the log only once, so this first waits for the line that closes the
    // start-up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hasLine(logLines(log), "Startup sequence complete, entering event loop"); },
                                30000));
    QStringList lines = logLines(log);
    // Each non-empty line must carry the whole prefix, so a message that spilled over onto a
    // second line would fail here.
    const QRegularExpression pattern(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[[a-z]+\] \[thread \d+\] .+$)");
    for (const QString& l : lines)
        EXPECT_TRUE(pattern.match(l).hasMatch()) << l.toStdString();
    EXPECT_FALSE(lines.join('\n').contains("earlier run"));
    EXPECT_TRUE(hasLine(lines, "Launcher (QML) started, base path: " + root + "/launcher"));
    EXPECT_TRUE(hasLine(lines, pathsLine)) << lines.join('\n').toStdString();
    EXPECT_TRUE(hasLine(lines, "QUORENTIX_INSTALL_ROOT override is active (debug→installed tree)"));
    EXPECT_TRUE(hasLine(lines, "QML engine module loaded, 1 root object(s)"));

    {
        // The marker has to be in place before the close request, since the launcher may look for
        // it as soon as the request arrives. Leaving the block closes the file and so writes out
        // its buffered content.
        QFile marker(root + "/config/updater-request-quit");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("quit");
    }
    // With -i the argument is taken as a window id instead of a title. The -c option asks the
    // window to close, so the launcher ends by its own path and its exit code means something.
    run("wmctrl", {"-i", "-c", window});
    const bool ended = launcher.waitForFinished(testsupport::scaledMs(30000));
    // The kill comes before the assertion because a failed ASSERT leaves the test at once.
    if (!ended)
        launcher.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0);
}
