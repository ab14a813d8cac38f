#include "platform/posix_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(PosixFile, ReadRegularFileGivesTheWholeContentOrNothing)
{
    testsupport::TempDir dir;
    std::string large(200000, '\0'); // more than one read, with zero bytes in it
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31);
    const struct {
        const char* name;
        std::string content;
    } files[] = {{"empty", ""}, {"short", "{\"a\": 1}\n"}, {"large", large}};
    for (const auto& f : files) {
        std::ofstream(dir.path() / f.name, std::ios::binary) << f.content;
        EXPECT_EQ(platform::readRegularFile(dir.path() / f.name), std::optional<std::string>(f.content)) << f.name;
    }

    fs::create_symlink(dir.path() / "short", dir.path() / "link");
    EXPECT_EQ(platform::readRegularFile(dir.path() / "link"), std::optional<std::string>(files[1].content))
        << "a link to a file is read through";
    EXPECT_FALSE(platform::readRegularFile(dir.path()).has_value()) << "a folder";
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "missing").has_value());
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "fifo").has_value()) << "a FIFO, at once: no writer comes";
    EXPECT_EQ(platform::openRegularFile(dir.path() / "fifo"), -1);
}

} // namespace
