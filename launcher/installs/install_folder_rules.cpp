#include "launcher/installs/install_folder_rules.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/well_known_files.h"
#include "platform/safe_remove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool isSafeInstallFolderName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    return !isReservedFolderName(name);
}

QString installFolderUnderRoot(const QString& root, const QString& name)
{
    if (!isSafeInstallFolderName(name) || root.isEmpty())
        return {};
    const QString cleanRoot = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(cleanRoot + u'/' + name);
    if (QFileInfo(path).absolutePath() != QFileInfo(cleanRoot).absoluteFilePath())
        return {};
    return path;
}

QString installTargetProblem(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    const QString path = QDir::cleanPath(QFileInfo(folder.trimmed()).absoluteFilePath());
    const QString key = normalizeInstallPath(path);
    const QString rootKey = normalizeInstallPath(installRoot());
    const QString homeKey = normalizeInstallPath(QDir::homePath());

    if (key == QLatin1String("/") || key == homeKey)
        return QStringLiteral("a system or home folder");
    if (!rootKey.isEmpty() && (key == rootKey || rootKey.startsWith(key + u'/')))
        return QStringLiteral("the install tree itself");
    if (!rootKey.isEmpty() && key.startsWith(rootKey + u'/')) {
        const QString first = key.mid(rootKey.size() + 1).section(u'/', 0, 0);
        if (isReservedFolderName(first))
            return QStringLiteral("a folder of the install tree");
    }
    // The folders a recursive delete refuses (/srv, /var/tmp, /usr, ...) are no install target
    // either: an uninstall would later be asked to delete them.
    if (platform::isGuardedFolder(std::filesystem::path(QFile::encodeName(path).toStdString())))
        return QStringLiteral("a system or home folder");

    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("a symbolic link");
    if (!info.exists())
        return {};
    if (!info.isDir())
        return QStringLiteral("not a folder");
    if (QFileInfo::exists(QDir(path).filePath(vozurevozevExeName())))
        return {};
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return QStringLiteral("a folder that holds other files");
    return {};
}
