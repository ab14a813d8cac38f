/*
 * Reads real files, folders, links and FIFOs made in a temporary folder and checks what the two
 * readers make of them. The first test expects an empty optional for anything that cannot be read
 * as a regular file, and expects links to be followed. The second passes a byte bound and expects
 * an exception with path and reason for a file over it, a link or a FIFO. Both build their own
 * folder, so they share no state and run in any order.
 */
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
    // 31 is odd, so the low byte runs through all 256 values before it repeats: i = 0 gives 0, i =
    // 1 gives 31, i = 256 gives 0 again.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31);
    const struct {
        const char* name;
        std::string content;
    } files[] = {{"empty", ""}, {"short", "{\"a\": 1}\n"}, {"large", large}};
    for (const auto& f : files) {
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before the next line reads it.
        std::ofstream(dir.path() / f.name, std::ios::binary) << f.content;
        // For the empty file this asks for an optional holding "", which is not equal to
        // std::nullopt.
        EXPECT_EQ(platform::readRegularFile(dir.path() / f.name), std::optional<std::string>(f.content)) << f.name;
    }

    fs::create_symlink(dir.path() / "short", dir.path() / "link");
    EXPECT_EQ(platform::readRegularFile(dir.path() / "link"), std::optional<std::string>(files[1].content))
        << "a link to a file is read through";
    EXPECT_FALSE(platform::readRegularFile(dir.path()).has_value()) << "a folder";
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "missing").has_value());
    // A plain blocking open of a FIFO for reading waits for a writer, so a reader that lost its
    // check would hang here, not fail.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(platform::readRegularFile(dir.path() / "fifo").has_value()) << "a FIFO, at once: no writer comes";
    EXPECT_EQ(platform::openRegularFile(dir.path() / "fifo"), -1);
}

// The programs' own files: the content within the bound, nothing for no entry, and a refusal
// naming the file for anything else, at once.
TEST(PosixFile, ReadOwnFileTakesOnlyARegularFileWithinItsBound)
{
    testsupport::TempDir dir;
    const fs::path d = dir.path();
    std::ofstream(d / "full", std::ios::binary) << std::string(100, 'x');
    // The bound is inclusive: 100 bytes pass with 100, and the same file is refused below with 99.
    EXPECT_EQ(platform::readOwnFile(d / "full", 100), std::optional<std::string>(std::string(100, 'x')));
    EXPECT_EQ(platform::readOwnFile(d / "missing", 100), std::nullopt);
    EXPECT_EQ(platform::readOwnFile(d / "no-folder/file", 100), std::nullopt);
    EXPECT_EQ(platform::readOwnFile(d, 100), std::nullopt) << "a folder holds no content";

    fs::create_symlink(d / "full", d / "link");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    std::ofstream(d / "sparse", std::ios::binary);
    // The cast comes before the shift because 8 << 30 does not fit in a 32-bit int. The length
    // becomes 8 GiB without any data being written.
    fs::resize_file(d / "sparse", std::uintmax_t(8) << 30);
    const struct {
        const char* name;
        fs::path file;
        std::uint64_t bound;
        const char* reason;
    } refused[] = {
        {"one byte over", d / "full", 99, "larger than 99 bytes"},
        {"sparse", d / "sparse", platform::kFileListMaxBytes, "larger than 67108864 bytes"},
        {"link", d / "link", 100, "a link, not a file"},
        {"FIFO", d / "fifo", 100, "not a regular file"},
    };
    for (const auto& c : refused) {
        // Only OwnFileRefused is caught; an exception of another type leaves the loop and fails
        // the test.
        try {
            platform::readOwnFile(c.file, c.bound);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const platform::OwnFileRefused& e) {
            EXPECT_EQ(e.file(), c.file) << c.name;
            EXPECT_EQ(e.reason(), c.reason) << c.name;
        }
    }
}

} // namespace

