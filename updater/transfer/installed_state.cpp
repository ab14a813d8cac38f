/*
 * Keeps what is known about one installed product on disk: a record of version, channel and
 * highest release sequences, and beside it the local manifest, in a state folder derived from the
 * product id and product folder. A commit writes a marker, the manifest, then the record, and
 * removes the marker. Staging instead puts record and manifest into a single pending file, and
 * reads prefer that file while it is in force. Writing the record directly removes the pending
 * file, so the two must not be done in the opposite order. The text and open-document variants of
 * commit and staging share one path each, differing only in how the manifest bytes are produced.
 */
#include "updater/transfer/installed_state.h"

#include "platform/atomic_file.h"
#include "platform/folder_name_record.h"
#include "platform/installation_state_dir.h"
#include "platform/path_key.h"
#include "platform/pending_release_state.h"
#include "platform/posix_file.h"
#include "updater/app/command_line.h"
#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/json_value.h"
#include "updater/transfer/document_limits.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

// The files of a state folder that the state writer replaces.
constexpr const char* kStateFileNames[] = {kInstalledStateFileName, kLocalManifestV3FileName, kStateCommitFileName,
                                           platform::kPendingReleaseFileName};

// Raises the installed channel's highest known sequence to the record's own, and never lowers it:
// with "stable" at 7, a release sequence of 5 leaves 7 and one of 9 makes it 9. Without an
// installed channel or with sequence 0 the map stays as it is, so no entry of 0 appears.
void foldSequence(ProductInstalledState& state)
{
    if (!state.installedChannelId.empty() && state.releaseSequence != 0) {
        // operator[] creates a missing entry as 0, which the max on the next line then lifts to
        // the release sequence.
        std::uint64_t& entry = state.maxReleaseSequenceByChannel[state.installedChannelId];
        entry = std::max(entry, state.releaseSequence);
    }
}

// The single slot for the observer, returned by reference so that the setter can assign through
// it. As a function-local static it is built on first use, whatever the order in which other
// statics are initialised.
std::function<void(const std::string&)>& commitStepObserver()
{
    static std::function<void(const std::string&)> observer;
    return observer;
}

// Called once the named file is in place. The test is needed because calling an empty
// std::function throws.
void commitStep(const char* fileName)
{
    if (commitStepObserver())
        commitStepObserver()(fileName);
}

// A file that is already gone counts as removed, so cleanup can be repeated. A folder under that
// name is not removed and gives false.
bool removeFileIfPresent(const fs::path& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The record as a commit stores it.
ProductInstalledState committedForm(const ProductInstalledState& given)
{
    ProductInstalledState state = given;
    state.present = true;
    // A commit records what is installed, so a channel that was merely asked for is not carried
    // into the stored record.
    state.requestedChannelId.clear();
    // With channel "beta", installed channel "stable" and sequence 12, the stored channel becomes
    // "stable" and its highest sequence at least 12. When no installed channel is known, the given
    // channel is kept and nothing is folded.
    if (!state.installedChannelId.empty()) {
        state.channel = state.installedChannelId;
        foldSequence(state);
    }
    return state;
}

} // namespace

// The channel the installed release came from wins; the plain channel member counts only while
// that is empty.
std::string ProductInstalledState::effectiveChannel() const
{
    return installedChannelId.empty() ? channel : installedChannelId;
}

// Gives 0 when nothing is known for the channel. A recorded entry is preferred; failing that, the
// record's own sequence answers for its effective channel alone. With an empty map, channel
// "stable" and sequence 12, "stable" yields 12 and "beta" yields 0.
std::uint64_t ProductInstalledState::maxReleaseSequenceFor(const std::string& ch) const
{
    if (ch.empty())
        return 0;
    if (const auto it = maxReleaseSequenceByChannel.find(ch); it != maxReleaseSequenceByChannel.end())
        return it->second;
    return ch == effectiveChannel() ? releaseSequence : 0;
}

// The id "app" gives "app-usersdb-v1". An empty id stays empty, so that the bare suffix never
// becomes an id.
std::string defaultUsersDbCompatibilityId(const std::string& productId)
{
    return productId.empty() ? std::string() : productId + "-usersdb-v1";
}

// The id becomes a path component, so it is checked first; an empty result is how the callers
// learn that it was refused. Every path in this code that lies inside a state folder is built on
// this result.
fs::path productStateDir(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    if (!isValidProductId(productId))
        return {};
    return platform::installationStateDir(configDir / kProductsDirName / productId, productDir);
}

fs::path installedStatePath(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    // The empty case has to be kept apart: joining an empty folder with the file name would give a
    // relative path in the current working directory.
    return dir.empty() ? fs::path() : dir / kInstalledStateFileName;
}

fs::path localManifestV3Path(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    return dir.empty() ? fs::path() : dir / kLocalManifestV3FileName;
}

fs::path stateCommitPath(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    return dir.empty() ? fs::path() : dir / kStateCommitFileName;
}

// Needs a product folder as well as a valid id, and silently does nothing without either. It
// passes the same base folder as productStateDir, so claim and state folder belong together.
void claimProductStateDir(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    if (isValidProductId(productId) && !productDir.empty())
        platform::claimInstallationStateDir(configDir / kProductsDirName / productId, productDir);
}

void releaseProductStateDirClaim(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    if (isValidProductId(productId) && !productDir.empty())
        platform::releaseInstallationStateClaim(configDir / kProductsDirName / productId, productDir);
}

// Members that are empty or 0 are left out, and readInstalledState turns a missing member back
// into the same empty or 0 value. The version and runtime id are written even when empty. The
// ordered JSON type keeps the members in the order of insertion.
std::string installedStateJson(const std::string& productId, const ProductInstalledState& state)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["productId"] = productId;
    j["version"] = state.version;
    j["runtimeId"] = state.runtimeId;
    if (!state.releaseId.empty())
        j["releaseId"] = state.releaseId;
    if (state.releaseSequence != 0)
        j["releaseSequence"] = state.releaseSequence;
    // Both channel members receive the effective channel. A state with channel "beta" and
    // installed channel "stable" is therefore written as "stable" twice, and "beta" does not
    // survive the round trip.
    const std::string channel = state.effectiveChannel();
    if (!channel.empty()) {
        j["channel"] = channel;
        j["installedChannelId"] = channel;
    }
    if (!state.requestedChannelId.empty())
        j["requestedChannelId"] = state.requestedChannelId;
    if (!state.usersDbCompatibilityId.empty())
        j["usersDbCompatibilityId"] = state.usersDbCompatibilityId;
    if (!state.maxReleaseSequenceByChannel.empty()) {
        nlohmann::ordered_json map = nlohmann::ordered_json::object();
        for (const auto& [ch, seq] : state.maxReleaseSequenceByChannel)
            map[ch] = seq;
        j["maxReleaseSequenceByChannel"] = map;
    }
    if (!state.productDir.empty()) {
        j["productDir"] = state.productDir;
        // JSON text cannot carry a folder name that is not valid UTF-8, so the helper may supply a
        // second member for it; the reader hands both to recordedFolderName to get the name back.
        if (const std::string bytes = platform::folderBytesMember(state.productDir); !bytes.empty())
            j[platform::kFolderBytesMemberName] = bytes;
    }
    // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
    // default handler would throw and the record would not be written at all.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Gives nothing for a refused id, for text that is missing or no JSON object, and for a record
// that names a different product folder. A single missing member does not reject the record; it
// reads as empty or 0.
std::optional<ProductInstalledState> readInstalledState(const fs::path& configDir, const std::string& productId,
                                                        const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (dir.empty())
        return std::nullopt;
    // Asks for the effective text instead of opening the record file, because a pending release's
    // record can take its place.
    const std::string text = platform::effectiveInstalledStateText(dir);
    if (text.empty() || !isJsonObject(text))
        return std::nullopt;

    ProductInstalledState state;
    state.present = true;
    state.version = jsonFindString(text, "version").value_or("");
    state.runtimeId = jsonFindString(text, "runtimeId").value_or("");
    state.releaseId = jsonFindString(text, "releaseId").value_or("");
    state.installedChannelId = jsonFindString(text, "installedChannelId").value_or("");
    // A record with only "channel" is taken as installed from that channel. Without this the
    // sequence fold at the end would have no channel to file the release sequence under.
    if (const auto channel = jsonFindString(text, "channel")) {
        state.channel = *channel;
        if (state.installedChannelId.empty())
            state.installedChannelId = *channel;
    }
    state.requestedChannelId = jsonFindString(text, "requestedChannelId").value_or("");
    state.releaseSequence = jsonFindUInt64(text, "releaseSequence").value_or(0);
    state.usersDbCompatibilityId = jsonFindString(text, "usersDbCompatibilityId").value_or("");
    state.productDir = platform::recordedFolderName(
        jsonFindString(text, "productDir").value_or(""),
        jsonFindString(text, platform::kFolderBytesMemberName).value_or(""));
    // The record of another installation (a state folder whose name two folders share) says
    // nothing about this one.
    if (!productDir.empty() && !state.productDir.empty()
        && platform::pathKeyText(state.productDir) != platform::pathKeyText(productDir))
        return std::nullopt;

    if (const auto mapText = jsonFindObject(text, "maxReleaseSequenceByChannel")) {
        const Json map = parseJson(*mapText);
        if (map.is_object()) {
            for (const auto& [ch, value] : map.items()) {
                if (ch.empty())
                    continue;
                // The value is wrapped as {"v": value} and written out again so that it passes
                // through the same number reader as releaseSequence. Whatever that reader does not
                // accept becomes 0 and the entry is dropped, while the other channels are still
                // read.
                const std::string member = nlohmann::json{{"v", value}}.dump();
                const std::uint64_t seq = jsonFindUInt64(member, "v").value_or(0);
                if (seq != 0)
                    state.maxReleaseSequenceByChannel[ch] = seq;
            }
        }
    }
    // Filled in only after parsing, so a value in the record takes precedence over the default.
    if (state.usersDbCompatibilityId.empty())
        state.usersDbCompatibilityId = defaultUsersDbCompatibilityId(productId);
    // Has to follow the reading of the map, whose entries are plain assignments. With a stored
    // entry of 5 and a release sequence of 8 this order gives 8; folding first would let the
    // stored 5 overwrite it.
    foldSequence(state);
    return state;
}

// Replaces the previous observer, as there is one slot for the whole process; passing an empty
// function turns the notifications off.
void setCommitStepObserver(std::function<void(const std::string& fileName)> observer)
{
    commitStepObserver() = std::move(observer);
}

namespace {

// A manifest to be written: its size and how to write its bytes into a file.
struct ManifestContent {
    std::uint64_t size = 0;
    std::function<bool(int fd)> write;
};

// The lambda refers to the caller's string and does not copy it, so the result must be used while
// that string is alive. The callers here pass it straight into one synchronous call.
ManifestContent contentOf(const std::string& text)
{
    return {text.size(), [&text](int fd) { return platform::writeAll(fd, text.data(), text.size()); }};
}

// The size is taken once and used both as the announced size and as the number of bytes to copy,
// so the two agree. The document is held by reference and must outlive the result.
ManifestContent contentOf(const OpenDocument& document)
{
    const std::uint64_t size = document.size();
    return {size, [&document, size](int fd) { return document.copyTo(fd, size); }};
}

// An error from creating the parent folder is not reported by itself: if the folder is really
// missing, the atomic write after it fails and supplies the message.
bool writeContentAtomic(const fs::path& target, const std::function<bool(int fd)>& write)
{
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    std::string error;
    if (!platform::writeFileAtomically(target, write, &error)) {
        logError("Cannot replace file: " + target.string() + " (" + error + ")");
        return false;
    }
    return true;
}

} // namespace

bool writeFileAtomic(const fs::path& target, const std::string& text)
{
    return writeContentAtomic(target, [&text](int fd) { return platform::writeAll(fd, text.data(), text.size()); });
}

namespace {

// The folder passed in replaces the one in the record, since readInstalledState turns away a
// record that names another folder. An empty argument keeps the name already there.
ProductInstalledState namingFolder(const ProductInstalledState& given, const fs::path& productDir)
{
    ProductInstalledState state = given;
    if (!productDir.empty())
        state.productDir = productDir.string();
    return state;
}

} // namespace

// Stores the record as given, without the marker and without touching the manifest. The pending
// release is removed only after the new record is in place, so a failed write leaves the pending
// one in force.
bool writeInstalledState(const fs::path& configDir, const std::string& productId, const ProductInstalledState& given,
                         const fs::path& productDir)
{
    const ProductInstalledState state = namingFolder(given, productDir);
    const fs::path path = installedStatePath(configDir, productId, productDir);
    if (path.empty()) {
        logError("Cannot write product installed state: invalid product id.");
        return false;
    }
    if (!writeFileAtomic(path, installedStateJson(productId, state))) {
        logError("Cannot write product installed state: " + path.string());
        return false;
    }
    // What was just written is the newest word; a pending release state would override it.
    removeFileIfPresent(path.parent_path() / platform::kPendingReleaseFileName);
    logInfo("Wrote product installed state: " + path.string() + " version=" + state.version +
            " runtimeId=" + state.runtimeId + " channel=" + state.effectiveChannel());
    return true;
}

// Reads, changes and writes back, so channel, sequences and the other members keep their values
// while version and runtime id are replaced. Without a readable record it starts from a blank one.
bool writeInstalledVersion(const fs::path& configDir, const std::string& productId, const std::string& version,
                           const std::string& runtimeId, const fs::path& productDir)
{
    ProductInstalledState state =
        readInstalledState(configDir, productId, productDir).value_or(ProductInstalledState{});
    state.present = true;
    state.version = version;
    state.runtimeId = runtimeId;
    return writeInstalledState(configDir, productId, state, productDir);
}

namespace {

bool writeManifestContent(const fs::path& configDir, const std::string& productId, const ManifestContent& manifest,
                          const fs::path& productDir)
{
    const fs::path path = localManifestV3Path(configDir, productId, productDir);
    // The empty path is tested first, so a refused id never reaches the writer.
    if (path.empty() || !writeContentAtomic(path, manifest.write)) {
        logError("Cannot write local v3 manifest: " + path.string());
        return false;
    }
    return true;
}

} // namespace

bool writeLocalManifestV3(const fs::path& configDir, const std::string& productId, const std::string& manifestText,
                          const fs::path& productDir)
{
    return writeManifestContent(configDir, productId, contentOf(manifestText), productDir);
}

bool writeLocalManifestV3(const fs::path& configDir, const std::string& productId, const OpenDocument& manifest,
                          const fs::path& productDir)
{
    return writeManifestContent(configDir, productId, contentOf(manifest), productDir);
}

// The manifest of a pending release in place comes before the saved file. An empty manifest counts
// as none in both places: an empty pending one falls through to the file, an empty file gives
// nothing.
std::optional<std::string> readLocalManifestV3(const fs::path& configDir, const std::string& productId,
                                               const fs::path& productDir)
{
    const fs::path path = localManifestV3Path(configDir, productId, productDir);
    if (path.empty())
        return std::nullopt;
    if (auto pending = platform::pendingReleaseInPlace(path.parent_path() / platform::kPendingReleaseFileName);
        pending && !pending->manifestText.empty())
        return std::move(pending->manifestText);
    // Read without waiting, only when it is a file, and through the descriptor whose size was
    // checked: one larger than any manifest the updater takes from a server was not saved by it
    // and counts as none, as an unreadable one does.
    std::optional<std::string> text;
    try {
        // A refusal arrives as an exception and is turned into "no manifest" with a warning, so
        // callers handle a single kind of absence.
        text = platform::readOwnFile(path, kMaxManifestV3Bytes);
    } catch (const platform::OwnFileRefused& refused) {
        logWarn("Ignoring the installed manifest: " + refused.file().string() + ": " + refused.reason());
        return std::nullopt;
    }
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

namespace {

// The marker exists from before the first replaced file until after the last one, so a run killed
// in between leaves it behind as a sign of an unfinished commit. The result is true only when
// marker, manifest and record were all written.
bool commitWith(const fs::path& configDir, const std::string& productId, const ProductInstalledState& given,
                const ManifestContent& manifest, const fs::path& productDir)
{
    // Settled before anything is written, so the record put on disk is already in its committed
    // form.
    const ProductInstalledState state = committedForm(given);
    const fs::path marker = stateCommitPath(configDir, productId, productDir);
    if (marker.empty()) {
        logError("Cannot commit product installed state: invalid product id.");
        return false;
    }
    // If even the marker cannot be written, the commit stops here with manifest and record
    // untouched.
    if (!writeFileAtomic(marker, "committing\n"))
        return false;
    commitStep(kStateCommitFileName);
    // The manifest goes first because writing the record also removes the pending release, which
    // until then supplies the manifest to readers. On failure the record has not been touched, and
    // the marker is withdrawn.
    if (!writeManifestContent(configDir, productId, manifest, productDir)) {
        removeFileIfPresent(marker);
        return false;
    }
    commitStep(kLocalManifestV3FileName);
    const bool written = writeInstalledState(configDir, productId, state, productDir);
    // Reported while the marker is still there. An observer of a full commit thus sees marker,
    // manifest and record in that order; removing the marker is not reported.
    if (written)
        commitStep(kInstalledStateFileName);
    removeFileIfPresent(marker);
    return written;
}

// Puts the record, the manifest and both folder names into the one pending file and leaves the
// separate record and manifest files as they are. A null state stages the manifest with an empty
// record text.
bool stageWith(const fs::path& configDir, const std::string& productId, const ProductInstalledState* state,
               const ManifestContent& manifest, const fs::path& productDir, const fs::path& newReleaseFolder,
               PendingStateForm form)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (dir.empty())
        return false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The product folder is named in either form. AsCommitted also applies the changes a commit
    // would make; otherwise the state keeps its requested channel and its sequence map as given.
    const std::string installed =
        !state ? std::string()
               : installedStateJson(productId, namingFolder(form == PendingStateForm::AsCommitted
                                                                ? committedForm(*state)
                                                                : *state,
                                                            productDir));
    std::string error;
    if (!platform::writePendingReleaseState(dir / platform::kPendingReleaseFileName, productDir, newReleaseFolder,
                                            installed, manifest.size, manifest.write, &error)) {
        logWarn("Cannot record the pending installed state: " + error);
        return false;
    }
    return true;
}

} // namespace

bool commitInstalledState(const fs::path& configDir, const std::string& productId, const ProductInstalledState& given,
                          const std::string& manifestText, const fs::path& productDir)
{
    return commitWith(configDir, productId, given, contentOf(manifestText), productDir);
}

bool commitInstalledState(const fs::path& configDir, const std::string& productId, const ProductInstalledState& given,
                          const OpenDocument& manifest, const fs::path& productDir)
{
    return commitWith(configDir, productId, given, contentOf(manifest), productDir);
}

bool stagePendingRelease(const fs::path& configDir, const std::string& productId, const ProductInstalledState* state,
                         const std::string& manifestText, const fs::path& productDir, const fs::path& newReleaseFolder,
                         PendingStateForm form)
{
    return stageWith(configDir, productId, state, contentOf(manifestText), productDir, newReleaseFolder, form);
}

bool stagePendingRelease(const fs::path& configDir, const std::string& productId, const ProductInstalledState* state,
                         const OpenDocument& manifest, const fs::path& productDir, const fs::path& newReleaseFolder,
                         PendingStateForm form)
{
    return stageWith(configDir, productId, state, contentOf(manifest), productDir, newReleaseFolder, form);
}

// Afterwards reads go back to the separate record and manifest files. A refused id or an absent
// pending file makes this a no-op.
void dropPendingRelease(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (!dir.empty())
        removeFileIfPresent(dir / platform::kPendingReleaseFileName);
}

// Removes temporary files of the state files and of the extra names in `alsoOf`. It is best
// effort: whatever cannot be opened, examined or removed is left, and nothing is reported to the
// caller.
void removeStateWriterLeftovers(const fs::path& configDir, const std::string& productId, const fs::path& productDir,
                                std::initializer_list<const char*> alsoOf)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (dir.empty())
        return;
    // The writers name their temporary file "." + the file's name + "." + six random characters,
    // beside the file; one is left only by a run killed before its rename.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder ends the work here, and so does a symbolic link in the folder's place,
    // which O_NOFOLLOW refuses to open.
    if (fd < 0)
        return;
    // On success the listing owns the descriptor and closedir closes it, so it must not be closed
    // separately; on failure it still belongs to this function. The loop keeps using it for the
    // calls relative to the folder.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    // A state folder holds a handful of entries; a listing past this many is not one the updater made.
    constexpr std::size_t kMostEntries = 10000;
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (++seen > kMostEntries)
            break;
        const std::string_view name = entry->d_name;
        // For "a.json", 6 characters, a match such as ".a.json.Xy12Zq" has 14: the name plus two
        // dots and six more. The length is compared first, which keeps the later index accesses
        // within the name.
        const auto isTemporaryOf = [&](std::string_view written) {
            return name.size() == written.size() + 8 && name[0] == '.' && name.substr(1, written.size()) == written
                   && name[written.size() + 1] == '.';
        };
        const bool temporary = std::any_of(std::begin(kStateFileNames), std::end(kStateFileNames), isTemporaryOf)
                               || std::any_of(alsoOf.begin(), alsoOf.end(), isTemporaryOf);
        // Only a regular file is removed; a link or folder with a matching name stays. Both calls
        // work relative to the open descriptor, so they act on the listed folder even if its path
        // meanwhile leads elsewhere.
        struct stat st {};
        if (temporary && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ::unlinkat(fd, entry->d_name, 0) == 0)
            logInfo("Removed a temporary state file an interrupted run left: " + (dir / entry->d_name).string());
    }
    ::closedir(listing);
}

// Finds a folder under the name of a state file before a write is tried, as a rename cannot put a
// file over a folder. Returns the message for the first one found, or an empty string when there
// is none or the id is refused.
std::string stateFileInTheWay(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (dir.empty())
        return {};
    for (const char* name : kStateFileNames) {
        struct stat st {};
        // lstat looks at the entry itself, so a link that points to a folder is not reported: a
        // rename replaces the link.
        if (::lstat((dir / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return "the state file " + (dir / name).string() + " is a folder, which the state cannot replace";
    }
    return {};
}

// Removes the record first and gives up with false if that fails, leaving the manifest and the
// other files. After that the result is true, as the remaining removals are best effort. A refused
// id has no state folder and counts as success.
bool removeInstalledState(const fs::path& configDir, const std::string& productId, const fs::path& productDir)
{
    const fs::path dir = productStateDir(configDir, productId, productDir);
    if (dir.empty())
        return true;
    // Leftover temporary files would keep the folder from being empty, and the rmdir further down
    // would then fail.
    removeStateWriterLeftovers(configDir, productId, productDir);
    const fs::path installed = dir / kInstalledStateFileName;
    // Checked beforehand so that a removal is logged only when there was a record;
    // removeFileIfPresent alone does not tell the two cases apart.
    if (platform::entryExists(installed)) {
        if (!removeFileIfPresent(installed)) {
            logError("Cannot remove product installed state: " + installed.string());
            return false;
        }
        logInfo("Removed product installed state: " + installed.string());
    }
    removeFileIfPresent(dir / kLocalManifestV3FileName);
    removeFileIfPresent(dir / kStateCommitFileName);
    removeFileIfPresent(dir / platform::kPendingReleaseFileName);
    removeFileIfPresent(dir / platform::kInstallationClaimFileName);
    ::rmdir(dir.c_str()); // only when empty: a rollback bundle keeps it
    // Without a product folder this gives the product-level folder. When the state lies in a
    // folder of its own, the enclosing ones are tried from the inside out; rmdir refuses a folder
    // that still has entries, so the state of another installation keeps them.
    const fs::path productLevel = productStateDir(configDir, productId);
    if (dir != productLevel) {
        ::rmdir(dir.parent_path().c_str());
        ::rmdir(productLevel.c_str());
    }
    return true;
}

} // namespace updater
