#pragma once
// Replacing a file so that a reader in another process sees either the old or the new content,
// never a missing or half-written file: the bytes go to a temporary file in the same folder, are
// flushed to disk, and the temporary file is renamed over the target (rename(2) is atomic within
// one file system). The target is never deleted first.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// How long a replacement must last.
enum class Durability {
    // The content and the rename are flushed to disk before the call returns: the new file
    // survives a power cut.
    Durable,
    // Atomic for readers only: no flush, so a power cut may bring back the previous content (or,
    // on some file systems, an empty file). For figures that are rewritten again soon anyway.
    // An existing file is replaced by exchanging the two names and removing the old file, which
    // ext4 does not follow with an immediate disk write as it does a rename over a file.
    ReadersOnly,
};

// Writes `bytes` to `target`. The parent folder must exist. A new file gets mode 0644; an existing
// regular file keeps its mode. A symlink at the target is replaced, not written through.
// On failure the target is untouched, no temporary file is left, and `error` (when given)
// receives the reason.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string* error = nullptr, Durability durability = Durability::Durable);
// The same, for content that `writeContent` writes into the temporary file's descriptor (true when
// it wrote all of it), so that a large content need not be held in memory.
bool writeFileAtomically(const std::filesystem::path& target, const std::function<bool(int fd)>& writeContent,
                         std::string* error = nullptr, Durability durability = Durability::Durable);

} // namespace platform
