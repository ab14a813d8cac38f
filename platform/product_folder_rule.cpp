/*
 * Decides whether a folder may be used as a product folder, and words the reason when it may not.
 * The form of the path is checked first; then the folder is resolved and compared with guarded
 * folders and with the install tree, and last the entry itself is looked at. The install tree is
 * compared twice: by resolved path, which sees through symbolic links, and by folder identity,
 * which sees through bind mounts. The first rule that applies gives the answer, so the order of
 * the checks decides which reason is reported.
 */
#include "platform/product_folder_rule.h"

#include "platform/folder_identity.h"
#include "platform/mount_points.h"
#include "platform/safe_remove.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Changes only A to Z, whatever the locale; the bytes of UTF-8 letters stay as they are.
std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// realpath needs the whole path to exist and otherwise fails. The empty result is what sends
// whereItLies to the next folder up.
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
    // "/a/link/../b" becomes "/a/b" here, before a link is followed.
    fs::path normal = path.lexically_normal();
    // "/a/b/" has an empty last name; its parent path is "/a/b". The root itself is left alone.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    if (fs::path real = realPath(normal); !real.empty())
        return real;
    fs::path rest;
    // Example: /data links to /mnt/d and /data/new/x does not exist. `rest` grows from "x" to
    // "new/x", then /data resolves and the result is /mnt/d/new/x.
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
    // Compares whole names, so /opt/app is no ancestor of /opt/apple.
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

using Identity = FolderIdentity;

// The identities of the folder and of every folder above it (those that exist).
std::vector<Identity> identitiesFrom(const fs::path& folder)
{
    std::vector<Identity> ids;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        if (const auto id = folderIdentity(at))
            ids.push_back(*id);
        // The parent path of the root is the root again, so the loop has to stop here.
        if (at == at.root_path())
            break;
    }
    return ids;
}

bool holds(const std::vector<Identity>& ids, const std::optional<Identity>& id)
{
    // A missing identity matches nothing; a folder that does not exist is never taken for another
    // one.
    return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// The install-tree rules by identity: the place (or a folder above it) is one of the tree's
// folders reached through a bind mount.
ProductFolderRefusal refusalByIdentity(const fs::path& place, const fs::path& root, const std::vector<fs::path>& own)
{
    const std::optional<Identity> rootId = folderIdentity(root);
    const std::vector<Identity> rootAndAbove = identitiesFrom(root);
    // Only the place itself is looked up, not the folders above it, since lying inside the root is
    // not refused as such.
    if (holds(rootAndAbove, folderIdentity(place)))
        return ProductFolderRefusal::InstallTree;
    std::vector<Identity> ownIds;
    std::vector<Identity> ownAndAbove;
    for (const fs::path& folder : own) {
        // An own folder that is the root itself is left out; otherwise the walk below would refuse
        // everything inside the root.
        if (const auto id = folderIdentity(folder); id && id != rootId) {
            ownIds.push_back(*id);
            const std::vector<Identity> above = identitiesFrom(folder);
            ownAndAbove.insert(ownAndAbove.end(), above.begin(), above.end());
        }
    }
    if (holds(ownAndAbove, folderIdentity(place)))
        return ProductFolderRefusal::InstallTreeFolder;
    fs::path below;
    // `below` is the folder visited just before `at`. With the root also mounted at /mnt/a and the
    // place /mnt/a/config/x, the walk reaches /mnt/a with `below` at /mnt/a/config, whose name is
    // refused.
    for (fs::path at = place; !at.empty(); below = at, at = at.parent_path()) {
        const std::optional<Identity> id = folderIdentity(at);
        if (holds(ownIds, id))
            return ProductFolderRefusal::InstallTreeFolder;
        // The test of `id` matters: two empty optionals compare equal, so a missing folder would
        // match a root without an identity.
        if (id && id == rootId && !below.empty() && isInstallTreeFolderName(below.filename().string()))
            return ProductFolderRefusal::InstallTreeFolder;
        if (at == at.root_path())
            break;
    }
    return ProductFolderRefusal::None;
}

} // namespace

const std::vector<std::string>& installTreeFolderNames()
{
    // Keep the entries in lower case: isInstallTreeFolderName lowers only the name it is given, so
    // an entry with a capital would never match.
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
    // Must come before whereItLies, which would resolve a relative path against the current
    // folder.
    if (folder.empty() || !folder.has_root_directory())
        return ProductFolderRefusal::NotAbsolute;
    for (const fs::path& element : folder) {
        // The limit holds for one name and counts bytes, so a name of non-ASCII letters reaches it
        // with fewer characters.
        if (element.native().size() > NAME_MAX)
            return ProductFolderRefusal::NameTooLong;
    }
    const fs::path place = whereItLies(folder);
    // A path that cannot be resolved at all is refused here too, so the rules below have a real
    // place to work with.
    if (place.empty() || place == place.root_path() || isGuardedFolder(place))
        return ProductFolderRefusal::SystemOrHome;

    // Without an install root the `ownFolders` are not looked at either.
    if (!tree.installRoot.empty()) {
        if (const fs::path root = whereItLies(tree.installRoot); !root.empty()) {
            // Refuses the root and whatever contains it, since such a folder would take in the
            // whole tree.
            if (isAncestorOrSelf(place, root))
                return ProductFolderRefusal::InstallTree;
            if (isAncestorOrSelf(root, place)) {
                // The place lies strictly below the root here. With root /opt/app,
                // /opt/app/config/x gives "config/x" and so "config"; a name that is not in the
                // list passes this rule.
                const fs::path first = *place.lexically_relative(root).begin();
                if (isInstallTreeFolderName(first.string()))
                    return ProductFolderRefusal::InstallTreeFolder;
            }
            for (const fs::path& own : tree.ownFolders) {
                const fs::path ownPlace = own.empty() ? fs::path() : whereItLies(own);
                if (ownPlace.empty() || ownPlace == root)
                    continue; // the root's own rule above holds for it
                // Both directions count: a place inside an own folder and a place that contains
                // one. Own folders may also lie outside the root.
                if (isAncestorOrSelf(place, ownPlace) || isAncestorOrSelf(ownPlace, place))
                    return ProductFolderRefusal::InstallTreeFolder;
            }
            std::vector<fs::path> own;
            for (const fs::path& folder : tree.ownFolders) {
                if (!folder.empty())
                    own.push_back(whereItLies(folder));
            }
            // Paths that differ can still be the same folder through a bind mount, so identities
            // are compared after the paths.
            if (const ProductFolderRefusal refusal = refusalByIdentity(place, root, own);
                refusal != ProductFolderRefusal::None)
                return refusal;
        }
    }

    // "link/" would name the folder behind the link: the entry itself is looked at.
    fs::path entry = folder.lexically_normal();
    if (!entry.has_filename() && entry.has_relative_path())
        entry = entry.parent_path();
    struct stat st {};
    // lstat does not follow a link, so a link is refused even when its target passed the rules
    // above. A path that does not exist yet passes.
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
    // Reached only for a value that is none of the enumerators.
    return {};
}

bool isMountPoint(const fs::path& folder)
{
    // Without the trailing slash, lstat sees a link as a link, so a link to a mounted folder does
    // not count as a mount point.
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    struct stat st {};
    return ::lstat(normal.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && isMountRoot(normal);
}

} // namespace platform
