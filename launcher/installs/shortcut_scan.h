#pragma once
// Installations found through the user's desktop and menu entries (.desktop files): which install
// folders they lead to, and the entries' labels for those folders.
#include <QHash>
#include <QString>
#include <QStringList>

enum class KnownFolder;

// Desktop and menu folders to scan, each once: the known folders, the XDG data folders'
// "applications", and the usual desktop folder names under the home and PUBLIC folders.
QStringList shortcutRoots();
void appendKnownFolder(QStringList& list, KnownFolder id);
void appendExistingFolder(QStringList& list, const QString& path);

// The program a .desktop entry starts, as an absolute path ('/' separators), or "". A relative
// program is taken against the entry's Path=; one found only through PATH is not an install.
QString resolveShortcutTarget(const QString& entryPath);
// An existing path, or an absolute one ending in ".exe" that may have gone; stored into *target.
bool acceptShortcutTarget(const QString& candidate, QString* target);

// Install folders that entries lead to, in the order found.
QStringList scanShortcutsForInstalls();
// For each folder whose vozurevozev.exe (or a program beside it) an entry starts: the entry's
// label (Name=, else the file name without extension). The first entry found wins.
QHash<QString, QString> shortcutLabels();
