#include "platform/product_folder_rule.h"

#include "platform/safe_remove.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

fs::path realPath(const fs::path& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return {};
    return fs::path(buffer);
}

// Where `path` really lies: "." and ".." taken away first (as the user meant them), then the
// nearest existing ancestor resolved with its links and the rest appended. Empty when nothing of
// it can be resolved.
fs::path whereItLies(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    if (fs::path real = realPath(normal); !real.empty())
        return real;
    fs::path rest;
    for (fs::path existing = normal; existing.has_relative_path(); existing = existing.parent_path()) {
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        if (fs::path real = realPath(existing.parent_path()); !real.empty())
            return (real / rest).lexically_normal();
    }
    return {};
}

// True when `ancestor` is `path` or one of the folders above it (both resolved).
bool isAncestorOrSelf(const fs::path& ancestor, const fs::path& path)
{
    auto a = ancestor.begin();
    auto p = path.begin();
    for (; a != ancestor.end(); ++a, ++p) {
        if (a->empty())
            continue;
        if (p == path.end() || *a != *p)
            return false;
    }
    return true;
}

} // namespace

const std::vector<std::string>& installTreeFolderNames()
{
    static const std::vector<std::string> names = {
        "config", "backup",  "bin",     "platforms", "translations", "imageformats", "iconengines",
        "styles", "tls",     "networkinformation",   "generic",      "qml",          "assets",
        "launcher", "updater", "vozurevozev", "tuner", "relocate",
    };
    return names;
}

bool isInstallTreeFolderName(const std::string& name)
{
    const std::string lower = asciiLower(name);
    for (const std::string& own : installTreeFolderNames()) {
        if (lower == own)
            return true;
    }
    return false;
}

ProductFolderRefusal productFolderRefusal(const fs::path& folder, const InstallTreeFolders& tree)
{
    if (folder.empty() || !folder.has_root_directory())
        return ProductFolderRefusal::NotAbsolute;
    for (const fs::path& element : folder) {
        if (element.native().size() > NAME_MAX)
            return ProductFolderRefusal::NameTooLong;
    }
    const fs::path place = whereItLies(folder);
    if (place.empty() || place == place.root_path() || isGuardedFolder(place))
        return ProductFolderRefusal::SystemOrHome;

    if (!tree.installRoot.empty()) {
        if (const fs::path root = whereItLies(tree.installRoot); !root.empty()) {
            if (isAncestorOrSelf(place, root))
                return ProductFolderRefusal::InstallTree;
            if (isAncestorOrSelf(root, place)) {
                const fs::path first = *place.lexically_relative(root).begin();
                if (isInstallTreeFolderName(first.string()))
                    return ProductFolderRefusal::InstallTreeFolder;
            }
            for (const fs::path& own : tree.ownFolders) {
                const fs::path ownPlace = own.empty() ? fs::path() : whereItLies(own);
                if (ownPlace.empty() || ownPlace == root)
                    continue; // the root's own rule above holds for it
                if (isAncestorOrSelf(place, ownPlace) || isAncestorOrSelf(ownPlace, place))
                    return ProductFolderRefusal::InstallTreeFolder;
            }
        }
    }

    // "link/" would name the folder behind the link: the entry itself is looked at.
    fs::path entry = folder.lexically_normal();
    if (!entry.has_filename() && entry.has_relative_path())
        entry = entry.parent_path();
    struct stat st {};
    if (::lstat(entry.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return ProductFolderRefusal::SymbolicLink;
        if (!S_ISDIR(st.st_mode))
            return ProductFolderRefusal::NotAFolder;
    }
    return ProductFolderRefusal::None;
}

std::string describeProductFolderRefusal(ProductFolderRefusal refusal)
{
    switch (refusal) {
    case ProductFolderRefusal::None:
        return {};
    case ProductFolderRefusal::NotAbsolute:
        return "not an absolute folder path";
    case ProductFolderRefusal::NameTooLong:
        return "a name too long for the file system";
    case ProductFolderRefusal::SystemOrHome:
        return "a system or home folder";
    case ProductFolderRefusal::InstallTree:
        return "the install tree itself";
    case ProductFolderRefusal::InstallTreeFolder:
        return "a folder of the install tree";
    case ProductFolderRefusal::SymbolicLink:
        return "a symbolic link";
    case ProductFolderRefusal::NotAFolder:
        return "not a folder";
    }
    return {};
}

bool isMountPoint(const fs::path& folder)
{
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    struct statx sx {};
    if (::statx(AT_FDCWD, normal.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) == 0
        && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return S_ISDIR(sx.stx_mode) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // An older kernel: another file system than the parent's (a bind mount of the same one is
    // not seen this way).
    struct stat self {};
    struct stat parent {};
    if (::lstat(normal.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (::stat(normal.parent_path().c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

} // namespace platform
