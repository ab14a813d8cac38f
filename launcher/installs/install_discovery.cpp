/*
 * Turns candidate folders from several sources into install records. Both
 * evaluateInstallCandidates and discoverInstalls load the product origins once and pass each
 * candidate to tryAddInstallCandidate, which tests it and appends a record to the shared results.
 * The shared set of seen keys makes the first source to reach a folder the one its record names,
 * so the order of the sources matters.
 */
#include "launcher/installs/install_discovery.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/path_key_pass.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_discovery_marks.h"
#include "launcher/installs/install_product_origin.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/install_validation.h"
#include "launcher/installs/location_scanners.h"
#include "launcher/installs/shortcut_scan.h"

#include <QDir>
#include <QFileInfo>

void tryAddInstallCandidate(InstallRecordList& results, QSet<QString>& seen, const QString& candidate,
                            const QString& source)
{
    // Loads the origins on every call; loops over many candidates use the other overload and load
    // them once.
    tryAddInstallCandidate(results, seen, candidate, source, InstallProductOrigins::load());
}

void tryAddInstallCandidate(InstallRecordList& results, QSet<QString>& seen, const QString& candidate,
                            const QString& source, const InstallProductOrigins& origins)
{
    const QString dir = productInstallDirFor(candidate);
    if (dir.isEmpty())
        return;
    // Duplicates are recognised by the normalized key, so two spellings with the same key count as
    // one folder, while the record keeps dir as its path.
    const QString key = normalizeInstallPath(dir);
    if (key.isEmpty() || seen.contains(key))
        return;
    if (hasRelocatePathComponent(dir)) {
        logInfo(QStringLiteral("Skipped install [%1]: legacy relocate path (%2)").arg(source, dir));
        return;
    }
    if (!QFileInfo::exists(QDir(dir).filePath(vozurevozevExeName())))
        return;
    // Marked before the remaining tests, so a folder that fails them is tested and logged once,
    // however many sources name it.
    seen.insert(key);

    const QString folderName = QFileInfo(dir).fileName();
    QString reason;
    QString version;
    if (!isCompatibleInstall(dir, &reason, &version)) {
        logInfo(QStringLiteral("Skipped install [%1]: %2 (%3) — %4").arg(source, folderName, dir, reason));
        return;
    }
    // This depends on the wording that isCompatibleInstall puts into reason even when it accepts
    // the folder; changing that text there silences the warning.
    if (reason.contains(QLatin1String("accepted without VERSIONINFO")))
        logWarn(QStringLiteral("Accepted install without FileVersion [%1]: %2").arg(source, dir));

    // Found through a shortcut, the registry or a search alike: a folder that holds none of the
    // launcher's products by any record or its name is no installation of one.
    if (!origins.isKnownInstallation(dir)) {
        logInfo(QStringLiteral("Skipped install [%1]: %2 (%3) \u2014 not a known product").arg(source, folderName, dir));
        return;
    }

    InstallRecord r;
    r.folder = folderName;
    r.path = dir;
    r.product = folderName;
    r.productId = origins.productFor(dir);
    r.version = version;
    r.source = source;
    r.lastSeenAt = installSeenTimeNow();
    r.hasVozurevozev = true;
    // The id is made from the product id and the path, so both must be set before this line.
    r.installId = makeInstallId(r.productId, r.path);
    results.append(r);
    logInfo(QStringLiteral("Discovered install [%1]: %2 (%3) productId=%4 version=%5")
                .arg(source, r.product, r.path, r.productId.isEmpty() ? QStringLiteral("-") : r.productId, r.version));
}

InstallRecordList evaluateInstallCandidates(const QStringList& candidates, const QString& source)
{
    const PathKeyPass pass;
    const InstallProductOrigins origins = InstallProductOrigins::load();
    InstallRecordList results;
    QSet<QString> seen;
    for (const QString& path : candidates)
        tryAddInstallCandidate(results, seen, path, source, origins);
    return results;
}

InstallRecordList discoverInstalls(const QStringList& extraPaths, const QString& extraSource, bool withShortcuts)
{
    const PathKeyPass pass;
    const InstallProductOrigins origins = InstallProductOrigins::load();
    InstallRecordList results;
    QSet<QString> seen;
    auto add = [&](const QString& candidate, const QString& source) {
        tryAddInstallCandidate(results, seen, candidate, source, origins);
    };

    // A folder found both here and in the registry is reported as "discovered", because this
    // search runs first. Sorting by name keeps the order of the results the same from run to run.
    for (const QString& base : installSearchBaseDirs()) {
        const QDir dir(base);
        const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& sub : subs)
            if (!isReservedFolderName(sub))
                add(dir.absoluteFilePath(sub), QStringLiteral("discovered"));
    }
    for (const QString& folder : scanProgramFiles())
        add(folder, QStringLiteral("quorentix-scan"));
    // Only the path is taken from a stored record. The folder goes through the same tests as any
    // other, so an entry whose application is gone gives no result, and the version is read
    // afresh.
    for (const InstallRecord& stored : loadInstallRegistry())
        if (!stored.path.isEmpty())
            add(stored.path, QStringLiteral("registry"));
    if (withShortcuts) {
        logInfo(QStringLiteral("Install search: shortcut scan"));
        for (const QString& folder : scanShortcutsForInstalls())
            add(folder, QStringLiteral("shortcut-scan"));
        // Set once the shortcut scan has run, whether or not it found anything.
        markStandardLocationsScanDone();
    }
    for (const QString& path : extraPaths)
        add(path, extraSource);

    // Labels are filed under normalized keys because a shortcut may spell a folder differently
    // from r.path. They are applied to all results, so an installation found by the folder search
    // gets its shortcut name too.
    if (withShortcuts) {
        QHash<QString, QString> byKey;
        const QHash<QString, QString> labels = shortcutLabels();
        for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
            const QString key = normalizeInstallPath(it.key());
            if (!key.isEmpty() && !byKey.contains(key))
                byKey.insert(key, it.value());
        }
        for (InstallRecord& r : results) {
            const QString name = byKey.value(normalizeInstallPath(r.path));
            if (!name.isEmpty())
                r.shortcutName = name;
        }
    }
    return results;
}
