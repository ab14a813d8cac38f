/*
 * Checks which manifest paths isSafeRelativePath accepts as lying inside the product folder, and
 * how escapeForLog makes control bytes visible.
 */
#include "updater/manifest/safe_relative_path.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeRelativePath, OnlyPathsInsideTheProductFolder)
{
    // Backslashes are refused outright, and ".." is refused as a whole segment, even in
    // "resources/..", which would lead back to the product folder itself.
    const std::pair<std::string, bool> cases[] = {
        {"vozurevozev.exe", true},
        {"resources/db/users.db", true},
        {"resources/", true},
        {"./resources//models3.dat", true},
        {"..data/file..name", true}, // dots inside a name are fine
        {"", false},
        {".", false},                // the product folder itself
        {"./", false},
        {"/etc/passwd", false},
        {"../outside", false},
        {"resources/../../outside", false},
        {"resources/..", false},
        {"resources\\db", false},
        {"C:\\Windows", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\rb", false},
    };
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(updater::isSafeRelativePath(path), safe) << updater::escapeForLog(path);
}

TEST(SafeRelativePath, LogTextHasNoControlBytes)
{
    // The length 12 is given explicitly because the text contains a null byte, where a plain
    // literal would end. The two UTF-8 bytes of the last letter pass unchanged.
    EXPECT_EQ(updater::escapeForLog(std::string("a\nb\r\0c\x7f d/\xC3\xA9", 12)), "a\\x0Ab\\x0D\\x00c\\x7F d/\xC3\xA9");
}

} // namespace
