#include "updater/flows/product_dir.h"

#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "platform/product_folder_rule.h"
#include "updater/app/command_line.h"
#include "updater/app/log.h"
#include "updater/manifest/ascii_case.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/product_package_install.h"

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
    // The download folder of the tree as well as the run's: a check may download elsewhere.
    tree.ownFolders = {paths.launcherDir, paths.configDir, paths.configDir / kTempDirName, paths.tempDir,
                       paths.backupDir};
    if (!paths.updaterExe.empty())
        tree.ownFolders.push_back(paths.updaterExe.parent_path());
    return platform::describeProductFolderRefusal(platform::productFolderRefusal(dir, tree));
}

namespace {

std::string lowerId(std::string id)
{
    for (char& c : id)
        c = lowerAscii(c);
    return id;
}

} // namespace

namespace {

// The other product whose installed state names `dir`, and whether this product's own state names
// it too (in any letter case of its id).
struct StatesNamingFolder {
    std::string other;
    bool own = false;
};

StatesNamingFolder statesNaming(const std::filesystem::path& configDir, const std::string& productId,
                                const std::filesystem::path& dir)
{
    StatesNamingFolder found;
    const std::string key = platform::pathKeyText(dir);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(configDir / kProductsDirName, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string id = it->path().filename().string();
        if (!isValidProductId(id))
            continue;
        const bool own = lowerId(id) == lowerId(productId);
        if (own ? found.own : !found.other.empty())
            continue;
        try {
            // Only a state that names this folder: one that names none (written before installations
            // were told apart) says nothing about which folder it was.
            const std::optional<ProductInstalledState> state = readInstalledState(configDir, id, dir);
            if (!state || state->productDir.empty() || platform::pathKeyText(state->productDir) != key)
                continue;
            if (own)
                found.own = true;
            else
                found.other = id;
        } catch (const platform::OwnFileRefused& refused) {
            logWarn("Cannot tell whether product " + escapeForLog(id) + " is installed in " + dir.string() + ": "
                    + refused.file().string() + ": " + refused.reason());
        }
    }
    return found;
}

// Whether the folder itself holds an installation: the program or the users database, each a file
// of its own (a link, a folder or nothing under the name is none). A state alone does not make one:
// the user may have deleted or emptied the folder by hand since.
bool folderHoldsInstallation(const std::filesystem::path& dir)
{
    return platform::isRegularFileNoFollow(dir / kProductExeName)
           || platform::isRegularFileNoFollow(dir / "resources" / "db" / "users.db");
}

} // namespace

std::string otherProductInstalledIn(const std::filesystem::path& configDir, const std::string& productId,
                                    const std::filesystem::path& dir)
{
    // A folder this product's own state names is its own installation, whatever another product's
    // stale state says of it (that product's folder was deleted and this one installed there).
    const StatesNamingFolder states = statesNaming(configDir, productId, dir);
    if (states.own || states.other.empty() || !folderHoldsInstallation(dir))
        return std::string();
    return states.other;
}

bool refuseOtherProductsFolder(const std::filesystem::path& configDir, const std::string& productId,
                               const std::filesystem::path& dir)
{
    const StatesNamingFolder states = statesNaming(configDir, productId, dir);
    if (states.own || states.other.empty())
        return false;
    if (!folderHoldsInstallation(dir)) {
        // Left as it is: it is that product's record, and nothing of it is in the way.
        logWarn("The installed state of product " + escapeForLog(states.other) + " names "
                + escapeForLog(dir.string()) + ", but that folder holds no installation of it; product "
                + escapeForLog(productId) + " may go there.");
        return false;
    }
    logError("Refusing to install product " + escapeForLog(productId) + " into " + escapeForLog(dir.string())
             + ": that folder holds the installation of product " + escapeForLog(states.other)
             + ". Nothing is changed; choose another folder.");
    return true;
}

} // namespace updater
