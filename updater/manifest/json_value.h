#pragma once
// What the JSON readers do with a value already parsed, for code that holds the parsed object
// (the checked release fields) and must not parse the text again for every member.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

using Json = nlohmann::ordered_json;

// Deepest nesting of objects and arrays that a document may have (the top-level value counts 1).
// The documents the updater reads nest a handful of levels; a deeper one is refused before any
// walk over it, since walking, copying or writing a value goes down it recursively.
inline constexpr int kMaxJsonDepth = 64;

// The one way the updater parses JSON text: the value, or a discarded value (is_discarded()) when
// the text is not valid JSON or nests deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);

// An object or array as compact JSON text (invalid UTF-8 replaced).
std::string dumpObject(const Json& value);
// A non-negative integer, also when written as a string of digits; nothing for anything else or
// for more than 64 bits.
std::optional<std::uint64_t> unsignedValue(const Json& value);

} // namespace updater
