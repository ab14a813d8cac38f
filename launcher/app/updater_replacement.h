#pragma once
#include <QString>

// A launcher update may bring a new updater, which the running updater cannot overwrite; it
// stages it as "<updater>.new". At every start the launcher moves it into place with one
// rename(2) over the old file, so an updater exists at every moment. Failures are logged and
// leave the old updater in place and the staged file for the next start. A stale "<updater>.old"
// from an earlier scheme is removed.
void applyPendingUpdaterReplacement();            // for updaterExePath()
void applyPendingUpdaterReplacement(const QString& updaterPath);
