#pragma once
// The installation registry, installed.json in the launcher config folder: load, prune, save and
// merge. No state is kept here; the file is the only state and every call reads it anew.
#include "launcher/installs/install_record.h"

#include <QString>

// The records of installed.json in file order. A missing file is an empty list without error;
// an unreadable one an empty list with the reader's message.
InstallRecordList loadInstallRegistry(QString* error = nullptr);

// Replaces installed.json atomically. A file that exists but does not hold a JSON object is first
// moved aside (installed.json.unreadable-<time>) so that nothing the user had is lost silently; a
// file that cannot be opened at all is not replaced (false).
bool saveInstallRegistry(const InstallRecordList& records, QString* error = nullptr);

// The folder (trimmed, not empty) holds vozurevozev.exe.
bool hasVozurevozevExe(const QString& folder);

// The registry without installations whose vozurevozev.exe is gone; saves when it dropped any.
InstallRecordList loadInstallRegistryPruned(QString* error = nullptr);

// A stored record updated by what a discovery found.
InstallRecord mergeInstallRecord(const InstallRecord& stored, const InstallRecord& discovered);

// The discovered records merged into the stored registry: discovered ones first (merged with
// their stored record when there is one), then the stored ones that still validate.
InstallRecordList mergeWithInstallRegistry(const InstallRecordList& discovered);
