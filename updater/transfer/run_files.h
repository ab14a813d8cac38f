#pragma once
// Temporary files named after the run that writes them (`<prefix><pid><suffix>`, and its ".part"):
// two updaters never share one. A run that is killed leaves its files behind; the next run of the
// same kind removes them.
#include <filesystem>
#include <string_view>

namespace updater {

// Removes from `folder` every `<prefix><digits><suffix>` file, and its ".part" file, whose process
// id is not a running updater (this program) other than this run; a live process that cannot be
// looked at counts as one. Errors are ignored.
void removeLeftoverRunFiles(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);

} // namespace updater
