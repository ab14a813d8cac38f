#pragma once
// The installations the user took back to their previous release. Such a copy is not updated
// without asking, nor announced again, until the user updates it or a release newer than the one
// they left appears. Kept in the launcher's settings, so that it outlasts a restart.
#include <QString>

// After a restore of the installation `jobKey` (productJobKey) that left `leftVersion`.
void rememberRestoredCopy(const QString& jobKey, const QString& leftVersion);
// The user updates the installation again (or it is gone).
void forgetRestoredCopy(const QString& jobKey);
// True while the installation stays on the release the user restored: `offeredVersion` is no newer
// than the release they left. An offer of a newer release ends that (the record is dropped).
bool staysOnRestoredRelease(const QString& jobKey, const QString& offeredVersion);
