/*
 * Turns the object "newsDatabase" of settings.json into a plain value; a missing object or key
 * ends as an empty string or port 3306.
 */
#include "launcher/news/news_database_settings.h"

#include "launcher/core/settings_file.h"

#include <QJsonObject>

NewsDatabaseSettings readNewsDatabaseSettings()
{
    const QJsonObject object = readSettings().value(QStringLiteral("newsDatabase")).toObject();
    NewsDatabaseSettings settings;
    settings.host = object.value(QStringLiteral("host")).toString().trimmed();
    const int port = object.value(QStringLiteral("port")).toInt(3306);
    // A port outside 1 to 65535 falls back: 0 and 70000 both give 3306.
    settings.port = port > 0 && port < 65536 ? port : 3306;
    settings.user = object.value(QStringLiteral("user")).toString();
    settings.password = object.value(QStringLiteral("password")).toString();
    settings.caFile = object.value(QStringLiteral("caFile")).toString().trimmed();
    return settings;
}
