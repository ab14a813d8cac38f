/*
 * Turns the raw bytes of a job file into a typed record, and the job's English message into a
 * translation key. Both functions work on their arguments alone and touch no file or shared state.
 */
#include "launcher/catalog/product_job_file_reader.h"

#include "launcher/catalog/json_whole_number.h"
#include "launcher/core/json_file.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

std::optional<ProductJobFileRecord> readProductJobFile(const QByteArray& bytes)
{
    // Checked before parsing, so that an oversized file costs no parse; a file of exactly the
    // limit is still read.
    if (bytes.size() > kMaxJsonFileBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject job = document.object();
    if (job.isEmpty())
        return std::nullopt;

    ProductJobFileRecord record;
    record.product = job.value(QLatin1String("product")).toString().trimmed();
    record.productDir = job.value(QLatin1String("productDir")).toString();
    // An absent status and an empty string both give an empty `status`; hasStatus tells them
    // apart.
    const QJsonValue status = job.value(QLatin1String("status"));
    record.hasStatus = status.isString();
    record.status = status.toString();
    record.message = job.value(QLatin1String("message")).toString();
    record.version = job.value(QLatin1String("version")).toString();
    // The file is written by another process: a number out of range must not become an
    // undefined conversion, only a useless value.
    record.bytesDownloaded = jsonWholeNumber(job.value(QLatin1String("bytesDownloaded")));
    record.bytesTotal = jsonWholeNumber(job.value(QLatin1String("bytesTotal")));
    // Clamped while still 64 bits wide, because the cast to int comes last: -5 becomes 0 and
    // 3000000000 becomes 2147483647.
    record.speedKbps = int(std::clamp<qint64>(jsonWholeNumber(job.value(QLatin1String("speedKbps"))), 0,
                                              std::numeric_limits<int>::max()));
    return record;
}

QString installFailureKey(const QString& jobMessage)
{
    // The updater's messages for these two ends (its job status writes).
    const QString message = jobMessage.trimmed();
    // The match is exact and case-sensitive after trimming, so a message worded differently, or an
    // empty one, falls through to the general key.
    if (message == QLatin1String("Unsafe or invalid product directory."))
        return QStringLiteral("productInstallFolderRefused");
    if (message == QLatin1String("Not enough disk space."))
        return QStringLiteral("productInstallNoDiskSpace");
    return QStringLiteral("productInstallJobFailed");
}
