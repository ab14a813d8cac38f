/*
 * Looks paths up through a sorted table of hashes taken over lower-cased bytes, then compares the
 * real paths, so two paths that share a hash are not confused. The table holds list positions only
 * and reads the paths from the caller's list at each lookup.
 */
#include "updater/manifest/lower_path_index.h"

#include "updater/manifest/ascii_case.h"

#include <algorithm>
#include <stdexcept>

namespace updater {

namespace {

// FNV-1a over the lower-cased bytes.
std::uint64_t lowerHash(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(lowerAscii(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

LowerPathIndex::LowerPathIndex(const ManifestV3FileList& files) : files_(files)
{
    // Positions are stored in 32 bits, so a longer list would have them cut off.
    if (files.size() > UINT32_MAX)
        throw std::length_error("too many manifest files");
    entries_.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        entries_.emplace_back(lowerHash(files.path(i)), static_cast<std::uint32_t>(i));
    // Sorting by hash and then position keeps equal paths in list order, which makes the first
    // match the earliest entry.
    std::sort(entries_.begin(), entries_.end());
}

std::size_t LowerPathIndex::firstWith(std::string_view path) const
{
    const std::uint64_t hash = lowerHash(path);
    // Position 0 is the smallest possible, so the search lands on the first entry with this hash.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(hash, std::uint32_t(0)));
    for (; it != entries_.end() && it->first == hash; ++it) {
        if (equalsIgnoreCase(files_.path(it->second), path))
            return it->second;
    }
    return npos;
}

} // namespace updater
