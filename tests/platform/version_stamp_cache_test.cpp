/*
 * Takes one VersionStampCache through a chain of changes to a single path and counts how often its
 * reader callback runs. Each step starts from the file the step before it left behind and states
 * the total of reads so far, so steps cannot be reordered or dropped alone. A second path at the
 * end shows that entries are kept per path.
 */
#include "platform/version_stamp.h"
#include "platform/version_stamp_cache.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

testsupport::FakeProductSpec stamped(const std::string& version)
{
    testsupport::FakeProductSpec spec;
    spec.version = version;
    return spec;
}

// A program file is read again after each way it can change, and only then.
TEST(VersionStampCache, ReadsAgainOnlyWhenTheFileChanged)
{
    testsupport::TempDir dir;
    const fs::path exe = dir.path() / "updater.exe";
    int reads = 0;
    platform::VersionStampCache cache([&](const fs::path& file) {
        ++reads;
        return platform::readVersionStamp(file);
    });

    // Replaces the file's contents in place, keeping its size and modification time.
    const auto rewriteInPlace = [&](const std::string& version) {
        // Taken before the write, since both times are put back from it afterwards.
        struct stat before {};
        ASSERT_EQ(::stat(exe.c_str(), &before), 0);
        const fs::path fresh = dir.path() / "fresh.exe";
        testsupport::writeFakeProduct(fresh, stamped(version));
        std::ifstream in(fresh, std::ios::binary);
        // Opening for input and output keeps the existing file and its length; an output-only
        // stream would empty it first.
        std::fstream out(exe, std::ios::binary | std::ios::in | std::ios::out);
        out << in.rdbuf();
        // Closed before the times are set, because a later flush would move the modification time
        // again.
        out.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, exe.c_str(), times, 0), 0);
        ASSERT_EQ(fs::file_size(exe), static_cast<std::uintmax_t>(before.st_size));
    };

    const struct {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> version;
        int reads;
    } steps[] = {
        {"first read", [&] { testsupport::writeFakeProduct(exe, stamped("2.0.0.1")); }, "2.0.0.1", 1},
        {"unchanged", [] {}, "2.0.0.1", 1},
        {"unchanged again", [] {}, "2.0.0.1", 1},
        {"replaced by a rename", [&] { testsupport::writeFakeProduct(exe, stamped("2.0.0.2")); }, "2.0.0.2", 2},
        {"rewritten in place, same size and time", [&] { rewriteInPlace("2.0.0.3"); }, "2.0.0.3", 3},
        {"removed", [&] { fs::remove(exe); }, std::nullopt, 3},
        {"back again", [&] { testsupport::writeFakeProduct(exe, stamped("2.0.0.4")); }, "2.0.0.4", 4},
        {"a folder in its place", [&] { fs::remove(exe); fs::create_directory(exe); }, std::nullopt, 4},
    };
    // A missing file and a folder give no version without a call of the reader, so the count stays
    // at 3 and at 4 there.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(cache.read(exe), step.version);
        EXPECT_EQ(reads, step.reads);
    }

    // Another path is another file.
    const fs::path other = dir.path() / "other.exe";
    testsupport::writeFakeProduct(other, stamped("3.0.0.1"));
    EXPECT_EQ(cache.read(other), "3.0.0.1");
    EXPECT_EQ(reads, 5);
}

} // namespace
