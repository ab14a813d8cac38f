#pragma once
// A product job file as the updater writes it ("<product>[.<key>].job.json" in the launcher's
// configuration folder), read into what the catalogue follows. Bytes in, record out: the caller
// reads the file, so that the rules are tested (and fuzzed) without a file system.
#include <QByteArray>
#include <QString>

#include <optional>

struct ProductJobFileRecord {
    QString product;        // "product", trimmed; empty when the file names none
    QString productDir;     // "productDir" as written; blank for a job filed by product alone
    bool hasStatus = false; // "status" is a string; otherwise the caller keeps the status it knew
    QString status;         // "status" as written (empty without one)
    QString message;        // "message"
    QString version;        // "version": the release the job brings
    qint64 bytesDownloaded = 0;
    qint64 bytesTotal = 0;
    int speedKbps = 0; // never negative

    // The job is filed by its installation folder (not by product alone).
    bool dirKeyed() const { return !productDir.trimmed().isEmpty(); }
};

// Reads one job file's bytes. Empty when they are not one JSON object with at least one member, or
// larger than the launcher reads of any JSON file. Members of another JSON type read as missing;
// byte counts are whole numbers (fraction dropped, out-of-range values 0), the speed is clamped
// into 0..INT_MAX.
std::optional<ProductJobFileRecord> readProductJobFile(const QByteArray& bytes);

// Why the updater ended a product install "failed", as the translation key the window shows: the
// job's "message" is the updater's own English text. "productInstallFolderRefused" when it refused
// the folder, "productInstallNoDiskSpace" when the disk was too full, else "productInstallJobFailed"
// (the reason is in updater.log).
QString installFailureKey(const QString& jobMessage);
