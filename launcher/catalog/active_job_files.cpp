/*
 * Turns the job files on disk into a list in memory and answers status questions from that list.
 * Age is judged by the file's modification time, not by anything written inside it.
 */
#include "launcher/catalog/active_job_files.h"

#include "launcher/catalog/product_job_file_reader.h"
#include "launcher/catalog/product_update_row.h"
#include "launcher/core/json_file.h"
#include "launcher/core/regular_file_read.h"
#include "launcher/core/well_known_files.h"

#include <QFile>
#include <QFileInfo>

QList<ActiveJobFile> readActiveJobFiles()
{
    QList<ActiveJobFile> files;
    for (const QString& path : listProductJobFiles()) {
        const RegularFileRead read = readRegularFileBounded(path, kMaxJsonFileBytes);
        if (read.status != RegularFileRead::Status::Ok)
            continue;
        const std::optional<ProductJobFileRecord> job = readProductJobFile(read.bytes);
        if (!job || job->product.isEmpty() || !isActiveJobStatus(job->status))
            continue;
        // A fresh QFileInfo: the modification time must not come from a cache.
        const QFileInfo info(path);
        // The file can vanish between the read and this look at it, and then there is no time to
        // judge it by.
        if (!info.exists())
            continue;
        // Normalising here lets the later folder comparison be a plain string comparison.
        files << ActiveJobFile{job->product, job->status, normalizeInstallPath(job->productDir),
                               info.lastModified().toMSecsSinceEpoch()};
    }
    return files;
}

QString freshActiveJobStatus(const QList<ActiveJobFile>& files, const QString& productId, const QString& folderKey,
                             qint64 nowMs, qint64 freshMs)
{
    for (const ActiveJobFile& f : files) {
        if (f.product != productId)
            continue;
        if (!folderKey.isEmpty() && !f.folderKey.isEmpty() && f.folderKey != folderKey)
            continue;
        // With freshMs 60000 a file aged 59999 ms counts and one aged 60000 does not. A
        // modification time ahead of nowMs gives a negative age and counts as fresh.
        if (nowMs - f.modifiedMs < freshMs)
            return f.status;
    }
    return {};
}
