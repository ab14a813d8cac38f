/*
 * Checks digests of installed files that are hashed ahead of an update and later given to the
 * planner in place of a fresh reading. hashAhead reads the named files under an open folder, find
 * answers for a file's current status, and buildObjectPlanV3 uses the answers to decide what to
 * fetch. The tests write files, wait until the clock has passed their change times, hash them, and
 * then alter some to see which digests still answer.
 */
#include "updater/flows/known_file_digests.h"

#include "tests/support/private_mounts.h"
#include "tests/support/test_paths.h"
#include "updater/flows/release_v3.h"
#include "tests/support/tree_files.h"
#include "updater/transfer/sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using updater::FileIdentity;

// Nanoseconds since the epoch, the unit of a file identity's change time. The coarse clock moves
// in ticks and can lag behind the precise one, so once it is past a change time the precise one is
// too.
long long coarseNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct stat statusOf(const fs::path& file)
{
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// Digests are kept only of files changed before the reading began: the files of a test are
// written, then the clock is let past them.
void waitPastChanges(const fs::path& folder)
{
    long long latest = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        latest = std::max(latest, updater::fileIdentityOf(statusOf(entry.path())).changed);
    // Equal is not enough: a file changed at 5000 has no valid digest from a reading begun at
    // 5000, so the loop goes on until the clock is strictly later.
    while (coarseNow() <= latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Writes `content` into the file itself (same inode) and sets its times back as they were.
void rewriteKeepingTimes(const fs::path& file, const std::string& content)
{
    const struct stat before = statusOf(file);
    testtree::writeFile(file, content);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // utimensat sets the access and modification times but not the change time, which moves to the
    // present and is the trace the rewrite leaves. A failed assertion here leaves this helper, not
    // the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(KnownFileDigests, ADigestHoldsOnlyForTheSameUnchangedFileChangedBeforeTheReading)
{
    // Modified at 4000 and last changed at 5000, so a reading begun at 5001 is the earliest whose
    // digest can hold.
    const FileIdentity taken{1, 2, 3, 4000, 5000};
    const auto with = [&](auto change) {
        FileIdentity other = taken;
        change(other);
        return other;
    };
    const struct {
        const char* name;
        FileIdentity now;
        long long readingStarted;
        bool holds;
    } cases[] = {
        {"unchanged, changed before the reading", taken, 5001, true},
        {"changed at the very start of the reading", taken, 5000, false},
        {"changed after the reading began", taken, 4999, false},
        {"other device", with([](FileIdentity& i) { i.device = 9; }), 5001, false},
        {"other inode", with([](FileIdentity& i) { i.inode = 9; }), 5001, false},
        {"other size", with([](FileIdentity& i) { i.size = 9; }), 5001, false},
        {"modification time moved", with([](FileIdentity& i) { i.modified = 4001; }), 5001, false},
        {"change time moved, modification time set back", with([](FileIdentity& i) { i.changed = 6000; }), 5001,
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater::digestStillHolds(taken, c.readingStarted, c.now), c.holds) << c.name;
}

TEST(KnownFileDigests, HashesTheRegularFilesNamedAndAnswersOnlyWhileTheyAreUnchanged)
{
    const testsupport::TempDir dir;
    const fs::path folder = dir.path() / "Human";
    testtree::writeFiles(folder, {{"a.dll", "aaaa"}, {"b.dll", "bbbb"}, {"c.dll", "cccc"}, {"sub/d.dat", "dddd"}});
    testtree::writeFile(dir.path() / "outside.dat", "outside");
    fs::create_symlink(dir.path() / "outside.dat", folder / "link.dat");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Another volume mounted inside is not the product's.
    ASSERT_TRUE(testsupport::enterPrivateMountNamespace());
    testsupport::PrivateMounts mounts;
    ASSERT_TRUE(mounts.tmpfs(folder / "mnt")) << mounts.error();
    testtree::writeFile(folder / "mnt" / "e.dat", "eeee");
    // Comes after the last write: a file made later could share its change time with the start of
    // the reading and lose its digest.
    waitPastChanges(dir.path());

    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    updater::KnownFileDigests known;
    const std::atomic<bool> go{false};
    // The FIFO would hold a blocking open; the link and the folder are not the files named.
    known.hashAhead(fd, {"a.dll", "b.dll", "c.dll", "sub/d.dat", "link.dat", "pipe", "sub", "missing.dll", "mnt/e.dat"},
                    go);
    ::close(fd);
    // Nine names were given. The three DLLs and sub/d.dat count; the link, the FIFO, the folder,
    // the missing file and the file on the other mount leave no entry.
    EXPECT_EQ(known.size(), 4u);

    const auto found = [&](const fs::path& file) { return known.find(statusOf(file)); };
    for (const char* name : {"a.dll", "b.dll", "c.dll", "sub/d.dat"}) {
        const updater::Sha256Digest* digest = found(folder / name);
        ASSERT_NE(digest, nullptr) << name;
        EXPECT_TRUE(updater::digestEqualsHex(*digest, *updater::sha256File(folder / name))) << name;
    }
    EXPECT_EQ(found(folder / "link.dat"), nullptr);
    EXPECT_EQ(found(folder / "mnt" / "e.dat"), nullptr);
    EXPECT_EQ(found(dir.path() / "outside.dat"), nullptr);

    // Rewritten in place, same size and times: the change time gives it away.
    rewriteKeepingTimes(folder / "a.dll", "AAAA");
    EXPECT_EQ(found(folder / "a.dll"), nullptr);
    // Replaced by another file with the same size and times.
    testtree::writeFile(folder / "b.new", "BBBB");
    // The new file gets the old one's times before the rename, so size and times agree, and the
    // inode and change time are left to tell the two apart.
    const struct stat old = statusOf(folder / "b.dll");
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "b.new").c_str(), times, 0), 0);
    fs::rename(folder / "b.new", folder / "b.dll");
    EXPECT_EQ(found(folder / "b.dll"), nullptr);
    // Untouched beside them.
    EXPECT_NE(found(folder / "c.dll"), nullptr);

    // Told to stop before it begins, it reads nothing.
    const int again = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A fresh object, since the first one already holds entries. If the stop flag were ignored,
    // c.dll would make the size 1.
    updater::KnownFileDigests stopped;
    const std::atomic<bool> stop{true};
    stopped.hashAhead(again, {"c.dll"}, stop);
    ::close(again);
    EXPECT_EQ(stopped.size(), 0u);
}

// The plan reads again every file whose digest no longer holds, and compares the ones that do with
// the release's digests as it compares a reading.
TEST(KnownFileDigests, ThePlanFetchesEveryFileChangedSinceItsDigestWasTaken)
{
    const testsupport::TempDir dir;
    const fs::path folder = dir.path() / "Human";
    const std::map<std::string, std::string> installed = {
        {"vozurevozev.exe", "exe A"}, {"a.dll", "aaaa"}, {"b.dll", "bbbb"}, {"c.dll", "cccc"}, {"d.dll", "dddd"}};
    testtree::writeFiles(folder, installed);
    waitPastChanges(folder);
    updater::KnownFileDigests known;
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::atomic<bool> go{false};
        known.hashAhead(fd, {"vozurevozev.exe", "a.dll", "b.dll", "c.dll", "d.dll"}, go);
        ::close(fd);
    }
    ASSERT_EQ(known.size(), installed.size());

    // On disk a.dll and b.dll now differ from the release, while the digests taken earlier still
    // match it: relying on those would leave both files out of the plan.
    rewriteKeepingTimes(folder / "a.dll", "AAAA");
    testtree::writeFile(folder / "b.new", "BBBB");
    fs::rename(folder / "b.new", folder / "b.dll");

    const auto file = [&](const std::string& path, const std::string& content, bool upper = false) {
        testsupport::TempDir scratch;
        testtree::writeFile(scratch.path() / "f", content);
        updater::ManifestV3File f;
        f.path = path;
        f.policy = "managed";
        f.sha256 = *updater::sha256File(scratch.path() / "f");
        if (upper)
            for (char& c : f.sha256)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        f.size = content.size();
        f.archive.url = "https://updates.test/" + path + ".zip";
        // Any well-formed digest will do, as nothing is downloaded. The path length picks a letter
        // from a to f: a.dll has 5 characters and gets 64 times 'f'.
        f.archive.sha256 = std::string(64, 'a' + static_cast<char>(path.size() % 6));
        f.archive.size = 10;
        return f;
    };
    updater::ManifestV3 release;
    release.files = std::vector<updater::ManifestV3File>{
        file("vozurevozev.exe", "exe B"), // a new release of the file, same size
        file("a.dll", "aaaa"), file("b.dll", "bbbb"), file("c.dll", "cccc"), file("d.dll", "dddd", true)};
    // In release order: "exe A" became "exe B", and the two DLLs were changed on disk. c.dll and
    // d.dll match, the latter through an upper-case digest.
    const std::vector<std::string> expected = {"vozurevozev.exe", "a.dll", "b.dll"};
    // With null the plan reads the files itself. Both ways must give the same list, so the digests
    // save reading without changing the outcome.
    for (const updater::KnownFileDigests* digests : std::initializer_list<const updater::KnownFileDigests*>{&known, nullptr}) {
        const updater::ObjectPlanV3 plan = updater::buildObjectPlanV3(release, folder, std::nullopt, false, digests);
        std::vector<std::string> fetched;
        for (const updater::ManifestV3File& f : plan.files)
            fetched.push_back(f.path);
        EXPECT_EQ(fetched, expected) << (digests ? "with the digests read ahead" : "reading every file");
    }
}

TEST(KnownFileDigests, DigestEqualsHexInEitherCaseAndNothingElse)
{
    updater::Sha256Digest digest {};
    // The bytes run from 0x0a over 0x12 to 0xfa, and the last value, 31 * 8 + 10 = 258, wraps to
    // 0x02. Bytes such as 0xfa give letters, without which the upper-case text would equal the
    // lower-case one.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(i * 8 + 0x0a);
    std::string lower;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : digest) {
        lower.push_back(kHex[b >> 4]);
        lower.push_back(kHex[b & 0x0f]);
    }
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string otherDigit = lower;
    // The last digit is '2' here and becomes '0', so a comparison that stopped early would miss
    // the difference.
    otherDigit[63] = otherDigit[63] == '0' ? '1' : '0';
    std::string notHex = lower;
    notHex[10] = 'g';
    const std::pair<std::string, bool> cases[] = {
        {lower, true}, {upper, true}, {otherDigit, false}, {notHex, false}, {lower.substr(0, 62), false},
        {lower + "0", false}, {"", false},
    };
    for (const auto& [hex, equal] : cases)
        EXPECT_EQ(updater::digestEqualsHex(digest, hex), equal) << hex;
}

} // namespace
