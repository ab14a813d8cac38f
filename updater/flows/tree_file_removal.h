#pragma once
// The files of a large tree removed on a few threads before the tree itself goes: one folder's
// unlinks are independent of another's, and a release of tens of thousands of files otherwise
// leaves one core waiting while the other removes them one by one.
#include <filesystem>

namespace updater {

// Removes the files and links of `root` and of every folder below it, on up to four threads.
// The folders stay, and so does everything this does not cross or cannot remove: another file
// system, anything mounted, a folder that cannot be opened or changed while it was being opened.
// Nothing is done when `root` is not a plain folder strictly inside `container`, or is guarded
// or mounted. The caller removes the rest with removeTree, which refuses or reports what is left
// as it always does.
void removeFilesBelow(const std::filesystem::path& root, const std::filesystem::path& container);

} // namespace updater
