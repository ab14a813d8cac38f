/*
 * Writes the built-in HTML manual and a small forwarding page into one folder and returns the
 * page's URL for opening. The manual goes first, so the page is not written when its destination
 * could not be.
 */
#include "launcher/installs/user_manual.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
const QString kManualResource = QStringLiteral(":/assets/launcher/docs/launcher-handbuch.html");
const QString kManualFile = QStringLiteral("launcher-handbuch.html");

// Replaced in one rename: never half written, never written through a link.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A short write skips commit, and QSaveFile then discards its temporary file, leaving the
    // earlier file as it was.
    return out.write(bytes) == bytes.size() && out.commit();
}
} // namespace

QString userManualLanguage(const QString& uiLanguage)
{
    // A case-sensitive prefix test: "de" and "de-AT" give "de", while "DE" gives "en".
    return uiLanguage.startsWith(QLatin1String("de")) ? QStringLiteral("de") : QStringLiteral("en");
}

QUrl writeUserManual(const QString& folder, const QString& language, QString* warning)
{
    QFile resource(kManualResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        if (warning)
            *warning = QStringLiteral("User manual resource missing: %1").arg(kManualResource);
        return {};
    }
    const QByteArray manual = resource.readAll();

    const QString target = QDir(folder).filePath(kManualFile);
    const QString lang = userManualLanguage(language);
    const QString forward = QDir(folder).filePath(QStringLiteral("launcher-handbuch.%1.html").arg(lang));
    // A bare file name, which the browser resolves against the page's own folder. The folder path
    // therefore needs no escaping, and lang is "de" or "en", so the text fits into the HTML
    // unescaped.
    const QString address = kManualFile + QStringLiteral("?lang=") + lang;
    const QByteArray page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">\n"
                                           "<meta http-equiv=\"refresh\" content=\"0; url=%2\">\n"
                                           "<script>window.location.replace(\"%2\");</script>\n"
                                           "<title>Quorentix Launcher</title></head>\n"
                                           "<body><a href=\"%2\">Quorentix Launcher</a></body></html>\n")
                                .arg(lang, address)
                                .toUtf8();
    if (!writeWhole(target, manual) || !writeWhole(forward, page)) {
        if (warning)
            *warning = QStringLiteral("Cannot write user manual to %1").arg(target);
        return {};
    }
    return QUrl::fromLocalFile(forward);
}
