#include "updater/flows/in_place_change.h"

#include "platform/atomic_file.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/flows/rollback_bundle.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/installed_state.h"
#include "updater/transfer/preserve_rules.h"
#include "updater/transfer/product_package_install.h"

#include <fstream>
#include <functional>
#include <set>
#include <unistd.h>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace updater {

namespace {

constexpr const char* kJournalFileName = "in-place.journal";

fs::path journalPath(const fs::path& configDir, const std::string& productId)
{
    const fs::path dir = productStateDir(configDir, productId);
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

std::optional<InPlaceChange> readJournal(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    InPlaceChange change;
    bool complete = false;
    for (std::string text; std::getline(in, text);) {
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = text.substr(0, eq);
        const std::string value = text.substr(eq + 1);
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
        else if (key == "added" && isSafeRelativePath(value))
            change.added.emplace_back(value);
        else if (key == "preserve")
            change.preserveList.push_back(value);
        else if (key == "end")
            complete = true;
    }
    if (!complete || change.productDir.empty() || change.backup.empty())
        return std::nullopt;
    return change;
}

// A copy killed half-way leaves its temporary file (".<name>.<8 characters>.tmp") beside the file
// it was to replace or add; those of the change's files go.
void removeCopyLeftovers(const fs::path& productDir, const std::vector<fs::path>& files)
{
    std::set<std::pair<fs::path, std::string>> wanted; // (folder, file name)
    for (const fs::path& rel : files)
        wanted.emplace((productDir / rel).parent_path(), rel.filename().string());
    std::set<fs::path> folders;
    for (const auto& entry : wanted)
        folders.insert(entry.first);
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

} // namespace

std::string installedReleaseName(const ProductInstalledState& state, InPlaceReleaseName name)
{
    if (name == InPlaceReleaseName::ReleaseId)
        return state.releaseId;
    return state.version + "\t" + state.runtimeId;
}

bool recordInPlaceChange(const fs::path& configDir, const std::string& productId, const InPlaceChange& change)
{
    const fs::path file = journalPath(configDir, productId);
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
    if (!platform::writeFileAtomically(file, text)) {
        logError("Cannot record the in-place change of " + change.productDir.string());
        return false;
    }
    return true;
}

void clearInPlaceChange(const fs::path& configDir, const std::string& productId)
{
    const fs::path file = journalPath(configDir, productId);
    std::error_code ec;
    if (!file.empty())
        fs::remove(file, ec);
}

void settleInPlaceChange(const fs::path& configDir, const std::string& productId)
{
    const fs::path file = journalPath(configDir, productId);
    if (file.empty() || !platform::entryExists(file))
        return;
    const std::optional<InPlaceChange> change = readJournal(file);
    if (!change) {
        logWarn("Ignoring a damaged in-place change record: " + file.string());
        clearInPlaceChange(configDir, productId);
        return;
    }
    // An uninstalled folder has nothing left to settle: nothing may be written into its place.
    if (!platform::entryExists(change->productDir)) {
        clearInPlaceChange(configDir, productId);
        return;
    }
    if (change->kind == InPlaceChangeKind::Rollback) {
        if (platform::entryExists(change->backup / kRollbackInfoFileName)) {
            logWarn("Finishing the interrupted rollback of " + change->productDir.string());
            if (restoreRollbackBundle(change->backup, configDir, productId, change->productDir))
                discardUsedRollbackBundle(configDir, productId);
        }
        clearInPlaceChange(configDir, productId);
        return;
    }
    const std::optional<ProductInstalledState> state = readInstalledState(configDir, productId);
    const bool committed = state && !change->releaseId.empty()
                           && installedReleaseName(*state, change->releaseName) == change->releaseId
                           && change->releaseId != change->previousReleaseId;
    if (!committed) {
        logWarn("Undoing the interrupted installation in " + change->productDir.string());
        // A data file the installation seeded (users.db of a first install) may have been used
        // since the run died: it is the user's and stays.
        std::vector<fs::path> added;
        for (const fs::path& rel : change->added) {
            if (!isPreservedPath(rel, change->preserveList, false))
                added.push_back(rel);
            else if (platform::entryExists(change->productDir / rel))
                logInfo("Keeping the user data file: " + escapeForLog(rel.generic_string()));
        }
        rollbackProductInstall(change->backup, change->productDir, added);
        std::vector<fs::path> files = change->added;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(change->backup, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec))
                files.push_back(it->path().lexically_relative(change->backup));
        }
        removeCopyLeftovers(change->productDir, files);
        // The folders made for the added files go with them when nothing else is in them.
        std::set<fs::path, std::greater<>> folders; // deepest (longest) first
        for (const fs::path& rel : change->added) {
            for (fs::path p = rel.lexically_normal().parent_path(); !p.empty(); p = p.parent_path())
                folders.insert(p);
        }
        for (const fs::path& rel : folders) {
            if (platform::isStrictlyInside(change->productDir / rel, change->productDir))
                ::rmdir((change->productDir / rel).c_str());
        }
    }
    clearInPlaceChange(configDir, productId);
}

} // namespace updater
