#pragma once
// What counts as a usable product installation, and which version its application has.
#include <QString>
#include <QStringList>

#include <optional>

// A folder with vozurevozev.exe that is not an internal updater folder, not in a place where
// other users could have put or swapped the program, and whose version is 1.5 or later (or
// unreadable). *reason gets why a folder was refused, or the note that no version was found.
// *version, when given, gets what detectInstallVersion would give for an accepted folder, from
// the program read once (it may be large).
//
// The stamp is read from the program (up to its whole size) once per file identity. With
// StampRead::CachedOnly a program whose stamp was not read yet is not read now: the folder is
// judged without a version (accepted, *version left empty), as the GUI thread must not read
// large files; warmExeFileVersions reads them on a worker thread beforehand.
enum class StampRead { Read, CachedOnly };
// A folder the launcher or the updater keeps for itself, never an installation: anything under
// the install root's reserved folders (config with the products' state and rollback bundles that
// hold a copy of the program, updater, launcher), and the folder beside a product where its next
// release is put together (".<name>.v3-next").
bool isUpdaterOwnFolder(const QString& path);

bool isCompatibleInstall(const QString& folder, QString* reason = nullptr, QString* version = nullptr,
                         StampRead stampRead = StampRead::Read);

// The version stamp of an executable as four dotted numbers; empty when it has none. Remembered
// per file identity (path, device, inode, size, modification time): a program that was not
// replaced is read once per process.
QString exeFileVersion(const QString& exePath);
// The remembered stamp of the program as it is now; nullopt when it was not read yet.
std::optional<QString> knownExeFileVersion(const QString& exePath);
// Reads (and remembers) the stamps of the folders' vozurevozev.exe; for worker threads.
void warmExeFileVersions(const QStringList& folders);

// APP_VERSION "..." of <folder>/version.h; empty when missing, too large or without it.
QString readVersionHeader(const QString& folder);

// The first two numbers of the text are at least 1.5.
bool isSupportedVozurevozevVersion(const QString& version);

// The stamp of the folder's vozurevozev.exe, else version.h (unless the exe is newer than it),
// else "unknown".
QString detectInstallVersion(const QString& folder);

// The folder's vozurevozev.exe may be offered for launching: the program and every folder above
// it belong to root or to us, the program's folder and its parent are not writable by everyone
// (such as /tmp), and no other folder above is writable by everyone unless it is sticky.
// *reason says what failed.
bool isTrustedInstallLocation(const QString& folder, QString* reason = nullptr);
