#pragma once
// Scanners that propose installation folders (folders holding vozurevozev.exe) from the file
// system: the program folders, and a cancellable walk over folder trees with progress reports.
// They only propose; validation and tagging belong to the discovery.
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

struct InstallSearchProgress {
    int foldersScanned = 0; // folders examined so far, over all roots
    int foundCount = 0;     // installation folders found so far
    int rootIndex = 0;      // root being walked (0-based)
    int rootCount = 1;      // number of roots, at least 1
    QString currentPath;    // folder (or root) the report is about
    bool cancelled = false; // what the cancel check answered for this report
};

struct ScanHooks {
    std::function<bool()> isCancelled;                             // empty: never cancelled
    std::function<void(const InstallSearchProgress&)> onProgress; // empty: no reports
};

// Files below the existing roots that match the name filters (cleaned paths, each once, sorted
// within each root). Hidden folders and links to folders are not entered.
QStringList findFilesRecursive(const QStringList& roots, const QStringList& nameFilters);

// The file name is vozurevozev.exe (any letter case).
bool isVozurevozevExePath(const QString& path);

// Adds the installation folder of a vozurevozev.exe to the results once; internal updater and
// relocate folders are never added.
void addInstallDirForExe(QStringList& results, QSet<QString>& seenInstallDirs, const QString& exePath);

// Installations below "Quorentix GmbH" or "QUORENTIX" in the program folders.
QStringList scanProgramFiles();

// The root of the system drive walk: "SystemDrive" when set and existing, else "/".
QStringList systemDriveRoots();

// Walks the roots depth-first (no links, no hidden folders, no excluded paths), reporting on the
// first folder and every tenth, at each root and at the end; stops at once when cancelled and
// returns what was found until then.
QStringList scanFolderTrees(const QStringList& roots, const ScanHooks& hooks);
QStringList scanSystemDrive(const ScanHooks& hooks);
QStringList scanFolderTree(const QString& folder, const ScanHooks& hooks);
