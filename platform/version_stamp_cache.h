#pragma once
// The version stamp of one executable that a program shows again and again (the launcher's
// Updates page shows the updater's): read again only when the file at the path is another file
// or was written since (device, inode, size, modification and change times).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

class VersionStampCache {
public:
    using Reader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    // The reader is readVersionStamp unless a test gives another.
    explicit VersionStampCache(Reader reader = {});

    // The stamp of the file at the path; empty when there is no regular file or no stamp.
    std::optional<std::string> read(const std::filesystem::path& file);

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
    };
    static bool same(const Identity& a, const Identity& b);

    Reader reader_;
    std::filesystem::path path_;
    std::optional<Identity> identity_;
    std::optional<std::string> stamp_;
};

} // namespace platform
