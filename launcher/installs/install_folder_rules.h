#pragma once
// Which folders a product may be installed into. A folder name typed by the user becomes a folder
// under the install root that the updater fills and that a later uninstall deletes, so only plain
// new names are accepted there; a folder chosen anywhere must not be a place whose loss would hurt.
#include <QString>

// One plain path component: not empty, not "." or "..", no '/', '\', NUL or control characters,
// no ".." inside, and not a folder of the install tree itself (isReservedFolderName).
bool isSafeInstallFolderName(const QString& name);

// <root>/<name> cleaned, when the name is safe and the result is a direct child of root; else "".
QString installFolderUnderRoot(const QString& root, const QString& name);

// Why a target folder cannot take a product install: the reason for the log and the translation
// key the user is shown. Refused: "/", the home folder, the install root and the folders above
// it, the install tree's own folders, a link, a file ("productInstallFolderRefused"), and a folder
// that already holds something other than a product installation ("productInstallFolderNotEmpty").
// An empty path is fine: the updater then picks its default folder.
struct InstallTargetProblem {
    QString reason; // empty: the folder can take the install
    QString messageKey;
    bool isRefused() const { return !reason.isEmpty(); }
};
InstallTargetProblem installTargetProblem(const QString& folder);
