/*
 * Finds runtime files in the product folder that a release no longer accounts for and, depending
 * on the mode, logs them or adds them to the removal list. runOrphanSweep first scans the folder
 * with nothing excluded, then strikes out what the release lists, what is already due for removal
 * and what the caller claims for the user. Both sides of that comparison go through orphanPathKey,
 * so spelling differences in slashes, dots and letter case do not matter. Nothing is deleted here:
 * the caller acts on removePaths.
 */
#include "updater/flows/orphan_sweep.h"

#include "updater/app/log.h"
#include "platform/mount_points.h"
#include "updater/flows/full_lower_case.h"
#include "updater/flows/release_v3.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/manifest/updater_config.h"
#include "updater/transfer/file_utilities.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace updater {

namespace {

// Backslashes are turned first because a path separates on them only on Windows.
// "platforms\..\Core.dll" becomes "Core.dll" on either platform.
fs::path normalRelative(std::string_view relativePath)
{
    std::string text(relativePath);
    std::replace(text.begin(), text.end(), '\\', '/');
    return fs::path(text).lexically_normal();
}

} // namespace

OrphanSweepMode parseOrphanSweepMode(std::string_view text, OrphanSweepMode fallback)
{
    const std::string word = toLowerFull(text);
    if (word == "off" || word == "none" || word == "disabled")
        return OrphanSweepMode::Off;
    if (word == "report" || word == "dryrun" || word == "dry-run")
        return OrphanSweepMode::Report;
    if (word == "delete" || word == "on" || word == "enabled")
        return OrphanSweepMode::Delete;
    return fallback;
}

const char* orphanSweepModeName(OrphanSweepMode mode)
{
    switch (mode) {
    case OrphanSweepMode::Off: return "off";
    case OrphanSweepMode::Report: return "report";
    case OrphanSweepMode::Delete: return "delete";
    }
    // Reached only by a value outside the enum, which is reported as "off".
    return "off";
}

const std::unordered_set<std::string>& runtimePluginFolderNames()
{
    static const std::unordered_set<std::string> names = {
        "audio", "bearer", "generic", "geometryloaders", "iconengines", "imageformats", "mediaservice",
        "multimedia", "networkinformation", "platforminputcontexts", "platforms", "platformthemes",
        "playlistformats", "position", "printsupport", "qml", "qmltooling", "renderers", "renderplugins",
        "scenegraph", "sceneparsers", "sensors", "sqldrivers", "styles", "texttospeech", "tls",
        "virtualkeyboard", "wayland-decoration-client", "wayland-graphics-integration-client",
        "wayland-shell-integration", "webview", "xcbglintegrations"};
    return names;
}

std::string orphanPathKey(std::string_view relativePath)
{
    return toLowerFull(normalRelative(relativePath).string());
}

bool isRuntimeOwnedPath(std::string_view relativePath)
{
    const fs::path normal = normalRelative(relativePath);
    // Paths with a root are refused, since ownership is judged by position below the product
    // folder.
    if (normal.empty() || normal.has_root_directory() || normal.has_root_name())
        return false;
    std::vector<std::string> elements;
    for (const fs::path& element : normal) {
        const std::string text = element.string();
        // After normalising, ".." is left only where the path climbs out of the folder, as in
        // "../a.dll", and a trailing slash gives an empty last element. Both make the whole path
        // not runtime-owned.
        if (text.empty() || text == "." || text == "..")
            return false;
        elements.push_back(text);
    }
    // A Windows drive ("C:") is a plain name here; it is never runtime-owned either.
    if (elements.front().size() >= 2 && elements.front()[1] == ':')
        return false;
    // A single name is judged by its extension, a longer path by its first folder alone:
    // "Core.DLL" and "TLS/notes.txt" are runtime-owned, "resources/a.dll" is not.
    if (elements.size() == 1) {
        const std::string extension = toLowerFull(normal.extension().string());
        return extension == ".dll" || extension == ".exe";
    }
    return runtimePluginFolderNames().count(toLowerFull(elements.front())) > 0;
}

void collectOrphanCandidate(const fs::path& file, const fs::path& productDir, const std::unordered_set<std::string>& keep,
                            std::vector<fs::path>& result)
{
    std::error_code ec;
    // A file that cannot be expressed relative to the product folder is left out, so an error here
    // means the file stays.
    const fs::path relative = relativePathUnder(file, productDir, ec);
    if (ec || relative.empty() || platform::isMountRoot(file))
        return; // a file mounted there is not the product's either
    const std::string text = relative.string();
    if (isRuntimeOwnedPath(text) && !keep.count(orphanPathKey(text)))
        result.push_back(relative.lexically_normal());
}

std::vector<fs::path> findOrphanedRuntimeFiles(const fs::path& productDir, const std::unordered_set<std::string>& keep)
{
    std::vector<fs::path> result;
    std::error_code ec;
    if (!fs::is_directory(productDir, ec))
        return result;
    // An error in this outer iteration ends the scan with what was found so far, whereas walkEc
    // below ends the walk of one plug-in folder and the others are still visited.
    fs::directory_iterator top(productDir, ec);
    for (; !ec && top != fs::directory_iterator(); top.increment(ec)) {
        const fs::directory_entry& entry = *top;
        std::error_code typeEc;
        if (entry.is_regular_file(typeEc)) {
            collectOrphanCandidate(entry.path(), productDir, keep, result);
            continue;
        }
        if (!entry.is_directory(typeEc)
            || !runtimePluginFolderNames().count(toLowerFull(entry.path().filename().string())))
            continue;
        // What is mounted in the product folder is not the product's runtime.
        if (platform::isMountRoot(entry.path()))
            continue;
        std::error_code walkEc;
        fs::recursive_directory_iterator inner(entry.path(), fs::directory_options::none, walkEc);
        // As deep and as wide as a walk of the product folder goes: a runtime file lies no deeper,
        // and what lies deeper is the user's.
        std::size_t seen = 0;
        // seen starts anew for each plug-in folder, so the entry limit applies per folder and not
        // to the scan as a whole.
        for (; !walkEc && inner != fs::recursive_directory_iterator() && ++seen <= kTreeWalkMaxEntries;
             inner.increment(walkEc)) {
            std::error_code fileEc;
            // depth() is 0 for entries directly inside the plug-in folder, so depth() + 2 is the
            // number of elements below the product folder: "platforms/a" has depth 0 and two
            // elements. A directory that reaches the limit, or is a mount point, is passed over
            // without being entered.
            if (inner->is_directory(fileEc) && !inner->is_symlink(fileEc)
                && (static_cast<std::size_t>(inner.depth()) + 2 >= kTreeWalkMaxDepth
                    || platform::isMountRoot(inner->path()))) {
                inner.disable_recursion_pending();
                continue;
            }
            if (inner->is_regular_file(fileEc))
                collectOrphanCandidate(inner->path(), productDir, keep, result);
        }
    }
    // Directory order is unspecified; sorting gives the log and the removals a stable order.
    std::sort(result.begin(), result.end());
    return result;
}

void runOrphanSweep(const fs::path& productDir, const UpdaterConfig& config, const std::vector<std::string>& releasePaths,
                    std::vector<std::string>& removePaths, bool runtimeMigration, bool previousManifestParsed,
                    const std::function<bool(const std::string&)>& usersFile)
{
    // A runtime migration has a setting of its own. A word that parseOrphanSweepMode does not know
    // selects Delete in both cases, so switching the sweep off takes one of the words for Off.
    const OrphanSweepMode mode = parseOrphanSweepMode(
        runtimeMigration ? config.orphanSweepOnRuntimeMigrate : config.orphanSweep, OrphanSweepMode::Delete);
    // A migration without a known previous release replaces the runtime as a whole.
    if (mode == OrphanSweepMode::Off || (runtimeMigration && !previousManifestParsed)
        || !hasExistingInstall(productDir))
        return;

    // The folder's runtime-owned files are few: a path of the release is compared with them only
    // when its last name is one of theirs, instead of normalising every path of a large release.
    std::vector<fs::path> orphans = findOrphanedRuntimeFiles(productDir, {});
    std::unordered_set<std::string> names;
    for (const fs::path& orphan : orphans) {
        const std::string key = orphanPathKey(orphan.string());
        // For a top-level file find_last_of gives npos, and npos + 1 wraps to 0, so the whole key
        // is taken as the name.
        names.insert(key.substr(key.find_last_of('/') + 1));
    }
    const auto mayBeKey = [&](std::string_view path) {
        const std::size_t cut = path.find_last_of("/\\");
        const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
        // Normalised, a path ending in "." or ".." ends in another name.
        return last.empty() || last == "." || last == ".." || names.count(toLowerFull(last)) > 0;
    };
    std::unordered_set<std::string> keep;
    const auto keepListed = [&](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            // This is a cheap filter only: a path that passes is still compared by its full key,
            // so "resources/core.dll" does not protect a top-level "core.dll". Without candidates
            // nothing is normalised at all.
            if (!names.empty() && mayBeKey(path))
                keep.insert(orphanPathKey(path));
        }
    };
    keepListed(releasePaths);
    // Files already planned for removal count as listed too, otherwise they would be appended to
    // removePaths a second time.
    keepListed(removePaths);
    std::erase_if(orphans, [&](const fs::path& orphan) { return keep.count(orphanPathKey(orphan.string())) > 0; });
    // Asked after the listed files are gone, so the callback runs and logs only for real
    // candidates. An empty callback protects nothing.
    std::erase_if(orphans, [&](const fs::path& orphan) {
        if (!usersFile || !usersFile(genericSlashes(orphan)))
            return false;
        logInfo("Orphan sweep: keeping " + escapeForLog(genericSlashes(orphan)) + " (not part of the product).");
        return true;
    });
    for (const fs::path& orphan : orphans) {
        const std::string text = genericSlashes(orphan);
        if (mode == OrphanSweepMode::Delete) {
            logInfo("Orphan sweep: removing " + escapeForLog(text));
            removePaths.push_back(text);
        } else {
            logInfo("Orphan sweep (report only): would remove " + escapeForLog(text));
        }
    }
    logInfo(std::string("Orphan sweep mode=") + orphanSweepModeName(mode) + " found=" + std::to_string(orphans.size())
            + (runtimeMigration ? " (runtime migrate)" : ""));
}

} // namespace updater
