/*
 * Turns SAX events into a struct of members in one pass, storing only the wanted values. A key
 * aims a slot at a member and the value event after it consumes that slot; a stack records which
 * object or list is open, and a nesting counter carries the reader past containers no slot wants.
 * When a file entry closes, the caller's check judges it against the paths accepted before it in
 * the same runtime. Values of a wrong kind do not stop the parse: they are recorded in the held
 * states, which MemberChecks later turns into usable values or a first problem.
 */
#include "updater/manifest/manifest_v3_members.h"

#include "updater/manifest/json_value.h"

#include <limits>

namespace updater {

namespace {

// Where in the document the reader is: the object or list whose members or elements come next.
enum class Where : std::uint8_t { Document, DataCompatibility, Runtimes, Runtime, Replaces, Files, File, Archive };

// Copied, not moved: the parser's own buffer keeps its capacity for the next string, where a
// moved-from one would grow again from nothing.
void setString(StringMember& member, const std::string& text)
{
    member.held = Held::Value;
    member.value.assign(text);
}

// Digits in quotes are a size as some servers write them.
void setNumberFromText(NumberMember& member, const std::string& text)
{
    // Set before the checks, so that every early return below leaves the member wrong; only text
    // that passes to its last digit becomes a value.
    member.held = Held::Wrong;
    // The largest 64-bit value, 18446744073709551615, has 20 digits; longer text is refused even
    // when the extra digits are leading zeros.
    if (text.empty() || text.size() > 20)
        return;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value at
        // 1844674407370955161, a digit 5 gives the limit 1844674407370955161 and passes; a digit 6
        // gives 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return;
        value = value * 10 + digit;
    }
    member.held = Held::Value;
    member.value = value;
}

// The event handler of nlohmann's SAX parser. Every event of a value lands in the member the last
// key named (or is dropped when the key is not one the parser reads); an object or list of no
// interest is skipped as a whole by counting its nesting.
class Reader {
public:
    using Number = Json::number_integer_t;
    using Unsigned = Json::number_unsigned_t;
    using Float = Json::number_float_t;

    Reader(ManifestV3FileCheck checkFile, ManifestV3Keep keep) : checkFile_(checkFile), keep_(keep) {}

    ManifestV3Members members;

    bool null() { return scalar(Kind::Null, nullptr, 0); }
    bool boolean(bool) { return scalar(Kind::Other, nullptr, 0); }
    bool number_integer(Number) { return scalar(Kind::Other, nullptr, 0); } // only negative ones come here
    bool number_unsigned(Unsigned value) { return scalar(Kind::Unsigned, nullptr, value); }
    // A number with a fraction or exponent comes here, so 1.0 or 1e3 is wrong for a number member
    // even though it is whole.
    bool number_float(Float, const std::string&) { return scalar(Kind::Other, nullptr, 0); }
    bool string(std::string& text) { return scalar(Kind::String, &text, 0); }
    bool binary(Json::binary_t&) { return scalar(Kind::Other, nullptr, 0); }
    bool start_object(std::size_t);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array() { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Kind : std::uint8_t { Null, String, Unsigned, Other };
    // The member the next value belongs to.
    enum class Slot : std::uint8_t {
        None, String, Number, DataCompatibility, Runtimes, Replaces, Files, Archive
    };

    bool scalar(Kind kind, std::string* text, Unsigned value);
    bool enter(bool object);
    bool end();
    // Sets all three together, so no pointer of an earlier key stays behind the new slot. The
    // pointers reach into members or file_ and are used by the next value, before a new runtime
    // can move the runtimes they point into.
    void target(Slot slot, StringMember* string = nullptr, NumberMember* number = nullptr)
    {
        slot_ = slot;
        string_ = string;
        number_ = number;
    }
    // Needs a runtime in the list: called only while one is open, that is with Runtime or
    // something inside it on the stack.
    ManifestV3RuntimeMembers& runtime() { return members.runtimes.back(); }
    void fileEnded();

    ManifestV3FileCheck checkFile_;
    ManifestV3Keep keep_;
    std::vector<Where> where_;
    int depth_ = 0;     // of objects and lists, the top level counting 1
    int skipping_ = 0;  // nesting inside a value of no interest
    Slot slot_ = Slot::None;
    StringMember* string_ = nullptr;
    NumberMember* number_ = nullptr;
    ManifestV3FileMembers file_; // the entry being read
    ManifestV3PathSet paths_; // of the current runtime's accepted files
};

bool Reader::scalar(Kind kind, std::string* text, Unsigned value)
{
    if (skipping_ > 0 || where_.empty())
        return !where_.empty() || skipping_ > 0; // a top level that is not an object ends the read
    const Where where = where_.back();
    if (where == Where::Replaces) {
        if (kind == Kind::String && runtime().replacesHeld == Held::Value)
            runtime().replacesRuntimeIds.push_back(*text);
        else
            runtime().replacesHeld = Held::Wrong;
        return true;
    }
    // One plain value among the runtimes spoils the whole list: the objects after it are skipped
    // by enter(), which wants the list still held as a value.
    if (where == Where::Runtimes) {
        members.runtimesHeld = Held::Wrong;
        members.runtimes.clear();
        return true;
    }
    if (where == Where::Files) {
        runtime().filesHeld = Held::Wrong;
        return true;
    }
    const Slot slot = slot_;
    slot_ = Slot::None;
    switch (slot) {
    case Slot::None:
        break;
    case Slot::String:
        // Null counts as an absent member but does not clear the text of an earlier duplicate, so
        // the held state must be read before the value.
        if (kind == Kind::String)
            setString(*string_, *text);
        else
            string_->held = kind == Kind::Null ? Held::Absent : Held::Wrong;
        break;
    case Slot::Number:
        if (kind == Kind::Unsigned) {
            number_->held = Held::Value;
            number_->value = value;
        } else if (kind == Kind::String) {
            setNumberFromText(*number_, *text);
        } else {
            number_->held = kind == Kind::Null ? Held::Absent : Held::Wrong;
        }
        break;
    // A list or object member given a plain value: what an earlier member of the name held is gone.
    case Slot::DataCompatibility:
        members.dataCompatibilityHeld = kind == Kind::Null ? Held::Absent : Held::Wrong;
        members.blockUsersDbCompatibilityId = StringMember();
        break;
    case Slot::Runtimes:
        members.runtimesHeld = kind == Kind::Null ? Held::Absent : Held::Wrong;
        members.runtimes.clear();
        break;
    case Slot::Replaces:
        runtime().replacesHeld = kind == Kind::Null ? Held::Absent : Held::Wrong;
        runtime().replacesRuntimeIds.clear();
        break;
    case Slot::Files:
        // Refusal and path set go with the entries: a leftover refusal would make fileEnded ignore
        // a later "files" of this runtime, and old positions in the set would point at entries
        // that are gone.
        runtime().filesHeld = kind == Kind::Null ? Held::Absent : Held::Wrong;
        runtime().files.clear();
        runtime().fileRefusal.reset();
        paths_.reset(runtime().files);
        break;
    case Slot::Archive:
        file_.archiveHeld = kind == Kind::Null ? Held::Absent : Held::Wrong;
        file_.archive = ManifestV3ArchiveMembers();
        break;
    }
    return true;
}

// An object or list begins: entered when it is one the parser reads, else skipped.
bool Reader::enter(bool object)
{
    // Skipped values count too, so nesting that is too deep ends the read even inside a member of
    // no interest. end() takes the level back.
    if (++depth_ > kMaxJsonDepth)
        return false;
    if (skipping_ > 0) {
        ++skipping_;
        return true;
    }
    if (where_.empty()) {
        if (!object)
            return false;
        where_.push_back(Where::Document);
        return true;
    }
    // List elements have no key, so the three lists are handled by the stack alone, before the
    // slot is looked at.
    const Where where = where_.back();
    const auto skip = [this] {
        skipping_ = 1;
        return true;
    };
    if (where == Where::Runtimes) {
        if (!object || members.runtimesHeld != Held::Value) {
            members.runtimesHeld = Held::Wrong;
            members.runtimes.clear();
            return skip();
        }
        members.runtimes.emplace_back();
        // The set keeps a pointer to this runtime's list, and growing the vector may move the
        // runtimes, so the reset must come after emplace_back.
        paths_.reset(members.runtimes.back().files);
        where_.push_back(Where::Runtime);
        return true;
    }
    if (where == Where::Files) {
        if (!object || runtime().filesHeld != Held::Value) {
            runtime().filesHeld = Held::Wrong;
            return skip();
        }
        // Starts from empty members; otherwise a member left out of this entry would keep the
        // previous entry's value.
        file_ = ManifestV3FileMembers();
        where_.push_back(Where::File);
        return true;
    }
    if (where == Where::Replaces) {
        runtime().replacesHeld = Held::Wrong;
        return skip();
    }
    const Slot slot = slot_;
    slot_ = Slot::None;
    // A later member of the same name replaces what an earlier one held.
    const auto take = [this](Held& held, bool wanted, Where inside) {
        // Only the wanted kind goes on the stack: "files": {} becomes wrong and is skipped as a
        // whole, while "files": [] is a value with no entries.
        held = wanted ? Held::Value : Held::Wrong;
        if (!wanted) {
            skipping_ = 1;
            return true;
        }
        where_.push_back(inside);
        return true;
    };
    switch (slot) {
    case Slot::None:
        return skip();
    case Slot::String:
        string_->held = Held::Wrong;
        return skip();
    case Slot::Number:
        number_->held = Held::Wrong;
        return skip();
    case Slot::DataCompatibility:
        members.blockUsersDbCompatibilityId = StringMember();
        return take(members.dataCompatibilityHeld, object, Where::DataCompatibility);
    case Slot::Runtimes:
        members.runtimes.clear();
        return take(members.runtimesHeld, !object, Where::Runtimes);
    case Slot::Replaces:
        runtime().replacesRuntimeIds.clear();
        return take(runtime().replacesHeld, !object, Where::Replaces);
    case Slot::Files:
        runtime().files.clear();
        runtime().fileRefusal.reset();
        paths_.reset(runtime().files);
        return take(runtime().filesHeld, !object, Where::Files);
    case Slot::Archive:
        file_.archive = ManifestV3ArchiveMembers();
        return take(file_.archiveHeld, object, Where::Archive);
    }
    return skip();
}

bool Reader::start_object(std::size_t)
{
    return enter(true);
}

bool Reader::start_array(std::size_t)
{
    return enter(false);
}

bool Reader::key(std::string& name)
{
    target(Slot::None);
    if (skipping_ > 0)
        return true;
    switch (where_.back()) {
    case Where::Document:
        if (name == "schemaVersion")
            target(Slot::Number, nullptr, &members.schemaVersion);
        else if (name == "productId")
            target(Slot::String, &members.productId);
        else if (name == "folderName")
            target(Slot::String, &members.folderName);
        else if (name == "channel")
            target(Slot::String, &members.channel);
        else if (name == "version")
            target(Slot::String, &members.version);
        else if (name == "releaseId")
            target(Slot::String, &members.releaseId);
        else if (name == "releaseSequence")
            target(Slot::Number, nullptr, &members.releaseSequence);
        else if (name == "publishedAt")
            target(Slot::String, &members.publishedAt);
        else if (name == "releaseNotes")
            target(Slot::String, &members.releaseNotes);
        else if (name == "dataCompatibility")
            target(Slot::DataCompatibility);
        else if (name == "usersDbCompatibilityId")
            target(Slot::String, &members.usersDbCompatibilityId);
        else if (name == "runtimes")
            target(Slot::Runtimes);
        break;
    case Where::DataCompatibility:
        // The same name also exists at document level; the stack decides which of the two members
        // it fills, so neither overwrites the other.
        if (name == "usersDbCompatibilityId")
            target(Slot::String, &members.blockUsersDbCompatibilityId);
        break;
    case Where::Runtime:
        if (name == "runtimeId")
            target(Slot::String, &runtime().runtimeId);
        else if (name == "platform")
            target(Slot::String, &runtime().platform);
        else if (name == "replacesRuntimeIds")
            target(Slot::Replaces);
        else if (name == "files")
            target(Slot::Files);
        break;
    case Where::File:
        if (name == "path")
            target(Slot::String, &file_.path);
        else if (name == "policy")
            target(Slot::String, &file_.policy);
        else if (name == "dataId")
            target(Slot::String, &file_.dataId);
        else if (name == "sha256")
            target(Slot::String, &file_.sha256);
        else if (name == "size")
            target(Slot::Number, nullptr, &file_.size);
        else if (name == "archive")
            target(Slot::Archive);
        break;
    case Where::Archive:
        if (name == "format")
            target(Slot::String, &file_.archive.format);
        else if (name == "entry")
            target(Slot::String, &file_.archive.entry);
        else if (name == "url")
            target(Slot::String, &file_.archive.url);
        else if (name == "sha256")
            target(Slot::String, &file_.archive.sha256);
        else if (name == "size")
            target(Slot::Number, nullptr, &file_.archive.size);
        break;
    case Where::Runtimes:
    case Where::Replaces:
    case Where::Files:
        break;
    }
    return true;
}

bool Reader::end_object()
{
    // Only entered objects are judged, not skipped ones. This must run before end(), which pops
    // the level tested here.
    if (skipping_ == 0 && !where_.empty()) {
        if (where_.back() == Where::File)
            fileEnded();
        else if (where_.back() == Where::Runtime)
            paths_.clear();
    }
    return end();
}

bool Reader::end()
{
    --depth_;
    slot_ = Slot::None;
    // For an unknown member holding [{}], the list sets skipping_ to 1 and the object makes it 2;
    // their two ends bring it back to 0. A skipped value never went on the stack, so nothing is
    // popped for it.
    if (skipping_ > 0)
        --skipping_;
    else
        where_.pop_back();
    return true;
}

// The entry is judged now, while its runtime's earlier paths are at hand; after a refusal the
// rest of the runtime's entries no longer count.
void Reader::fileEnded()
{
    ManifestV3RuntimeMembers& owner = runtime();
    if (owner.fileRefusal)
        return;
    ManifestV3File file;
    owner.fileRefusal = checkFile_(file_, paths_, file);
    if (owner.fileRefusal)
        return;
    // The path is kept in both modes because the path set compares paths inside this list; without
    // it duplicates would go unseen.
    if (keep_ == ManifestV3Keep::PathAndPolicy) {
        ManifestV3File kept;
        kept.path = std::move(file.path);
        kept.policy = std::move(file.policy);
        owner.files.push_back(kept);
    } else {
        owner.files.push_back(file);
    }
    // Comes after push_back, since the set reads the path from the list at this index.
    paths_.add(owner.files.size() - 1);
}

} // namespace

std::optional<ManifestV3Members> readManifestV3Members(std::string_view text, ManifestV3FileCheck checkFile,
                                                       ManifestV3Keep keep)
{
    Reader reader(checkFile, keep);
    // False for invalid JSON and also when a handler returned false, so excessive nesting and a
    // wrong top level end here as well.
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &reader))
        return std::nullopt;
    return std::move(reader.members);
}

std::optional<ManifestV3Members> readManifestV3Members(const OpenDocument& document, ManifestV3FileCheck checkFile,
                                                       ManifestV3Keep keep, bool& readFailed)
{
    Reader reader(checkFile, keep);
    OpenDocument::Characters characters(document);
    const bool parsed = Json::sax_parse(characters.begin(), characters.end(), &reader);
    // A read error looks like the end of the text to the parser. If it falls right after the
    // closing brace the parse still succeeds, so the flag is checked as well as the result.
    readFailed = characters.failed();
    if (!parsed || readFailed)
        return std::nullopt;
    return std::move(reader.members);
}

bool MemberChecks::usable(Held held, std::string_view key)
{
    // The first problem sticks: from then on even a good member is unusable. An absent member
    // gives false without a problem, and malformed() lets the caller tell the two apart.
    if (!problem_.empty() || held == Held::Absent)
        return false;
    if (held == Held::Wrong) {
        problem_ = "bad value for \"" + std::string(key) + "\"";
        return false;
    }
    return true;
}

std::optional<std::string> MemberChecks::string(StringMember& member, std::string_view key)
{
    if (!usable(member.held, key))
        return std::nullopt;
    // Moves the text out but leaves the state at Value, so a member should be read once: a second
    // read would pass the check without a reliable text.
    return std::move(member.value);
}

std::optional<std::uint64_t> MemberChecks::number(const NumberMember& member, std::string_view key)
{
    if (!usable(member.held, key))
        return std::nullopt;
    return member.value;
}

bool MemberChecks::present(Held held, std::string_view key)
{
    return usable(held, key);
}

} // namespace updater
