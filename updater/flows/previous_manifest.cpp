#include "updater/flows/previous_manifest.h"

#include "platform/pending_release_state.h"
#include "platform/posix_file.h"
#include "platform/release_platform.h"
#include "updater/app/log.h"
#include "updater/flows/release_v3.h"
#include "updater/transfer/installed_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace updater {

namespace {

void selectInstalledRuntime(std::optional<ManifestV3>& previous, const std::string& installedRuntime)
{
    if (previous && !takeManifestV3Runtime(*previous, installedRuntime, platform::kReleasePlatform))
        takeManifestV3Runtime(*previous, "", platform::kReleasePlatform);
}

bool exchangePending(const fs::path& manifestFile)
{
    return platform::entryExists(manifestFile.parent_path() / platform::kPendingReleaseFileName);
}

} // namespace

std::optional<ManifestV3> parsePreviousManifest(const fs::path& configDir, const std::string& productId,
                                                const std::string& installedRuntime, const fs::path& productDir)
{
    std::optional<ManifestV3> previous;
    const fs::path file = localManifestV3Path(configDir, productId, productDir);
    if (file.empty())
        return previous;
    if (exchangePending(file)) {
        // A release folder exchange was under way: the pending state may name the manifest.
        if (const auto text = readLocalManifestV3(configDir, productId, productDir))
            previous = parseManifestV3(*text, ManifestV3Keep::PathAndPolicy);
    } else if (const std::optional<OpenDocument> document = OpenDocument::open(file);
               document && document->size() != 0) {
        // A file that cannot be read to its end counts as none, unlogged, as an unreadable one.
        previous = parseManifestV3(*document, ManifestV3Keep::PathAndPolicy);
    }
    selectInstalledRuntime(previous, installedRuntime);
    return previous;
}

std::optional<FileIdentity> PreviousManifestReadAhead::identityOf(const fs::path& file)
{
    // Followed through a link, as the document is opened.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return fileIdentityOf(st);
}

PreviousManifestReadAhead::PreviousManifestReadAhead(const fs::path& configDir, const std::string& productId,
                                                     const fs::path& productDir, bool hashFiles)
    : configDir_(configDir), productId_(productId), file_(localManifestV3Path(configDir, productId, productDir)),
      hashFolder_(hashFiles ? productDir : fs::path())
{
    if (file_.empty() || exchangePending(file_))
        return;
    document_ = OpenDocument::open(file_);
    if (!document_)
        return;
    identity_ = identityOf(document_->procPath()); // of the file that was opened
    if (!identity_ || identity_->size == 0)
        return; // nothing to read ahead: take() answers from the file as it is then
    try {
        reader_ = std::thread([this] {
            try {
                manifest_ = parseManifestV3(*document_, ManifestV3Keep::PathAndPolicy, nullptr, refusal_);
                parsed_ = true;
            } catch (...) {
                manifest_.reset(); // out of memory, say: take() reads the file again
                refusal_.clear();
                return;
            }
            try {
                hashListedFiles();
            } catch (...) {
                digests_ = KnownFileDigests(); // the plan reads every file itself
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: take() reads the file itself.
    }
}

void PreviousManifestReadAhead::hashListedFiles()
{
    if (!manifest_ || hashFolder_.empty())
        return;
    // Every runtime's files: which one is installed is known only later. A file listed twice is
    // read twice; its digest is the same.
    std::vector<std::string_view> paths;
    for (const ManifestV3Runtime& runtime : manifest_->runtimes) {
        for (std::size_t i = 0; i < runtime.files.size(); ++i) {
            if (runtime.files.policy(i) == "managed" && isSafeManifestFilePath(runtime.files.path(i)))
                paths.push_back(runtime.files.path(i));
        }
    }
    const platform::UniqueFd folder(::open(hashFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        digests_.hashAhead(folder.get(), paths, stop_);
}

void PreviousManifestReadAhead::join()
{
    stop_ = true; // the hashing is given up, never waited for
    if (reader_.joinable())
        reader_.join();
}

PreviousManifestReadAhead::~PreviousManifestReadAhead() { join(); }

std::optional<ManifestV3> PreviousManifestReadAhead::take(const std::string& installedRuntime,
                                                          const fs::path& productDir)
{
    join();
    // The reading counts when it is of the installation's own manifest, the name still leads to
    // the same, unchanged file and no exchange has begun since: the bytes it read are the ones a
    // reading now would read.
    const bool current = parsed_ && !file_.empty() && file_ == localManifestV3Path(configDir_, productId_, productDir)
                         && !exchangePending(file_) && identityOf(file_) == identity_;
    document_.reset();
    if (!current) {
        manifest_.reset();
        return parsePreviousManifest(configDir_, productId_, installedRuntime, productDir);
    }
    if (!refusal_.empty())
        logError(refusal_);
    std::optional<ManifestV3> previous = std::move(manifest_);
    selectInstalledRuntime(previous, installedRuntime);
    return previous;
}

} // namespace updater
