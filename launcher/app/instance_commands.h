#pragma once
#include <QString>

// What the launcher does with a command line from its single-instance channel. Any local
// program of the user may write there, so only one command acts: "update-product <productId>"
// (the verb exactly, case-sensitive) with the id of one of the launcher's products. The result is
// that product id, or empty when the command is to be ignored.
QString productIdForUpdateCommand(const QString& verb, const QString& argument);

// The command as it may appear in a log line: control characters replaced, at most 80 characters.
QString commandForLog(const QString& verb, const QString& argument);
