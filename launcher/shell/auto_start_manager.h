#pragma once
// The user's choice to start the launcher at login, kept in settings.json and mirrored into the
// desktop's autostart folder as $XDG_CONFIG_HOME/autostart/quorentix-launcher.desktop, which
// starts the launcher with "--autostart" (hidden in the tray).
#include <QObject>
#include <QString>

class AutoStartManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    explicit AutoStartManager(QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool supported() const { return true; }

    // Writes or removes the autostart entry so that it matches the preference and names the
    // running executable. An entry the desktop switched off (Hidden=true,
    // X-GNOME-Autostart-enabled=false) stays as it is, and nothing is touched while the stored
    // preference could not be read; setEnabled always applies the user's new choice.
    Q_INVOKABLE void syncToSystem();

    // $XDG_CONFIG_HOME/autostart/quorentix-launcher.desktop
    static QString autostartEntryPath();

Q_SIGNALS:
    void enabledChanged();

private:
    void persistPreference();
    void sync(bool userChoice);

    bool enabled_ = true;
    bool preferenceKnown_ = true;
};
