#include "updater/transfer/sha256.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(Sha256, KnownDigestsAcrossBlockBoundaries)
{
    testsupport::TempDir dir;
    const struct {
        const char* name;
        std::string content;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // One million 'a' spans many 64 KiB reads and ends in a partial block.
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Short again after a long one: nothing of the previous file carries over.
        {"abc again", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        { std::ofstream(file, std::ios::binary) << c.content; }
        EXPECT_EQ(updater::sha256File(file), std::optional<std::string>(c.digest)) << c.name;
    }
}

// The plan hashes product files on several threads at once; each must get its own file's digest,
// also right after a file that could not be read.
// The size the file had when it was looked at only spares the read that finds its end: a file
// that is longer (it grew meanwhile) or shorter than that size is still hashed whole.
TEST(Sha256, ASizeKnownBeforehandNeverCutsTheFileShort)
{
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "f.bin";
    const std::string million(1000000, 'a');
    const std::string digest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    {
        std::ofstream out(file, std::ios::binary);
        out << million;
    }
    for (const std::uint64_t known : {std::uint64_t(1000000), std::uint64_t(3), std::uint64_t(65536),
                                      std::uint64_t(999999), std::uint64_t(2000000)}) {
        SCOPED_TRACE(known);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(updater::sha256OfDescriptor(fd, known).value_or(""), digest);
        ::close(fd);
    }
}

TEST(Sha256, ThreadsHashingAtOnceEachGetTheirOwnDigests)
{
    testsupport::TempDir dir;
    const struct {
        std::string name;
        std::string content;
        std::string digest;
    } files[] = {
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& f : files) {
        std::ofstream(dir.path() / f.name, std::ios::binary) << f.content;
    }
    std::atomic<int> wrong{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    const auto& f = files[(t + round) % 3];
                    if (updater::sha256File(dir.path() / f.name) != std::optional<std::string>(f.digest))
                        ++wrong;
                    if (updater::sha256File(dir.path()).has_value())
                        ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Sha256, NoDigestForWhatCannotBeRead)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(updater::sha256File(dir.path() / "missing.zip").has_value());
    EXPECT_FALSE(updater::sha256File(dir.path()).has_value()) << "a folder has no digest";
}

TEST(Sha256, DigestComparisonIgnoresCaseOnly)
{
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"ba7816bf", "BA7816BF", true},
        {"ba7816bf", "ba7816bf", true},
        {"", "", true},
        {"", "0", false},
        {"ba7816bf", "ba7816b", false},
        {"ba7816bf", "ba7816be", false},
        {"g", "G", true},
        {"\xc3\xa9", "\xc3\x89", false}, // non-ASCII bytes are compared as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

} // namespace
