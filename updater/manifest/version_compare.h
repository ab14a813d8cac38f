#pragma once
#include <string_view>

namespace updater {

// Compares dotted versions part by part as integers: -1 when a is older than b, 0 when equal,
// 1 when a is newer. Missing parts count as 0 (1.0 equals 1.0.0.0); a part is read like strtol
// reads it (3-beta is 3), and a part without leading digits or outside the 32-bit range is 0.
int compareVersions(std::string_view a, std::string_view b);

} // namespace updater
