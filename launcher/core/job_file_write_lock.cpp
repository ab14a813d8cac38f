/*
 * Converts a Qt path to a native one for the platform lock.
 */
#include "launcher/core/job_file_write_lock.h"

#include <QFile>

platform::JobFileWriteLock lockJobFileForWrite(const QString& jobFile)
{
    return platform::JobFileWriteLock(std::filesystem::path(QFile::encodeName(jobFile).toStdString()));
}
