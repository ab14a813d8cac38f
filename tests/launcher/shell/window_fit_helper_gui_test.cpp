// A real frameless Qt Quick window on an X server with a window manager, fitted by
// WindowFitHelper; then a panel takes the bottom of the screen and the window is fitted again.
#include "tests/support/qt_print.h"
#include "launcher/shell/window_fit_helper.h"
#include "tests/launcher/shell/private_display.h"
#include "tests/support/hang_guard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using shelltest::PrivateDisplay;

namespace {

// Bounds of the waits below: generous, because X server, window manager and test share a
// loaded machine (times the test time factor); a wait that succeeds ends as soon as its condition
// holds.
const int kSettleMs = testsupport::scaledMs(30000);

// The window shows `expected` and keeps it for a while. The window manager answers each request
// with a notice of its own, and on a loaded machine the notice of an earlier request (the minimum
// size, say) can still arrive after the window took the new geometry: the wait goes on through
// such a passing geometry and ends once `expected` has held for the quiet time.
bool settlesAt(QWindow& w, const QRect& expected)
{
    const int kQuietMs = testsupport::scaledMs(300);
    QElapsedTimer total;
    total.start();
    while (QTest::qWaitFor([&] { return w.geometry() == expected; }, int(kSettleMs - total.elapsed()))) {
        QElapsedTimer quiet;
        quiet.start();
        while (w.geometry() == expected && quiet.elapsed() < kQuietMs)
            QTest::qWait(20);
        if (w.geometry() == expected)
            return true;
    }
    return false;
}

} // namespace

TEST(WindowFitHelperGui, FitsCentresAndRefitsWhenTheWorkAreaChanges)
{
    if (!shelltest::inGuiChild()) {
        PrivateDisplay display;
        ASSERT_TRUE(display.ok());
        EXPECT_EQ(display.runChild("WindowFitHelperGui.FitsCentresAndRefitsWhenTheWorkAreaChanges"), 0);
        return;
    }

    WindowFitHelper fit;
    EXPECT_EQ(fit.devicePixelRatio(), 1.0);
    EXPECT_EQ(fit.workArea(), QRect());
    fit.fit(1440, 900, 1100, 640, 12); // nothing attached: ignored
    QObject notAWindow;
    fit.attach(&notAWindow);
    EXPECT_EQ(fit.workArea(), QRect());

    QQuickWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kSettleMs));

    QSignalSpy metrics(&fit, &WindowFitHelper::metricsChanged);
    fit.attach(&window);
    ASSERT_EQ(window.screen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(fit.workArea(), QRect(0, 0, 1920, 1080));
    EXPECT_GE(metrics.count(), 1);

    fit.fit(1440, 900, 1100, 640, 12);
    EXPECT_TRUE(settlesAt(window, QRect(240, 90, 1440, 900))) << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.minimumSize(), QSize(1100, 640));
    // The window manager keeps the place it was given (settlesAt waited for it to hold).
    EXPECT_EQ(window.geometry(), QRect(240, 90, 1440, 900));
    EXPECT_EQ(window.position(), window.framePosition());

    // A 40 pixel panel at the bottom reserves its strut: the work area shrinks and the window
    // is fitted and centred again without being asked.
    auto panel = shelltest::startOnDisplay("trayer", {"--edge", "bottom", "--height", "40", "--SetDockType", "true",
                                                      "--SetPartialStrut", "true", "--widthtype", "percent",
                                                      "--width", "100"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fit.workArea() == QRect(0, 0, 1920, 1040); }, kSettleMs))
        << fit.workArea().height();
    EXPECT_TRUE(settlesAt(window, QRect(240, 70, 1440, 900)));

    // A maximised window keeps its size and place; only the metrics follow.
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.visibility() == QWindow::Maximized; }, kSettleMs));
    // The state can arrive before the geometry the window manager gives it: the maximised window
    // fills the work area once both have arrived.
    ASSERT_TRUE(settlesAt(window, QRect(0, 0, 1920, 1040))) << window.geometry().width() << "x"
                                                           << window.geometry().height();
    const QRect maximized = window.geometry();
    fit.fit(800, 600, 640, 480, 12);
    QTest::qWait(testsupport::scaledMs(200)); // time for a refit that was asked of the window manager
    EXPECT_EQ(window.geometry(), maximized);
    EXPECT_EQ(window.minimumSize(), QSize(1100, 640));

    // Back to normal: the stored design size of the last call is used on the next refit.
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.visibility() == QWindow::Windowed; }, kSettleMs));
    panel.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fit.workArea() == QRect(0, 0, 1920, 1080); }, kSettleMs));
    EXPECT_TRUE(settlesAt(window, QRect(560, 240, 800, 600))) << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    EXPECT_EQ(window.geometry(), QRect(560, 240, 800, 600));
}
