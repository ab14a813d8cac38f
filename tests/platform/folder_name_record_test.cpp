// A folder name that is not UTF-8 is recorded in hexadecimal beside its readable form and read back
// byte for byte; a bytes member that is no such record leaves the readable name in force.
#include "platform/folder_name_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FolderNameRecord, EveryByteComesBackFromItsRecord)
{
    std::string name = "/srv/";
    for (int b = 0; b < 256; ++b)
        name += static_cast<char>(b);
    const std::string member = platform::folderBytesMember(name);
    ASSERT_EQ(member.size(), 2 * name.size());
    EXPECT_EQ(platform::recordedFolderName("readable", member), name);

    // A valid UTF-8 name needs no bytes member.
    EXPECT_EQ(platform::folderBytesMember("/srv/Hum\xc3\xa4n"), "");
}

TEST(FolderNameRecord, OnlyAWholeHexadecimalRecordReplacesTheReadableName)
{
    const struct {
        const char* member;
        const char* expected;
    } cases[] = {
        {"48756de46e", "Hum\xe4n"},
        {"48756DE46E", "Hum\xe4n"}, // upper-case digits, as another writer may put them
        {"", "readable"},
        {"48756de46", "readable"}, // odd length
        // each character just outside the digit ranges
        {"4/", "readable"}, {"4:", "readable"}, {"4@", "readable"}, {"4G", "readable"}, {"4`", "readable"},
        {"4g", "readable"}, {"4\xb0", "readable"}, {"4 ", "readable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::recordedFolderName("readable", c.member), c.expected) << c.member;
}

} // namespace
