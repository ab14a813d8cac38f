// The Qt Quick Test runner of the launcher's QML module: every tst_*.qml file beside this one
// runs against the module loaded from qrc:/, with the real theme, translations and window fit on
// a temporary install root and C++ fakes (with call logs) for the other services.
#include "launcher/app/crash_handler.h"
#include "launcher/shell/color_scheme_source.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/theme_manager.h"
#include "launcher/shell/window_fit_helper.h"
#include "tests/launcher/qml/service_fakes.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_paths.h"
#include "tests/support/x11/program_display.h"

#include <QAccessible>
#include <QDir>
#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// The theme follows no desktop: "system" reads as dark until a test chooses a theme.
class FixedColorScheme : public ColorSchemeSource {
public:
    using ColorSchemeSource::ColorSchemeSource;
    SystemColorScheme colorScheme() const override { return SystemColorScheme::Dark; }
};

} // namespace

// Counts Qt.quit() calls of the QML under test, which then go on running.
class QuitCounter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QObject::QObject;
    int count() const { return count_; }
    Q_INVOKABLE void reset()
    {
        count_ = 0;
        emit countChanged();
    }
    void add()
    {
        ++count_;
        emit countChanged();
    }
signals:
    void countChanged();

private:
    int count_ = 0;
};

// frames.waitForFrame(item) asks the item's window for a frame and waits until it has been drawn
// (at most 5 s, times the test time factor; false when none came). A window with nothing left to
// draw makes no frame, so it is asked for one. TestCase.waitForRendering is not used: it watches
// frameSwapped with a signal spy that the threaded render loop fills from its own thread while
// the test's thread reads and then destroys it, and now and then, under load, the render thread
// ran on in a spy already gone (a crash on the render thread, in the QtQuickTest library). Here
// the frame is told to this thread through a queued call.
// Only a frame whose items were polished after the call counts: with the threaded render loop a
// frame synced before the call (one of a running animation) may still be drawing and swap
// meanwhile, and a test that went on then would see the layouts as they were before its change.
// afterAnimating comes on this thread after the items have been polished for the next frame.
class FrameRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool waitForFrame(QQuickItem* item)
    {
        if (!item || !item->window())
            return false;
        QQuickWindow* window = item->window();
        // Shared with the connections: a call still queued after the wait finds its flags.
        struct Progress {
            std::atomic<bool> polished{false};
            std::atomic<bool> drawn{false};
        };
        const auto progress = std::make_shared<Progress>();
        const QMetaObject::Connection polished = QObject::connect(
            window, &QQuickWindow::afterAnimating, this, [progress] { progress->polished = true; },
            Qt::DirectConnection);
        const QMetaObject::Connection told = QObject::connect(
            window, &QQuickWindow::frameSwapped, this,
            [progress] {
                if (progress->polished)
                    progress->drawn = true;
            },
            Qt::QueuedConnection);
        window->update();
        const bool ok = QTest::qWaitFor([&progress] { return progress->drawn.load(); }, 5000 * testsupport::timeFactor());
        QObject::disconnect(polished);
        QObject::disconnect(told);
        return ok;
    }
};

// pointer.click(item, x, y, gapMs) presses and releases the left button at a point of the item,
// told to the window as the platform tells it, so that Qt's own double-click detection runs: the
// press comes gapMs after the previous click's (as the events' timestamps say, however long the test
// waited in between), and one below the double-click interval makes it the second half of a double
// click. A negative gap stands for a click long after any other.
class PointerInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The button is the left one unless told.
    Q_INVOKABLE void click(QQuickItem* item, qreal x, qreal y, int gapMs, int button = Qt::LeftButton)
    {
        const auto pressed = Qt::MouseButton(button);
        if (!item || !item->window())
            return;
        QQuickWindow* window = item->window();
        const QPointF local = item->mapToScene(QPointF(x, y));
        const QPointF global = window->mapToGlobal(local);
        const int base = std::max(QTest::lastMouseTimestamp, stamp_);
        stamp_ = gapMs < 0 ? base + 10000 : stamp_ + gapMs;
        qt_handleMouseEvent(window, local, global, pressed, pressed, QEvent::MouseButtonPress,
                            Qt::NoModifier, stamp_);
        qt_handleMouseEvent(window, local, global, Qt::NoButton, pressed, QEvent::MouseButtonRelease,
                            Qt::NoModifier, stamp_ + 1);
        // Clicks of the test's own helpers come later still: none of them makes a double click.
        QTest::lastMouseTimestamp = std::max(QTest::lastMouseTimestamp, stamp_ + 1000);
        QCoreApplication::processEvents();
    }

private:
    int stamp_ = 0;
};

// accessibility.name(item) and .role(item): what a screen reader is told of the item, through
// the item's accessible interface ("" when it has none; the role by its enum name).
class AccessibilityProbe : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QString name(QQuickItem* item) const
    {
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return face ? face->text(QAccessible::Name) : QString();
    }
    Q_INVOKABLE QString role(QQuickItem* item) const
    {
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!face)
            return {};
        const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
        return QString::fromLatin1(roles.valueToKey(face->role()));
    }
};

class QmlComponentsSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // A crash prints its signal and back trace with the test output: a crash seen once in a
        // loaded run is otherwise only "SEGFAULT" with nothing to go on.
        installCrashHandlers(QStringLiteral("/dev/stderr"));
        // settings.json and every other file the services write land in this root.
        root_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(root_->path() + "/launcher/config");
        QDir().mkpath(root_->path() + "/config");
        qputenv("QUORENTIX_INSTALL_ROOT", root_->path().toLocal8Bit());
        QQuickStyle::setStyle("Basic");
    }

    // Called once per test file, each with a fresh engine that owns the services.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath("qrc:/");
        auto* scheme = new FixedColorScheme(engine);
        auto* theme = new ThemeManager(scheme, engine);
        auto* i18n = new I18nHelper(engine);
        i18n->setLanguage(theme->uiLanguage());
        QObject::connect(theme, &ThemeManager::uiLanguageChanged, i18n,
                         [theme, i18n] { i18n->setLanguage(theme->uiLanguage()); });

        QQmlContext* context = engine->rootContext();
        context->setContextProperty("themeManager", theme);
        context->setContextProperty("i18n", i18n);
        context->setContextProperty("windowFit", new WindowFitHelper(engine));
        context->setContextProperty("launcherController", new FakeLauncherController(engine));
        context->setContextProperty("productCatalogService", new FakeProductCatalogService(engine));
        context->setContextProperty("updateService", new FakeUpdateService(engine));
        context->setContextProperty("networkStatus", new FakeNetworkStatusMonitor(engine));
        context->setContextProperty("newsService", new FakeNewsService(engine));
        context->setContextProperty("trayController", new FakeTrayController(engine));
        context->setContextProperty("autoStartManager", new FakeAutoStartManager(engine));
        context->setContextProperty("installSearchService", new FakeInstallSearchService(engine));

        auto* quits = new QuitCounter(engine);
        QObject::connect(engine, &QQmlEngine::quit, quits, &QuitCounter::add);
        context->setContextProperty("quitCounter", quits);
        context->setContextProperty("frames", new FrameRequests(engine));
        context->setContextProperty("pointer", new PointerInput(engine));
        context->setContextProperty("accessibility", new AccessibilityProbe(engine));
        // The test time factor, for the pauses that a loaded machine would make too short.
        context->setContextProperty("testTimeFactor", testsupport::timeFactor());

        const QString shots = QString::fromStdString((testsupport::binaryDir() / "screenshots").string());
        QDir().mkpath(shots);
        context->setContextProperty("screenshotDir", shots);
    }

private:
    std::unique_ptr<QTemporaryDir> root_;
};

int main(int argc, char** argv)
{
    // An X server of this run's own: the tests press keys (Escape on a dialog, typing into a
    // field), which reach an item only while the window keeps the focus that windows of other
    // tests on a shared display would take.
    const auto display = testsupport::startProgramDisplay();
    if (display && !display->ready())
        return 1;
    QTEST_SET_MAIN_SOURCE_PATH
    QmlComponentsSetup setup;
    return quick_test_main_with_setup(argc, argv, "launcher_qml_components", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "qml_components_runner.moc"
