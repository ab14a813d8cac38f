/*
 * Keeps a map from installation key to the version that was left, as one object in the settings.
 * Both changes go through a single read-edit-write helper, while queries read the settings afresh,
 * so no copy is held in memory that could go stale.
 */
#include "launcher/catalog/restored_copies.h"

#include "launcher/catalog/version_rules.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"

#include <QJsonObject>

namespace {

const QString kRestoredCopies = QStringLiteral("restoredProductCopies");

void editRestoredCopies(const std::function<void(QJsonObject& copies)>& edit)
{
    QString error;
    const bool saved = updateSettings(
        [&](QJsonObject& settings) {
            QJsonObject copies = settings.value(kRestoredCopies).toObject();
            edit(copies);
            // Removing the last record removes the whole member, so no empty object stays behind
            // in the settings.
            if (copies.isEmpty())
                settings.remove(kRestoredCopies);
            else
                settings.insert(kRestoredCopies, copies);
        },
        &error);
    if (!saved && !error.isEmpty())
        logWarn(QStringLiteral("Cannot save the restored installations: %1").arg(error));
}

} // namespace

void rememberRestoredCopy(const QString& jobKey, const QString& leftVersion)
{
    const QString version = leftVersion.trimmed();
    if (jobKey.isEmpty() || version.isEmpty() || version == QLatin1String("unknown"))
        return;
    editRestoredCopies([&](QJsonObject& copies) { copies.insert(jobKey, version); });
}

void forgetRestoredCopy(const QString& jobKey)
{
    // Looking first avoids a settings write when there is nothing to forget.
    if (jobKey.isEmpty() || !readSettings().value(kRestoredCopies).toObject().contains(jobKey))
        return;
    editRestoredCopies([&](QJsonObject& copies) { copies.remove(jobKey); });
}

bool staysOnRestoredRelease(const QString& jobKey, const QString& offeredVersion)
{
    const QString left = readSettings().value(kRestoredCopies).toObject().value(jobKey).toString();
    if (left.isEmpty())
        return false;
    // With 1.5 left behind, offers of 1.4, 1.5 or no version keep the copy where it is; 1.6 drops
    // the record, so this query can write settings.
    if (offeredVersion.trimmed().isEmpty() || compareVersions(offeredVersion, left) <= 0)
        return true;
    forgetRestoredCopy(jobKey);
    return false;
}
