#include "updater/flows/foreign_entries.h"

#include "platform/atomic_file.h"
#include "platform/mount_points.h"
#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/flows/previous_manifest.h"
#include "updater/flows/release_v3.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_package_install.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kRecordHeader = "quorentix entries before install 1\n";
constexpr const char* kProductFilesHeader = "quorentix product files 1\n";
constexpr const char* kRecordEnd = "end\n";
constexpr const char* kUsersDbName = "resources/db/users.db";

int openFolderAt(int dirFd, const char* name)
{
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One walk of a product folder: each entry is either foreign (kept whole, never entered), a
// folder (entered), or the product's.
class FolderWalk {
public:
    FolderWalk(const fs::path& productDir, const ForeignEntryRules& rules) : dir_(productDir), rules_(rules)
    {
        char buffer[PATH_MAX];
        if (::realpath(productDir.c_str(), buffer))
            real_ = buffer;
        if (!rules_.productFiles)
            return;
        // The folders that hold a name of the product's; a folder above one already known is too.
        for (const std::string& name : *rules_.productFiles)
            addProductFolders(name);
        addProductFolders(kUsersDbName);
    }

    enum class Kind { Foreign, Folder, Product };

    // `recorded`: a name of the record of earlier entries counts as foreign.
    Kind kindOf(int dirFd, const std::string& name, const std::string& rel, const struct stat& st, bool recorded) const
    {
        if (st.st_dev != device_ || platform::isMountRootAt(dirFd, name.c_str()))
            return Kind::Foreign; // what is mounted here is not the folder's
        if (st.st_uid != ::geteuid())
            return Kind::Foreign; // another user's
        if (S_ISDIR(st.st_mode)) {
            const fs::path where = (real_ / rel).lexically_normal();
            if (std::find(rules_.guarded.begin(), rules_.guarded.end(), where) != rules_.guarded.end())
                return Kind::Foreign;
            // A folder the product names nothing in is the user's, an empty one too.
            if (recorded && rules_.productFiles && !productFolders_.count(rel))
                return Kind::Foreign;
            return Kind::Folder;
        }
        if (recorded && rules_.before.count(rel))
            return Kind::Foreign;
        // Where the installs named their files, a file they did not name is the user's.
        if (recorded && rules_.productFiles && !rules_.productFiles->count(rel) && rel != kProductExeName
            && rel != kUsersDbName)
            return Kind::Foreign;
        return Kind::Product;
    }

    // Opens the product folder; false when it cannot be read.
    bool open()
    {
        if (real_.empty())
            return false;
        fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0)
            return false;
        device_ = st.st_dev;
        return true;
    }
    ~FolderWalk()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    int fd() const { return fd_; }

    // Calls `visit` for every entry below the open folder `rootFd`, a folder after what it holds.
    // `visit` answers false to stop. Folders answered Foreign are not entered. Gone through without
    // recursion, one open folder per level: folders at `rules.maxDepth` are not entered (kept
    // whole, as Foreign); more entries than `rules.maxEntries` in all fail the walk.
    bool walk(int rootFd, bool recorded,
              const std::function<bool(int dirFd, const std::string& name, const std::string& rel, Kind kind)>& visit,
              std::string* error) const
    {
        struct Frame {
            platform::UniqueFd owned{-1}; // the folders below the root
            int fd = -1;
            std::string name; // in the folder above
            std::string rel;
            std::vector<std::string> names;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        const auto enter = [&](int fd, bool owned, std::string name, std::string rel) {
            Frame frame;
            if (owned)
                frame.owned = platform::UniqueFd(fd);
            frame.fd = fd;
            frame.name = std::move(name);
            frame.rel = std::move(rel);
            if (!platform::listFolderNames(fd, frame.names))
                return fail(error, "cannot read " + (dir_ / frame.rel).string());
            entries_ += frame.names.size();
            if (entries_ > rules_.maxEntries) {
                const std::string text = dir_.string() + " holds more than " + std::to_string(rules_.maxEntries)
                                         + " entries; it is not gone through";
                logError(text);
                return fail(error, text);
            }
            stack.push_back(std::move(frame));
            return true;
        };
        if (!enter(rootFd, false, std::string(), std::string()))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.names.size()) {
                // What the folder holds has been gone through: the folder itself now.
                const Frame done = std::move(frame);
                stack.pop_back();
                if (stack.empty())
                    break;
                if (!visit(stack.back().fd, done.name, done.rel, Kind::Folder))
                    return false;
                continue;
            }
            const std::string name = frame.names[frame.next++];
            const int dirFd = frame.fd;
            const std::string rel = frame.rel.empty() ? name : frame.rel + "/" + name;
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                return fail(error, "cannot look at " + (dir_ / rel).string() + ": " + std::strerror(errno));
            }
            Kind kind = kindOf(dirFd, name, rel, st, recorded);
            if (kind == Kind::Folder && stack.size() >= rules_.maxDepth) {
                kind = Kind::Foreign;
                if (!saidTooDeep_)
                    logWarn("Not going into " + escapeForLog((dir_ / rel).string()) + ": it lies "
                            + std::to_string(stack.size()) + " levels deep; it is kept as it is, with what it holds.");
                saidTooDeep_ = true;
            }
            if (kind == Kind::Folder) {
                const int sub = openFolderAt(dirFd, name.c_str());
                if (sub < 0)
                    return fail(error, "cannot open " + (dir_ / rel).string() + ": " + std::strerror(errno));
                if (!enter(sub, true, name, rel))
                    return false;
                continue; // visited once what it holds has been
            }
            if (!visit(dirFd, name, rel, kind))
                return false;
        }
        return true;
    }

    static bool fail(std::string* error, const std::string& text)
    {
        if (error)
            *error = text;
        return false;
    }

private:
    void addProductFolders(const std::string& name)
    {
        for (std::size_t cut = name.rfind('/'); cut != std::string::npos && cut > 0; cut = name.rfind('/', cut - 1)) {
            if (!productFolders_.insert(name.substr(0, cut)).second)
                break;
        }
    }

    fs::path dir_;
    fs::path real_;
    const ForeignEntryRules& rules_;
    std::set<std::string> productFolders_;
    int fd_ = -1;
    dev_t device_ = 0;
    mutable std::size_t entries_ = 0;
    mutable bool saidTooDeep_ = false;
};

template <typename Names>
std::string recordText(const fs::path& productDir, const Names& names, const char* header = kRecordHeader)
{
    std::string text = header;
    text += "productDir=" + platform::pathKeyText(productDir) + "\n";
    for (const std::string& name : names) {
        text += name;
        text += '\0';
    }
    text += kRecordEnd;
    return text;
}

} // namespace

ForeignEntryRules foreignEntryRules(const fs::path& productDir)
{
    ForeignEntryRules rules;
    rules.guarded = platform::guardedFoldersInside(productDir);
    return rules;
}

namespace {

// The generic relative form of a release path ("a\\b", "./a/b" -> "a/b"); empty when it names no entry.
std::string relativeKey(const std::string& path)
{
    std::string slashes = path;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    const fs::path normal = fs::path(slashes).lexically_normal().relative_path();
    std::string key = normal.generic_string();
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key == "." ? std::string() : key;
}

// Leaves out of `names` (the folder's entries, a folder after what it holds) the product's own
// names, and every folder that held some of them and nothing else.
std::vector<std::string> withoutProductNames(const std::vector<std::string>& names, const std::set<std::string>& own)
{
    std::set<std::string> holdsOwn;
    std::set<std::string> holdsOther;
    const auto markParents = [](std::set<std::string>& into, const std::string& rel) {
        for (std::size_t cut = rel.rfind('/'); cut != std::string::npos && cut > 0; cut = rel.rfind('/', cut - 1))
            into.insert(rel.substr(0, cut));
    };
    std::vector<std::string> kept;
    for (const std::string& rel : names) {
        if (own.count(rel)) {
            markParents(holdsOwn, rel);
            continue;
        }
        if (holdsOwn.count(rel) && !holdsOther.count(rel))
            continue; // a folder of the product's names only: its children came before it
        markParents(holdsOther, rel);
        kept.push_back(rel);
    }
    return kept;
}

} // namespace

bool recordEntriesBeforeInstall(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                                const std::vector<std::string>& releasePaths)
{
    std::error_code ec;
    // A product program standing in a folder with no state of this product is no installation
    // of ours (a download left in the downloads folder): what stands beside it is recorded all
    // the same, and only the product's own names count as the product's.
    if (!fs::is_directory(fs::symlink_status(productDir, ec)) || fs::is_empty(productDir, ec) || ec
        || readInstalledState(configDir, productId, productDir))
        return true;
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (stateDir.empty())
        return false;
    const fs::path file = stateDir / kEntriesBeforeInstallFileName;
    // A record made by an earlier attempt holds: what this one finds may be that attempt's.
    if (platform::entryExists(file)) {
        const auto standing = readEntriesBeforeInstall(stateDir, productDir);
        if (standing && !standing->empty())
            return true;
    }
    const ForeignEntryRules rules = foreignEntryRules(productDir);
    FolderWalk walk(productDir, rules);
    std::vector<std::string> names;
    std::string error;
    const bool listed = walk.open()
                        && walk.walk(walk.fd(), false,
                                     [&](int, const std::string&, const std::string& rel, FolderWalk::Kind) {
                                         names.push_back(rel);
                                         return true;
                                     },
                                     &error);
    if (!listed) {
        logError("Cannot list what the product folder holds before the install: "
                 + (error.empty() ? productDir.string() : error));
        return false;
    }
    std::set<std::string> own = {kProductExeName, "resources/db/users.db"};
    for (const std::string& path : releasePaths) {
        const std::string key = relativeKey(path);
        if (!key.empty())
            own.insert(key);
    }
    names = withoutProductNames(names, own);
    fs::create_directories(stateDir, ec);
    if (!platform::writeFileAtomically(file, recordText(productDir, names), &error)) {
        logError("Cannot record what the product folder holds before the install: " + file.string() + ": " + error);
        return false;
    }
    logInfo("The product folder holds " + std::to_string(names.size())
            + " entries of its own; an uninstall keeps them: " + productDir.string());
    return true;
}

namespace {

// A record is a few bytes per entry of the folder: one far larger is no record of this updater,
// and reading it whole would hold the run for minutes.
constexpr std::uint64_t kRecordMaxBytes = 64ull << 20;

struct EntriesRecord {
    std::string productDirKey;
    std::set<std::string> names;
};

// Nothing when the file stands but cannot be taken as a record (a link, a FIFO, anything but a
// regular file of a record's size and form); an empty record without a file.
std::optional<EntriesRecord> readRecordFile(const fs::path& file, const char* recordHeader = kRecordHeader)
{
    EntriesRecord record;
    std::optional<std::string> text;
    try {
        text = platform::readOwnFile(file, kRecordMaxBytes);
    } catch (const platform::OwnFileRefused& refused) {
        logError("Refusing " + refused.file().string() + ": " + refused.reason());
        return std::nullopt;
    }
    if (!text) {
        // A folder in its place reads as no file, yet nothing can be told from it.
        if (platform::entryExists(file))
            return std::nullopt;
        return record;
    }
    const std::string header = recordHeader;
    const std::string end = kRecordEnd;
    if (!text || text->size() > kRecordMaxBytes || text->compare(0, header.size(), header) != 0
        || text->size() < header.size() + end.size()
        || text->compare(text->size() - end.size(), end.size(), end) != 0)
        return std::nullopt;
    const std::size_t folderEnd = text->find('\n', header.size());
    const std::string folderLine = text->substr(header.size(), folderEnd - header.size());
    if (folderEnd == std::string::npos || folderLine.rfind("productDir=", 0) != 0)
        return std::nullopt;
    record.productDirKey = platform::pathKeyText(fs::path(folderLine.substr(11)));
    const std::size_t bodyEnd = text->size() - end.size();
    for (std::size_t start = folderEnd + 1; start < bodyEnd;) {
        const std::size_t stop = text->find('\0', start);
        if (stop == std::string::npos || stop >= bodyEnd)
            return std::nullopt;
        record.names.insert(text->substr(start, stop - start));
        start = stop + 1;
    }
    return record;
}

std::vector<fs::path> recordFolders(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    std::vector<fs::path> folders;
    for (const fs::path& dir : {productStateDir(configDir, productId, productDir), productStateDir(configDir, productId)}) {
        if (!dir.empty() && std::find(folders.begin(), folders.end(), dir) == folders.end())
            folders.push_back(dir);
    }
    return folders;
}

} // namespace

std::optional<std::set<std::string>> readEntriesBeforeInstall(const fs::path& stateDir, const fs::path& productDir)
{
    if (stateDir.empty())
        return std::set<std::string>();
    const std::optional<EntriesRecord> record = readRecordFile(stateDir / kEntriesBeforeInstallFileName);
    if (!record)
        return std::nullopt;
    // A record of another folder says nothing about this one.
    if (record->productDirKey != platform::pathKeyText(productDir))
        return std::set<std::string>();
    return record->names;
}

std::optional<std::set<std::string>> readEntriesBeforeInstallOf(const fs::path& configDir, const std::string& productId,
                                                                const fs::path& productDir)
{
    std::set<std::string> all;
    for (const fs::path& dir : recordFolders(configDir, productId, productDir)) {
        const std::optional<std::set<std::string>> names = readEntriesBeforeInstall(dir, productDir);
        if (!names)
            return std::nullopt;
        all.insert(names->begin(), names->end());
    }
    return all;
}

void removeEntriesBeforeInstallOf(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const std::vector<fs::path> folders = recordFolders(configDir, productId, productDir);
    for (std::size_t n = 0; n < folders.size(); ++n) {
        for (const auto& [name, header] : {std::pair{kEntriesBeforeInstallFileName, kRecordHeader},
                                           std::pair{kProductFilesFileName, kProductFilesHeader}}) {
            const fs::path file = folders[n] / name;
            if (!platform::entryExists(file))
                continue;
            // The installation's own state folder holds no record of another folder's.
            const std::optional<EntriesRecord> record = readRecordFile(file, header);
            if (n == 0 || (record && record->productDirKey == platform::pathKeyText(productDir)))
                ::unlink(file.c_str());
        }
    }
}

bool readProductFilesOf(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                        std::optional<std::set<std::string>>& files)
{
    files.reset();
    for (const fs::path& dir : recordFolders(configDir, productId, productDir)) {
        const fs::path file = dir / kProductFilesFileName;
        if (!platform::entryExists(file))
            continue;
        const std::optional<EntriesRecord> record = readRecordFile(file, kProductFilesHeader);
        if (!record)
            return false;
        if (record->productDirKey != platform::pathKeyText(productDir))
            continue;
        if (!files)
            files.emplace();
        files->insert(record->names.begin(), record->names.end());
    }
    return true;
}

bool recordProductFiles(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                        const std::vector<std::string>& installedPaths)
{
    const fs::path stateDir = productStateDir(configDir, productId, productDir);
    if (stateDir.empty())
        return false;
    std::optional<std::set<std::string>> files;
    if (!readProductFilesOf(configDir, productId, productDir, files)) {
        logError("Cannot read the list of the product's files in " + stateDir.string());
        return false;
    }
    // A record begun over a release already in the folder (a copy without one) names that release
    // too: one of only what this run installs would give the rest away as the user's.
    if (!files)
        files = productOwnNames(configDir, productId, productDir);
    const std::size_t known = files->size();
    for (const std::string& path : installedPaths) {
        const std::string key = relativeKey(path);
        if (!key.empty())
            files->insert(key);
    }
    const fs::path file = stateDir / kProductFilesFileName;
    if (files->size() == known && platform::entryExists(file))
        return true;
    std::error_code ec;
    fs::create_directories(stateDir, ec);
    std::string error;
    if (!platform::writeFileAtomically(file, recordText(productDir, *files, kProductFilesHeader), &error)) {
        logError("Cannot record the product's files: " + file.string() + ": " + error);
        return false;
    }
    return true;
}

bool addRestoredProductFiles(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                             const std::vector<std::string>& restoredPaths)
{
    std::optional<std::set<std::string>> files;
    if (!readProductFilesOf(configDir, productId, productDir, files)) {
        logError("Cannot read the list of the product's files for " + productDir.string());
        return false;
    }
    // Without a record every file is the product's: a record of only these would give the rest away.
    return !files || recordProductFiles(configDir, productId, productDir, restoredPaths);
}

void dropGoneProductFiles(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    if (!fs::is_directory(fs::symlink_status(productDir)))
        return;
    for (const fs::path& dir : recordFolders(configDir, productId, productDir)) {
        const fs::path file = dir / kProductFilesFileName;
        if (!platform::entryExists(file))
            continue;
        const std::optional<EntriesRecord> record = readRecordFile(file, kProductFilesHeader);
        if (!record || record->productDirKey != platform::pathKeyText(productDir))
            continue;
        std::set<std::string> kept;
        for (const std::string& name : record->names) {
            // Only a file known to be gone leaves the record; one that cannot be looked at stays.
            struct stat st {};
            const fs::path at = productDir / fs::path(name);
            if (::lstat(at.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
                kept.insert(name);
        }
        if (kept.size() == record->names.size())
            continue;
        // Written whole or not at all: a run killed here leaves the longer record, never a shorter one.
        std::string error;
        if (!platform::writeFileAtomically(file, recordText(productDir, kept, kProductFilesHeader), &error)) {
            logWarn("Cannot update the list of the product's files: " + file.string() + ": " + error);
            continue;
        }
        logInfo("The list of the product's files no longer names " + std::to_string(record->names.size() - kept.size())
                + " file(s) the product no longer has in " + productDir.string());
    }
}

std::function<bool(const std::string&)> usersFileTest(const fs::path& configDir, const std::string& productId,
                                                      const fs::path& productDir)
{
    std::optional<std::set<std::string>> files;
    const std::optional<std::set<std::string>> before = readEntriesBeforeInstallOf(configDir, productId, productDir);
    if (!before || !readProductFilesOf(configDir, productId, productDir, files))
        return [](const std::string&) { return true; };
    return [before = *before, files = std::move(files)](const std::string& path) {
        const std::string key = relativeKey(path);
        // The entry itself or a folder above it stood there before the product came.
        for (fs::path at = key; !at.empty(); at = at.parent_path()) {
            if (before.count(at.generic_string()))
                return true;
        }
        return files && key != kProductExeName && !files->count(key);
    };
}

std::set<std::string> productOwnNames(const fs::path& configDir, const std::string& productId,
                                      const fs::path& productDir)
{
    std::set<std::string> names = {kProductExeName, kUsersDbName};
    // The product's data files by their fixed names (the literal ones of the list of its data).
    for (const std::string& data : defaultPreserveList()) {
        if (data.find('*') == std::string::npos)
            names.insert(data);
    }
    // Only the manifest of an installed state that stands for this folder: another copy's release
    // says nothing about what this folder holds.
    const std::optional<ProductInstalledState> state = readInstalledState(configDir, productId, productDir);
    if (!state)
        return names;
    const std::optional<ManifestV3> manifest = parsePreviousManifest(configDir, productId, state->runtimeId, productDir);
    if (!manifest)
        return names;
    for (const ManifestV3File& file : manifest->files) {
        if (const std::string key = relativeKey(file.path); !key.empty() && isSafeRelativePath(key))
            names.insert(key);
    }
    return names;
}

std::optional<ForeignEntryRules> uninstallRules(const fs::path& configDir, const std::string& productId,
                                                const fs::path& productDir, bool everyFileWithoutRecord)
{
    ForeignEntryRules rules = foreignEntryRules(productDir);
    const std::optional<std::set<std::string>> before = readEntriesBeforeInstallOf(configDir, productId, productDir);
    if (!before || !readProductFilesOf(configDir, productId, productDir, rules.productFiles))
        return std::nullopt;
    rules.before = *before;
    // No install of ours named this folder's files: what its names do not make the product's may
    // be the user's, and stays.
    if (!rules.productFiles && !everyFileWithoutRecord)
        rules.productFiles = productOwnNames(configDir, productId, productDir);
    return rules;
}

std::optional<std::vector<std::string>> keptEntries(const fs::path& productDir, const ForeignEntryRules& rules)
{
    FolderWalk walk(productDir, rules);
    std::vector<std::string> kept;
    if (!walk.open())
        return std::nullopt;
    const bool walked = walk.walk(walk.fd(), true,
                                  [&](int, const std::string&, const std::string& rel, FolderWalk::Kind kind) {
                                      if (kind == FolderWalk::Kind::Foreign
                                          || (kind == FolderWalk::Kind::Folder && rules.before.count(rel)))
                                          kept.push_back(rel);
                                      return true;
                                  },
                                  nullptr);
    if (!walked)
        return std::nullopt;
    std::sort(kept.begin(), kept.end());
    return kept;
}

bool holdsOnlyForeignEntries(const fs::path& productDir, const ForeignEntryRules& rules)
{
    FolderWalk walk(productDir, rules);
    if (!walk.open())
        return false;
    // Folders with something kept below them; a folder is visited after what it holds.
    std::set<std::string> holding;
    const auto markParents = [&](const std::string& rel) {
        for (std::size_t slash = rel.rfind('/'); slash != std::string::npos; slash = rel.rfind('/', slash - 1)) {
            holding.insert(rel.substr(0, slash));
            if (slash == 0)
                break;
        }
    };
    return walk.walk(walk.fd(), true,
                     [&](int, const std::string&, const std::string& rel, FolderWalk::Kind kind) {
                         if (kind == FolderWalk::Kind::Product)
                             return false;
                         if (kind == FolderWalk::Kind::Folder && !rules.before.count(rel) && !holding.count(rel))
                             return false;
                         markParents(rel);
                         return true;
                     },
                     nullptr);
}

bool removeProductProgram(const fs::path& productDir, const ForeignEntryRules& rules, std::string* error)
{
    FolderWalk walk(productDir, rules);
    if (!walk.open())
        return FolderWalk::fail(error, "cannot open " + productDir.string());
    struct stat st {};
    if (::fstatat(walk.fd(), kProductExeName, &st, AT_SYMLINK_NOFOLLOW) == 0
        && walk.kindOf(walk.fd(), kProductExeName, kProductExeName, st, true) == FolderWalk::Kind::Product
        && ::unlinkat(walk.fd(), kProductExeName, 0) != 0 && errno != ENOENT)
        return FolderWalk::fail(error, "cannot remove " + (productDir / kProductExeName).string() + ": "
                                           + std::strerror(errno));
    return true;
}

bool removeProductEntries(const fs::path& productDir, const ForeignEntryRules& rules, std::string* error)
{
    // The program first: a folder without it is no installation the launcher starts.
    if (!removeProductProgram(productDir, rules, error))
        return false;
    FolderWalk walk(productDir, rules);
    if (!walk.open())
        return FolderWalk::fail(error, "cannot open " + productDir.string());
    bool keptAny = false;
    const bool walked = walk.walk(
        walk.fd(), true,
        [&](int dirFd, const std::string& name, const std::string& rel, FolderWalk::Kind kind) {
            if (kind == FolderWalk::Kind::Foreign) {
                keptAny = true;
                return true;
            }
            if (kind == FolderWalk::Kind::Folder) {
                // A folder that still holds something kept stays; so does one that was there before.
                if (rules.before.count(rel)) {
                    keptAny = true;
                    return true;
                }
                if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                    return true;
                if (errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY) {
                    keptAny = true;
                    return true;
                }
            } else if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) {
                return true;
            }
            return FolderWalk::fail(error, "cannot remove " + (productDir / rel).string() + ": " + std::strerror(errno));
        },
        error);
    if (!walked)
        return false;
    if (keptAny || platform::isMountRoot(productDir))
        return true;
    if (::rmdir(productDir.c_str()) != 0 && errno != ENOENT)
        return FolderWalk::fail(error, "cannot remove " + productDir.string() + ": " + std::strerror(errno));
    return true;
}

} // namespace updater
