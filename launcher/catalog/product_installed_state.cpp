#include "launcher/catalog/product_installed_state.h"

#include "launcher/core/well_known_files.h"
#include "platform/pending_release_state.h"

#include <QFileInfo>
#include <QJsonDocument>

bool readProductInstalledState(const QString& productId, QJsonObject* state, const QString& installDir)
{
    const QString path = productInstalledStatePath(productId, installDir);
    if (path.isEmpty())
        return false;
    const std::string text =
        platform::effectiveInstalledStateText(QFileInfo(path).absolutePath().toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    if (state)
        *state = document.object();
    return true;
}
