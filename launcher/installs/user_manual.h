#pragma once
// The built-in user manual, written out so that the desktop's browser can show it. The manual
// picks its language from the query "lang=de|en"; desktop handlers such as xdg-open may drop the
// query of a local file, so a small page beside the manual carries the language and forwards to
// the manual with the query. That page is what gets opened.
#include <QString>
#include <QUrl>

// "de" when the code begins with "de" (as given), else "en".
QString userManualLanguage(const QString& uiLanguage);

// Copies the manual resource to <folder>/launcher-handbuch.html (every call anew) and writes the
// forwarding page for the language. Returns the page's local-file URL; on failure an empty URL and
// *warning holds the log line ("User manual resource missing: %1", "Cannot write user manual to %1").
QUrl writeUserManual(const QString& folder, const QString& language, QString* warning);
