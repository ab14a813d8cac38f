#pragma once
// Readers for the JSON texts the updater meets: updater.config.json, job files, installed state,
// schema v2 and v3 manifests and latest.json.
//
// Every reader takes the whole text and parses it (nlohmann-json). A key is looked up among the
// members of the text's top-level object only: a key of a nested object, or one that merely
// appears inside a string value, is never taken. A text that is not valid JSON, whose top level is
// not an object, a missing key or a value of the wrong type all give "absent" (std::nullopt or an
// empty list) and the caller keeps its default; no reader throws or logs.
//
// Objects are handed on as object texts: the member's object serialised again as compact JSON
// (members in document order), so a caller reads its keys with these same readers.
//
// Strings come out as UTF-8 with every JSON escape decoded. The three reader groups (plain, schema
// v2 and schema v3) keep their names; for valid JSON they give the same, decoded, strings.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// Whole file as bytes (no newline translation, a byte-order mark stays). Empty when the path is
// missing, not a regular file or cannot be read.
std::string readTextFile(const std::filesystem::path& path);
// The rest of a stream; nothing when reading it failed.
std::optional<std::string> readStream(std::istream& in);

// True when the whole text is one JSON object.
bool isJsonObject(std::string_view text);

// True when the text's top-level object has the member, whatever its value.
bool jsonHasKey(std::string_view text, std::string_view key);

// Plain group (configuration, job files, installed state).
std::optional<std::string> jsonFindString(std::string_view text, std::string_view key);
// A non-negative integer that fits in 64 bits, or a string made only of decimal digits (servers
// and older writers quote sizes). Negative, fractional, too large or non-numeric: absent.
std::optional<std::uint64_t> jsonFindUInt64(std::string_view text, std::string_view key);
std::optional<bool> jsonFindBool(std::string_view text, std::string_view key);

// Schema v2 group.
std::optional<std::string> jsonFindEscapedString(std::string_view text, std::string_view key);
// The string elements of the array member, in order; elements of other types are skipped.
std::vector<std::string> jsonFindStringArray(std::string_view text, std::string_view key);
// Every object in the document (depth first, document order) whose own "platform" member is the
// string `platform` and which has a string "url" member, as object texts.
std::vector<std::string> jsonPlatformObjects(std::string_view text, std::string_view platform);

// Schema v3 group.
std::optional<std::string> jsonFindDecodedString(std::string_view text, std::string_view key);
// The object elements of the array member, as object texts, in order; other elements skipped.
std::vector<std::string> jsonFindObjectArray(std::string_view text, std::string_view key);
// The object member's value as object text; absent when the member is missing or not an object.
std::optional<std::string> jsonFindObject(std::string_view text, std::string_view key);
// The innermost object of the text that encloses the byte at `position` (from its "{" to its
// matching "}", braces inside strings not counted), as the original bytes of the text.
std::optional<std::string> jsonEnclosingObject(std::string_view text, std::size_t position);

// UTF-8 to UTF-16. Empty when the input is not well-formed UTF-8 (the whole result, not only the
// bad part).
std::u16string utf8ToWide(std::string_view text);

} // namespace updater
