#include "updater/flows/in_place_change.h"

#include "platform/atomic_file.h"
#include "platform/installation_state_dir.h"
#include "platform/path_key.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_backups.h"
#include "updater/transfer/product_package_install.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kJournalFileName = "in-place.journal";

fs::path journalPath(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    return dir.empty() ? fs::path() : dir / kJournalFileName;
}

// One key=value per line; a value with a line break would forge further keys.
std::string line(const char* key, const std::string& value)
{
    std::string clean;
    for (const char c : value)
        clean += (c == '\n' || c == '\r') ? ' ' : c;
    return std::string(key) + "=" + clean + "\n";
}

// The record as read, or why it cannot be taken as one.
struct JournalReading {
    std::optional<InPlaceChange> change;
    std::string problem;
};

JournalReading readJournal(const fs::path& file)
{
    JournalReading reading;
    const std::optional<std::string> text = platform::readOwnFile(file, platform::kFileListMaxBytes);
    if (!text) {
        reading.problem = "gone";
        return reading;
    }
    InPlaceChange change;
    bool complete = false;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t stop = text->find('\n', start);
        if (stop == std::string::npos)
            stop = text->size();
        const std::string line = text->substr(start, stop - start);
        start = stop + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "kind")
            change.kind = value == "rollback" ? InPlaceChangeKind::Rollback : InPlaceChangeKind::Install;
        else if (key == "productDir")
            change.productDir = value;
        else if (key == "backup")
            change.backup = value;
        else if (key == "releaseName")
            change.releaseName = value == "versionAndRuntime" ? InPlaceReleaseName::VersionAndRuntime
                                                              : InPlaceReleaseName::ReleaseId;
        else if (key == "releaseId")
            change.releaseId = value;
        else if (key == "previousReleaseId")
            change.previousReleaseId = value;
        else if (key == "added") {
            // One name leading out of the folder makes the whole record untrustworthy.
            if (!isSafeRelativePath(value)) {
                reading.problem = "a file name that leaves the product folder: " + escapeForLog(value);
                return reading;
            }
            change.added.emplace_back(value);
        } else if (key == "preserve")
            change.preserveList.push_back(value);
        else if (key == "end")
            complete = true;
    }
    if (!complete || change.productDir.empty() || change.backup.empty()) {
        reading.problem = "incomplete";
        return reading;
    }
    reading.change = std::move(change);
    return reading;
}

bool isPlainFolder(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why the updater cannot act on `change`; empty when it can. The folder must be one a product may
// be in, and the backup the one place the updater keeps it for the installation in `productDir`:
// the bundle being built (an install) or the current bundle (a rollback), reached through no link.
std::string changeRefusal(const InPlaceChange& change, const RuntimePaths& paths, const std::string& productId,
                          const fs::path& productDir)
{
    if (const std::string reason = productDirRefusal(change.productDir, paths); !reason.empty())
        return "its product folder " + escapeForLog(change.productDir.string()) + " is refused (" + reason + ")";
    const fs::path stateDir = productStateDir(paths.configDir, productId, productDir);
    const fs::path bundle = change.kind == InPlaceChangeKind::Rollback
                                ? rollbackBundleDir(paths.configDir, productId, productDir)
                                : rollbackBundleStagingDir(paths.configDir, productId, productDir);
    const fs::path expected =
        change.kind == InPlaceChangeKind::Rollback ? bundle : bundle / kBundleFilesDirName;
    if (change.backup.lexically_normal() != expected.lexically_normal())
        return "its backup " + escapeForLog(change.backup.string()) + " is not the product's own bundle folder";
    for (const fs::path& folder : {stateDir, bundle, expected}) {
        if (platform::entryExists(folder) && !isPlainFolder(folder))
            return "its backup is reached through something other than a folder: " + escapeForLog(folder.string());
    }
    return std::string();
}

// The files below a backup folder (relative to it).
std::vector<fs::path> backupFiles(const fs::path& backup)
{
    std::vector<fs::path> files;
    std::vector<TreeEntry> entries;
    walkTree(backup, entries);
    for (const TreeEntry& e : entries) {
        if (e.type == TreeEntryType::File)
            files.push_back(e.relativePath);
    }
    return files;
}

// The names a rollback bundle restores or deletes.
std::vector<fs::path> bundleFileNames(const fs::path& bundle)
{
    std::vector<fs::path> files = backupFiles(bundle / kBundleFilesDirName);
    const std::string list =
        platform::readOwnFile(bundle / kAddedListFileName, platform::kFileListMaxBytes).value_or(std::string());
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t stop = list.find('\n', start);
        if (stop == std::string::npos)
            stop = list.size();
        std::string line = list.substr(start, stop - start);
        start = stop + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isSafeRelativePath(line))
            files.emplace_back(line);
    }
    return files;
}

// A copy killed half-way leaves its temporary file (".<name>.<8 characters>.tmp") beside the file
// it was to replace or add; those of the change's files go.
void removeCopyLeftovers(const fs::path& productDir, const std::vector<fs::path>& files)
{
    std::set<std::pair<fs::path, std::string>> wanted; // (folder, file name)
    for (const fs::path& rel : files)
        wanted.emplace((productDir / rel).parent_path(), rel.filename().string());
    std::set<fs::path> folders;
    for (const auto& entry : wanted) {
        // A folder reached through a link inside the product folder lies elsewhere.
        if (isPlainFolder(entry.first)
            && (entry.first == productDir || platform::isStrictlyInside(entry.first, productDir)))
            folders.insert(entry.first);
    }
    constexpr std::size_t kSuffix = 1 + 8 + 4; // ".xxxxxxxx.tmp"
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() <= 1 + kSuffix || name.front() != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0
                || name[name.size() - kSuffix] != '.')
                continue;
            const std::string original = name.substr(1, name.size() - 1 - kSuffix);
            if (wanted.count({folder, original}) && it->is_regular_file(ec) && !it->is_symlink(ec))
                ::unlink(it->path().c_str());
        }
    }
}

// Creates `file` with `text` in one step, never over an existing entry: the content is written
// into a file without a name (or one of this process where the file system has no such files)
// that is then linked under the name. False with an empty `error` when the name is taken.
bool createFileWhole(const fs::path& file, const std::string& text, std::string& error)
{
    const fs::path folder = file.parent_path();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const platform::UniqueFd owned(fd);
        if (!platform::writeAll(fd, text.data(), text.size()) || ::fsync(fd) != 0) {
            error = std::strerror(errno);
            return false;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST)
                error = std::strerror(errno);
            return false;
        }
    } else {
        const fs::path written = folder / (file.filename().string() + "." + std::to_string(::getpid()) + ".new");
        if (!platform::writeFileAtomically(written, text, &error))
            return false;
        const bool linked = ::link(written.c_str(), file.c_str()) == 0;
        const int linkError = errno;
        ::unlink(written.c_str());
        if (!linked) {
            if (linkError != EEXIST)
                error = std::strerror(linkError);
            return false;
        }
    }
    // The new name is made to last.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

std::string installedReleaseName(const ProductInstalledState& state, InPlaceReleaseName name)
{
    if (name == InPlaceReleaseName::ReleaseId)
        return state.releaseId;
    return state.version + "\t" + state.runtimeId;
}

bool recordInPlaceChange(const fs::path& configDir, const std::string& productId, const InPlaceChange& change)
{
    const fs::path file = journalPath(configDir, productId, change.productDir);
    if (file.empty())
        return false;
    std::string text = line("kind", change.kind == InPlaceChangeKind::Rollback ? "rollback" : "install")
                       + line("productDir", change.productDir.string()) + line("backup", change.backup.string())
                       + line("releaseName", change.releaseName == InPlaceReleaseName::VersionAndRuntime
                                                 ? "versionAndRuntime"
                                                 : "releaseId")
                       + line("releaseId", change.releaseId) + line("previousReleaseId", change.previousReleaseId);
    for (const fs::path& rel : change.added)
        text += line("added", rel.generic_string());
    for (const std::string& pattern : change.preserveList)
        text += line("preserve", pattern);
    text += "end=1\n";
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Written whole, then given the record's name only when no record stands there: a record of
    // another folder, or one left for a person, stays as it is.
    std::string error;
    if (!createFileWhole(file, text, error)) {
        if (error.empty())
            logError("Another in-place change of product " + escapeForLog(productId) + " is recorded in "
                     + file.string() + "; the change of " + change.productDir.string() + " does not begin.");
        else
            logError("Cannot record the in-place change of " + change.productDir.string() + ": " + error);
        return false;
    }
    return true;
}

std::vector<fs::path> foldersOfInPlaceChanges(const fs::path& configDir, const std::string& productId)
{
    std::vector<fs::path> folders;
    const fs::path productState = productStateDir(configDir, productId, fs::path());
    if (productState.empty())
        return folders;
    std::vector<fs::path> journals = {productState / kJournalFileName};
    platform::requireOwnFolderIfPresent(productState / platform::kInstallationStatesDirName);
    std::error_code ec;
    for (fs::directory_iterator it(productState / platform::kInstallationStatesDirName, ec), end; !ec && it != end;
         it.increment(ec))
        journals.push_back(it->path() / kJournalFileName);
    for (const fs::path& journal : journals) {
        if (!platform::entryExists(journal))
            continue;
        // A record that cannot be read is reported by the run that settles its folder.
        if (const JournalReading reading = readJournal(journal); reading.change)
            folders.push_back(reading.change->productDir);
    }
    return folders;
}

void clearInPlaceChange(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path file = journalPath(configDir, productId, productDir);
    std::error_code ec;
    if (!file.empty())
        fs::remove(file, ec);
}

bool inPlaceChangeRecorded(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path file = journalPath(configDir, productId, productDir);
    return !file.empty() && platform::entryExists(file);
}

void settleInPlaceChange(const RuntimePaths& paths, const std::string& productId, const fs::path& productDir)
{
    if (productDir.empty())
        return;
    const fs::path file = journalPath(paths.configDir, productId, productDir);
    if (file.empty() || !platform::entryExists(file))
        return;
    const auto leaveForAPerson = [&](const std::string& why) {
        logError("Refusing the in-place change record " + file.string() + ": " + why
                 + ". Nothing is changed; it is left for a person to look at.");
    };
    const JournalReading reading = readJournal(file);
    if (!reading.change) {
        leaveForAPerson(reading.problem);
        return;
    }
    const InPlaceChange& change = *reading.change;
    if (const std::string why = changeRefusal(change, paths, productId, productDir); !why.empty()) {
        leaveForAPerson(why);
        return;
    }
    // Each folder is settled by a run for it, under its claim: the change of another folder may
    // still be going on.
    if (platform::pathKeyText(change.productDir) != platform::pathKeyText(productDir)) {
        logInfo("The in-place change recorded for " + escapeForLog(change.productDir.string())
                + " is left to a run for that folder.");
        return;
    }
    // An uninstalled folder has nothing left to settle: nothing may be written into its place. A
    // mount point stays after an uninstall, empty.
    std::error_code ec;
    const bool emptied = platform::entryExists(change.productDir) && fs::is_empty(change.productDir, ec) && !ec;
    if (!platform::entryExists(change.productDir)
        || (change.kind == InPlaceChangeKind::Install && emptied)) {
        clearInPlaceChange(paths.configDir, productId, productDir);
        return;
    }
    if (change.kind == InPlaceChangeKind::Rollback) {
        if (platform::entryExists(change.backup / kRollbackInfoFileName)) {
            logWarn("Finishing the interrupted rollback of " + change.productDir.string());
            removeCopyLeftovers(change.productDir, bundleFileNames(change.backup));
            // A folder the rollback could not finish holds a part of each release: the record stays
            // for the next run to try again.
            if (!restoreRollbackBundle(change.backup, paths.configDir, productId, change.productDir))
                return;
            discardUsedRollbackBundle(paths.configDir, productId, productDir);
        }
        clearInPlaceChange(paths.configDir, productId, productDir);
        return;
    }
    std::vector<fs::path> files = change.added;
    for (const fs::path& rel : backupFiles(change.backup))
        files.push_back(rel);
    const std::optional<ProductInstalledState> state = readInstalledState(paths.configDir, productId, productDir);
    const bool committed = state && !change.releaseId.empty()
                           && installedReleaseName(*state, change.releaseName) == change.releaseId
                           && change.releaseId != change.previousReleaseId;
    if (!committed) {
        logWarn("Undoing the interrupted installation in " + change.productDir.string());
        // A data file the installation seeded (users.db of a first install) may have been used
        // since the run died: it is the user's and stays.
        std::vector<fs::path> added;
        for (const fs::path& rel : change.added) {
            if (!isPreservedPath(rel, change.preserveList, false))
                added.push_back(rel);
            else if (platform::entryExists(change.productDir / rel))
                logInfo("Keeping the user data file: " + escapeForLog(rel.generic_string()));
        }
        rollbackProductInstall(change.backup, change.productDir, added);
    }
    removeCopyLeftovers(change.productDir, files);
    if (!committed) {
        // The folders made for the added files go with them when nothing else is in them.
        std::set<fs::path, std::greater<>> folders; // deepest (longest) first
        for (const fs::path& rel : change.added) {
            for (fs::path p = rel.lexically_normal().parent_path(); !p.empty(); p = p.parent_path())
                folders.insert(p);
        }
        for (const fs::path& rel : folders) {
            if (platform::isStrictlyInside(change.productDir / rel, change.productDir))
                ::rmdir((change.productDir / rel).c_str());
        }
    }
    clearInPlaceChange(paths.configDir, productId, productDir);
}

} // namespace updater
