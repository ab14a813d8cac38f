#include "updater/manifest/manifest_v3_path_set.h"

#include <functional>

namespace updater {

void ManifestV3PathSet::reset(const ManifestV3FileList& files)
{
    clear();
    files_ = &files;
}

void ManifestV3PathSet::clear()
{
    files_ = nullptr;
    slots_.clear();
    count_ = 0;
}

// The slot holding `path`, or the free slot where it would go (open addressing, linear probing;
// the table is never more than half full).
std::size_t ManifestV3PathSet::slotFor(std::string_view path) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::hash<std::string_view>()(path) & mask;
    while (slots_[slot] != 0 && files_->path(slots_[slot] - 1) != path)
        slot = (slot + 1) & mask;
    return slot;
}

bool ManifestV3PathSet::contains(std::string_view path) const
{
    return files_ && !slots_.empty() && slots_[slotFor(path)] != 0;
}

void ManifestV3PathSet::add(std::size_t index)
{
    if (!files_)
        return;
    if (2 * (count_ + 1) > slots_.size())
        grow();
    slots_[slotFor(files_->path(index))] = static_cast<std::uint32_t>(index + 1);
    ++count_;
}

void ManifestV3PathSet::grow()
{
    std::vector<std::uint32_t> old(slots_.size() < 16 ? 32 : 2 * slots_.size(), 0);
    old.swap(slots_);
    for (const std::uint32_t entry : old) {
        if (entry != 0)
            slots_[slotFor(files_->path(entry - 1))] = entry;
    }
}

} // namespace updater
