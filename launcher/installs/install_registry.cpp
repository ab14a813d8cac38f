/*
 * Loads, saves, prunes and reconciles the stored list of installations. mergeWithInstallRegistry
 * joins a discovery's records with the stored ones: folders found again go through
 * mergeInstallRecord, new ones are taken as they are, and stored ones that were not found are
 * checked on disk and kept or dropped. It returns the list without writing installed.json, so the
 * result lasts only if it is passed to saveInstallRegistry. loadInstallRegistryPruned, by
 * contrast, saves by itself when it dropped something.
 */
#include "launcher/installs/install_registry.h"

#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_product_origin.h"
#include "launcher/installs/install_validation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QThread>

namespace {

// The id rule of a merge: the stored id stays unless the product is known and the folder gives a key.
void refreshInstallId(InstallRecord& r)
{
    if (r.productId.isEmpty())
        return;
    const QString key = productJobKey(r.productId, r.path);
    // A key ending in '|' has no folder part, for example "dog|"; the stored id is kept rather
    // than replaced by one that names no folder.
    if (!key.endsWith(u'|'))
        r.installId = key;
}

// Moves an unreadable registry aside under a name no other file has.
bool keepUnreadableRegistryAside(const QString& path, QString* error)
{
    const QString aside = keepUnreadableFileAside(path, error);
    if (aside.isEmpty()) {
        logWarn(QStringLiteral("installed.json: cannot move unreadable registry aside, not replaced: %1").arg(path));
        return false;
    }
    logWarn(QStringLiteral("installed.json: unreadable registry kept as %1").arg(aside));
    return true;
}

} // namespace

InstallRecordList loadInstallRegistry(QString* error)
{
    QJsonObject root;
    // A failed read gives the same empty list as an empty registry; only the error text can tell
    // them apart.
    if (!readJsonObject(installRegistryPath(), &root, error))
        return {};
    InstallRecordList records;
    const QJsonArray installs = root.value(QStringLiteral("installs")).toArray();
    for (const QJsonValue& v : installs)
        if (v.isObject())
            records.append(installRecordFromJson(v.toObject()));
    return records;
}

bool saveInstallRegistry(const InstallRecordList& records, QString* error)
{
    const QString path = installRegistryPath();
    QJsonObject existing;
    QString readError;
    const JsonReadStatus status = readJsonObjectStatus(path, &existing, &readError);
    switch (status) {
    case JsonReadStatus::Invalid:
        // The unreadable file must be out of the way before the write below; if it cannot be
        // moved, the save fails and the file stays.
        if (!keepUnreadableRegistryAside(path, error))
            return false;
        break;
    case JsonReadStatus::CannotOpen:
        // Something is there that we cannot read: never replace it blindly.
        if (error)
            *error = readError;
        return false;
    default:
        break;
    }

    QJsonArray installs;
    for (const InstallRecord& r : records)
        installs.append(installRecordToJson(r));
    // The document is built anew from these two keys, so other top-level keys of an existing file
    // are not carried over.
    QJsonObject root;
    root.insert(QStringLiteral("schemaVersion"), 1);
    root.insert(QStringLiteral("installs"), installs);
    // Every start merges the registry; an unchanged one is not written (and flushed) again.
    if (status == JsonReadStatus::Ok && existing == root)
        return true;
    return writeJsonObject(path, root, error);
}

bool hasVozurevozevExe(const QString& folder)
{
    // QDir takes an empty path as the current directory, so without this check a record with no
    // path could pass because of a program lying there.
    if (folder.trimmed().isEmpty())
        return false;
    return QFileInfo::exists(QDir(folder).filePath(vozurevozevExeName()));
}

InstallRecordList loadInstallRegistryPruned(QString* error)
{
    QString localError;
    const InstallRecordList records = loadInstallRegistry(&localError);
    if (!localError.isEmpty() && error)
        *error = localError;

    InstallRecordList kept;
    QStringList dropped;
    for (const InstallRecord& r : records) {
        if (hasVozurevozevExe(r.path))
            kept.append(r);
        else
            dropped.append(r.path.isEmpty() ? QStringLiteral("<empty>") : r.path);
    }
    // After a failed load both lists are empty, so nothing is saved over a file that could not be
    // read.
    if (!dropped.isEmpty()) {
        logInfo(QStringLiteral("installed.json: pruned %1 missing install(s): %2")
                    .arg(dropped.size())
                    .arg(dropped.join(QStringLiteral("; "))));
        QString saveError;
        if (!saveInstallRegistry(kept, &saveError)) {
            logWarn(QStringLiteral("installed.json: could not save after prune: %1").arg(saveError));
            // An error already reported is not overwritten by the save error; the pruned list is
            // returned in either case.
            if (error && error->isEmpty())
                *error = saveError;
        }
    }
    return kept;
}

InstallRecord mergeInstallRecord(const InstallRecord& s, const InstallRecord& d)
{
    // Starts from the stored record, so its id, source and shortcut label survive unless a line
    // below replaces them.
    InstallRecord r = s;
    r.folder = d.folder;
    r.path = d.path;
    r.product = d.product;
    // A product read off the folder's name does not replace one recorded at install time: a copy
    // in a folder of the user's own naming stays the product it is.
    const bool onlyTheName = d.productId == InstallProductOrigins::productOfFolderName(d.path);
    // If the folder's name suggests "human" and the stored id is "dog", a discovered "human"
    // leaves "dog" in place; a discovered id that differs from the name's guess replaces it.
    if (!d.productId.isEmpty() && !(onlyTheName && isValidProductId(s.productId)))
        r.productId = d.productId;
    if ((!d.version.isEmpty() && d.version != QLatin1String("unknown")) || s.version.isEmpty())
        r.version = d.version;
    r.hasVozurevozev = d.hasVozurevozev;
    r.lastSeenAt = d.lastSeenAt;
    if (s.source.isEmpty())
        r.source = d.source;
    if (!d.shortcutName.isEmpty())
        r.shortcutName = d.shortcutName;
    return r;
}

InstallRecordList mergeWithInstallRegistry(const InstallRecordList& discovered)
{
    const PathKeyPass pass;
    QString readError;
    const InstallRecordList stored = loadInstallRegistry(&readError);
    // When the registry exists but cannot be read, the discovered records go back unmerged,
    // duplicates included.
    if (!readError.isEmpty() && QFileInfo::exists(installRegistryPath()))
        return discovered;

    QSet<QString> seen;
    InstallRecordList unique;
    QStringList uniqueKeys;
    for (const InstallRecord& d : discovered) {
        const QString key = normalizeInstallPath(d.path);
        // The first record of a folder wins, so the order of the discovered list decides which
        // duplicate counts.
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(d);
        uniqueKeys.append(key);
    }
    QStringList storedKeys;
    for (const InstallRecord& s : stored)
        storedKeys.append(normalizeInstallPath(s.path));

    // The GUI thread never reads a program for its stamp here (it may be large): the background
    // rediscovery reads the stored ones first, and a record not read yet keeps its version.
    const QCoreApplication* app = QCoreApplication::instance();
    const StampRead stampRead =
        app && QThread::currentThread() == app->thread() ? StampRead::CachedOnly : StampRead::Read;

    QList<bool> used(stored.size(), false);
    InstallRecordList result;
    for (qsizetype i = 0; i < unique.size(); ++i) {
        const InstallRecord& d = unique.at(i);
        qsizetype match = -1;
        for (qsizetype j = 0; j < stored.size(); ++j) {
            // A stored record is merged at most once; a second stored one for the same folder is
            // skipped in the loop below because its key is in seen.
            if (used.at(j))
                continue;
            // Linux file names are case-sensitive: the paths compare exactly.
            if (stored.at(j).path == d.path || (!storedKeys.at(j).isEmpty() && storedKeys.at(j) == uniqueKeys.at(i))) {
                match = j;
                break;
            }
        }
        if (match < 0) {
            result.append(d);
            continue;
        }
        InstallRecord merged = mergeInstallRecord(stored.at(match), d);
        refreshInstallId(merged);
        result.append(merged);
        used[match] = true;
    }

    for (qsizetype j = 0; j < stored.size(); ++j) {
        if (used.at(j))
            continue;
        const InstallRecord& s = stored.at(j);
        const QString key = storedKeys.at(j);
        if (!key.isEmpty() && seen.contains(key))
            continue;
        if (hasRelocatePathComponent(s.path)) {
            logInfo(QStringLiteral("installed.json: dropped legacy relocate path %1").arg(s.path));
            continue;
        }
        QString reason;
        QString version;
        const bool exePresent = hasVozurevozevExe(s.path);
        // Discovery may not have searched this place, so absence from its list does not prove
        // removal: the folder itself is checked again.
        if (!s.path.isEmpty() && exePresent && isCompatibleInstall(s.path, &reason, &version, stampRead)) {
            InstallRecord r = s;
            r.hasVozurevozev = true;
            r.lastSeenAt = installSeenTimeNow();
            // From here on only gaps are filled; stored texts stay, except the version when a real
            // one was read and the id, which is refreshed.
            if (r.productId.isEmpty())
                r.productId = productIdForInstall(r.path);
            if (r.folder.isEmpty())
                r.folder = QDir(r.path).dirName();
            if (r.product.isEmpty())
                r.product = r.folder;
            if (!version.isEmpty() && version != QLatin1String("unknown"))
                r.version = version;
            refreshInstallId(r);
            result.append(r);
            // Makes a later stored record of the same folder count as a duplicate.
            if (!key.isEmpty())
                seen.insert(key);
            continue;
        }
        const QString why = exePresent && !reason.isEmpty() ? reason : QStringLiteral("vozurevozev.exe missing");
        logInfo(QStringLiteral("installed.json: removed missing/incompatible install %1 (%2)")
                    .arg(s.path.isEmpty() ? QStringLiteral("<empty>") : s.path, why));
    }
    return result;
}
