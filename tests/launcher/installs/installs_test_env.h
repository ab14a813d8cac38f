#pragma once
// Every test program of this folder runs in a made-up machine below one temporary folder: the
// install root (QUORENTIX_INSTALL_ROOT, with launcher/config), HOME with its XDG folders, the
// system data folders, "ProgramFiles", "ProgramFiles(x86)", "PUBLIC" and "SystemDrive". The
// environment is set before the application object exists, since the install root and the
// launcher config folder are decided once per process.
#include <QString>
#include <QStringList>

namespace installstest {

QString machineDir();      // the temporary folder (canonical)
QString installRootDir();  // <machine>/root
QString homeDir();         // <machine>/home
QString desktopDir();      // <home>/Desktop
QString userMenuDir();     // <home>/.local/share/applications
QString systemMenuDir();   // <machine>/usr/share/applications (the only XDG data folder)
QString programFilesDir(); // <machine>/pf
QString programFilesX86Dir(); // <machine>/pf86
QString systemDriveDir();  // <machine>/drive
QString publicDir();       // <machine>/public
QString path(const QString& relative); // <machine>/<relative>

// A product installation: <folder>/vozurevozev.exe (a copy of the compiled fake product, stamped
// with the version, or without a stamp when it is empty) and <folder>/resources. Returns the folder.
QString makeInstall(const QString& folder, const QString& version = QString());
// Writes a file (creating folders); returns its path.
QString writeFile(const QString& file, const QByteArray& content);
// Removes installed.json and settings.json, and empties the desktop and menu folders.
void resetMachineState();

// Log lines written since the last call (the log is flushed first).
QStringList takeLogLines();
// Whether one of the lines contains the text.
bool hasLine(const QStringList& lines, const QString& text);

} // namespace installstest
