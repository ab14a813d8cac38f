#pragma once
// The paths of a runtime's accepted file entries, for the parser's check that no path comes twice.
// The paths are not copied: the table holds the entries' positions in the runtime's compact file
// list and compares the paths where the list keeps them (a manifest lists tens of thousands).
#include "updater/manifest/manifest_v3_file_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace updater {

class ManifestV3PathSet {
public:
    // Empties the set for the entries `files` will hold from now on.
    void reset(const ManifestV3FileList& files);
    // Empties the set; nothing is added until the next reset.
    void clear();
    bool contains(std::string_view path) const;
    // Adds the path of the list's entry `index`.
    void add(std::size_t index);

private:
    std::size_t slotFor(std::string_view path) const;
    void grow();

    const ManifestV3FileList* files_ = nullptr;
    std::vector<std::uint32_t> slots_; // entry index + 1; 0 for a free slot
    std::size_t count_ = 0;
};

} // namespace updater
