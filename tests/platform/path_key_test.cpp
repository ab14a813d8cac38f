// Path keys and dirKeys against the vectors that the updater's tests share.
#include "platform/path_key.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

nlohmann::json vectors()
{
    std::ifstream in(testsupport::sourceDir() / "tests/fixtures/dir-key-vectors.json");
    return nlohmann::json::parse(in);
}

std::string withRoot(std::string text, const std::string& root)
{
    const std::string marker = "{root}";
    for (auto pos = text.find(marker); pos != std::string::npos; pos = text.find(marker))
        text.replace(pos, marker.size(), root);
    return text;
}

} // namespace

TEST(PathKey, HashVectors)
{
    // Kept in a variable: a range-for over a member of a temporary reads freed memory.
    const nlohmann::json all = vectors();
    for (const auto& v : all["hashes"]) {
        const std::string text = v["keyText"];
        EXPECT_EQ(platform::dirKeyOfKeyText(text), v["dirKey"].get<std::string>()) << text;
    }
    EXPECT_EQ(platform::dirKeyOfKeyText(""), "");
}

TEST(PathKey, KeyTextVectorsOverARealTree)
{
    const nlohmann::json all = vectors();
    testsupport::TempDir tmp;
    const fs::path root = fs::canonical(tmp.path());
    for (const auto& d : all["tree"]["dirs"])
        fs::create_directories(root / fs::u8path(d.get<std::string>()));
    for (const auto& l : all["tree"]["symlinks"])
        fs::create_directory_symlink(root / l["target"].get<std::string>(), root / l["link"].get<std::string>());

    const fs::path before = fs::current_path();
    for (const auto& v : all["keys"]) {
        if (v.contains("cwd"))
            fs::current_path(root / fs::u8path(v["cwd"].get<std::string>()));
        const std::string input = withRoot(v["input"], root.string());
        const std::string expected = withRoot(v["keyText"], root.string());
        EXPECT_EQ(platform::pathKeyText(input), expected) << input;
        EXPECT_EQ(platform::dirKey(input), platform::dirKeyOfKeyText(expected)) << input;
        fs::current_path(before);
    }
}

TEST(PathKey, NamesThatAreNotUtf8KeepKeysOfTheirOwn)
{
    // A Linux file name need not be UTF-8. Latin-1 "ä" and "ö", a cut sequence, an encoded
    // surrogate and an overlong form: each differs from the others and from U+FFFD itself.
    const std::vector<std::string> names = {"/games/H\xe4", "/games/H\xf6", "/games/H\xef\xbf\xbd",
                                            "/games/H\xc3", "/games/H\xed\xb2\x80", "/games/H\xc0\xaf",
                                            "/games/H\xc3\xa4"};
    std::set<std::string> keys;
    for (const std::string& name : names)
        keys.insert(platform::dirKeyOfKeyText(name));
    EXPECT_EQ(keys.size(), names.size());
    // Valid UTF-8 keeps its key (the shared vectors hold more): "ä" as UTF-8 is not Latin-1 "ä".
    EXPECT_EQ(platform::dirKeyOfKeyText("/data/caf\xc3\xa9/horse"), "fd8bc3a4");
}

// Two real folders whose names differ only in a byte that is not UTF-8 have two keys.
TEST(PathKey, FoldersNamedInLatin1HaveTwoKeys)
{
    testsupport::TempDir tmp;
    const fs::path a = tmp.path() / "Hum\xe4n";
    const fs::path b = tmp.path() / "Hum\xf6n";
    fs::create_directories(a);
    fs::create_directories(b);
    EXPECT_EQ(platform::pathKeyText(a), fs::canonical(a).string());
    EXPECT_NE(platform::dirKey(a), platform::dirKey(b));
}
