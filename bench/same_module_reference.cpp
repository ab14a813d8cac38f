// The fair reference for the launcher's start: the same Qt modules the launcher loads (Widgets
// through QApplication, Qt Quick, Qt Quick Controls in the Basic style, a tray icon) and one
// window whose five pages are all built at start, none deferred. Stays open until killed.
// "--static": the same window with a tab strip that does not lay itself out again after the
// first frames (see reference/Main.qml), for measures of CPU over the first seconds.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QSystemTrayIcon>
#include <QUrl>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x20, 0x80, 0x90));
    QSystemTrayIcon tray { QIcon(pixmap) };
    tray.setToolTip(QStringLiteral("same-module reference"));
    tray.show();

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("staticReference"),
                                             app.arguments().contains(QStringLiteral("--static")));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/BenchReference/reference/Main.qml")));
    return app.exec();
}
