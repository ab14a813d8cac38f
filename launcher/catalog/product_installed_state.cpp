/*
 * Locates the state folder of one installation, takes the state text that holds for it from the
 * platform layer and parses it into a JSON object; a refused file is logged, while a missing
 * folder or malformed text ends in a silent false.
 */
#include "launcher/catalog/product_installed_state.h"

#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "platform/pending_release_state.h"
#include "platform/posix_file.h"

#include <QFile>
#include <QJsonDocument>

bool readProductInstalledState(const QString& productId, const QString& installDir, QJsonObject* state)
{
    const CopyStateFiles files = copyStateFiles(productId, installDir);
    if (files.stateFolder.isEmpty())
        return false;
    // The updater's own bounded reader: a huge file, a FIFO or a link in its place is no state.
    std::string text;
    // Only OwnFileRefused becomes false here; an exception of another type passes through to the
    // caller.
    try {
        text = platform::effectiveInstalledStateText(QFile::encodeName(files.stateFolder).toStdString());
    } catch (const platform::OwnFileRefused& refused) {
        logWarn(QStringLiteral("Ignoring the product state %1: %2")
                    .arg(QFile::decodeName(QByteArray::fromStdString(refused.file().string())),
                         QString::fromStdString(refused.reason())));
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    // `state` is written only on success and may be null when the caller just wants the yes or no.
    if (state)
        *state = document.object();
    return true;
}
