#include "updater/flows/product_dir.h"

#include "platform/product_folder_rule.h"

#include <system_error>

namespace updater {

bool isSafeProductDir(const std::filesystem::path& dir)
{
    if (dir.empty() || !dir.has_root_directory())
        return false;
    // The folder is the normal form ("/opt/x/../y" names "/opt/y", which every mode then works
    // on and the folder rule judges); one that keeps a ".." (or a name such as "a..b") is refused.
    const std::string text = dir.lexically_normal().string();
    if (text.find("..") != std::string::npos)
        return false;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(dir, ec);
    return !(!ec && std::filesystem::is_symlink(status));
}

std::filesystem::path normalProductDir(const std::filesystem::path& dir)
{
    if (dir.empty())
        return dir;
    std::filesystem::path normal = dir.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

std::string productDirRefusal(const std::filesystem::path& dir, const RuntimePaths& paths)
{
    if (!isSafeProductDir(dir))
        return "not an absolute, plain folder path";
    platform::InstallTreeFolders tree;
    tree.installRoot = paths.installRoot;
    tree.ownFolders = {paths.launcherDir, paths.configDir, paths.tempDir, paths.backupDir};
    if (!paths.updaterExe.empty())
        tree.ownFolders.push_back(paths.updaterExe.parent_path());
    return platform::describeProductFolderRefusal(platform::productFolderRefusal(dir, tree));
}

} // namespace updater
