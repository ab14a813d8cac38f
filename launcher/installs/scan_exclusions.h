#pragma once
// Folders the drive walk never enters: pseudo, temporary and network file systems (from the mount
// table), the usual system pseudo folders, and folders that never hold an installation.
#include <QString>
#include <QStringList>

// Mount points in a /proc/self/mounts text whose file system type is pseudo, temporary or
// network. The root "/" is never among them, whatever it is mounted as.
QStringList excludedMountPointsIn(const QString& mountsText);

// Re-reads /proc/self/mounts for the exclusion test (the walk does it once before it starts).
void refreshExcludedMountPoints();

// The folder is not walked: empty, a "relocate" component, inside node_modules or .git, at or
// below /proc, /sys, /dev or /run, or the mount point of one of the excluded file systems above.
bool isExcludedScanPath(const QString& path);
