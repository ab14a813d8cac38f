#pragma once
// What the JSON readers do with a value already parsed, for code that holds the parsed object
// (the checked release fields) and must not parse the text again for every member.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace updater {

using Json = nlohmann::ordered_json;

// An object or array as compact JSON text (invalid UTF-8 replaced).
std::string dumpObject(const Json& value);
// A non-negative integer, also when written as a string of digits; nothing for anything else or
// for more than 64 bits.
std::optional<std::uint64_t> unsignedValue(const Json& value);

} // namespace updater
