// The tray icon on a real X server: with a tray host (trayer) it is embedded, its menu speaks the
// UI language and its entries, clicks and balloon clicks reach the controller's signals; without
// a tray host the launcher goes on and says so once in its log.
#include "tests/support/qt_print.h"
#include "tests/support/hang_guard.h"
#include "launcher/core/logging.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/tray_controller.h"
#include "tests/launcher/shell/private_display.h"
#include "tests/support/test_paths.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using shelltest::PrivateDisplay;

namespace {

QJsonObject languageFile(const char* code)
{
    QFile f(QString::fromStdString(
        (testsupport::sourceDir() / "launcher/assets/i18n" / (std::string(code) + ".json")).string()));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList menuTexts(const TrayController& tray)
{
    QStringList texts;
    for (QAction* a : tray.menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return texts;
}

// The one widget of a class on screen once any replaced one is gone: Qt deletes a replaced
// balloon later, and re-creates the tray icon's widget when the tray host (re)appears.
QWidget* waitForSingleExposed(const char* className)
{
    QWidget* found = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
            found = nullptr;
            int count = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits(className)) {
                    ++count;
                    found = w;
                }
            }
            return count == 1 && found->isVisible() && found->windowHandle() && found->windowHandle()->isExposed();
        },
        5000);
    return ok ? found : nullptr;
}

struct Spies {
    explicit Spies(TrayController& t)
        : open(&t, &TrayController::openWindowRequested)
        , updates(&t, &TrayController::openUpdatesRequested)
        , refresh(&t, &TrayController::refreshRequested)
        , quit(&t, &TrayController::quitRequested)
    {
    }
    void clear()
    {
        open.clear();
        updates.clear();
        refresh.clear();
        quit.clear();
    }
    QSignalSpy open, updates, refresh, quit;
};

} // namespace

TEST(TrayControllerGui, MenuAndClicksWithATrayHost)
{
    if (!shelltest::inGuiChild()) {
        PrivateDisplay display;
        ASSERT_TRUE(display.ok());
        EXPECT_EQ(display.runChild("TrayControllerGui.MenuAndClicksWithATrayHost"), 0);
        return;
    }
    auto host = shelltest::startOnDisplay("trayer", {"--edge", "top", "--SetPartialStrut", "false"});
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, testsupport::scaledMs(10000)));

    I18nHelper i18n;
    i18n.setLanguage("de");
    TrayController tray(&i18n, nullptr);
    Spies spies(tray);
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Quorentix Launcher");

    const QJsonObject de = languageFile("de");
    const QJsonObject ru = languageFile("ru");
    ASSERT_FALSE(de.value("trayOpen").toString().isEmpty());
    EXPECT_EQ(menuTexts(tray), (QStringList{de.value("trayOpen").toString(), de.value("trayRefresh").toString(),
                                            "--", de.value("trayExit").toString()}));
    i18n.setLanguage("ru"); // switching the language retitles the menu at once
    EXPECT_EQ(menuTexts(tray), (QStringList{ru.value("trayOpen").toString(), ru.value("trayRefresh").toString(),
                                            "--", ru.value("trayExit").toString()}));

    tray.show();
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    // The icon is embedded in the tray host (balloons point at it).
    ASSERT_NE(waitForSingleExposed("QSystemTrayIconSys"), nullptr);
    const auto icon = [] { return waitForSingleExposed("QSystemTrayIconSys"); };

    // Balloons: the start balloon opens the window only; an update notice also the updates page;
    // a later notice without the flag clears it.
    struct BalloonCase {
        std::function<void()> show;
        int updates;
    };
    const BalloonCase balloons[] = {
        {[&] { tray.show(); }, 0},
        {[&] { tray.showMessage("Update", "A new version is ready", true); }, 1},
        {[&] { tray.showMessage("Note", "Plain message"); }, 0},
    };
    tray.showMessage("Update", "first", true); // the start balloon below must clear this flag
    ASSERT_NE(waitForSingleExposed("QBalloonTip"), nullptr);
    for (const BalloonCase& b : balloons) {
        spies.clear();
        b.show();
        QWidget* balloon = waitForSingleExposed("QBalloonTip");
        ASSERT_NE(balloon, nullptr);
        QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(spies.open.count(), 1);
        EXPECT_EQ(spies.updates.count(), b.updates);
        // A balloon still alive would turn the next icon click into a balloon click as well.
        QPointer<QWidget> gone(balloon);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, testsupport::scaledMs(5000)));
    }
    // With no balloon up: a left click and a double click open the window,
    // a right click only opens the menu.
    spies.clear();
    QTest::mouseClick(icon(), Qt::LeftButton);
    EXPECT_EQ(spies.open.count(), 1);
    QTest::mouseDClick(icon(), Qt::LeftButton);
    EXPECT_GE(spies.open.count(), 2);
    spies.clear();
    QTest::mouseClick(icon(), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.menu()->isVisible(); }, testsupport::scaledMs(5000)));
    EXPECT_EQ(spies.open.count(), 0);

    // The entries of the open menu, clicked where they are drawn.
    QMenu* menu = tray.menu();
    const QList<QAction*> actions = menu->actions();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(1)).center());
    EXPECT_EQ(spies.refresh.count(), 1);
    QTest::mouseClick(icon(), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testsupport::scaledMs(5000)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(3)).center());
    EXPECT_EQ(spies.quit.count(), 1);
    QTest::mouseClick(icon(), Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testsupport::scaledMs(5000)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(0)).center());
    EXPECT_EQ(spies.open.count(), 1);
    EXPECT_EQ(spies.updates.count(), 0);

}

TEST(TrayControllerGui, FallbackTextsWithoutTranslations)
{
    if (!shelltest::inGuiChild()) {
        PrivateDisplay display;
        ASSERT_TRUE(display.ok());
        EXPECT_EQ(display.runChild("TrayControllerGui.FallbackTextsWithoutTranslations"), 0);
        return;
    }
    // A language file whose entry only repeats its key, or is empty, shows the English text.
    testsupport::TempDir dir;
    QFile f(QString::fromStdString((dir.path() / "en.json").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"trayOpen": "", "trayRefresh": "Neu laden", "trayExit": "trayExit"})");
    f.close();
    I18nHelper i18n(QString::fromStdString(dir.str()), nullptr);
    TrayController tray(&i18n, nullptr);
    EXPECT_EQ(menuTexts(tray), (QStringList{"Open", "Neu laden", "--", "Exit"}));
    TrayController bare(nullptr, nullptr);
    EXPECT_EQ(menuTexts(bare), (QStringList{"Open", "Refresh", "--", "Exit"}));
    EXPECT_EQ(bare.trayText("trayRunningMessage", "Launcher is running in the tray"),
              "Launcher is running in the tray");
}

TEST(TrayControllerGui, WithoutATrayHostTheLauncherGoesOnAndSaysSoOnce)
{
    if (!shelltest::inGuiChild()) {
        PrivateDisplay display;
        ASSERT_TRUE(display.ok());
        EXPECT_EQ(display.runChild("TrayControllerGui.WithoutATrayHostTheLauncherGoesOnAndSaysSoOnce"), 0);
        return;
    }
    testsupport::TempDir dir;
    const QString logPath = QString::fromStdString((dir.path() / "launcher.log").string());
    initLogging(logPath);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    {
        I18nHelper i18n;
        TrayController tray(&i18n, nullptr);
        QSignalSpy open(&tray, &TrayController::openWindowRequested);
        tray.show();
        tray.show();
        tray.showMessage("Update", "ready", true);
        tray.onOpenRequested(); // the menu entry still works as a slot
        EXPECT_EQ(open.count(), 1);
    }
    shutdownLogging();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("No system tray available"), 1) << text.toStdString();
}
