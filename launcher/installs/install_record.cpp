/*
 * Converts install records to and from their JSON form and makes the ids, keys and times that go
 * with them. Reading is tolerant: a damaged field costs that field and not the whole record. Ids
 * and keys rest on the folder's path key, with a fallback when the folder gives none.
 */
#include "launcher/installs/install_record.h"

#include "launcher/core/well_known_files.h"

#include <QJsonValue>
#include <QUuid>

namespace {

QString textOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

InstallRecord installRecordFromJson(const QJsonObject& o)
{
    InstallRecord r;
    r.installId = textOf(o, "id");
    r.folder = textOf(o, "folder");
    r.path = textOf(o, "path");
    r.product = textOf(o, "product");
    r.productId = textOf(o, "productId");
    r.version = textOf(o, "version");
    r.source = textOf(o, "source");
    r.shortcutName = textOf(o, "shortcutName");
    const QString seen = textOf(o, "lastSeenAt");
    if (!seen.isEmpty())
        r.lastSeenAt = QDateTime::fromString(seen, Qt::ISODate);
    const QJsonValue has = o.value(QLatin1String("hasVozurevozev"));
    // True is the default for a record read from JSON, while a newly built InstallRecord starts
    // with false.
    r.hasVozurevozev = has.isBool() ? has.toBool() : true;
    return r;
}

QJsonObject installRecordToJson(const InstallRecord& r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.installId);
    o.insert(QStringLiteral("folder"), r.folder);
    o.insert(QStringLiteral("path"), r.path);
    o.insert(QStringLiteral("product"), r.product);
    o.insert(QStringLiteral("productId"), r.productId);
    o.insert(QStringLiteral("version"), r.version);
    o.insert(QStringLiteral("source"), r.source);
    if (!r.shortcutName.isEmpty())
        o.insert(QStringLiteral("shortcutName"), r.shortcutName);
    // An invalid time is written as an empty text, which installRecordFromJson reads back as
    // invalid.
    o.insert(QStringLiteral("lastSeenAt"),
             r.lastSeenAt.isValid() ? r.lastSeenAt.toString(Qt::ISODate) : QString());
    o.insert(QStringLiteral("hasVozurevozev"), r.hasVozurevozev);
    return o;
}

QDateTime installSeenTimeNow()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The ISODate text has no milliseconds, so 12:30:45.678 is cut to 12:30:45 and the time stays
    // equal after a save and load.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

QString pendingInstallKey(const QString& productId, const QString& installPath)
{
    const QString key = normalizeInstallPath(installPath);
    return key.isEmpty() ? productId : key;
}

QString makeInstallId(const QString& productId, const QString& path)
{
    const QString key = productJobKey(productId, path);
    // A key such as "human|" has no folder part and would be the same for every such record. The
    // UUID differs on each call, so the first one has to be kept.
    if (key.endsWith(u'|'))
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    return key;
}
