/*
 * Makes and restores the copies that protect a product folder during an installation. Data backups
 * hold the user's preserved files in dated folders, of which the newest two are kept. Transaction
 * backups hold the opposite set, the program files about to change, and are emptied before each
 * use. A rollback bundle joins such a set of files with a text list of added files: applyRollback
 * first copies the old files back, then deletes the added ones, leaving user data alone.
 */
#include "updater/transfer/product_backups.h"

#include "platform/atomic_file.h"
#include "platform/posix_file.h"
#include "platform/safe_remove.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/file_utilities.h"
#include "updater/transfer/preserve_rules.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_file.h"

namespace fs = std::filesystem;

namespace updater {

namespace {

using platform::entryExists;
using platform::isRegularFileNoFollow;



// A relative path from a list or a file: absolute forms (a root, a drive letter, a share) and
// ".." anywhere are refused.
bool isPlainRelative(const std::string& text)
{
    // Two dots are refused even inside a name such as "a..b". An empty line is refused because
    // joined to the product folder it would name the folder itself.
    if (text.empty() || text.find("..") != std::string::npos)
        return false;
    if (text[0] == '/' || text[0] == '\\')
        return false;
    if (text.size() >= 2 && text[1] == ':')
        return false;
    return true;
}

} // namespace

// Copies each preserved file into a new "data-" folder below `backupRoot`. It succeeds as a whole
// or not at all: one failed copy removes the new folder and returns false. A missing product
// folder counts as success, since there is nothing to save.
bool backupProductData(const fs::path& productDir, const fs::path& backupRoot,
                       const std::vector<std::string>& patterns, bool keepAllResources)
{
    std::error_code ec;
    if (!fs::exists(productDir, ec)) {
        logInfo("Product data backup skipped: product directory missing.");
        return true;
    }
    const fs::path dir = backupRoot / ("data-" + backupTimestamp());
    fs::create_directories(dir, ec);

    std::vector<TreeEntry> entries;
    // The entries found are copied even after an incomplete walk; the result is judged after the
    // loop.
    const bool walked = walkTree(productDir, entries);
    std::size_t count = 0;
    for (const TreeEntry& e : entries) {
        if (e.type != TreeEntryType::File || !isPreservedPath(e.relativePath, patterns, keepAllResources))
            continue;
        if (!platform::isStrictlyInside(productDir / e.relativePath, productDir) ||
            !copyFileCreatingParents(productDir / e.relativePath, dir / e.relativePath)) {
            logError("Product data backup failed for: " + genericSlashes(e.relativePath));
            // A partial folder left here would later be counted by pruneDataBackups as a full
            // backup.
            removeTree(dir, backupRoot);
            return false;
        }
        ++count;
    }
    if (!walked) {
        // An unreadable folder could hold user data that the backup would then miss.
        logError("Product data backup failed: cannot read all of " + productDir.string());
        removeTree(dir, backupRoot);
        return false;
    }
    if (count > 0)
        logInfo("Product data backup created (" + std::to_string(count) + " files): " + dir.string());
    else
        logInfo("Product data backup created (empty \u2014 no preserve files yet): " + dir.string());
    // Pruning comes only after the new backup is complete, so a failed attempt costs no older one.
    // Two are left: this one and the one before it.
    pruneDataBackups(backupRoot, 2);
    return true;
}

void pruneDataBackups(const fs::path& backupRoot, int keep)
{
    std::error_code ec;
    // A `keep` of zero or less removes nothing rather than everything.
    if (keep <= 0 || !fs::is_directory(backupRoot, ec))
        return;
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(backupRoot, ec)) {
        const std::string name = entry.path().filename().string();
        // Only real folders whose name begins with "data-" are candidates; other content of the
        // backup root stays.
        if (name.rfind("data-", 0) == 0 && entry.is_directory(ec) && !entry.is_symlink(ec))
            backups.push_back(entry.path());
    }
    // Removal starts at the front, so the names have to sort by age, which is the task of the
    // timestamp after "data-". With three backups and a `keep` of 2, the first in name order goes.
    std::sort(backups.begin(), backups.end());
    while (backups.size() > static_cast<std::size_t>(keep)) {
        logInfo("Pruning old product data backup: " + backups.front().string());
        removeTree(backups.front(), backupRoot);
        // Dropped from the list even if its removal failed, so the loop always ends.
        backups.erase(backups.begin());
    }
}

bool createTxnBackup(const fs::path& productDir, const fs::path& txnDir, const std::vector<fs::path>& relPaths,
                     bool keepAllResources, bool linkFiles)
{
    return createTxnBackup(productDir, txnDir, relPaths, {}, keepAllResources, linkFiles);
}

// Saves the current version of the listed files into `txnDir`, keeping their relative paths so
// that restoreTxnBackup can copy them straight back. Any failure empties the backup again and
// returns false, which leaves no half-filled set to restore from.
bool createTxnBackup(const fs::path& productDir, const fs::path& txnDir, const std::vector<fs::path>& relPaths,
                     const std::vector<fs::path>& moreRelPaths, bool keepAllResources, bool linkFiles)
{
    // Files left from an earlier run would be "restored" by a failure of this one.
    if (!removeTree(txnDir)) {
        logError("Txn backup failed: cannot empty " + txnDir.string());
        return false;
    }
    std::error_code ec;
    fs::create_directories(txnDir, ec);
    std::size_t count = 0;
    platform::FolderInterior interior(productDir);
    for (const std::vector<fs::path>* list : {&relPaths, &moreRelPaths}) {
        for (const fs::path& rel : *list) {
            // User data stays out, so a restore cannot put an older copy over it. Without
            // `keepAllResources`, the shipped databases such as translations.db are not preserved
            // and so are saved here.
            if (isPreservedPath(rel, {}, keepAllResources))
                continue;
            const fs::path src = productDir / rel;
            // A listed path with no file behind it yet, such as one the installation will add, is
            // skipped without an error.
            if (!isRegularFileNoFollow(src) || !interior.contains(rel))
                continue;
            if (entryExists(txnDir / rel))
                continue; // listed twice: the first copy is the original
            // A linked backup shares its content with the live file, so it keeps the old version
            // only if the installation replaces files instead of writing into them.
            const bool saved = linkFiles ? linkFileCreatingParents(src, txnDir / rel)
                                         : copyFileCreatingParents(src, txnDir / rel);
            if (!saved) {
                logError("Txn backup failed for: " + genericSlashes(rel));
                removeTree(txnDir);
                return false;
            }
            ++count;
        }
    }
    logInfo("Product txn backup created (" + std::to_string(count) + " files): " + txnDir.string());
    return true;
}

// Copies the saved files over the product folder and deletes nothing there; removing added files
// is left to applyRollback. The first failed copy ends the run, and files restored before it stay
// restored.
bool restoreTxnBackup(const fs::path& txnDir, const fs::path& productDir)
{
    std::error_code ec;
    if (!fs::is_directory(txnDir, ec)) {
        logWarn("Txn restore skipped: backup missing.");
        return false;
    }
    std::vector<TreeEntry> entries;
    const bool walked = walkTree(txnDir, entries);
    std::size_t count = 0;
    for (const TreeEntry& e : entries) {
        if (e.type != TreeEntryType::File)
            continue;
        const fs::path target = productDir / e.relativePath;
        if (!platform::isStrictlyInside(target, productDir) ||
            !copyFileCreatingParents(txnDir / e.relativePath, target)) {
            logError("Txn restore failed for: " + genericSlashes(e.relativePath));
            return false;
        }
        ++count;
    }
    // Whatever could be read has been restored by now, but the caller must not take it for a full
    // restore.
    if (!walked) {
        logError("Txn restore failed: cannot read all of " + txnDir.string());
        return false;
    }
    logInfo("Product txn backup restored (" + std::to_string(count) + " files).");
    return true;
}

bool writeAddedList(const fs::path& bundleDir, const std::vector<fs::path>& relPaths)
{
    return writeAddedList(bundleDir, relPaths, [](const fs::path&) { return true; });
}

// Writes one path per line with forward slashes, the form applyRollback reads. `listed` picks the
// paths to include; if it picks none, an empty list is still written.
bool writeAddedList(const fs::path& bundleDir, const std::vector<fs::path>& relPaths,
                    const std::function<bool(const fs::path&)>& listed)
{
    std::error_code ec;
    fs::create_directories(bundleDir, ec);
    std::string text;
    for (const fs::path& rel : relPaths) {
        if (listed(rel))
            text += genericSlashes(rel) + "\n";
    }
    return platform::writeFileAtomically(bundleDir / kAddedListFileName, text);
}

// Returns true only if the saved files were restored and each added file chosen for removal could
// be deleted. A failure in one part does not stop the other, so as much as possible is undone.
bool applyRollback(const fs::path& bundleDir, const fs::path& productDir)
{
    std::error_code ec;
    if (!fs::exists(bundleDir, ec)) {
        logError("Rollback bundle missing: " + bundleDir.string());
        return false;
    }
    bool result = true;
    // A bundle without saved files is valid: the installation may only have added files.
    if (fs::exists(bundleDir / kBundleFilesDirName, ec))
        result = restoreTxnBackup(bundleDir / kBundleFilesDirName, productDir);

    // A list that cannot be read counts as empty, so nothing is removed.
    const std::string list =
        platform::readOwnFile(bundleDir / kAddedListFileName, platform::kFileListMaxBytes).value_or(std::string());
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < list.size()) {
        // The last line may lack its line end. In "a.dll\nb.dll" the first line ends at 5 and the
        // next starts at 6; no further break is found, so it ends at 11, the size, and the start
        // of 12 stops the loop.
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!isPlainRelative(line))
            continue;
        const fs::path target = productDir / fs::path(line);
        // An added file that is already gone is no error, so a rollback can be run again.
        if (!isRegularFileNoFollow(target))
            continue;
        if (!platform::isStrictlyInside(target, productDir)) {
            logWarn("Rollback skips a path outside the product folder: " + target.string());
            continue;
        }
        // A data file the installation seeded (users.db of a first install) has been the user's
        // since: it stays where it is.
        if (isPreservedPath(fs::path(line), defaultPreserveList(), false)) {
            logInfo("Rollback keeps the user data file: " + escapeForLog(line));
            continue;
        }
        if (::unlink(target.c_str()) != 0) {
            logError("Rollback could not remove added file: " + target.string());
            result = false;
        } else {
            ++count;
        }
    }
    logInfo("Rollback applied from " + bundleDir.string() + " (removed " + std::to_string(count) +
            " added file(s)).");
    return result;
}

} // namespace updater
