/*
 * Works out whether the desktop prefers dark or light and signals when that answer changes. The
 * constructor reads the portal once with a blocking call, subscribes to its change signal and
 * filters the application's events. The portal's answer is kept in portalScheme_, and while that
 * is Unknown the palette decides. Portal changes and palette changes both end in setPortalScheme,
 * which compares the effective scheme with lastReported_ and emits only on a difference.
 */
#include "launcher/shell/color_scheme_source.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettingsInterface[] = "org.freedesktop.portal.Settings";
const char kAppearanceGroup[] = "org.freedesktop.appearance";
const char kColorSchemeKey[] = "color-scheme";
// The portal answers at once when it runs; a missing one must not hold up the start.
constexpr int kPortalTimeoutMs = 1000;

// "Read" wraps the value in one more variant than "ReadOne" does.
QVariant unwrap(QVariant value)
{
    // A "Read" reply holding variant(variant(1)) takes two passes to reach 1; a plain value passes
    // through untouched. The limit of four keeps the loop bounded whatever the sender nests.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// A desktop session names its bus in the environment or keeps it at $XDG_RUNTIME_DIR/bus. Without
// either, libdbus would try to start a bus of its own for the X display (dbus-launch), which is not
// the desktop's and holds up the start; the palette answers then.
bool sessionBusExpected()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

} // namespace

DesktopColorSchemeSource::DesktopColorSchemeSource(QObject* parent)
    : ColorSchemeSource(parent)
{
    if (sessionBusExpected()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                               QString::fromLatin1(kPortalPath),
                                                               QString::fromLatin1(kSettingsInterface),
                                                               QStringLiteral("Read"));
            call << QString::fromLatin1(kAppearanceGroup) << QString::fromLatin1(kColorSchemeKey);
            const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
            // A timeout or error reply leaves portalScheme_ Unknown, so the palette decides.
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                portalScheme_ = fromPortalValue(unwrap(reply.arguments().constFirst()));
            // Subscribed even after a failed read, so a later signal can still supply the
            // preference.
            bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                        QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                        SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        }
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Sets the baseline for setPortalScheme; left at Unknown, the first notification would emit
    // even if the scheme had not changed.
    lastReported_ = colorScheme();
}

SystemColorScheme DesktopColorSchemeSource::fromPortalValue(const QVariant& value)
{
    bool ok = false;
    const uint v = value.toUInt(&ok);
    // An invalid QVariant or non-numeric text fails the conversion and counts as no preference.
    if (!ok)
        return SystemColorScheme::Unknown;
    if (v == 1)
        return SystemColorScheme::Dark;
    if (v == 2)
        return SystemColorScheme::Light;
    return SystemColorScheme::Unknown;
}

SystemColorScheme DesktopColorSchemeSource::fromWindowLightness(int lightness)
{
    if (lightness < 0)
        return SystemColorScheme::Unknown;
    // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
    return lightness < 128 ? SystemColorScheme::Dark : SystemColorScheme::Light;
}

SystemColorScheme DesktopColorSchemeSource::paletteScheme() const
{
    // A plain QCoreApplication, or none at all, has no GUI palette to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return SystemColorScheme::Unknown;
    return fromWindowLightness(QGuiApplication::palette().color(QPalette::Window).lightness());
}

SystemColorScheme DesktopColorSchemeSource::colorScheme() const
{
    if (portalScheme_ != SystemColorScheme::Unknown)
        return portalScheme_;
    return paletteScheme();
}

void DesktopColorSchemeSource::setPortalScheme(SystemColorScheme scheme)
{
    portalScheme_ = scheme;
    const SystemColorScheme now = colorScheme();
    // Compares effective schemes, not portal values: going from Dark to Unknown over a dark
    // palette emits nothing.
    if (now == lastReported_)
        return;
    // Updated before the signal, so a slot that leads back here compares against the new scheme.
    lastReported_ = now;
    Q_EMIT colorSchemeChanged();
}

void DesktopColorSchemeSource::onPortalSettingChanged(const QString& group, const QString& key,
                                                      const QDBusVariant& value)
{
    if (group != QLatin1String(kAppearanceGroup) || key != QLatin1String(kColorSchemeKey))
        return;
    setPortalScheme(fromPortalValue(unwrap(value.variant())));
}

bool DesktopColorSchemeSource::eventFilter(QObject* watched, QEvent* event)
{
    // Passing the stored value again only forces a re-evaluation; while the portal has a
    // preference, a palette change alters nothing.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        setPortalScheme(portalScheme_);
    return ColorSchemeSource::eventFilter(watched, event);
}
