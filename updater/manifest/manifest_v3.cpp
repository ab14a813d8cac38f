#include "updater/manifest/manifest_v3.h"

#include <algorithm>
#include <set>

#include "updater/app/log.h"
#include "updater/manifest/checked_fields.h"
#include "updater/manifest/latest_release_v3.h"
#include "updater/manifest/safe_relative_path.h"

namespace updater {
namespace {

// Thrown inside the parser only; parseManifestV3 logs the line and refuses the document.
struct Refused {
    std::string line;
};

[[noreturn]] void refuse(std::string line)
{
    throw Refused{std::move(line)};
}

void requireWellFormed(const CheckedFields& fields, std::string_view where)
{
    if (fields.malformed())
        refuse("v3 manifest refused: " + std::string(where) + fields.problem() + ".");
}

ManifestV3File readFile(CheckedFields& fields, std::set<std::string>& pathsSoFar)
{
    ManifestV3File file;
    // The file's own keys are members of the entry itself, so the archive's "sha256" and "size"
    // never stand in for them.
    file.path = fields.string("path").value_or("");
    file.policy = fields.string("policy").value_or("");
    file.dataId = fields.string("dataId").value_or("");
    file.sha256 = fields.string("sha256").value_or("");
    file.size = fields.number("size").value_or(0);
    std::optional<CheckedFields> archiveFields = fields.objectFields("archive");
    requireWellFormed(fields, "file entry ");
    if (archiveFields) {
        CheckedFields& archive = *archiveFields;
        file.archive.format = archive.string("format").value_or("");
        file.archive.entry = archive.string("entry").value_or("");
        file.archive.url = archive.string("url").value_or("");
        file.archive.sha256 = archive.string("sha256").value_or("");
        file.archive.size = archive.number("size").value_or(0);
        requireWellFormed(archive, "archive ");
    }

    if (file.path.empty() || !isSha256Hex(file.sha256) || file.archive.url.empty()
        || !isSha256Hex(file.archive.sha256) || file.archive.size == 0 || file.archive.format != "zip"
        || !(file.archive.entry.empty() || file.archive.entry == "payload"))
        refuse("Incomplete or unsupported v3 file entry.");
    // The file is written below the product folder: nothing may lead out of it.
    if (!isSafeRelativePath(file.path))
        refuse("Unsafe path in v3 manifest: " + escapeForLog(file.path));
    if (!pathsSoFar.insert(file.path).second)
        refuse("Duplicate path in v3 manifest: " + escapeForLog(file.path));
    if (file.policy.empty())
        refuse("v3 file entry missing policy: " + escapeForLog(file.path));
    if (file.policy != "managed" && file.policy != "installOnly")
        refuse("v3 unknown policy '" + escapeForLog(file.policy) + "' for " + escapeForLog(file.path));
    if (file.archive.entry.empty())
        file.archive.entry = "payload";
    return file;
}

ManifestV3 readManifest(std::string_view text)
{
    CheckedFields document(text);
    ManifestV3 manifest;
    std::optional<std::uint64_t> schemaVersion = document.number("schemaVersion");
    requireWellFormed(document, "");
    if (schemaVersion != 3u)
        refuse("v3 manifest refused: \"schemaVersion\" is not 3.");
    manifest.schemaVersion = 3;
    manifest.productId = document.string("productId").value_or("");
    manifest.folderName = document.string("folderName").value_or("");
    manifest.channel = document.string("channel").value_or("");
    manifest.version = document.string("version").value_or("");
    manifest.releaseId = document.string("releaseId").value_or("");
    manifest.releaseSequence = document.number("releaseSequence").value_or(0);
    manifest.publishedAt = document.string("publishedAt").value_or("");
    manifest.releaseNotes = document.string("releaseNotes").value_or("");
    std::optional<CheckedFields> compatibilityFields = document.objectFields("dataCompatibility");
    std::optional<std::string> usersDb;
    if (compatibilityFields) {
        CheckedFields& compatibility = *compatibilityFields;
        usersDb = compatibility.string("usersDbCompatibilityId");
        requireWellFormed(compatibility, "dataCompatibility ");
    }
    if (!usersDb)
        usersDb = document.string("usersDbCompatibilityId");
    std::vector<CheckedFields> runtimeEntries = document.objectFieldsList("runtimes");
    requireWellFormed(document, "");
    manifest.usersDbCompatibilityId = usersDb.value_or("");

    for (CheckedFields& entry : runtimeEntries) {
        ManifestV3Runtime runtime;
        runtime.runtimeId = entry.string("runtimeId").value_or("");
        runtime.platform = entry.string("platform").value_or("");
        runtime.replacesRuntimeIds = entry.stringList("replacesRuntimeIds");
        std::vector<CheckedFields> fileEntries = entry.objectFieldsList("files");
        requireWellFormed(entry, "runtime entry ");
        std::set<std::string> paths; // of this runtime's files so far
        for (CheckedFields& fileFields : fileEntries)
            runtime.files.push_back(readFile(fileFields, paths));
        if (!runtime.files.empty())
            manifest.runtimes.push_back(std::move(runtime));
    }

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

std::optional<ManifestV3> parseManifestV3(std::string_view text)
{
    try {
        return readManifest(text);
    } catch (const Refused& refused) {
        logError(refused.line);
        return std::nullopt;
    }
}

bool selectManifestV3Runtime(ManifestV3& manifest, std::string_view runtimeId, std::string_view platform)
{
    const std::vector<ManifestV3Runtime>& runtimes = manifest.runtimes;
    if (runtimes.empty())
        return false;
    auto chosen = runtimes.end();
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
                return false;
        }
    }
    if (chosen->files.empty())
        return false; // leave the manifest as it was
    manifest.runtimeId = chosen->runtimeId;
    manifest.replacesRuntimeIds = chosen->replacesRuntimeIds;
    manifest.files = chosen->files;
    return true;
}

} // namespace updater
