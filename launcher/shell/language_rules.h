#pragma once
// The launcher's supported user-interface languages and the rules that turn any language tag
// (a stored setting, the desktop's locale) into one of them.
#include <QString>
#include <QStringList>

// "ru", "en", "de", "fr", "es", "it", "nl", "cs", in this order; "en" is the fallback.
const QStringList& supportedUiLanguages();
bool isSupportedUiLanguage(const QString& code);

// Trimmed, lower case, '_' -> '-', region cut off ("pt_BR" -> "pt").
QString canonicalLanguageTag(const QString& tag);

// A supported code, "en" when the tag names none.
QString normalizeUiLanguage(const QString& tag);

// The first supported language among the given preference list (tags like "de-CH"), then the
// given locale language code, else "en". Split from systemUiLanguage() so that it is testable.
QString pickUiLanguage(const QStringList& preferredTags, const QString& localeLanguageCode);

// pickUiLanguage() over the desktop's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
QString systemUiLanguage();

