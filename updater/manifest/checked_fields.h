#pragma once
// Typed reads of one JSON object's members for the release document parsers. A release is either
// read whole or refused: a member that is present with the wrong type (a number where a string
// belongs, a list with a non-string element...) marks the object as malformed instead of being
// taken as absent. A member whose value is null counts as absent.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

class CheckedFields {
public:
    // The object's text; a text that is not a JSON object is malformed from the start.
    explicit CheckedFields(std::string_view objectText);
    ~CheckedFields();
    CheckedFields(const CheckedFields&) = delete;
    CheckedFields& operator=(const CheckedFields&) = delete;
    CheckedFields(CheckedFields&&) noexcept;
    CheckedFields& operator=(CheckedFields&&) noexcept;

    std::optional<std::string> string(std::string_view key);
    // A non-negative integer (also when written as a string of digits).
    std::optional<std::uint64_t> number(std::string_view key);
    // Every element must be a string.
    std::vector<std::string> stringList(std::string_view key);
    // The member's object text.
    std::optional<std::string> object(std::string_view key);
    // Every element must be an object; the elements' texts in order.
    std::vector<std::string> objectList(std::string_view key);
    // The same checks as object() and objectList(), with a reader over the member's value in place
    // of its text: a large document is parsed once, not once more for every level of nesting.
    std::optional<CheckedFields> objectFields(std::string_view key);
    std::vector<CheckedFields> objectFieldsList(std::string_view key);

    bool malformed() const { return !problem_.empty(); }
    // What was wrong first, for the log: "not a JSON object" or "bad value for \"key\"".
    const std::string& problem() const { return problem_; }

private:
    enum class Kind { String, Number, StringList, Object, ObjectList };
    // True when the member is there with a value of the kind; marks the object malformed when it
    // is there with another value.
    bool present(std::string_view key, Kind kind);
    // A member that present() found.
    const nlohmann::ordered_json& member(std::string_view key) const;

    struct Parsed;
    struct Member {};
    CheckedFields(Member, std::shared_ptr<const Parsed> document, const nlohmann::ordered_json* object);
    const nlohmann::ordered_json& value() const { return *object_; }

    std::shared_ptr<const Parsed> document_; // shared by the readers of its members
    const nlohmann::ordered_json* object_ = nullptr;
    std::string problem_;
};

} // namespace updater
