#pragma once
// Which paths of a product folder are the user's data: preserved files are never overwritten,
// deleted or taken over from a package when they exist, and they are copied into a data backup
// before every installation.
//
// A pattern is a path relative to the product folder with "/" separators; letters A-Z compare
// without case; the first "*" stands for any run of characters without "/" (a further "*" is an
// ordinary character); a pattern written with backslashes never matches.
#include <filesystem>
#include <string>
#include <vector>

namespace updater {

// "resources/models4.dat", "resources/models3.dat", "resources/models2.dat",
// "resources/models.dat", "resources/db/users.db", "resources/db/*.db", in that order.
std::vector<std::string> defaultPreserveList();

// Whether a path relative to the product folder is preserved. With `keepAllResources` (a runtime
// migration wipe) "resources" and everything under it are preserved and otherwise only `patterns`
// count; without it the default list and then `patterns` count, except for the three databases
// the product ships itself (vozurevozev.db, scan_collections.db, translations.db under
// resources/db), which are always replaced.
bool isPreservedPath(const std::filesystem::path& relPath, const std::vector<std::string>& patterns,
                     bool keepAllResources);

// Whether an already normalised path ("/" separators, ASCII lower case) matches one of the
// patterns.
bool matchesPreservePattern(const std::string& normalisedPath, const std::vector<std::string>& patterns);

} // namespace updater
