/*
 * Pins down how the JSON readers find a top-level member of a text and what they give for wrong
 * types, broken text and deep nesting. Object texts returned by one reader are passed on to the
 * next, which is how nested documents are read step by step. A value that cannot be used comes
 * back as nullopt, or as an empty list from the array readers. The last tests cover UTF-8
 * conversion, whole files and the nesting limit that the document parsers keep as well.
 */
#include "updater/manifest/json_readers.h"

#include "tests/support/test_paths.h"
#include "updater/manifest/checked_fields.h"
#include "updater/manifest/latest_release_v3.h"
#include "updater/manifest/manifest_v2.h"
#include "updater/manifest/manifest_v3.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using updater::jsonFindBool;
using updater::jsonFindDecodedString;
using updater::jsonFindEscapedString;
using updater::jsonFindString;
using updater::jsonFindUInt64;

using StringReader = std::optional<std::string> (*)(std::string_view, std::string_view);

// One document text and what each string reader must give for the key "k". nullopt means no usable
// string, which is not the same as an empty one.
struct StringCase {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
};

// A key counts only as a member of the top-level object; escapes are decoded the same way by all
// three string readers.
TEST(JsonReaders, StringsAreTakenFromTheirOwnObjectAndDecoded)
{
    // The surrogates d83d and de00 join to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in
    // UTF-8. A number under the key must not send the reader on to the later string "name", and
    // the truncated text gives nothing although "v" stands complete before the cut.
    const std::vector<StringCase> cases = {
        {"plain", R"({"k": "v"})", "v"},
        {"empty value", R"({"k": ""})", ""},
        {"key inside an earlier string value", R"({"notes": "see \"k\": \"wrong\"", "k": "right"})", "right"},
        {"key only inside a string value", R"({"notes": "\"k\": \"wrong\""})", std::nullopt},
        {"key only in a nested object", R"({"inner": {"k": "nested"}})", std::nullopt},
        {"nested before own member", R"({"inner": {"k": "nested"}, "k": "own"})", "own"},
        {"escaped quote and backslash", R"({"k": "a\"b\\c"})", "a\"b\\c"},
        {"control escapes", R"({"k": "l1\nl2\tt\r\b\f\/"})", "l1\nl2\tt\r\b\f/"},
        {"u escape", R"({"k": "caf\u00e9"})", "caf\xC3\xA9"},
        {"surrogate pair", R"({"k": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {"raw UTF-8 kept", "{\"k\": \"\xD0\x9F\xD1\x80\"}", "\xD0\x9F\xD1\x80"},
        {"escaped x is not JSON", R"({"k": "a\xb"})", std::nullopt},
        {"number value", R"({"k": 5, "next": "name"})", std::nullopt},
        {"null value", R"({"k": null})", std::nullopt},
        {"case-sensitive key", R"({"K": "v"})", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"k\": \"v\"}", "v"},
        {"not JSON", R"(k: "v")", std::nullopt},
        {"truncated document", R"({"k": "v", "m": )", std::nullopt},
        {"top level is an array", R"([{"k": "v"}])", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    const std::vector<std::pair<const char*, StringReader>> readers = {
        {"plain", &jsonFindString},
        {"schema v2", &jsonFindEscapedString},
        {"schema v3", &jsonFindDecodedString},
    };
    for (const auto& [group, reader] : readers)
        for (const auto& c : cases)
            EXPECT_EQ(reader(c.text, "k"), c.expected) << group << ": " << c.name;
}

TEST(JsonReaders, UnsignedNumbers)
{
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::uint64_t> expected;
    };
    // The largest value is 2^64 - 1, so one more must fail instead of wrapping to 0. Digits in
    // quotes count as a number, but the whole string has to be digits: "12ab" does not give 12.
    // After null the reader must not go on to the 7 of "other".
    const std::vector<Case> cases = {
        {"zero", "0", 0},
        {"plain", "524288000", 524288000},
        {"largest", "18446744073709551615", UINT64_MAX},
        {"one too large", "18446744073709551616", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"quoted digits", R"("1234")", 1234},
        {"quoted digits and letters", R"("12ab")", std::nullopt},
        {"quoted empty", R"("")", std::nullopt},
        {"quoted too large", R"("99999999999999999999")", std::nullopt},
        {"null before a numeric member", R"(null, "other": 7)", std::nullopt},
        {"bool", "true", std::nullopt},
        {"object", R"({"k": 3})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonFindUInt64("{\"k\": " + c.value + "}", "k"), c.expected) << c.name;
    EXPECT_EQ(jsonFindUInt64(R"({"inner": {"k": 3}})", "k"), std::nullopt);
    EXPECT_EQ(jsonFindUInt64(R"({"k": 3,})", "k"), std::nullopt) << "invalid JSON";
}

TEST(JsonReaders, Bools)
{
    EXPECT_EQ(jsonFindBool(R"({"k": true})", "k"), true);
    EXPECT_EQ(jsonFindBool(R"({"k": false, "x": true})", "k"), false);
    // Neither a quoted "true" nor the number 1 is turned into a bool, and the null of "k" must not
    // be replaced by the true of "x".
    for (const char* text : {R"({"k": "true"})", R"({"k": 1})", R"({"k": null, "x": true})",
                             R"({"inner": {"k": true}})", R"({"k": tru})"})
        EXPECT_EQ(jsonFindBool(text, "k"), std::nullopt) << text;
}

TEST(JsonReaders, HasKeySeesOnlyTopLevelMembers)
{
    // A member holding null is present, so this call can tell null from a missing key, which the
    // value readers report alike.
    EXPECT_TRUE(updater::jsonHasKey(R"({"k": null})", "k"));
    EXPECT_FALSE(updater::jsonHasKey(R"({"inner": {"k": 1}, "s": "\"k\""})", "k"));
    EXPECT_FALSE(updater::jsonHasKey("not json", "k"));
}

TEST(JsonReaders, StringArrayTakesOnlyItsStringElements)
{
    // The first "dataPreserve" is text inside a string and the last belongs to a nested object, so
    // neither may add "fake" or "other".
    const std::string text = R"({
        "notes": "\"dataPreserve\": [\"fake\"]",
        "dataPreserve": ["resources/db/users.db", "a\"b", 5, null, {"k": "in object"}, ["nested"], "last"],
        "inner": {"dataPreserve": ["other"]}
    })";
    // Elements of another type are left out and the nested array is not flattened: seven elements
    // give three strings, in their order.
    EXPECT_EQ(updater::jsonFindStringArray(text, "dataPreserve"),
              (std::vector<std::string>{"resources/db/users.db", "a\"b", "last"}));
    // An empty list, a value of the wrong type and broken text all give an empty result, so a
    // caller cannot tell them apart by it.
    EXPECT_TRUE(updater::jsonFindStringArray(R"({"d": []})", "d").empty());
    EXPECT_TRUE(updater::jsonFindStringArray(R"({"d": "not an array"})", "d").empty());
    EXPECT_TRUE(updater::jsonFindStringArray(R"({"d": ["x",)", "d").empty());
}

TEST(JsonReaders, ObjectArrayGivesReadableObjectTexts)
{
    // The braces and brackets inside "rt-{1}" and "a]b}.txt" would end an object too early if they
    // were counted as structure.
    const std::string text = R"({
        "runtimes": [
            {"runtimeId": "rt-{1}", "files": [{"path": "a]b}.txt"}]},
            7,
            {"runtimeId": "caf\u00e9 \"quoted\""}
        ],
        "numbers": [1, 2, 3]
    })";
    const auto runtimes = updater::jsonFindObjectArray(text, "runtimes");
    // The bare 7 is dropped, so index 1 below is the third element of the document.
    ASSERT_EQ(runtimes.size(), 2u);
    EXPECT_EQ(jsonFindDecodedString(runtimes[0], "runtimeId"), "rt-{1}");
    const auto files = updater::jsonFindObjectArray(runtimes[0], "files");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(jsonFindDecodedString(files[0], "path"), "a]b}.txt");
    EXPECT_EQ(jsonFindDecodedString(runtimes[1], "runtimeId"), "caf\xC3\xA9 \"quoted\"");
    EXPECT_TRUE(updater::jsonFindObjectArray(text, "numbers").empty());
    EXPECT_TRUE(updater::jsonFindObjectArray(text, "missing").empty());
    // Members keep their document order in the object text.
    EXPECT_EQ(updater::jsonFindObjectArray(R"({"a": [{"z": 1, "a": 2}]})", "a").at(0), R"({"z":1,"a":2})");
}

TEST(JsonReaders, ObjectMember)
{
    const std::string text = R"({"dataCompatibility": {"usersDbCompatibilityId": "human-usersdb-v2"}, "s": {}})";
    const auto object = updater::jsonFindObject(text, "dataCompatibility");
    ASSERT_TRUE(object);
    EXPECT_EQ(jsonFindDecodedString(*object, "usersDbCompatibilityId"), "human-usersdb-v2");
    EXPECT_EQ(updater::jsonFindObject(text, "s"), "{}");
    EXPECT_EQ(updater::jsonFindObject(R"({"s": "{}"})", "s"), std::nullopt);
}

TEST(JsonReaders, PlatformObjects)
{
    // Matches are collected from both runtimes in document order. The object without a url, the
    // one spelled "Windows-x64" and the one that is only text in "notes" must stay out, which
    // leaves a, c and d.
    const std::string text = R"({
        "notes": "{\"platform\": \"windows-x64\", \"url\": \"in a string\"}",
        "runtimes": [
            {"runtimeId": "r1", "packages": [
                {"platform": "windows-x64", "url": "https://h/a.zip", "kind": "full"},
                {"platform": "linux-x64", "url": "https://h/b.zip"},
                {"platform": "windows-x64", "sha256": "no url"},
                {"meta": {"x": 1}, "platform": "windows-x64", "url": "https://h/c.zip"},
                {"platform": "Windows-x64", "url": "https://h/case.zip"}
            ]},
            {"runtimeId": "r2", "packages": [{"url": "https://h/d.zip", "platform": "windows-x64"}]}
        ]
    })";
    const auto objects = updater::jsonPlatformObjects(text, "windows-x64");
    std::vector<std::string> urls;
    for (const auto& o : objects)
        urls.push_back(jsonFindEscapedString(o, "url").value_or("?"));
    EXPECT_EQ(urls, (std::vector<std::string>{"https://h/a.zip", "https://h/c.zip", "https://h/d.zip"}));
    EXPECT_TRUE(updater::jsonPlatformObjects("{broken", "windows-x64").empty());
}

TEST(JsonReaders, EnclosingObject)
{
    const std::string text = R"({"a": {"s": "{not}", "b": {"c": 1}}, "d": 2})";
    const auto at = [&](const std::string& needle) { return text.find(needle); };
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("\"c\"")), R"({"c": 1})");
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("\"s\"")), R"({"s": "{not}", "b": {"c": 1}})");
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("not")), R"({"s": "{not}", "b": {"c": 1}})")
        << "braces inside a string do not count";
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("\"d\"")), text);
    // A position on a brace belongs to the object which that brace opens or closes, so both ends
    // of {"c": 1} give that object and not the one around it.
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("{\"c\"")), R"({"c": 1})");
    EXPECT_EQ(updater::jsonEnclosingObject(text, at("1}") + 1), R"({"c": 1})");
    EXPECT_EQ(updater::jsonEnclosingObject("[1, 2]", 1), std::nullopt);
    EXPECT_EQ(updater::jsonEnclosingObject(R"({"a": 1)", 2), std::nullopt) << "never closed";
    EXPECT_EQ(updater::jsonEnclosingObject("{}", 5), std::nullopt);
}

TEST(JsonReaders, Utf8ToWide)
{
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    // One bad sequence empties the whole result: the letters around the stray byte are lost too,
    // and the caller sees the same as for empty input. C0 AF is a two-byte form of 2F, ED A0 80
    // would be U+D800 and F4 90 80 80 U+110000, none of them allowed in UTF-8.
    const std::vector<Case> cases = {
        {"ascii", "abc", u"abc"},
        {"empty", "", u""},
        {"two bytes", "\xC3\xA9", u"\u00e9"},
        {"three bytes", "\xE2\x80\xA6", u"\u2026"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray continuation", "a\x80z", u""},
        {"cut off at the end", "ab\xE2\x80", u""},
        {"bad continuation", "\xC3\x28", u""},
        {"overlong", "\xC0\xAF", u""},
        {"encoded surrogate", "\xED\xA0\x80", u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater::utf8ToWide(c.in), c.out) << c.name;
}

TEST(JsonReaders, ReadTextFile)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "f.json";
    // Length 17 keeps the NUL and the two bytes after it. The file must come back byte for byte,
    // with byte-order mark and CRLF, so it is written in binary mode; text mode on Windows would
    // change the line end.
    const std::string bytes = std::string("\xEF\xBB\xBF{\"k\":\r\n\"v\"}\0tail", 17);
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(updater::readTextFile(file), bytes);
    std::ofstream(dir.path() / "empty");
    EXPECT_EQ(updater::readTextFile(dir.path() / "empty"), "");
    // A missing file and a folder read like an empty file, so a caller that must know the
    // difference has to check for itself.
    EXPECT_EQ(updater::readTextFile(dir.path() / "missing"), "");
    EXPECT_EQ(updater::readTextFile(dir.path()), "") << "a folder";
}

TEST(JsonReaders, DocumentsNestedTooDeeplyAreRefusedWhole)
{
    // An object holding `arrays` nested arrays in "packages": the top level counts as one.
    const auto nested = [](std::size_t arrays) {
        // "version" stands before the nested part, so a reader that finds no version in a deep
        // text has refused the whole text and not just the deep member.
        return R"({"schemaVersion": 2, "version": "1.0", "packages": )" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}";
    };
    // 63 arrays and the object make 64 levels, the deepest text accepted; 64 arrays make 65.
    EXPECT_TRUE(updater::isJsonObject(nested(63)));
    EXPECT_FALSE(updater::isJsonObject(nested(64)));
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(jsonFindString(R"({"note": ")" + std::string(200, '[') + R"("})", "note"), std::string(200, '['));

    // Deep enough to overflow the stack of any recursive walk over it.
    const std::string deep = nested(300000);
    // A stack overflow would end the test program instead of failing one check, so the limit has
    // to act before any recursive walk, in each of the calls below.
    EXPECT_FALSE(updater::isJsonObject(deep));
    EXPECT_FALSE(jsonFindString(deep, "version"));
    EXPECT_TRUE(updater::jsonPlatformObjects(deep, "windows-x64").empty());
    EXPECT_TRUE(updater::jsonFindObjectArray(deep, "packages").empty());
    EXPECT_FALSE(updater::parseManifest(deep));
    EXPECT_FALSE(updater::parseManifestV3(deep));
    EXPECT_FALSE(updater::parseLatestV3(deep));
    updater::CheckedFields fields(deep);
    EXPECT_TRUE(fields.malformed());
    EXPECT_FALSE(fields.object("packages"));
}

} // namespace
