/*
 * Reads the members of one object under a single rule: the first value of the wrong type is kept
 * as the problem, and from then on this reader's lookups come back absent or empty. The text is
 * parsed once into a block that child readers share, each pointing at its own object inside it. A
 * caller therefore reads what it needs first and asks malformed() afterwards. A child keeps its
 * own problem and does not mark its parent, so it has to be asked separately.
 */
#include "updater/manifest/checked_fields.h"

#include "updater/manifest/json_value.h"

namespace updater {

struct CheckedFields::Parsed {
    Json document;
};

// The text is parsed here and not kept: a manifest is megabytes, and its readers need the values.
CheckedFields::CheckedFields(std::string_view objectText)
{
    auto parsed = std::make_shared<Parsed>();
    parsed->document = parseJson(objectText);
    // The pointer is taken before the block is handed to document_ and stays good, because the
    // move passes on ownership without relocating the parsed value.
    object_ = &parsed->document;
    document_ = std::move(parsed);
    if (object_->is_discarded() || !object_->is_object())
        problem_ = "not a JSON object";
}

CheckedFields::CheckedFields(Member, std::shared_ptr<const Parsed> document, const Json* object)
    : document_(std::move(document)), object_(object)
{
}

CheckedFields::~CheckedFields() = default;
// A move copies object_ but empties document_, so the source no longer keeps the parsed value
// alive and must not be read again.
CheckedFields::CheckedFields(CheckedFields&&) noexcept = default;
CheckedFields& CheckedFields::operator=(CheckedFields&&) noexcept = default;

bool CheckedFields::present(std::string_view key, Kind kind)
{
    // Also protects the lookup below, since after a failed parse the value is not an object.
    if (!problem_.empty())
        return false;
    const Json& object = value();
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return false;
    bool fits = false;
    switch (kind) {
    case Kind::String:
        fits = it->is_string();
        break;
    case Kind::Number:
        // Digits in quotes are a size as some servers write it; the reader decides the rest.
        fits = it->is_number_unsigned()
               || (it->is_string() && !it->get_ref<const std::string&>().empty()
                   && it->get_ref<const std::string&>().find_first_not_of("0123456789") == std::string::npos);
        break;
    case Kind::StringList:
    case Kind::ObjectList:
        fits = it->is_array();
        // An empty list fits, and its reader then returns the same empty vector as for an absent
        // member.
        for (const auto& element : *it) {
            if (fits)
                fits = kind == Kind::StringList ? element.is_string() : element.is_object();
        }
        break;
    case Kind::Object:
        fits = it->is_object();
        break;
    }
    if (!fits)
        problem_ = "bad value for \"" + std::string(key) + "\"";
    return fits;
}

// The members are taken from the object parsed once in the constructor.
const Json& CheckedFields::member(std::string_view key) const
{
    // Needs a present() that returned true for this key, because the iterator is dereferenced
    // unchecked.
    return *value().find(std::string(key));
}

std::optional<std::string> CheckedFields::string(std::string_view key)
{
    if (!present(key, Kind::String))
        return std::nullopt;
    return member(key).get<std::string>();
}

std::optional<std::uint64_t> CheckedFields::number(std::string_view key)
{
    if (!present(key, Kind::Number))
        return std::nullopt;
    // The quoted number "18446744073709551616" passes present() as digits but is one above the
    // 64-bit maximum, so it marks the object malformed instead of absent.
    std::optional<std::uint64_t> value = unsignedValue(member(key));
    if (!value)
        problem_ = "bad value for \"" + std::string(key) + "\""; // more digits than 64 bits hold
    return value;
}

std::vector<std::string> CheckedFields::stringList(std::string_view key)
{
    std::vector<std::string> out;
    if (present(key, Kind::StringList))
        for (const auto& element : member(key))
            out.push_back(element.get<std::string>());
    return out;
}

std::optional<std::string> CheckedFields::object(std::string_view key)
{
    if (!present(key, Kind::Object))
        return std::nullopt;
    return dumpObject(member(key));
}

std::vector<std::string> CheckedFields::objectList(std::string_view key)
{
    std::vector<std::string> out;
    if (present(key, Kind::ObjectList))
        for (const auto& element : member(key))
            out.push_back(dumpObject(element));
    return out;
}

std::optional<CheckedFields> CheckedFields::objectFields(std::string_view key)
{
    if (!present(key, Kind::Object))
        return std::nullopt;
    // The child holds document_ as well, so it may outlive this reader.
    return CheckedFields(Member{}, document_, &member(key));
}

std::vector<CheckedFields> CheckedFields::objectFieldsList(std::string_view key)
{
    std::vector<CheckedFields> out;
    if (present(key, Kind::ObjectList))
        for (const auto& element : member(key))
            out.push_back(CheckedFields(Member{}, document_, &element));
    return out;
}

} // namespace updater
