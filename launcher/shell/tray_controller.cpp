/*
 * Runs the tray icon, its menu and its balloons, and turns clicks into signals for the owner to
 * act on. Nothing is created in the constructor; show(), showMessage() and the two getters all
 * pass through ensureIcon(), which builds icon and menu together on first use. Clicks on the icon,
 * on a balloon or on the open entry bring the window back before the signal goes out, while
 * refresh and quit only signal. One flag, openUpdatesOnClick_, links the latest balloon to what a
 * click on it does.
 */
#include "launcher/shell/tray_controller.h"

#include "launcher/core/asset_resolver.h"
#include "launcher/core/logging.h"
#include "launcher/shell/i18n_helper.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

const QString kTrayTitle = QStringLiteral("Quorentix Launcher");
// In milliseconds, so 10 seconds; the desktop may choose its own duration.
constexpr int kBalloonMs = 10000;

} // namespace

TrayController::TrayController(I18nHelper* translations, QWidget* window, QObject* parent)
    : QObject(parent)
    , translations_(translations)
    , window_(window)
{
    // A language change before the icon exists is harmless: retranslate() skips null actions, and
    // buildMenu() sets the texts itself later.
    if (translations_)
        connect(translations_, &I18nHelper::languageChanged, this, &TrayController::retranslate);
}

// The icon asks the session bus for a tray host and its menu brings up the widget style: both
// wait until the icon is first needed, which is after the window's first frame.
void TrayController::ensureIcon() const
{
    // The getters are const but may be the first to need the icon, hence the cast.
    if (!trayIcon_)
        const_cast<TrayController*>(this)->createIcon();
}

void TrayController::createIcon()
{
    trayIcon_ = new QSystemTrayIcon(this);

    // The application's icon when one is set: loading the file again would decode all of its
    // sizes a second time.
    QIcon icon = QGuiApplication::windowIcon();
    // Fallbacks in order: the application icon, the icon file, then a standard icon of the widget
    // style.
    if (const QString path = windowIconPath(); icon.isNull() && !path.isEmpty())
        icon = QIcon(path);
    if (icon.isNull() && QApplication::style())
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    trayIcon_->setIcon(icon);
    trayIcon_->setToolTip(kTrayTitle);

    buildMenu();

    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context click that opens the menu, must not raise the window.
        if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
            return;
        restoreWindow();
        Q_EMIT openWindowRequested();
    });
    connect(trayIcon_, &QSystemTrayIcon::messageClicked, this, [this] {
        restoreWindow();
        Q_EMIT openWindowRequested();
        // Sent after openWindowRequested, so the window is already up when the updates view is
        // asked for.
        if (openUpdatesOnClick_)
            Q_EMIT openUpdatesRequested();
    });
}

TrayController::~TrayController()
{
    if (!trayIcon_)
        return;
    trayIcon_->hide();
    // The menu is detached before it is deleted, so the icon does not keep a pointer to a dead
    // menu. The icon itself is a child of this object and goes afterwards; the menu has no parent
    // and must be deleted here.
    trayIcon_->setContextMenu(nullptr);
    delete menu_;
}

void TrayController::buildMenu()
{
    // The menu has no parent widget: it belongs to the tray, not to a window.
    menu_ = new QMenu();
    // Actions start without text; retranslate() at the end fills them in, so the wording is set in
    // one place.
    openAction_ = menu_->addAction(QString());
    connect(openAction_, &QAction::triggered, this, &TrayController::onOpenRequested);
    refreshAction_ = menu_->addAction(QString());
    connect(refreshAction_, &QAction::triggered, this, &TrayController::onRefreshRequested);
    menu_->addSeparator();
    exitAction_ = menu_->addAction(QString());
    connect(exitAction_, &QAction::triggered, this, &TrayController::onQuitRequested);
    trayIcon_->setContextMenu(menu_);
    retranslate();
}

QString TrayController::trayText(const QString& key, const QString& fallback) const
{
    if (!translations_)
        return fallback;
    const QString text = translations_->t(key, QString());
    // An empty result or the key itself counts as untranslated: if "trayOpen" comes back as
    // "trayOpen", the menu shows "Open".
    return text.isEmpty() || text == key ? fallback : text;
}

void TrayController::retranslate()
{
    if (openAction_)
        openAction_->setText(trayText(QStringLiteral("trayOpen"), QStringLiteral("Open")));
    if (refreshAction_)
        refreshAction_->setText(trayText(QStringLiteral("trayRefresh"), QStringLiteral("Refresh")));
    if (exitAction_)
        exitAction_->setText(trayText(QStringLiteral("trayExit"), QStringLiteral("Exit")));
}

QSystemTrayIcon* TrayController::trayIcon() const
{
    ensureIcon();
    return trayIcon_;
}

QMenu* TrayController::menu() const
{
    ensureIcon();
    return menu_;
}

void TrayController::show()
{
    ensureIcon();
    // Checked on each call, but logged only the first time.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !noTrayReported_) {
        noTrayReported_ = true;
        logWarn(QStringLiteral("No system tray available: the tray icon and its menu cannot be shown; "
                               "the launcher keeps running with its window"));
    }
    trayIcon_->setVisible(true);
    const QString message =
        trayText(QStringLiteral("trayRunningMessage"), QStringLiteral("Launcher is running in the tray"));
    // Cleared because an earlier message may have set it; a click on the start balloon should only
    // open the window.
    openUpdatesOnClick_ = false;
    trayIcon_->showMessage(kTrayTitle, message, QSystemTrayIcon::Information, kBalloonMs);
}

void TrayController::showMessage(const QString& title, const QString& message, bool openUpdatesOnClick)
{
    ensureIcon();
    // Holds for the latest balloon only: each new message overwrites the choice of the one before.
    openUpdatesOnClick_ = openUpdatesOnClick;
    trayIcon_->showMessage(title, message, QSystemTrayIcon::Information, kBalloonMs);
}

void TrayController::showMessage(const QString& title, const QString& message)
{
    showMessage(title, message, false);
}

void TrayController::restoreWindow()
{
    // The window is held by a guarded pointer, which turns null when the window is destroyed; the
    // caller's signal still goes out.
    if (!window_)
        return;
    // Shows a hidden or minimized window, and also ends a maximized state. Raising changes the
    // stacking order, activating asks for keyboard focus, so both are needed.
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void TrayController::onOpenRequested()
{
    restoreWindow();
    Q_EMIT openWindowRequested();
}

void TrayController::onRefreshRequested()
{
    Q_EMIT refreshRequested();
}

void TrayController::onQuitRequested()
{
    Q_EMIT quitRequested();
}

bool TrayController::trayAvailable() const
{
    // Asks the system each time and creates no icon, so the answer follows a tray host that comes
    // or goes.
    return QSystemTrayIcon::isSystemTrayAvailable();
}
