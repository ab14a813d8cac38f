// "--autostart" on a real display: with a tray the window stays hidden until asked for, without
// one it is shown, since a hidden window would then leave no way in. Each case runs on an X
// display of its own, so that a tray host of another test never shows up here.
#include "launcher_tree.h"
#include "tests/support/hang_guard.h"
#include "tests/support/own_x_display.h"
#include "tests/support/x11/selection_owner.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An X display of the test's own, so that no tray host of another test can appear on it.
class OwnDisplay : public OwnXDisplay {
public:
    OwnDisplay() : OwnXDisplay(QSize(1280, 800)) {}

    // Whether the process has a mapped, managed top-level window.
    bool hasVisibleWindow(qint64 pid) const
    {
        const QStringList lines = run(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")})
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            if (f.size() >= 3 && f[2].toLongLong() == pid)
                return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), f[0]}).contains(QStringLiteral("IsViewable"));
        }
        return false;
    }
};

// A system tray host on the display for the life of the object.
class TrayHost {
public:
    explicit TrayHost(const OwnDisplay& display)
    {
        process_.setProcessEnvironment(display.environment());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                  QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120")});
        // Ready once it owns the tray selection, which is what the launcher looks for.
        ready_ = process_.waitForStarted(testsupport::scaledMs(10000)) && QTest::qWaitFor([&display] {
            return testsupport::selectionOwned(display.name().toStdString(), "_NET_SYSTEM_TRAY_S0");
        }, testsupport::scaledMs(10000));
    }
    ~TrayHost() { stopProcess(process_); }
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

const QString kStarted = QStringLiteral("Startup sequence complete, entering event loop");

TEST(LauncherAutostartTest, WithATrayTheWindowStaysHiddenUntilAskedFor)
{
    OwnDisplay display;
    ASSERT_TRUE(display.ready());
    TrayHost tray(display);
    ASSERT_TRUE(tray.ready());
    LauncherTree tree;
    auto launcher = tree.start({QStringLiteral("--autostart")}, display.environment());
    ASSERT_TRUE(tree.waitForLog(kStarted)) << tree.log().toStdString();
    EXPECT_TRUE(tree.log().contains(QStringLiteral("Started from the desktop autostart — staying in the tray")))
        << tree.log().toStdString();
    QTest::qWait(testsupport::scaledMs(1000));
    EXPECT_FALSE(display.hasVisibleWindow(launcher->processId()));

    // A second start brings it up.
    auto second = tree.start({}, display.environment());
    ASSERT_TRUE(second->waitForFinished(testsupport::scaledMs(30000)));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.hasVisibleWindow(launcher->processId()); }, testsupport::scaledMs(15000)));
    stopProcess(*launcher);
    EXPECT_EQ(launcher->exitCode(), 0);
}

TEST(LauncherAutostartTest, WindowIsShownWithoutATrayOrWithoutTheExactArgument)
{
    const struct {
        const char* argument;
        bool withTray;
        const char* logLine; // expected, or empty
    } cases[] = {
        {"--autostart", false, "Started from autostart, but no system tray is available — showing the window"},
        {"--Autostart", true, ""},
        {"--autostart=1", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        OwnDisplay display;
        ASSERT_TRUE(display.ready());
        std::unique_ptr<TrayHost> tray;
        if (c.withTray) {
            tray = std::make_unique<TrayHost>(display);
            ASSERT_TRUE(tray->ready());
        }
        LauncherTree tree;
        auto launcher = tree.start({QString::fromUtf8(c.argument)}, display.environment());
        EXPECT_TRUE(QTest::qWaitFor([&] { return display.hasVisibleWindow(launcher->processId()); }, testsupport::scaledMs(30000)));
        ASSERT_TRUE(tree.waitForLog(kStarted)) << tree.log().toStdString();
        EXPECT_FALSE(tree.log().contains(QStringLiteral("staying in the tray")));
        if (*c.logLine) {
            EXPECT_TRUE(tree.log().contains(QString::fromUtf8(c.logLine))) << tree.log().toStdString();
        }
        stopProcess(*launcher);
    }
}

} // namespace
