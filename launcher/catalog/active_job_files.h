#pragma once
// The product job files that show a running job, as the job questions ("does a job run for this
// installation?") need them: one listing of the shared config folder serves the questions about
// every installation, instead of one listing and one path resolution per installation.
#include <QList>
#include <QString>

struct ActiveJobFile {
    QString product;   // "product", trimmed
    QString status;    // an active status, as written
    QString folderKey; // normalizeInstallPath of "productDir"; empty for a job filed by product alone
    qint64 modifiedMs = 0;
};

// Reads every product job file once, in the order of the folder listing, and keeps those with an
// active status. A file that is missing, unreadable or being rewritten is left out, as a poll
// passes over it.
QList<ActiveJobFile> readActiveJobFiles();

// The status of the first file of the product, written less than `freshMs` before `nowMs`, that
// names the folder or no folder (any folder when `folderKey` is empty); empty when there is none.
QString freshActiveJobStatus(const QList<ActiveJobFile>& files, const QString& productId, const QString& folderKey,
                             qint64 nowMs, qint64 freshMs);
