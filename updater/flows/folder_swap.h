#pragma once
// A product folder replaced as a whole: the next release is put together in a hidden sibling
// folder (the current files hard-linked, then the package applied) and exchanged with the product
// folder in one rename, so that a run killed at any point leaves the whole old release or the
// whole new one in place, never a mix.
#include <filesystem>
#include <string>
#include <thread>

namespace updater {

// "<parent>/.<folder name>.v3-next": where the next release is put together, and where the old
// release is found after the exchange until it is removed.
std::filesystem::path nextReleaseFolder(const std::filesystem::path& productDir);

// "<parent>/.<folder name>.v3-previous": where the product folder is moved aside on a file system
// without the atomic exchange; a run killed there leaves the whole installation in it, and the
// next run puts it back when the product folder is missing.
std::filesystem::path previousReleaseFolder(const std::filesystem::path& productDir);

// Why the product folder is changed in place instead of replaced whole; empty when it can be
// replaced. A copy keeps only folders, regular files and links, made by this process's user, and
// the exchange moves whatever is mounted inside along with the folder: a folder that is a mount
// point, holds one, holds a FIFO, socket or device, or holds a folder or link of another user (or
// is one) is changed in place, where all of that stays as it is.
std::string reasonToChangeInPlace(const std::filesystem::path& productDir);

// Settles what a run killed during a folder exchange left beside the product folder: a product
// folder moved aside with no product folder in its place comes back; otherwise the folder aside
// goes. The sibling folder goes either way: it holds a release half put together, or the one an
// exchange replaced. A folder aside that is not a plain folder is left alone and logged. The
// caller holds the product folder's claim.
void settleReleaseFolders(const std::filesystem::path& productDir);

// Settles the sibling folders (settleReleaseFolders), then fills with the product folder's
// tree: folders with their modes, files as hard links (copies where links cannot be made),
// symbolic links as they are. An absent product folder gives an empty sibling folder. False (and
// no sibling folder) when it cannot be made, for example in a parent folder the user may not
// write to, or when reasonToChangeInPlace names a reason: the caller then changes the product
// folder in place.
bool prepareNextReleaseFolder(const std::filesystem::path& productDir, const std::filesystem::path& next);

// Exchanges the two folders atomically (the product folder may be absent: the sibling then
// becomes it). False, with both left as they were, when the exchange cannot be made.
bool exchangeReleaseFolders(const std::filesystem::path& next, const std::filesystem::path& productDir);

// Removes the release that an exchange left in the sibling folder, on a thread of its own, while
// the run commits the new one: tens of thousands of entries that nothing waits for. The run waits
// for it before it ends (the destructor); one killed meanwhile leaves the rest to the next run's
// settleReleaseFolders. Start it only once the release before cannot be needed back.
class ReleaseFolderRemoval {
public:
    explicit ReleaseFolderRemoval(const std::filesystem::path& folder);
    ~ReleaseFolderRemoval();
    ReleaseFolderRemoval(const ReleaseFolderRemoval&) = delete;
    ReleaseFolderRemoval& operator=(const ReleaseFolderRemoval&) = delete;

private:
    std::jthread thread_;
};

} // namespace updater
