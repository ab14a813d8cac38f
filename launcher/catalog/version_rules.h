#pragma once
// How the launcher orders version texts: every run of decimal digits is a number, whatever stands
// between the runs is ignored (versionNumbers and isVersionGreater of the application cards). The
// updater splits at "." instead, so the two sides disagree on texts that are not plain dotted
// numbers ("1.2-rc3", "v1.2", "1..2"); release documents use plain dotted numbers.
#include <QString>

// -1 when a is older than b, 0 when equal, 1 when a is newer. Missing numbers count as 0, so
// "1.0" equals "1.0.0.0" and "" equals "0".
int compareVersions(const QString& a, const QString& b);
