/*
 * Runs the atomic file writer on real files in a temporary folder, with the suite instantiated for
 * two durability modes. The fixture hands the mode of the running test to each write, and the
 * cases then read back content, permission bits and the number of folder entries. That count is
 * how a forgotten temporary file shows up. The last case writes in one thread while another reads
 * the same name.
 */
#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t entriesIn(const fs::path& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Every case holds for both kinds of write: a lasting one renames the new file over the old, one
// for readers only exchanges the two names and removes the old file.
class AtomicFile : public ::testing::TestWithParam<platform::Durability> {
protected:
    // The mode comes from the test parameter, so a case that calls writeFileAtomically directly
    // does the same thing under both parameters.
    bool write(const fs::path& target, std::string_view bytes, std::string* error = nullptr)
    {
        return platform::writeFileAtomically(target, bytes, error, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Durability, AtomicFile,
                         ::testing::Values(platform::Durability::Durable, platform::Durability::ReadersOnly),
                         [](const ::testing::TestParamInfo<platform::Durability>& info) {
                             // This becomes the end of the test's name, where gtest accepts only
                             // letters, digits and underscores.
                             return info.param == platform::Durability::Durable ? "Durable" : "ReadersOnly";
                         });

TEST_P(AtomicFile, CreatesAndReplacesKeepingTheModeOfAnExistingFile)
{
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "installed.json";

    ASSERT_TRUE(write(target, "first\n"));
    EXPECT_EQ(readAll(target), "first\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // 0600 differs from the 0644 a new file gets, so a replacement that ignored the old mode would
    // be noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // The length is explicit, 6 + 1 + 8 = 15, because a plain literal would end at the nul and
    // test only "second".
    ASSERT_TRUE(write(target, std::string("second\0with nul", 15)));
    EXPECT_EQ(readAll(target), std::string("second\0with nul", 15));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file may be left behind";
}

TEST_P(AtomicFile, ReplacesASymlinkInsteadOfWritingThroughIt)
{
    testsupport::TempDir dir;
    const fs::path outside = dir.path() / "outside.txt";
    { std::ofstream(outside) << "keep"; }
    const fs::path target = dir.path() / "job.json";
    fs::create_symlink(outside, target);

    ASSERT_TRUE(write(target, "new"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(readAll(outside), "keep");
}

TEST_P(AtomicFile, FailureLeavesTargetAndFolderAsTheyWere)
{
    testsupport::TempDir dir;
    // A non-empty folder where the file should go: the rename must fail.
    const fs::path target = dir.path() / "state.json";
    fs::create_directories(target / "inner");
    std::string error;
    EXPECT_FALSE(write(target, "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    // The count is not recursive: the one entry is the folder state.json, and "inner" is not
    // counted.
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // A missing parent folder is reported, not created.
    EXPECT_FALSE(write(dir.path() / "missing" / "a.json", "x", &error));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // Content written by the caller that fails half-way: the old file stays, no temporary is left.
    const fs::path kept = dir.path() / "manifest.v3.json";
    ASSERT_TRUE(platform::writeFileAtomically(kept, "old"));
    // Earlier failures filled this string; left as it was, it would satisfy the check below
    // without a new message.
    error.clear();
    // All 8 bytes reach the descriptor before the callback returns false, so the failure comes
    // after real output.
    EXPECT_FALSE(platform::writeFileAtomically(
        kept, [](int fd) { return ::write(fd, "new, cut", 8) == 8 && false; }, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readAll(kept), "old");
    // The two entries are the folder state.json and the kept manifest.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST_P(AtomicFile, AReaderNeverSeesAMissingOrPartialFile)
{
    testsupport::TempDir dir;
    const fs::path target = dir.path() / "download.job.json";
    // The contents differ in letter and length, so an empty, cut or mixed read equals neither of
    // them.
    const std::string a(4096, 'a');
    const std::string b(8192, 'b');
    // The file must exist before the reader starts, since a failed open counts as bad.
    ASSERT_TRUE(write(target, a));

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(target, std::ios::binary);
            if (!in) {
                ++bad;
                continue;
            }
            std::ostringstream s;
            s << in.rdbuf();
            const std::string got = s.str();
            if (got != a && got != b)
                ++bad;
            ++reads;
        }
    });
    // Round 0 writes b over the initial a, and the rounds alternate from there, so each write
    // changes the content.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(write(target, i % 2 ? a : b));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Zero bad reads prove nothing unless at least one read was completed.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file or old content may be left behind";
}

} // namespace
