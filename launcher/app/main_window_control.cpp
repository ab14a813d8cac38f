/*
 * Looks up the QML root objects afresh on each call and keeps no pointer to them. Showing goes
 * through the first root that is a window, while quitting asks the first root of whatever type and
 * ends the application itself when that root cannot take the call.
 */
#include "launcher/app/main_window_control.h"

#include "launcher/core/logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

QQuickWindow* mainWindow(QQmlApplicationEngine& engine)
{
    const QList<QObject*> roots = engine.rootObjects();
    for (QObject* root : roots) {
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            return window;
    }
    return nullptr;
}

void showMainWindow(QQmlApplicationEngine& engine)
{
    QQuickWindow* window = mainWindow(engine);
    if (!window) {
        logWarn(QStringLiteral("showMainWindow: no QQuickWindow among engine root objects (%1 root object(s)) — "
                               "nothing to show/activate")
                    .arg(engine.rootObjects().size()));
        return;
    }
    // showNormal() would take the window out of full screen, so that state is asked for again by
    // its own call.
    if (window->visibility() == QWindow::FullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    window->raise();
    // The window manager decides about focus; one with focus-stealing prevention may only
    // mark the window as wanting attention.
    window->requestActivate();
}

void requestExplicitQuit(QQmlApplicationEngine& engine)
{
    const QList<QObject*> roots = engine.rootObjects();
    // invokeMethod returns false when the root has no such function callable without arguments,
    // which leads to the plain quit.
    if (!roots.isEmpty() && QMetaObject::invokeMethod(roots.first(), "requestExplicitQuit"))
        return;
    QCoreApplication::quit();
}
