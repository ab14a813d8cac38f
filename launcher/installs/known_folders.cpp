/*
 * Maps known-folder identifiers to paths from Qt's standard locations, environment variables or
 * fixed Unix defaults, giving an empty string where there is no counterpart.
 */
#include "launcher/installs/known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// A variable set to an empty value counts as unset.
QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString knownFolderPath(KnownFolder id)
{
    QString path;
    switch (id) {
    case KnownFolder::Desktop:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case KnownFolder::PublicDesktop: {
        const QString pub = qEnvironmentVariable("PUBLIC");
        // Without this check an unset variable would yield a path relative to the working
        // directory.
        if (!pub.isEmpty())
            path = QDir(pub).filePath(QStringLiteral("Desktop"));
        break;
    }
    case KnownFolder::Programs:
        path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        break;
    // These have no counterpart here, so callers must expect an empty path.
    case KnownFolder::CommonPrograms:
    case KnownFolder::StartMenu:
    case KnownFolder::CommonStartMenu:
        break;
    case KnownFolder::ProgramFiles:
        path = envOr("ProgramFiles", QStringLiteral("/opt"));
        break;
    case KnownFolder::ProgramFilesX86:
        path = envOr("ProgramFiles(x86)", QStringLiteral("/usr/local"));
        break;
    }
    return QDir::fromNativeSeparators(path);
}
