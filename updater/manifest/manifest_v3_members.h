#pragma once
// A schema v3 manifest read in one pass into the members its parser checks and keeps, each with
// the kind of value it held, and nothing else: no tree of the whole text is built (a manifest is
// tens of megabytes, its tree several times that). Members the parser does not read are passed
// over wherever they nest. A member written twice in one object counts with its last value, as
// it would in a parsed tree.
//
// Each file entry is judged as soon as it has been read (by a check the caller gives) and kept
// in its runtime's compact file list; only the first refusal of a runtime's files is kept beside
// them, since the whole release is refused for it.
#include "updater/manifest/manifest_v3.h"
#include "updater/manifest/manifest_v3_path_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// What a member holds, as the typed readers judge it: nothing (absent or null), a value of the
// kind wanted, or a value of another kind.
enum class Held : std::uint8_t { Absent, Value, Wrong };

struct StringMember {
    Held held = Held::Absent;
    std::string value;
};

// A non-negative integer, also when written as a string of decimal digits that fits in 64 bits.
struct NumberMember {
    Held held = Held::Absent;
    std::uint64_t value = 0;
};

struct ManifestV3ArchiveMembers {
    StringMember format;
    StringMember entry;
    StringMember url;
    StringMember sha256;
    NumberMember size;
};

struct ManifestV3FileMembers {
    StringMember path;
    StringMember policy;
    StringMember dataId;
    StringMember sha256;
    NumberMember size;
    Held archiveHeld = Held::Absent; // an object
    ManifestV3ArchiveMembers archive;
};

// Judges one file entry: its refusal's log line, or nothing with `file` filled. `pathsSoFar`
// holds the paths of the runtime's files accepted before it.
using ManifestV3FileCheck = std::optional<std::string> (*)(ManifestV3FileMembers& members,
                                                           const ManifestV3PathSet& pathsSoFar,
                                                           ManifestV3File& file);

struct ManifestV3RuntimeMembers {
    StringMember runtimeId;
    StringMember platform;
    Held replacesHeld = Held::Absent; // a list of strings
    std::vector<std::string> replacesRuntimeIds;
    Held filesHeld = Held::Absent; // a list of objects
    ManifestV3FileList files; // the accepted entries, up to the first refused one
    std::optional<std::string> fileRefusal;
};

struct ManifestV3Members {
    NumberMember schemaVersion;
    StringMember productId;
    StringMember folderName;
    StringMember channel;
    StringMember version;
    StringMember releaseId;
    NumberMember releaseSequence;
    StringMember publishedAt;
    StringMember releaseNotes;
    Held dataCompatibilityHeld = Held::Absent; // an object
    StringMember blockUsersDbCompatibilityId;  // of "dataCompatibility"
    StringMember usersDbCompatibilityId;       // of the document itself
    Held runtimesHeld = Held::Absent;          // a list of objects
    std::vector<ManifestV3RuntimeMembers> runtimes;
};

// The members of the text's top-level object; nothing when the text is not valid JSON, its top
// level is not an object, or it nests deeper than the JSON readers allow.
// `keep` says what of an accepted entry is kept (after the check, which sees it whole).
std::optional<ManifestV3Members> readManifestV3Members(std::string_view text, ManifestV3FileCheck checkFile,
                                                       ManifestV3Keep keep);
// The same, read from an open document; `readFailed` is set when it could not be read to its end.
std::optional<ManifestV3Members> readManifestV3Members(const OpenDocument& document, ManifestV3FileCheck checkFile,
                                                       ManifestV3Keep keep, bool& readFailed);

// The typed reads of one object's members, with the rules of the release document readers: a
// member with a value of the wrong kind marks the object malformed (the first one is the
// problem); after that every read answers nothing.
class MemberChecks {
public:
    std::optional<std::string> string(StringMember& member, std::string_view key);
    std::optional<std::uint64_t> number(const NumberMember& member, std::string_view key);
    // True for a list or object member of the wanted kind.
    bool present(Held held, std::string_view key);

    bool malformed() const { return !problem_.empty(); }
    // "bad value for \"key\"" of the first wrong member.
    const std::string& problem() const { return problem_; }

private:
    bool usable(Held held, std::string_view key);
    std::string problem_;
};

} // namespace updater
