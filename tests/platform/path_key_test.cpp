// Path keys and dirKeys against the vectors that the updater's tests share.
#include "platform/path_key.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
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

TEST(PathKey, InvalidUtf8BytesHashAsReplacementCharacters)
{
    // A Linux file name need not be UTF-8; every stray byte counts as U+FFFD, so it still hashes.
    EXPECT_EQ(platform::fnv1a32Utf16("/a\xff"), platform::fnv1a32Utf16("/a\xef\xbf\xbd"));
    EXPECT_EQ(platform::fnv1a32Utf16("/a\xc3"), platform::fnv1a32Utf16("/a\xef\xbf\xbd"));
    EXPECT_NE(platform::fnv1a32Utf16("/a\xc3\xa9"), platform::fnv1a32Utf16("/a\xef\xbf\xbd"));
}
