#include "launcher/app/updater_replacement.h"

#include "launcher/core/logging.h"
#include "launcher/core/install_paths.h"
#include "platform/posix_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

void applyPendingUpdaterReplacement()
{
    applyPendingUpdaterReplacement(updaterExePath());
}

void applyPendingUpdaterReplacement(const QString& updaterPath)
{
    if (updaterPath.isEmpty())
        return;
    const QString staged = updaterPath + QStringLiteral(".new");
    const QString backup = updaterPath + QStringLiteral(".old");
    const QByteArray stagedName = QFile::encodeName(staged);
    const QByteArray targetName = QFile::encodeName(updaterPath);

    if (!platform::entryExists(stagedName.constData())) {
        if (QFile::exists(backup))
            QFile::remove(backup);
        return;
    }

    logInfo(QStringLiteral("Applying pending updater replacement: %1").arg(staged));
    QFile::remove(backup);
    // A package may leave the staged file without execute bits: the launcher must be able to
    // start what it puts in place.
    struct stat st {};
    if (::lstat(stagedName.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(stagedName.constData(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    // rename(2) swaps the name atomically: the old updater stays reachable until the new one is.
    if (std::rename(stagedName.constData(), targetName.constData()) != 0) {
        logWarn(QStringLiteral("Could not move updater.exe.new into place (err=%1)").arg(errno));
        return;
    }
    logInfo(QStringLiteral("Pending updater replacement applied."));
}
