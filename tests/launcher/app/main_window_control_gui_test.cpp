// The launcher's calls into its main window, on a real window under X.
#include "launcher/app/main_window_control.h"
#include "tests/support/hang_guard.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// quitRequests turns a call into the window's function into a property the test can read from C++.
// The small 320x200 size lets a maximised window show as a wider one.
const QByteArray kWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 320; height: 200; visible: true; title: "main"
    property int quitRequests: 0
    function requestExplicitQuit() { quitRequests++ }
})";

// The engine owns the window, so the pointer is good only while the engine lives. It is null when
// the loaded root is no window.
QQuickWindow* load(QQmlApplicationEngine& engine, const QByteArray& qml)
{
    engine.loadData(qml);
    return mainWindow(engine);
}

TEST(MainWindowControlTest, ShowBringsBackAHiddenOrMinimisedWindowAndKeepsFullScreen)
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine, kWindow);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Qt takes a requested state at once; what the X server and the window manager made of it
    // shows in the exposure (an unmapped window is not exposed) and the geometry.
    const QRect normal = window->geometry();
    // Each row enters a state, waits until it has really arrived, and names the visibility
    // expected after showMainWindow. A maximised window is expected back at normal size; only full
    // screen survives the call.
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<bool()> reached;
        QWindow::Visibility expected;
    } cases[] = {
        {"hidden in the tray", [&] { window->hide(); }, [&] { return !window->isExposed(); }, QWindow::Windowed},
        {"minimised", [&] { window->showMinimized(); }, [&] { return !window->isExposed(); }, QWindow::Windowed},
        {"maximised", [&] { window->showMaximized(); },
         [&] { return window->isExposed() && window->width() > normal.width(); }, QWindow::Windowed},
        {"full screen", [&] { window->showFullScreen(); },
         [&] { return window->isExposed() && window->geometry() == window->screen()->geometry(); }, QWindow::FullScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Without this wait, showMainWindow could run while the earlier change is still on its way
        // and meet the wrong state.
        ASSERT_TRUE(QTest::qWaitFor(c.reached, testsupport::scaledMs(10000)));
        showMainWindow(engine);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->visibility() == c.expected; }, testsupport::scaledMs(3000)))
            << "visibility " << window->visibility();
        EXPECT_TRUE(window->isVisible());
        // Back to the starting size, since the next row's `reached` compares with `normal`.
        window->showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isExposed() && window->geometry().size() == normal.size(); },
                                    testsupport::scaledMs(10000)));
    }
}

TEST(MainWindowControlTest, ExplicitQuitAsksTheWindowFirst)
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = load(engine, kWindow);
    ASSERT_NE(window, nullptr);
    requestExplicitQuit(engine);
    EXPECT_EQ(window->property("quitRequests").toInt(), 1);
}

TEST(MainWindowControlTest, WithoutAWindowFunctionExplicitQuitQuits)
{
    QQmlApplicationEngine engine;
    engine.loadData(R"(import QtQuick
QtObject {})");
    // One root object shows that the QML loaded, so the null below means "no window" and not a
    // failed load.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    EXPECT_EQ(mainWindow(engine), nullptr);
    showMainWindow(engine); // logs and does nothing

    // QCoreApplication::quit ends the application's loop with 0; the timer would end it with 1.
    QTimer::singleShot(0, [&] { requestExplicitQuit(engine); });
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    fallback.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
