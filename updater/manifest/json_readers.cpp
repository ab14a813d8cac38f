/*
 * Answers each question about a JSON text by parsing the whole text again, picking one member of
 * the top-level object and converting it, so the readers share no state and can be called in any
 * order. Parsing goes through one function that measures nesting before it builds a value, which
 * bounds the later recursive walks. Two functions work on raw characters instead: the search for
 * an enclosing object, which returns original bytes, and the UTF-8 conversion.
 */
#include "updater/manifest/json_readers.h"

#include "platform/posix_file.h"

#include <array>

#include "updater/manifest/json_value.h"

#include <istream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

namespace updater {

namespace {

// Follows JSON text byte by byte and tells the bytes of string literals (quotes and escapes
// included) from the structure around them.
class StringTracker {
public:
    // Must be given each byte once and in order, as the answer depends on the bytes before it.
    // Both the opening and the closing quote count as string bytes. In "a\"b" the backslash sets
    // escaped_, so the quote after it does not end the string.
    bool inString(char c)
    {
        if (inside_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inside_ = false;
            return true;
        }
        inside_ = c == '"';
        return inside_;
    }

private:
    bool inside_ = false;
    bool escaped_ = false;
};

// True when no object or array of the text lies deeper than `maxDepth`. Brackets inside strings do
// not count; the text need not be valid JSON (the parser decides that).
bool nestingWithin(std::string_view text, int maxDepth)
{
    // Counts brackets without building anything. With a limit of 1, [[1]] fails at its second
    // bracket, where depth becomes 2.
    int depth = 0;
    StringTracker strings;
    for (const char c : text) {
        if (strings.inString(c))
            continue;
        if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// The top-level object of the text, or nothing.
std::optional<Json> parseObject(std::string_view text)
{
    Json doc = parseJson(text);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

// The member `key` of the text's top-level object.
std::optional<Json> member(std::string_view text, std::string_view key)
{
    auto doc = parseObject(text);
    if (!doc)
        return std::nullopt;
    auto it = doc->find(std::string(key));
    if (it == doc->end())
        return std::nullopt;
    // The parsed document is local and about to go, so the member is moved out of it instead of
    // copied.
    return std::move(*it);
}

std::optional<std::string> stringMember(std::string_view text, std::string_view key)
{
    auto value = member(text, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// An object is added before its children are visited, which gives the depth-first document order.
// A match does not stop the descent: a matching object nested in another is listed by itself and
// also appears inside the outer one's text.
void collectPlatformObjects(const Json& node, std::string_view platform, std::vector<std::string>& out)
{
    if (node.is_object()) {
        auto p = node.find("platform");
        auto u = node.find("url");
        if (p != node.end() && p->is_string() && p->get_ref<const std::string&>() == platform
            && u != node.end() && u->is_string())
            out.push_back(dumpObject(node));
        for (const auto& item : node.items())
            collectPlatformObjects(item.value(), platform, out);
    } else if (node.is_array()) {
        for (const auto& item : node)
            collectPlatformObjects(item, platform, out);
    }
}

} // namespace

std::string readTextFile(const std::filesystem::path& path)
{
    return platform::readRegularFile(path).value_or(std::string());
}

std::optional<std::string> readStream(std::istream& in)
{
    // In blocks: a manifest is megabytes, which a character iterator copies one by one.
    std::string bytes;
    std::array<char, 65536> block;
    // The last block is usually short: read() then sets the fail and end flags, yet gcount() still
    // tells how many bytes arrived, so they are appended before the loop ends. An empty stream
    // gives an empty string, not an absent one.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool isJsonObject(std::string_view text)
{
    return parseObject(text).has_value();
}

bool jsonHasKey(std::string_view text, std::string_view key)
{
    return member(text, key).has_value();
}

std::optional<std::string> jsonFindString(std::string_view text, std::string_view key)
{
    return stringMember(text, key);
}

Json parseJson(std::string_view text)
{
    // The scan comes first so that a deep text never becomes a value: 64 nested arrays pass, and
    // the 65th opening bracket gives a discarded value.
    if (!nestingWithin(text, kMaxJsonDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::string dumpObject(const Json& value)
{
    // The replace handler keeps dump() from throwing on a string that is not valid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::uint64_t> unsignedValue(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, so a parsed value that gets here was
    // written with a minus sign. Fractions, and unquoted integers too large for 64 bits, are held
    // as floating point and end up absent.
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(v);
    }
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        // The largest 64-bit value has 20 digits. Leading zeros count towards the length, so 21
        // characters are refused even when the number is small.
        if (s.empty() || s.size() > 20)
            return std::nullopt;
        std::uint64_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a next
            // digit 5 is accepted and gives the maximum, while a 6 lowers the bound to
            // 1844674407370955160 and is refused.
            if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return std::nullopt;
            v = v * 10 + digit;
        }
        return v;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> jsonFindUInt64(std::string_view text, std::string_view key)
{
    auto value = member(text, key);
    if (!value)
        return std::nullopt;
    return unsignedValue(*value);
}

std::optional<bool> jsonFindBool(std::string_view text, std::string_view key)
{
    auto value = member(text, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> jsonFindEscapedString(std::string_view text, std::string_view key)
{
    return stringMember(text, key);
}

std::vector<std::string> jsonFindStringArray(std::string_view text, std::string_view key)
{
    std::vector<std::string> out;
    auto value = member(text, key);
    if (!value || !value->is_array())
        return out;
    for (const auto& item : *value)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

std::vector<std::string> jsonPlatformObjects(std::string_view text, std::string_view platform)
{
    std::vector<std::string> out;
    Json doc = parseJson(text);
    // Only a failed parse is turned away: unlike in the key readers, the top level may be an
    // array.
    if (doc.is_discarded())
        return out;
    collectPlatformObjects(doc, platform, out);
    return out;
}

std::optional<std::string> jsonFindDecodedString(std::string_view text, std::string_view key)
{
    return stringMember(text, key);
}

std::vector<std::string> jsonFindObjectArray(std::string_view text, std::string_view key)
{
    std::vector<std::string> out;
    auto value = member(text, key);
    if (!value || !value->is_array())
        return out;
    for (const auto& item : *value)
        if (item.is_object())
            out.push_back(dumpObject(item));
    return out;
}

std::optional<std::string> jsonFindObject(std::string_view text, std::string_view key)
{
    auto value = member(text, key);
    if (!value || !value->is_object())
        return std::nullopt;
    return dumpObject(*value);
}

std::optional<std::string> jsonEnclosingObject(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return std::nullopt;
    // Opening braces seen so far and still open, tracked outside strings only.
    std::vector<std::size_t> open;
    StringTracker strings;
    bool closesAtPosition = false;
    std::size_t i = 0;
    // Walks up to and including `position`, so the stack ends with the start of the innermost open
    // object. In {"a":{"b":1}} position 10, the digit, leaves 0 and 5 open, and the object starts
    // at 5.
    for (; i <= position; ++i) {
        const char c = text[i];
        if (strings.inString(c))
            continue;
        if (c == '{')
            open.push_back(i);
        else if (c == '}' && i < position && !open.empty())
            open.pop_back();
        else if (c == '}')
            closesAtPosition = true;
    }
    if (open.empty())
        return std::nullopt;
    const std::size_t start = open.back();
    // At position 11 of that example the byte is the inner object's own closing brace; it was not
    // popped, so start is still 5 and the result is {"b":1}.
    if (closesAtPosition)
        return std::string(text.substr(start, position - start + 1));
    // Goes on from the next byte with the same string tracker, so a position inside a string is
    // handled too. From position 10 depth is 2 and target 1, reached at the brace at 11. An object
    // that never closes gives nothing.
    int depth = static_cast<int>(open.size());
    const int target = depth - 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (strings.inString(c))
            continue;
        if (c == '{')
            ++depth;
        else if (c == '}') {
            if (--depth == target)
                return std::string(text.substr(start, i - start + 1));
        }
    }
    return std::nullopt;
}

std::u16string utf8ToWide(std::string_view text)
{
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this one reservation is enough.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        int extra = 0;
        char32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F; extra = 1; min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F; extra = 2; min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07; extra = 3; min = 0x10000;
        } else {
            return {};
        }
        // The lead and all its continuation bytes must still be there: a three-byte lead with two
        // bytes left is refused before anything past the end is read.
        if (text.size() - i <= static_cast<std::size_t>(extra))
            return {};
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (b & 0x3F);
        }
        // The minimum catches overlong forms the lead cannot show, such as E0 80 80 for zero.
        // Surrogate values are not characters in UTF-8 and are refused as well.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        // Beyond 16 bits a surrogate pair is written: 0x1F600 less 0x10000 is 0xF600, whose upper
        // ten bits give 0xD83D and lower ten 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

} // namespace updater
