/*
 * Translates keys through per-language JSON tables that are loaded on first use and kept in
 * cache_. A lookup tries the current language, then English, then returns the key, so a gap in a
 * table shows up as the key in the interface.
 */
#include "launcher/shell/i18n_helper.h"

#include "launcher/shell/language_rules.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

QString I18nHelper::defaultTableFolder()
{
    return QStringLiteral(":/assets/launcher/i18n");
}

I18nHelper::I18nHelper(QObject* parent)
    : I18nHelper(defaultTableFolder(), parent)
{
}

I18nHelper::I18nHelper(const QString& tableFolder, QObject* parent)
    : QObject(parent)
    , tableFolder_(tableFolder)
{
}

void I18nHelper::setLanguage(const QString& code)
{
    const QString normalized = normalizeUiLanguage(code);
    // Compared after normalising, so "de-CH" while "de" is active emits nothing.
    if (normalized == language_)
        return;
    language_ = normalized;
    Q_EMIT languageChanged();
}

QString I18nHelper::t(const QString& key, const QString& /*languageDependency*/) const
{
    return t(key);
}

QString I18nHelper::t(const QString& key) const
{
    const Table& current = loadLanguageTable(language_);
    if (auto it = current.constFind(key); it != current.cend())
        return it.value();
    if (language_ != QLatin1String("en")) {
        // This load may insert into cache_ and invalidate the reference current, which must not be
        // used from here on.
        const Table& english = loadLanguageTable(QStringLiteral("en"));
        if (auto it = english.constFind(key); it != english.cend())
            return it.value();
    }
    return key;
}

const I18nHelper::Table& I18nHelper::loadLanguageTable(const QString& code) const
{
    if (auto it = cache_.constFind(code); it != cache_.cend())
        return it.value();

    Table table;
    QFile file(tableFolder_ + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (doc.isObject()) {
            const QJsonObject object = doc.object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // Non-string values, nested objects included, are skipped, so their keys fall
                // through to English.
                if (it.value().isString())
                    table.insert(it.key(), it.value().toString());
            }
        }
    }
    return cache_.insert(code, table).value();
}
