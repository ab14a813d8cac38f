/*
 * Decides where a product may be installed, either as a named folder under a root or as a freely
 * chosen folder. installFolderUnderRoot builds a path only from a name that
 * isSafeInstallFolderName accepts and then checks the result's parent. installTargetProblem first
 * asks the platform's shared rule and only then looks at the folder's contents; an empty problem
 * means the folder can be used.
 */
#include "launcher/installs/install_folder_rules.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/well_known_files.h"
#include "platform/product_folder_rule.h"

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
    // Both sides are made absolute, so a relative root works too: root "/srv/apps" and name "dog"
    // give "/srv/apps/dog", whose parent is the root again.
    if (QFileInfo(path).absolutePath() != QFileInfo(cleanRoot).absoluteFilePath())
        return {};
    return path;
}

namespace {

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

InstallTargetProblem installTargetProblem(const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    const QString path = QDir::cleanPath(QFileInfo(folder.trimmed()).absoluteFilePath());

    // The one rule the updater applies too: system and home folders, the install tree, links and
    // files, judged where the folder really lies.
    platform::InstallTreeFolders tree;
    tree.installRoot = toPath(installRoot());
    const QString updater = updaterExePath();
    for (const QString& own : {applicationDir(), sharedConfigDir(), launcherConfigDir(),
                               updater.isEmpty() ? QString() : QFileInfo(updater).absolutePath()}) {
        if (!own.isEmpty())
            tree.ownFolders.push_back(toPath(own));
    }
    if (const auto refusal = platform::productFolderRefusal(toPath(path), tree);
        refusal != platform::ProductFolderRefusal::None)
        return {QString::fromStdString(platform::describeProductFolderRefusal(refusal)),
                QStringLiteral("productInstallFolderRefused")};

    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // A folder that already has the program may take an install over it, so its other files do not
    // count against it.
    if (QFileInfo::exists(QDir(path).filePath(vozurevozevExeName())))
        return {};
    // Hidden and system entries count as well: a folder holding only ".cache" is not empty.
    if (!QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return {QStringLiteral("a folder that holds other files"), QStringLiteral("productInstallFolderNotEmpty")};
    return {};
}
