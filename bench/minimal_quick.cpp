// The reference for the launcher's start: a bare Qt Quick window of the launcher's size, built
// against the same Qt. It quits after the time given in milliseconds (default: stays open).
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setTitle(QStringLiteral("minimal"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        static bool first = true;
        if (first)
            std::fprintf(stderr, "first-frame\n");
        first = false;
    });
    view.show();
    if (argc > 1)
        QTimer::singleShot(QString::fromLocal8Bit(argv[1]).toInt(), &app, &QGuiApplication::quit);
    return app.exec();
}
