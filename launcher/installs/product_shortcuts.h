#pragma once
// Desktop and menu entries that start a freshly installed product without the launcher.
#include <QString>
#include <QStringList>

// The entry's file name (without ".desktop") for a display name: the characters \ / : * ? " < > |
// and control characters become blanks, runs of blanks one, leading dots are dropped.
QString shortcutBaseName(const QString& displayName);

// Writes <desktop>/<name>.desktop (executable, as desktops require) and
// <menu>/QUORENTIX/<name>.desktop for the program; returns the files written, desktop first.
// An entry of the same name that starts another installation is kept: this one then gets
// "<name> (2)" and so on. The product is never started with raised rights.
QStringList createProductShortcuts(const QString& displayName, const QString& exePath);

// Removes the entries in those two folders that start this program (an uninstalled product's);
// entries of other programs stay. Returns the files removed.
QStringList removeProductShortcuts(const QString& exePath);
