#pragma once
// One product installation known to the launcher: a plain value, copied into lists, models and
// tasks. An empty record (path empty) is what lookups return when nothing matches.
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

struct InstallRecord {
    QString installId;    // "<productId>|<path key>", or a UUID when the path gives no key
    QString folder;       // last component of path
    QString path;         // the installation folder, absolute, '/' separators, case as on disk
    QString product;      // display label; at discovery the folder name
    QString productId;    // "human", "dog", "horse", another text, or empty when nothing was found
    QString version;      // a.b.c.d, the APP_VERSION of version.h, or "unknown"
    QString source;       // tag of the discovery that first found the installation
    QString shortcutName; // label of a desktop or menu entry that leads here; empty when none
    QDateTime lastSeenAt; // last confirmation (UTC); invalid until set
    bool hasVozurevozev = false; // vozurevozev.exe was there at the last confirmation

    bool isFound() const { return !path.isEmpty(); }
    friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

using InstallRecordList = QList<InstallRecord>;

// installed.json element <-> record. Missing or wrongly typed texts read as empty,
// "hasVozurevozev" as true; an unparsable time as invalid.
InstallRecord installRecordFromJson(const QJsonObject& object);
QJsonObject installRecordToJson(const InstallRecord& record);

// The current UTC time to the second, as installed.json keeps it.
QDateTime installSeenTimeNow();

// The id a record gets for a product id and folder: productJobKey, or a fresh UUID when the
// folder gives no key.
QString makeInstallId(const QString& productId, const QString& path);
// The key a product job in flight is remembered under: the folder's key, else the product id.
QString pendingInstallKey(const QString& productId, const QString& installPath);

Q_DECLARE_METATYPE(InstallRecord)
