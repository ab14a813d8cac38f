#pragma once
// Where the desktop's light/dark preference comes from. ThemeManager follows it while the theme
// mode is "system"; tests hand in a source they control.
#include <QObject>
#include <QVariant>

class QDBusVariant;

enum class SystemColorScheme { Unknown, Light, Dark };

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual SystemColorScheme colorScheme() const = 0;

Q_SIGNALS:
    void colorSchemeChanged();
};

// The desktop portal's "color-scheme" setting (org.freedesktop.appearance) over the session bus;
// when the portal has no preference or is absent, the lightness of the application palette's
// window colour.
class DesktopColorSchemeSource : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit DesktopColorSchemeSource(QObject* parent = nullptr);
    SystemColorScheme colorScheme() const override;

    // Portal value: 1 prefers dark, 2 prefers light, anything else (0, missing) no preference.
    static SystemColorScheme fromPortalValue(const QVariant& value);
    // Window colour lightness below the middle reads as dark.
    static SystemColorScheme fromWindowLightness(int lightness);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setPortalScheme(SystemColorScheme scheme);
    SystemColorScheme paletteScheme() const;

    SystemColorScheme portalScheme_ = SystemColorScheme::Unknown;
    SystemColorScheme lastReported_ = SystemColorScheme::Unknown;
};
