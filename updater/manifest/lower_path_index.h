#pragma once
// Finds the entries of a file list by path, ignoring ASCII letter case, in a sorted table of
// 16 bytes per entry instead of a set of lower-cased copies of every path (a release lists tens
// of thousands).
#include "updater/manifest/manifest_v3_file_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace updater {

class LowerPathIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // `files` must outlive the index and stay unchanged.
    explicit LowerPathIndex(const ManifestV3FileList& files);

    // The first entry whose path equals `path` ignoring ASCII case; npos when none does.
    std::size_t firstWith(std::string_view path) const;
    bool contains(std::string_view path) const { return firstWith(path) != npos; }

private:
    const ManifestV3FileList& files_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries_; // (hash, index), sorted
};

} // namespace updater
