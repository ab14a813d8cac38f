#include "updater/flows/product_dir.h"

#include <system_error>

namespace updater {

bool isSafeProductDir(const std::filesystem::path& dir)
{
    if (dir.empty() || !dir.has_root_directory())
        return false;
    // The given text is checked as well as the normal form: "/opt/../etc" normalises to "/etc",
    // and a folder named that way was never meant to be the one the user chose.
    const std::string given = dir.string();
    const std::string text = dir.lexically_normal().string();
    if (given.find("..") != std::string::npos || text.find("..") != std::string::npos)
        return false;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(dir, ec);
    return !(!ec && std::filesystem::is_symlink(status));
}

} // namespace updater
