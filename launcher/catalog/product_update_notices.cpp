/*
 * Picks the row that speaks for a product and turns it into a JSON notice. noticeRowsByProduct
 * uses noticeRank to choose between installations of one product, and productUpdateNotice then
 * describes a chosen row. The rank and the notice's state test the same conditions in the same
 * order, so a change to one belongs in the other too.
 */
#include "launcher/catalog/product_update_notices.h"

#include "launcher/core/well_known_files.h"

#include <QHash>

int noticeRank(const ProductUpdateRow& row)
{
    const QString key = statusKeyForJobStatus(row.status);
    if (key == QLatin1String("updateStatusReady"))
        return 4;
    if (key == QLatin1String("updateStatusInstalling"))
        return 3;
    // "ready" and "installing" count as active too, so they must be tested before this line. The
    // queue position catches a row that waits its turn while its own status is still idle.
    if (isActiveJobStatus(row.status) || row.queuePosition > 0)
        return 2;
    return row.updateAvailable ? 1 : 0;
}

QList<ProductUpdateRow> noticeRowsByProduct(const QList<ProductUpdateRow>& rows)
{
    QList<ProductUpdateRow> chosen;
    // Maps a product id to its index in chosen; an index stays valid while chosen grows.
    QHash<QString, qsizetype> slot;
    for (const ProductUpdateRow& row : rows) {
        if (!row.installed || row.productId.isEmpty())
            continue;
        const auto it = slot.constFind(row.productId);
        if (it == slot.cend()) {
            slot.insert(row.productId, chosen.size());
            chosen << row;
        } else if (noticeRank(row) > noticeRank(chosen.at(*it))) {
            // Replaces the row in place, so the product keeps the position of its first row: ranks
            // 1 then 2 leave the second row in the first one's slot.
            chosen[*it] = row;
        }
    }
    return chosen;
}

QJsonObject productUpdateNotice(const ProductUpdateRow& row)
{
    const QString key = statusKeyForJobStatus(row.status);
    // This is what remains when no job state matches, so a row of rank 0 would also read as
    // available; callers have to leave such rows out.
    QString state = QStringLiteral("available");
    if (key == QLatin1String("updateStatusReady"))
        state = QStringLiteral("ready");
    else if (key == QLatin1String("updateStatusInstalling"))
        state = QStringLiteral("installing");
    else if (isActiveJobStatus(row.status) || row.queuePosition > 0)
        state = QStringLiteral("downloading");
    // An idle row at queue position 2 gets the state "downloading" with the key
    // "updateStatusQueued".
    const QString jobKey =
        key == QLatin1String("updateStatusIdle") && row.queuePosition > 0 ? QStringLiteral("updateStatusQueued") : key;
    QJsonObject notice{{QStringLiteral("productId"), row.productId},
                       {QStringLiteral("installPath"), normalizeInstallPath(row.installPath)},
                       {QStringLiteral("localVersion"), row.localVersion},
                       {QStringLiteral("remoteVersion"), row.remoteVersion},
                       {QStringLiteral("releaseNotes"), row.releaseNotes},
                       {QStringLiteral("packageSizeText"), row.packageSizeText},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("jobStatusKey"), jobKey}};
    // A queue of one has no order worth telling, so both fields are then absent rather than 0.
    if (row.queueTotal > 1) {
        notice.insert(QStringLiteral("queuePosition"), row.queuePosition);
        notice.insert(QStringLiteral("queueTotal"), row.queueTotal);
    }
    return notice;
}
