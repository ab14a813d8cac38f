#pragma once
// The launcher's notification-area icon: icon, tool tip, the menu open / refresh / exit in the UI
// language, and balloon messages. It decides nothing itself; clicks become signals.
#include <QObject>
#include <QPointer>
#include <QString>

class I18nHelper;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayController : public QObject {
    Q_OBJECT

public:
    TrayController(I18nHelper* translations, QWidget* window, QObject* parent = nullptr);
    ~TrayController() override;

    // Makes the icon visible and shows the start balloon. Without a tray host (some desktops and
    // bare X servers have none) this is said once in the log; the launcher goes on without a tray.
    void show();
    void retranslate();
    QString trayText(const QString& key, const QString& fallback) const;

    // For tests and diagnostics.
    QSystemTrayIcon* trayIcon() const;
    QMenu* menu() const;
    bool opensUpdatesOnClick() const { return openUpdatesOnClick_; }

    Q_INVOKABLE void showMessage(const QString& title, const QString& message, bool openUpdatesOnClick);
    // Whether a tray host is there right now: without one the window must not hide to the tray.
    Q_INVOKABLE bool trayAvailable() const;
    Q_INVOKABLE void showMessage(const QString& title, const QString& message);

Q_SIGNALS:
    void openWindowRequested();
    void openUpdatesRequested();
    void refreshRequested();
    void quitRequested();

public Q_SLOTS:
    void onOpenRequested();
    void onRefreshRequested();
    void onQuitRequested();

private:
    void ensureIcon() const;
    void createIcon();
    void buildMenu();
    void restoreWindow();

    QPointer<I18nHelper> translations_;
    QPointer<QWidget> window_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* refreshAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    bool openUpdatesOnClick_ = false;
    bool noTrayReported_ = false;
};
