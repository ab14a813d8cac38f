/*
 * Reduces language tags to bare codes and matches them against one fixed list. Both
 * normalizeUiLanguage and pickUiLanguage compare only canonical tags, because the set lookup is
 * exact and case-sensitive.
 */
#include "launcher/shell/language_rules.h"

#include <QLocale>
#include <QSet>

const QStringList& supportedUiLanguages()
{
    static const QStringList languages{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("de"),
                                       QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("it"),
                                       QStringLiteral("nl"), QStringLiteral("cs")};
    return languages;
}

bool isSupportedUiLanguage(const QString& code)
{
    // Built once from the list on the first call, so a language added there is accepted here too.
    static const QSet<QString> set(supportedUiLanguages().cbegin(), supportedUiLanguages().cend());
    return set.contains(code);
}

QString canonicalLanguageTag(const QString& tag)
{
    QString t = tag.trimmed().toLower();
    t.replace(QLatin1Char('_'), QLatin1Char('-'));
    const qsizetype dash = t.indexOf(QLatin1Char('-'));
    // "de_CH.UTF-8" has its dash at 2 and becomes "de"; a leading dash cuts nothing.
    if (dash > 0)
        t.truncate(dash);
    return t;
}

QString normalizeUiLanguage(const QString& tag)
{
    const QString t = canonicalLanguageTag(tag);
    return isSupportedUiLanguage(t) ? t : QStringLiteral("en");
}

QString pickUiLanguage(const QStringList& preferredTags, const QString& localeLanguageCode)
{
    for (const QString& tag : preferredTags) {
        const QString t = canonicalLanguageTag(tag);
        // Unsupported entries are skipped rather than turned into "en": "pt-BR", "de-CH" gives
        // "de".
        if (isSupportedUiLanguage(t))
            return t;
    }
    const QString code = canonicalLanguageTag(localeLanguageCode);
    return isSupportedUiLanguage(code) ? code : QStringLiteral("en");
}

QString systemUiLanguage()
{
    const QLocale locale = QLocale::system();
    return pickUiLanguage(locale.uiLanguages(), QLocale::languageToCode(locale.language()));
}

