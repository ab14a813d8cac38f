#include "launcher/shell/window_fit_helper.h"

#include "launcher/core/logging.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {

bool isValid(const QRect& r)
{
    return r.width() >= 1 && r.height() >= 1;
}

// The monitor's work area straight from the windowing system. X11 offers no per-monitor work
// area beyond what QScreen::availableGeometry already reports (_NET_WORKAREA), so there is none.
QRect nativeWorkArea(QWindow*)
{
    return {};
}

} // namespace

WindowFitHelper::WindowFitHelper(QObject* parent)
    : QObject(parent)
{
}

QRect WindowFitHelper::workAreaFor(QWindow* window)
{
    if (!window)
        return {};
    if (const QRect native = nativeWorkArea(window); isValid(native))
        return native;
    if (QScreen* screen = window->screen()) {
        const QRect available = screen->availableGeometry();
        return isValid(available) ? available : screen->geometry();
    }
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return {};
}

void WindowFitHelper::attach(QObject* windowObject)
{
    auto* window = qobject_cast<QQuickWindow*>(windowObject);
    if (!window)
        return;
    if (window == window_) {
        updateMetrics();
        return;
    }
    if (window_)
        disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        trackScreen(screen);
        refit();
    });
    connect(window, &QWindow::widthChanged, this, &WindowFitHelper::updateMetrics);
    connect(window, &QWindow::heightChanged, this, &WindowFitHelper::updateMetrics);
    trackScreen(window->screen());
    updateMetrics();
}

void WindowFitHelper::trackScreen(QScreen* screen)
{
    if (screen == screen_) {
        updateMetrics();
        return;
    }
    if (screen_)
        disconnect(screen_, nullptr, this, nullptr);
    screen_ = screen;
    if (screen) {
        const auto onScreenChange = [this] {
            updateMetrics();
            refit();
        };
        connect(screen, &QScreen::availableGeometryChanged, this, onScreenChange);
        connect(screen, &QScreen::geometryChanged, this, onScreenChange);
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, onScreenChange);
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, onScreenChange);
    }
    updateMetrics();
}

void WindowFitHelper::refit()
{
    // Moving the window inside fit() can itself report a screen change; that one is already handled.
    if (!window_ || !fitRequested_ || fitting_)
        return;
    fit(last_.designWidth, last_.designHeight, last_.designMinWidth, last_.designMinHeight, last_.marginDip);
}

void WindowFitHelper::updateMetrics()
{
    double ratio = 1.0;
    if (window_)
        ratio = window_->devicePixelRatio();
    else if (screen_)
        ratio = screen_->devicePixelRatio();
    const QRect work = window_ ? workAreaFor(window_) : QRect();
    if (qFuzzyCompare(ratio, devicePixelRatio_) && work == workArea_)
        return;
    devicePixelRatio_ = ratio;
    workArea_ = work;
    Q_EMIT metricsChanged();
}

void WindowFitHelper::fit(int designWidth, int designHeight, int designMinWidth, int designMinHeight)
{
    fit(designWidth, designHeight, designMinWidth, designMinHeight, 12);
}

void WindowFitHelper::fit(int designWidth, int designHeight, int designMinWidth, int designMinHeight,
                          int marginDip)
{
    if (!window_)
        return;
    last_ = {designWidth, designHeight, designMinWidth, designMinHeight, marginDip};
    fitRequested_ = true;

    const QWindow::Visibility visibility = window_->visibility();
    updateMetrics();
    if (visibility == QWindow::Maximized || visibility == QWindow::FullScreen)
        return;

    const QRect work = workAreaFor(window_);
    if (!isValid(work)) {
        logWarn(QStringLiteral("WindowFitHelper: no work area for fit"));
        return;
    }
    double ratio = window_->devicePixelRatio();
    if (!(ratio > 0.0))
        ratio = 1.0;

    const WindowFitLayout layout = computeWindowFit(work, ratio, last_);
    fitting_ = true;
    // Only one resize may reach the window manager: raising the minimum above the current size
    // makes Qt send resize requests of its own, and on X11 the window manager may apply such an
    // intermediate size after the final one; an old, larger minimum would clamp the new size.
    // So a minimum is lowered before the geometry is set and raised after it.
    window_->setMinimumSize(window_->minimumSize().boundedTo(layout.minimumSize));
    window_->setGeometry(layout.geometry);
    window_->setMinimumWidth(layout.minimumSize.width());
    window_->setMinimumHeight(layout.minimumSize.height());
    // Raising the minimum resizes from the size Qt last heard of; before the window manager has
    // answered the geometry above that is the old one, and such a resize would be the last
    // request it sees. The final geometry is asked for again so it is the last.
    if (window_->geometry() != layout.geometry)
        window_->setGeometry(layout.geometry);
    fitting_ = false;

    devicePixelRatio_ = ratio;
    workArea_ = work;
    Q_EMIT metricsChanged();

    const QRect& g = layout.geometry;
    logInfo(QStringLiteral("WindowFitHelper: dpr=%1 work=%2x%3+%4+%5 window=%6x%7 @%8,%9")
                .arg(QString::number(ratio, 'f', 2))
                .arg(work.width())
                .arg(work.height())
                .arg(work.x())
                .arg(work.y())
                .arg(g.width())
                .arg(g.height())
                .arg(g.x())
                .arg(g.y()));
}
