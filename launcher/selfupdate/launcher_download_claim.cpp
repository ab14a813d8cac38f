/*
 * Tries the lock beside the job file once, without waiting; busy means that another holder has it.
 */
#include "launcher/selfupdate/launcher_download_claim.h"

#include "launcher/core/well_known_files.h"
#include "platform/file_lock.h"

#include <QFile>

bool launcherDownloadClaimHeld()
{
    const QString claim = launcherJobFilePath() + QStringLiteral(".lock");
    return platform::FileLock(QFile::encodeName(claim).toStdString(), platform::FileLock::Mode::TryOnce).busy();
}
