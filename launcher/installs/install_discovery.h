#pragma once
// Discovery: turns candidate paths from the standard places into install records with their
// source tags. Never reports errors to its callers; every decision is one log line.
#include "launcher/installs/install_record.h"

#include <QSet>
#include <QString>
#include <QStringList>

class InstallProductOrigins;

// Validates the installation that holds the path and appends its record unless the folder was
// already examined in this run (seen holds path keys). The record's product is what `origins`
// (read anew without it) tells for the folder.
void tryAddInstallCandidate(InstallRecordList& results, QSet<QString>& seen, const QString& candidate,
                            const QString& source);
void tryAddInstallCandidate(InstallRecordList& results, QSet<QString>& seen, const QString& candidate,
                            const QString& source, const InstallProductOrigins& origins);

// The records of the candidates, each installation once. They come from a search of folders that
// anybody may fill, so only an installation of a product the launcher offers, or one the launcher
// recorded, is kept: a release's payload folder named after its version is none.
InstallRecordList evaluateInstallCandidates(const QStringList& candidates, const QString& source);

// One discovery pass: the base folders' sub-folders ("discovered"), the program folders
// ("quorentix-scan"), the registry ("registry"), with withShortcuts the desktop and menu entries
// ("shortcut-scan"), then the extra paths (extraSource); with withShortcuts the records also get
// the labels of the entries that lead to them.
InstallRecordList discoverInstalls(const QStringList& extraPaths, const QString& extraSource, bool withShortcuts);
