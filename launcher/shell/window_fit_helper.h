#pragma once
// Fits the frameless main window into the usable area of its monitor and keeps it fitted when the
// window changes screen or the screen changes; publishes the ratio and work area for QML.
#include "launcher/shell/window_fit_layout.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QQuickWindow;
class QScreen;
class QWindow;

class WindowFitHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio NOTIFY metricsChanged)
    Q_PROPERTY(QRect workArea READ workArea NOTIFY metricsChanged)

public:
    explicit WindowFitHelper(QObject* parent = nullptr);

    double devicePixelRatio() const { return devicePixelRatio_; }
    QRect workArea() const { return workArea_; }

    // Follows a Qt Quick window; anything else is ignored.
    Q_INVOKABLE void attach(QObject* windowObject);
    Q_INVOKABLE void fit(int designWidth, int designHeight, int designMinWidth, int designMinHeight,
                         int marginDip);
    Q_INVOKABLE void fit(int designWidth, int designHeight, int designMinWidth, int designMinHeight);

    // The usable area of the window's monitor in logical pixels; null when none is known.
    static QRect workAreaFor(QWindow* window);

Q_SIGNALS:
    void metricsChanged();

private:
    void trackScreen(QScreen* screen);
    void updateMetrics();
    void refit();

    QPointer<QQuickWindow> window_;
    QPointer<QScreen> screen_;
    double devicePixelRatio_ = 1.0;
    QRect workArea_;
    WindowFitRequest last_;
    bool fitRequested_ = false;
    bool fitting_ = false;
};
