/*
 * Reads a schema v3 manifest and afterwards picks the one runtime to install. The member reader
 * calls checkFile for each file entry, and readManifest then judges the remaining members in a
 * fixed order and builds the ManifestV3. A refusal inside readManifest travels as a thrown
 * Refused, which the parse functions catch and turn into a log line or a returned string. On a
 * parsed manifest, chosenRuntime makes the choice for both selection functions: one copies the
 * files out of the runtime, the other moves them and empties the file lists.
 */
#include "updater/manifest/manifest_v3.h"

#include <algorithm>

#include "updater/app/log.h"
#include "updater/manifest/latest_release_v3.h"
#include "updater/manifest/manifest_v3_members.h"
#include "updater/manifest/safe_relative_path.h"

namespace updater {
namespace {

// Thrown inside the parser only; parseManifestV3 logs the line and refuses the document.
struct Refused {
    // The complete log line, with its prefix and full stop; it is logged or handed back unchanged.
    std::string line;
};

// Being noreturn, it lets the code after a failed check rely on the checked condition, such as
// dereferencing `read` in readManifest.
[[noreturn]] void refuse(std::string line)
{
    throw Refused{std::move(line)};
}

// `where` is put directly before the problem, so it carries its own trailing space, as in "runtime
// entry ", or is empty for the document itself.
std::string malformedLine(const MemberChecks& checks, std::string_view where)
{
    return "v3 manifest refused: " + std::string(where) + checks.problem() + ".";
}

// A checkpoint placed after a group of reads. The values read before it must not be trusted as
// complete until it has passed, because a malformed member also falls back to its default.
void requireWellFormed(const MemberChecks& checks, std::string_view where)
{
    if (checks.malformed())
        refuse(malformedLine(checks, where));
}

// Called by the reader for each file entry as soon as it is read.
std::optional<std::string> checkFile(ManifestV3FileMembers& members, const ManifestV3PathSet& pathsSoFar,
                                     ManifestV3File& file)
{
    // A refusal is returned as a line here, not thrown. readManifest throws the runtime's
    // fileRefusal only when it reaches that runtime, which keeps the order of judgement fixed.
    MemberChecks fields;
    // The file's own keys are members of the entry itself, so the archive's "sha256" and "size"
    // never stand in for them.
    file.path = fields.string(members.path, "path").value_or("");
    file.policy = fields.string(members.policy, "policy").value_or("");
    file.dataId = fields.string(members.dataId, "dataId").value_or("");
    file.sha256 = fields.string(members.sha256, "sha256").value_or("");
    // A missing size becomes 0 and is accepted, unlike the archive's size, which has to be above
    // 0.
    file.size = fields.number(members.size, "size").value_or(0);
    const bool hasArchive = fields.present(members.archiveHeld, "archive");
    if (fields.malformed())
        return malformedLine(fields, "file entry ");
    // Without an archive its fields stay empty and its size 0, so the completeness check below
    // refuses the entry. The separate MemberChecks lets the message name the archive as the place
    // of the problem.
    if (hasArchive) {
        MemberChecks archive;
        ManifestV3ArchiveMembers& from = members.archive;
        file.archive.format = archive.string(from.format, "format").value_or("");
        file.archive.entry = archive.string(from.entry, "entry").value_or("");
        file.archive.url = archive.string(from.url, "url").value_or("");
        file.archive.sha256 = archive.string(from.sha256, "sha256").value_or("");
        file.archive.size = archive.number(from.size, "size").value_or(0);
        if (archive.malformed())
            return malformedLine(archive, "archive ");
    }

    // The entry name may be left out or be "payload"; the format has to be exactly "zip", so "ZIP"
    // is refused.
    if (file.path.empty() || !isSha256Hex(file.sha256) || file.archive.url.empty()
        || !isSha256Hex(file.archive.sha256) || file.archive.size == 0 || file.archive.format != "zip"
        || !(file.archive.entry.empty() || file.archive.entry == "payload"))
        return std::string("Incomplete or unsupported v3 file entry.");
    // The file is written below the product folder: nothing may lead out of it.
    if (!isSafeRelativePath(file.path))
        return "Unsafe path in v3 manifest: " + escapeForLog(file.path);
    // Two entries for one path would leave it open which content and policy the installed file
    // should get.
    if (pathsSoFar.contains(file.path))
        return "Duplicate path in v3 manifest: " + escapeForLog(file.path);
    if (file.policy.empty())
        return "v3 file entry missing policy: " + escapeForLog(file.path);
    // The comparison is exact, so "Managed" is unknown. By now the path has passed its own checks,
    // and the message can name it.
    if (file.policy != "managed" && file.policy != "installOnly")
        return "v3 unknown policy '" + escapeForLog(file.policy) + "' for " + escapeForLog(file.path);
    // Filled in so that an entry that leaves the name out compares equal to one that spells it
    // out.
    if (file.archive.entry.empty())
        file.archive.entry = "payload";
    return std::nullopt;
}

// The members are judged in the order a reader of the parsed document would take them, so that
// a document with several faults is refused for the same one whatever their order in the text.
ManifestV3 readManifest(std::optional<ManifestV3Members> read)
{
    if (!read)
        refuse("v3 manifest refused: not a JSON object.");
    ManifestV3Members& members = *read;
    MemberChecks document;
    ManifestV3 manifest;
    std::optional<std::uint64_t> schemaVersion = document.number(members.schemaVersion, "schemaVersion");
    requireWellFormed(document, "");
    // An empty optional is unequal to 3 too, so a missing number is refused here along with a
    // wrong one. Judging it before the other members means a document of another schema is refused
    // for its schema and not for a missing field.
    if (schemaVersion != 3u)
        refuse("v3 manifest refused: \"schemaVersion\" is not 3.");
    manifest.schemaVersion = 3;
    manifest.productId = document.string(members.productId, "productId").value_or("");
    manifest.folderName = document.string(members.folderName, "folderName").value_or("");
    manifest.channel = document.string(members.channel, "channel").value_or("");
    manifest.version = document.string(members.version, "version").value_or("");
    manifest.releaseId = document.string(members.releaseId, "releaseId").value_or("");
    manifest.releaseSequence = document.number(members.releaseSequence, "releaseSequence").value_or(0);
    manifest.publishedAt = document.string(members.publishedAt, "publishedAt").value_or("");
    manifest.releaseNotes = document.string(members.releaseNotes, "releaseNotes").value_or("");
    // The value inside "dataCompatibility" wins; the document's own member is looked at only when
    // the block is absent or does not give one.
    std::optional<std::string> usersDb;
    if (document.present(members.dataCompatibilityHeld, "dataCompatibility")) {
        MemberChecks compatibility;
        usersDb = compatibility.string(members.blockUsersDbCompatibilityId, "usersDbCompatibilityId");
        requireWellFormed(compatibility, "dataCompatibility ");
    }
    if (!usersDb)
        usersDb = document.string(members.usersDbCompatibilityId, "usersDbCompatibilityId");
    const bool hasRuntimes = document.present(members.runtimesHeld, "runtimes");
    // Covers the document members read since the schema check, before any runtime is judged.
    requireWellFormed(document, "");
    manifest.usersDbCompatibilityId = usersDb.value_or("");

    if (hasRuntimes) {
        for (ManifestV3RuntimeMembers& entry : members.runtimes) {
            MemberChecks checks;
            ManifestV3Runtime runtime;
            runtime.runtimeId = checks.string(entry.runtimeId, "runtimeId").value_or("");
            runtime.platform = checks.string(entry.platform, "platform").value_or("");
            if (checks.present(entry.replacesHeld, "replacesRuntimeIds"))
                runtime.replacesRuntimeIds = std::move(entry.replacesRuntimeIds);
            const bool hasFiles = checks.present(entry.filesHeld, "files");
            requireWellFormed(checks, "runtime entry ");
            // A runtime without "files" is passed over, not refused, but only after its other
            // members were found well formed.
            if (!hasFiles)
                continue;
            // One bad file entry refuses the whole release, since installing the remaining files
            // would leave the product incomplete.
            if (entry.fileRefusal)
                refuse(*entry.fileRefusal);
            runtime.files = std::move(entry.files);
            // A runtime with an empty list is left out, so each runtime of a parsed manifest has
            // files.
            if (!runtime.files.empty())
                manifest.runtimes.push_back(std::move(runtime));
        }
    }

    // Judged after the runtimes, so a document with both a bad file entry and no productId is
    // refused for the file entry. Other texts, such as folderName and releaseNotes, may be missing
    // and stay empty.
    if (manifest.productId.empty() || manifest.channel.empty() || manifest.version.empty()
        || manifest.releaseId.empty())
        refuse("v3 manifest refused: productId, channel, version or releaseId missing.");
    if (manifest.releaseSequence == 0)
        refuse("v3 manifest refused: releaseSequence missing or 0.");
    if (manifest.runtimes.empty())
        refuse("v3 manifest refused: no runtime with files.");
    return manifest;
}

} // namespace

// Catches Refused only; other exceptions, such as a failed allocation, reach the caller.
std::optional<ManifestV3> parseManifestV3(std::string_view text, ManifestV3Keep keep)
{
    try {
        return readManifest(readManifestV3Members(text, &checkFile, keep));
    } catch (const Refused& refused) {
        logError(refused.line);
        return std::nullopt;
    }
}

// Runs the overload below and logs what it hands back. A read failure leaves `refusal` empty, so
// nothing is logged for it.
std::optional<ManifestV3> parseManifestV3(const OpenDocument& document, ManifestV3Keep keep, bool* readFailed)
{
    std::string refusal;
    std::optional<ManifestV3> manifest = parseManifestV3(document, keep, readFailed, refusal);
    if (!refusal.empty())
        logError(refusal);
    return manifest;
}

// `refusal` is written only when the document is refused and is not cleared otherwise, so pass in
// an empty string if it is to tell the outcomes apart.
std::optional<ManifestV3> parseManifestV3(const OpenDocument& document, ManifestV3Keep keep, bool* readFailed,
                                          std::string& refusal)
{
    bool failed = false;
    try {
        std::optional<ManifestV3Members> read = readManifestV3Members(document, &checkFile, keep, failed);
        // Stored before the members are judged, so the caller's flag is up to date even when
        // readManifest refuses the document.
        if (readFailed)
            *readFailed = failed;
        // Returns before judging, because a document cut short would otherwise be refused for
        // members that were merely not reached.
        if (failed)
            return std::nullopt;
        return readManifest(std::move(read));
    } catch (const Refused& refused) {
        refusal = refused.line;
        return std::nullopt;
    }
}

namespace {

// The runtime selectManifestV3Runtime chooses, or none.
const ManifestV3Runtime* chosenRuntime(const ManifestV3& manifest, std::string_view runtimeId, std::string_view platform)
{
    const std::vector<ManifestV3Runtime>& runtimes = manifest.runtimes;
    if (runtimes.empty())
        return nullptr;
    auto chosen = runtimes.end();
    // The first pass wants id and platform to fit, where an empty runtimeId or an empty runtime
    // platform fits anything. If it finds nothing, the platform is ignored: the id alone decides,
    // or the first runtime is taken when no id was given. Asked for "a" on platform "y", a sole
    // runtime "a" of platform "x" is still chosen.
    if (!platform.empty()) {
        chosen = std::find_if(runtimes.begin(), runtimes.end(), [&](const ManifestV3Runtime& r) {
            return (runtimeId.empty() || r.runtimeId == runtimeId) && (r.platform.empty() || r.platform == platform);
        });
    }
    if (chosen == runtimes.end()) {
        if (runtimeId.empty()) {
            chosen = runtimes.begin();
        } else {
            chosen = std::find_if(runtimes.begin(), runtimes.end(),
                                  [&](const ManifestV3Runtime& r) { return r.runtimeId == runtimeId; });
            if (chosen == runtimes.end())
                return nullptr;
        }
    }
    if (chosen->files.empty())
        return nullptr; // leave the manifest as it was
    return &*chosen;
}

} // namespace

// The runtimes keep their files, so another runtime can be selected later, which replaces this
// choice.
bool selectManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform)
{
    const ManifestV3Runtime* chosen = chosenRuntime(manifest, runtimeId, platform);
    if (!chosen)
        return false;
    manifest.runtimeId = chosen->runtimeId;
    manifest.replacesRuntimeIds = chosen->replacesRuntimeIds;
    manifest.files = chosen->files;
    return true;
}

// Can succeed only once per manifest: afterwards all the runtimes' lists are empty, and
// chosenRuntime returns none for a runtime without files.
bool takeManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform)
{
    const ManifestV3Runtime* chosen = chosenRuntime(manifest, runtimeId, platform);
    if (!chosen)
        return false;
    // chosenRuntime gives a pointer to const; its distance from the start of the vector finds the
    // same element in writable form. A pointer to the second runtime gives index 1.
    ManifestV3Runtime& taken = manifest.runtimes[static_cast<std::size_t>(chosen - manifest.runtimes.data())];
    manifest.runtimeId = taken.runtimeId;
    manifest.replacesRuntimeIds = taken.replacesRuntimeIds;
    // Has to come before the loop below, which empties the chosen runtime's list too.
    manifest.files = std::move(taken.files);
    for (ManifestV3Runtime& runtime : manifest.runtimes)
        runtime.files.clear();
    return true;
}

} // namespace updater
