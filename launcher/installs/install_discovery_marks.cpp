/*
 * Stamps the time of a finished search into the settings, one function per kind of search. Both
 * change the same nested object through updateSettings and leave the other's fields in place; a
 * failed save at most reaches the log and is not returned.
 */
#include "launcher/installs/install_discovery_marks.h"

#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"

#include <QDateTime>
#include <QJsonObject>

namespace {

const QString kDiscoveryKey = QStringLiteral("installDiscovery");

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

void markStandardLocationsScanDone()
{
    QString error;
    const bool ok = updateSettings(
        [](QJsonObject& settings) {
            // A missing or wrongly typed entry reads as an empty object here, and the edited copy
            // has to be inserted again to take effect.
            QJsonObject d = settings.value(kDiscoveryKey).toObject();
            d.insert(QStringLiteral("standardLocationsScanDone"), true);
            d.insert(QStringLiteral("standardLocationsScanAt"), nowIso());
            // Writes false when the flag is absent, yet keeps a true that markGlobalScanDone set
            // earlier.
            d.insert(QStringLiteral("globalScanDone"), d.value(QStringLiteral("globalScanDone")).toBool(false));
            settings.insert(kDiscoveryKey, d);
        },
        &error);
    if (!ok && !error.isEmpty())
        logWarn(QStringLiteral("Install search: could not save settings: %1").arg(error));
}

void markGlobalScanDone()
{
    QString error;
    const bool ok = updateSettings(
        [](QJsonObject& settings) {
            QJsonObject d = settings.value(kDiscoveryKey).toObject();
            d.insert(QStringLiteral("globalScanDone"), true);
            d.insert(QStringLiteral("globalScanAt"), nowIso());
            settings.insert(kDiscoveryKey, d);
        },
        &error);
    if (!ok && !error.isEmpty())
        logWarn(QStringLiteral("Install search: could not save global scan flag: %1").arg(error));
}
