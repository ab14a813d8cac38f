// The real launcher's main window on X displays of 1920x1080 and 1280x720 with openbox, driven
// with the pointer as a user drives it: fitted and centred at start, page switches, theme and
// language changes that persist in settings.json, maximise and restore against the stored
// state, drag by the title bar, close without a tray host, and a restart after a maximised run.
// Screenshots of every page in both themes at both sizes go to build/screenshots/.
#include "tests/launcher/app/launcher_tree.h"
#include "tests/launcher/window/screen_grab.h"
#include "tests/support/own_x_display.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>
#include "tests/support/test_paths.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// A bound for a wait, in milliseconds on an unloaded machine, grown by the factor that the test
// runner sets for a slow or loaded machine.
int scaled(int unloadedMs)
{
    const char* text = std::getenv("QUORENTIX_TEST_TIME_FACTOR");
    const int factor = text ? std::atoi(text) : 1;
    return unloadedMs * (factor >= 1 && factor <= 100 ? factor : 1);
}

const QString kStarted = QStringLiteral("Startup sequence complete, entering event loop");
const QStringList kPages = {"applications", "updates", "news", "settings", "about"};

// Where the window's parts are, in window coordinates, from the window's fixed metrics: the
// compact layout below 740 pixels of height and 1280 of width.
struct WindowLayout {
    QSize size;

    bool compactHeight() const { return size.height() < 740; }
    bool compactWidth() const { return size.width() < 1280; }
    int padding() const { return compactHeight() ? 10 : 24; }
    int topBar() const { return compactHeight() ? 56 : 88; }
    int sidebarWidth() const { return compactWidth() ? 200 : 260; }
    int entryHeight() const { return compactHeight() ? 44 : 56; }
    int sidebarInset() const { return 2 + (compactHeight() ? 6 : 12); }

    QPoint sidebarEntry(const QString& page) const
    {
        const int x = padding() + sidebarWidth() / 2;
        const int index = kPages.indexOf(page);
        if (index < 3) // below the "MENU" caption
            return {x, topBar() + sidebarInset() + 24 + index * (entryHeight() + 2) + entryHeight() / 2};
        const int aboutCentre = size.height() - padding() - sidebarInset() - entryHeight() / 2;
        return {x, index == 4 ? aboutCentre : aboutCentre - entryHeight() - 2};
    }
    // The settings page's panel column: left of the page stack plus margins, below the header.
    QPoint settingsColumn() const { return {padding() + sidebarWidth() + 16 + 15 + 18, topBar() + 74 + 18}; }
    QPoint themeTile(int index) const
    {
        return settingsColumn() + QPoint(74 + index * 160, 19 + 18 + 46);
    }
    QPoint languageTile(int index) const // first row of the flow
    {
        return settingsColumn() + QPoint(74 + index * 158, 19 + 18 + 92 + 18 + 1 + 18 + 19 + 18 + 24);
    }
    QPoint maximizeButton() const { return {size.width() - padding() - 38 - 6 - 19, topBar() / 2}; }
    QPoint dragPoint() const { return {size.width() / 2, topBar() / 2}; }
};

class MainWindowTest : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ready());
        shots = QString::fromStdString((testsupport::binaryDir() / "screenshots").string());
        QDir().mkpath(shots);
    }

    void TearDown() override
    {
        if (launcher)
            stopProcess(*launcher);
    }

    // Fitted: the design size, or what fits inside the 12-pixel margins, centred.
    QRect fittedGeometry() const
    {
        const QSize screen = GetParam();
        const QSize size(std::min(1440, screen.width() - 24), std::min(900, screen.height() - 24));
        return QRect(QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2), size);
    }

    // Starts the launcher and waits until its window is shown, fitted and active: the first
    // click goes where the window will stay.
    void startLauncher()
    {
        launcher = tree.start({}, display.environment());
        ASSERT_TRUE(tree.waitForLog(kStarted, 1, scaled(20000))) << tree.log().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !windowId().isEmpty(); }, scaled(20000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return geometry().isValid() && viewable(); }, scaled(20000)));
        waitUntilSettledAt(fittedGeometry());
    }

    // Waits until the window is mapped, not minimised, the active window and at `rect`; false
    // when that does not happen within the bound. The launcher places the window itself after
    // it is shown or restored (the fit, the stored geometry kept inside the work area), so a
    // click aimed before that may land on another part of the window.
    bool waitUntilSettledAt(const QRect& rect)
    {
        return QTest::qWaitFor([&] { return geometry() == rect && viewable() && !iconic() && active(); },
                               scaled(10000));
    }

    // The launcher's managed top-level window (id, and geometry from the window manager).
    QString windowId() const
    {
        const QStringList lines = display.run("wmctrl", {"-l", "-p", "-G"}).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.simplified().split(' ');
            if (f.size() >= 7 && launcher && f[2].toLongLong() == launcher->processId())
                return f[0];
        }
        return {};
    }

    QRect geometry() const
    {
        const QStringList lines = display.run("wmctrl", {"-l", "-p", "-G"}).split('\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.simplified().split(' ');
            if (f.size() >= 7 && launcher && f[2].toLongLong() == launcher->processId())
                return QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt());
        }
        return {};
    }

    bool viewable() const
    {
        return display.run("xwininfo", {"-id", windowId()}).contains("IsViewable");
    }

    bool iconic() const
    {
        return display.run("xprop", {"-id", windowId(), "WM_STATE"}).contains("Iconic");
    }

    // The window manager names the launcher's window as the active one (keyboard focus).
    bool active() const
    {
        bool ok = false;
        const qulonglong id = windowId().toULongLong(&ok, 0); // "0x..."
        const qulonglong activeId = display.run("xdotool", {"getactivewindow"}).trimmed().toULongLong();
        return ok && id != 0 && id == activeId;
    }

    QJsonObject settings() const
    {
        for (const char* rel : {"config/settings.json", "launcher/config/settings.json"}) {
            QFile file(QString::fromStdString((tree.root() / rel).string()));
            if (file.open(QIODevice::ReadOnly))
                return QJsonDocument::fromJson(file.readAll()).object();
        }
        return {};
    }

    QRect storedGeometry() const
    {
        const QJsonObject s = settings();
        return QRect(s.value("windowX").toInt(), s.value("windowY").toInt(), s.value("windowWidth").toInt(),
                     s.value("windowHeight").toInt());
    }

    void click(QPoint inWindow)
    {
        const QPoint at = geometry().topLeft() + inWindow;
        display.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        // Hover first, as a hand does; the window's hover state is not visible from here.
        QTest::qWait(scaled(150));
        display.run("xdotool", {"click", "1"});
    }

    QImage grab() const { return grabScreenArea(display.name(), geometry()); }

    // The content header's strip, which names the page shown, and the top of the sidebar: both
    // carry text in every language.
    QRect headerArea() const
    {
        return QRect(layout.padding() + layout.sidebarWidth() + 16, layout.topBar(), 300, 70);
    }
    QRect sidebarArea() const { return QRect(layout.padding(), layout.topBar(), layout.sidebarWidth(), 200); }

    // Grabs the window until `drawn` holds for the picture, then until two grabs in a row are
    // alike (what the change set off has been drawn to its end), and returns the last grab.
    // When the change is not drawn within the bound, the last grab is returned for the caller's
    // check to show; a page that keeps moving (a busy indicator) is taken as it is.
    QImage grabOnceDrawn(const std::function<bool(const QImage&)>& drawn) const
    {
        QImage image;
        if (!QTest::qWaitFor([&] { image = grab(); return !image.isNull() && drawn(image); }, scaled(10000)))
            return image;
        QTest::qWaitFor(
            [&] {
                const QImage next = grab();
                const bool same = next == image;
                image = next;
                return same;
            },
            scaled(2000));
        return image;
    }

    // Clicks a page's sidebar entry; the window's picture once the header names another page.
    QImage showPage(const QString& page)
    {
        const QImage before = grab().copy(headerArea());
        click(layout.sidebarEntry(page));
        return grabOnceDrawn([&](const QImage& now) { return now.copy(headerArea()) != before; });
    }

    // Waits for a value in settings.json; on failure the screen is kept for the reader.
    bool waitForSetting(const QString& key, const QJsonValue& value)
    {
        if (QTest::qWaitFor([&] { return settings().value(key) == value; }, scaled(10000)))
            return true;
        grabScreenArea(display.name(), QRect(QPoint(0, 0), GetParam()))
            .save(QStringLiteral("%1/main_window_failed_%2_%3.png").arg(shots, key, sizeTag()));
        return false;
    }

    QString sizeTag() const { return QStringLiteral("%1x%2").arg(GetParam().width()).arg(GetParam().height()); }

    // Visits every page and writes its screenshot; the five pictures must all differ.
    void screenshotEveryPage(const QString& theme)
    {
        QList<QImage> seen;
        for (const QString& page : kPages) {
            const QImage image = showPage(page);
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(QStringLiteral("%1/main_window_%2_%3_%4.png").arg(shots, page, theme, sizeTag())));
            for (const QImage& other : seen)
                EXPECT_NE(image, other) << page.toStdString() << " looks like another page: the switch did not happen";
            seen.append(image);
        }
    }

    OwnXDisplay display{GetParam()};
    LauncherTree tree;
    std::unique_ptr<QProcess> launcher;
    QString shots;
    QRect fitted;
    QRect dragged;
    WindowLayout layout;
};

TEST_P(MainWindowTest, FitsPagesThemesLanguageMaximiseDragCloseAndRestart)
{
    const QSize screen = GetParam();
    fitted = fittedGeometry();
    layout.size = fitted.size();
    ASSERT_NO_FATAL_FAILURE(startLauncher());
    EXPECT_EQ(geometry(), fitted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedGeometry() == fitted; }, scaled(10000)));

    // Theme tiles: 1 dark, 2 light.
    for (const auto& [tile, theme] : {std::pair{1, QStringLiteral("dark")}, std::pair{2, QStringLiteral("light")}}) {
        SCOPED_TRACE(theme.toStdString() + " theme, every page");
        ASSERT_FALSE(showPage("settings").isNull());
        click(layout.themeTile(tile));
        ASSERT_TRUE(waitForSetting("themeMode", theme));
        screenshotEveryPage(theme);
    }
    {
        SCOPED_TRACE("language switch re-translates the window at once");
        const QImage english = showPage("settings");
        click(layout.languageTile(2)); // Deutsch
        ASSERT_TRUE(waitForSetting("language", "de"));
        const QImage german = grabOnceDrawn([&](const QImage& now) {
            return now.copy(sidebarArea()) != english.copy(sidebarArea())
                   && now.copy(headerArea()) != english.copy(headerArea());
        });
        EXPECT_TRUE(german.save(QStringLiteral("%1/main_window_settings_de_%2.png").arg(shots, sizeTag())));
        EXPECT_NE(english.copy(sidebarArea()), german.copy(sidebarArea()));
        EXPECT_NE(english.copy(headerArea()), german.copy(headerArea()));
    }
    {
        SCOPED_TRACE("maximise and restore");
        click(layout.maximizeButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return geometry() == QRect(QPoint(0, 0), screen); }, scaled(10000)))
            << "geometry " << geometry().x() << "," << geometry().y() << " " << geometry().width() << "x"
            << geometry().height();
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings().value("windowMaximized").toBool(); }, scaled(10000)));
        QTest::qWait(scaled(600)); // longer than the geometry save's quiet time
        EXPECT_EQ(storedGeometry(), fitted) << "the maximised rectangle was stored as the windowed geometry";

        // The restore button sits where the maximise button sat, measured from the screen's edge now.
        WindowLayout maximised{screen};
        click(maximised.maximizeButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return geometry() == fitted; }, scaled(10000)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !settings().value("windowMaximized").toBool(); }, scaled(10000)));
        QTest::qWait(scaled(600));
        EXPECT_EQ(storedGeometry(), fitted) << "restoring stored the maximised rectangle";
    }
    {
        SCOPED_TRACE("drag by the title bar");
        const QPoint from = geometry().topLeft() + layout.dragPoint();
        display.run("xdotool", {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            QTest::qWait(scaled(60)); // a hand's pace, which the window manager follows
            display.run("xdotool", {"mousemove", QString::number(from.x() - 10 * step),
                                    QString::number(from.y() + 5 * step)});
        }
        QTest::qWait(scaled(100));
        display.run("xdotool", {"mouseup", "1"});
        // The window manager takes over from where the pointer is when it sees the request, so
        // the window follows the pointer's way, less what went before that moment.
        const auto followed = [&] {
            const QRect now = geometry();
            return now.size() == fitted.size() && now.x() < fitted.x() && now.x() >= fitted.x() - 40
                   && now.y() > fitted.y() && now.y() <= fitted.y() + 20;
        };
        EXPECT_TRUE(QTest::qWaitFor(followed, scaled(10000))) << "at " << geometry().x() << "," << geometry().y();
        EXPECT_TRUE(QTest::qWaitFor([&] { return storedGeometry() == geometry(); }, scaled(10000)));
        dragged = geometry();
    }
    {
        SCOPED_TRACE("close without a tray host minimises");
        display.run("wmctrl", {"-i", "-c", windowId()});
        EXPECT_TRUE(QTest::qWaitFor([&] { return iconic(); }, scaled(10000)));
        EXPECT_EQ(launcher->state(), QProcess::Running);
        EXPECT_FALSE(settings().value("windowMaximized").toBool());
    }
    {
        SCOPED_TRACE("restored, a window dragged partly off the screen comes back whole inside it");
        // On the small screen the drag took the window past the left edge. The launcher puts the
        // stored geometry back, kept inside the work area, a moment after the window manager has
        // mapped the window again: a click aimed before that lands on the minimise button.
        const QRect inside(std::clamp(dragged.x(), 0, screen.width() - dragged.width()),
                           std::clamp(dragged.y(), 0, screen.height() - dragged.height()), dragged.width(),
                           dragged.height());
        display.run("wmctrl", {"-i", "-a", windowId()});
        ASSERT_TRUE(waitUntilSettledAt(inside))
            << "at " << geometry().x() << "," << geometry().y() << " " << geometry().width() << "x"
            << geometry().height() << ", dragged to " << dragged.x() << "," << dragged.y();
    }
    {
        SCOPED_TRACE("a run that ended maximised opens normal and centred");
        click(layout.maximizeButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings().value("windowMaximized").toBool(); }, scaled(10000)));
        stopProcess(*launcher);
        EXPECT_EQ(launcher->exitCode(), 0);
        launcher.reset();
        ASSERT_NO_FATAL_FAILURE(startLauncher());
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometry() == fitted; }, scaled(10000)))
            << "at " << geometry().x() << "," << geometry().y() << " " << geometry().width() << "x"
            << geometry().height();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !settings().value("windowMaximized").toBool(); }, scaled(10000)));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowTest, ::testing::Values(QSize(1920, 1080), QSize(1280, 720)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return "Screen" + std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

} // namespace
