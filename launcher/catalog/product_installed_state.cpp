#include "launcher/catalog/product_installed_state.h"

#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/pending_release_state.h"

#include <QFile>
#include <QJsonDocument>

bool readProductInstalledState(const QString& productId, const QString& installDir, QJsonObject* state)
{
    const CopyStateFiles files = copyStateFiles(productId, installDir);
    if (files.stateFolder.isEmpty())
        return false;
    // Bounded like every JSON file the launcher reads: a huge file in its place is no state.
    const std::string text = platform::effectiveInstalledStateText(
        QFile::encodeName(files.stateFolder).toStdString(), std::uint64_t(kMaxJsonFileBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    if (state)
        *state = document.object();
    return true;
}
