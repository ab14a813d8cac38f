/*
 * Checks zip extraction from the naming rules up to whole archives on disk. The rules are tested
 * as plain function calls; the other tests share a fixture that gives each one a temporary folder
 * with an archive path, a destination and a separate "outside" folder where stray writes would
 * show up. A typical test writes an archive with testzip, sometimes damages it or plants files at
 * the target, extracts, and then inspects contents, modes, leftover files and the log. Tests that
 * loop over cases clear the log or the output folders between rounds where an earlier round would
 * otherwise influence the result.
 */
#include "updater/transfer/zip_extract.h"
#include "updater/transfer/zip_entry_rules.h"

#include "tests/support/test_paths.h"
#include "updater/app/log.h"
#include "platform/disk_space.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/sha256.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testzip::Entry;

namespace {

std::string readAll(const fs::path& p) { return updater::readTextFile(p); }

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Uses lstat, so a link would report its own mode rather than its target's. The mask drops the
// file type but keeps setuid, setgid and sticky, so an unwanted special bit makes a comparison
// fail. If lstat fails, the zeroed struct gives 0.
mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Folders count as well as files. A link counts as one entry and is not descended into, which is
// the iterator's default. The folder has to exist, because the iterator throws otherwise.
std::size_t filesBelow(const fs::path& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir))
        ++n;
    return n;
}

// The paths are initialised from tmp, so tmp has to stay the first member. The destination is
// deliberately not created here: a test that needs it beforehand makes it itself.
class ZipExtract : public ::testing::Test {
protected:
    void SetUp() override
    {
        updater::setLogFilePath(tmp.path() / "updater.log");
        fs::create_directories(outside);
    }
    // Runs before tmp is destroyed, so the logger no longer points into the folder when it goes
    // away.
    void TearDown() override { updater::setLogFilePath({}); }
    std::string log() const { return readAll(tmp.path() / "updater.log"); }

    testsupport::TempDir tmp;
    fs::path archive = tmp.path() / "package.zip";
    fs::path dest = tmp.path() / "stage" / "extract";
    fs::path outside = tmp.path() / "outside";
};

TEST(ZipEntryRules, NamesAndTypes)
{
    // A missing mode gives 0644 for files and 0755 for folders. Recorded permissions are kept
    // apart from two adjustments: the owner can always read and write (0004 becomes 0604) and
    // special bits are dropped (04755 becomes 0755). The .exe rows expect 0755 even where 0644 or
    // 0600 was recorded. "bin" shows that the recorded type alone can make a folder, without a
    // trailing slash.
    const struct {
        const char* name;
        std::optional<std::uint32_t> mode;
        bool accepted;
        bool directory;
        const char* path;
        mode_t perms;
    } cases[] = {
        {"data/a.txt", std::nullopt, true, false, "data/a.txt", 0644},
        {"data/", std::nullopt, true, true, "data", 0755},
        {"bin", 040755, true, true, "bin", 0755},
        {"run.sh", 0100755, true, false, "run.sh", 0755},
        {"private.key", 0100600, true, false, "private.key", 0600},
        {"odd", 0100004, true, false, "odd", 0604},
        {"setuid", 0104755, true, false, "setuid", 0755},
        {"launcher/launcher.exe", 0100644, true, false, "launcher/launcher.exe", 0755},
        {"updater.exe", std::nullopt, true, false, "updater.exe", 0755},
        {"vozurevozev.exe", 0100600, true, false, "vozurevozev.exe", 0755},
        {"\xd0\xb4\xd0\xb0/\xd1\x84.txt", std::nullopt, true, false, "\xd0\xb4\xd0\xb0/\xd1\x84.txt", 0644},
        {"", std::nullopt, false, false, "", 0},
        {"/etc/passwd", std::nullopt, false, false, "", 0},
        {"../evil", std::nullopt, false, false, "", 0},
        {"a/../../evil", std::nullopt, false, false, "", 0},
        {"a/..", std::nullopt, false, false, "", 0},
        {"./a", std::nullopt, false, false, "", 0},
        {"a//b", std::nullopt, false, false, "", 0},
        {"a\\b", std::nullopt, false, false, "", 0},
        {"..\\evil", std::nullopt, false, false, "", 0},
        {"C:/Windows/evil", std::nullopt, false, false, "", 0},
        {"c:evil", std::nullopt, false, false, "", 0},
        {"link", 0120777, false, false, "", 0},
        {"tty", 020644, false, false, "", 0},
        {"disk", 060644, false, false, "", 0},
        {"fifo", 010644, false, false, "", 0},
        {"sock", 0140644, false, false, "", 0},
    };
    for (const auto& c : cases) {
        const auto d = updater::classifyZipEntry(c.name, c.mode);
        EXPECT_EQ(d.accepted, c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_FALSE(d.reason.empty()) << c.name;
            // A refused entry only has to give a reason; its other fields are not checked.
            continue;
        }
        EXPECT_EQ(d.directory, c.directory) << c.name;
        EXPECT_EQ(d.relativePath, fs::path(c.path)) << c.name;
        EXPECT_EQ(d.mode, c.perms) << c.name;
    }
    // Host system 3 is Unix, the only one here whose high attribute half is read as a mode. The
    // last check covers a Unix entry with no attributes at all, which must come back as "not
    // recorded" and not as mode 0.
    EXPECT_EQ(updater::unixModeFromExternalAttributes(3, 0100755u << 16), std::optional<std::uint32_t>(0100755));
    EXPECT_EQ(updater::unixModeFromExternalAttributes(0, 0x20), std::nullopt) << "made on DOS/Windows";
    EXPECT_EQ(updater::unixModeFromExternalAttributes(3, 0), std::nullopt);
}

TEST_F(ZipExtract, ExtractsTreeWithModesAndReplacesWhatIsThere)
{
    testzip::writeZip(archive, {
        {"data/", "", std::nullopt},
        {"data/a.txt", "alpha", std::nullopt},
        {"launcher/launcher.exe", "ELF", 0100644},
        {"tools/run.sh", "#!/bin/sh\n", 0100755},
        {"\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5/readme.txt", "utf-8 names", std::nullopt},
        {"big.bin", std::string(300000, 'z'), 0100644},
        {"empty.txt", "", std::nullopt},
    });
    // What an earlier version left: a file to replace, and a link that must not be followed.
    fs::create_directories(dest / "data");
    { std::ofstream(dest / "data" / "a.txt") << "old content that is longer"; }
    { std::ofstream(outside / "victim.txt") << "victim"; }
    // The archive's empty.txt has no content, so opening it for writing through this link would
    // truncate victim.txt. The link itself has to be replaced by a regular file.
    fs::create_symlink(outside / "victim.txt", dest / "empty.txt");

    ASSERT_TRUE(updater::extractZip(archive, dest)) << log();
    EXPECT_EQ(readAll(dest / "data" / "a.txt"), "alpha");
    EXPECT_EQ(readAll(dest / "launcher" / "launcher.exe"), "ELF");
    EXPECT_EQ(modeOf(dest / "launcher" / "launcher.exe"), 0755u);
    EXPECT_EQ(modeOf(dest / "tools" / "run.sh"), 0755u);
    EXPECT_EQ(modeOf(dest / "data" / "a.txt"), 0644u);
    EXPECT_EQ(readAll(dest / "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5" / "readme.txt"), "utf-8 names");
    EXPECT_EQ(readAll(dest / "big.bin"), std::string(300000, 'z'));
    EXPECT_FALSE(fs::is_symlink(dest / "empty.txt"));
    EXPECT_EQ(readAll(dest / "empty.txt"), "");
    EXPECT_EQ(readAll(outside / "victim.txt"), "victim");
    // Six files plus the four folders data, launcher, tools and the one with the UTF-8 name make
    // 10; a leftover temporary file would make it 11.
    EXPECT_EQ(filesBelow(dest), 10u) << "no temporary files left";
}

TEST_F(ZipExtract, RefusedOrDamagedEntriesFailTheWholeExtraction)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        // A plain function pointer is enough because the damaging lambdas capture nothing; null
        // leaves the archive as written.
        void (*damage)(const fs::path&);
    };
    // Points into the watched folder, so an absolute name that was honoured would be caught by the
    // count of files outside.
    const std::string abs = (outside / "abs.txt").string();
    // Each archive starts with a good entry, so the checks can tell a stop at the bad entry from a
    // refusal of the whole archive up front. In the deep case, "a/.." cancels out and the two
    // remaining ".." climb from stage/extract to the temporary root, which would lead to
    // outside/evil.txt.
    const std::vector<Case> cases = {
        {"parent element", {{"ok.txt", "ok", {}}, {"../outside/evil.txt", "x", {}}}, nullptr},
        {"deep parent element", {{"ok.txt", "ok", {}}, {"a/../../../outside/evil.txt", "x", {}}}, nullptr},
        {"absolute name", {{"ok.txt", "ok", {}}, {abs, "x", {}}}, nullptr},
        {"backslashes", {{"ok.txt", "ok", {}}, {"..\\..\\outside\\evil.txt", "x", {}}}, nullptr},
        {"drive letter", {{"ok.txt", "ok", {}}, {"C:/outside/evil.txt", "x", {}}}, nullptr},
        {"symlink", {{"ok.txt", "ok", {}}, {"link", (outside / "evil.txt").string(), 0120777}}, nullptr},
        {"device", {{"ok.txt", "ok", {}}, {"tty", "", 020666}}, nullptr},
        {"larger than declared", {{"ok.txt", "ok", {}}, {"bomb.bin", std::string(100000, 'b'), {}}},
         [](const fs::path& a) { testzip::patchDeclaredSize(a, "bomb.bin", 10); }},
        {"bad crc", {{"ok.txt", "ok", {}}, {"crc.bin", std::string(5000, 'c'), {}}},
         [](const fs::path& a) { testzip::corruptCrc(a, "crc.bin"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        // With the old log gone, the error searched for below can only come from this case.
        fs::remove(tmp.path() / "updater.log");
        testzip::writeZip(archive, c.entries);
        if (c.damage)
            c.damage(archive);
        EXPECT_FALSE(updater::extractZip(archive, dest));
        EXPECT_NE(log().find("[ERROR] Zip extraction failed."), std::string::npos) << log();
        EXPECT_EQ(filesBelow(outside), 0u) << "nothing may land outside the destination";
        EXPECT_EQ(readAll(dest / "ok.txt"), "ok") << "entries before the failure stay";
        // The one file is ok.txt. For the size and CRC cases this also proves that data already
        // unpacked before the mismatch was noticed has been removed.
        EXPECT_EQ(filesBelow(dest), 1u) << "no partial file of the refused entry";
    }
}

TEST_F(ZipExtract, NeverWritesThroughALinkedFolderInTheDestination)
{
    testzip::writeZip(archive, {{"data/evil.txt", "x", {}}});
    fs::create_directories(dest);
    // The entry name data/evil.txt is harmless by itself, so the name rules cannot refuse it.
    // Extraction has to notice that "data" on disk is a link; following it would create evil.txt
    // in the outside folder.
    fs::create_directory_symlink(outside, dest / "data");
    EXPECT_FALSE(updater::extractZip(archive, dest));
    EXPECT_EQ(filesBelow(outside), 0u);
}

TEST_F(ZipExtract, UnreadableArchives)
{
    { std::ofstream(archive) << "this is an error page, not a zip"; }
    EXPECT_FALSE(updater::extractZip(archive, dest));
    EXPECT_FALSE(updater::extractZip(tmp.path() / "missing.zip", dest));
    EXPECT_FALSE(updater::extractZipPayload(archive, tmp.path() / "out", "payload"));
    EXPECT_NE(log().find("[ERROR] Cannot open zip archive."), std::string::npos);
    // The bytes overload logs the same message as the calls above, so the log is cleared to make
    // sure the next search finds a new line.
    fs::remove(tmp.path() / "updater.log");
    EXPECT_FALSE(updater::extractZipPayload(std::string_view("this is an error page, not a zip"), tmp.path() / "out",
                                            "payload", std::nullopt, updater::PayloadOutput::NewFile));
    EXPECT_NE(log().find("[ERROR] Cannot open zip archive."), std::string::npos);
    // Covers both payload calls, since they were given the same output path.
    EXPECT_FALSE(fs::exists(tmp.path() / "out"));
    EXPECT_EQ(log().find("Zip extraction failed."), std::string::npos);
}

TEST_F(ZipExtract, PayloadNeedsExactlyOneFileEntryOfThatName)
{
    // Two messages separate two kinds of failure: the archive does not have the required single
    // file, or it has it but the entry cannot be extracted.
    const std::string wrongShape = "[ERROR] ZIP must contain exactly one file entry named payload.";
    const std::string failed = "[ERROR] Failed to extract payload from zip.";
    // Folder entries are not counted as files, so "dir/" beside the payload is accepted while
    // "payload/" alone is not. Names match case-sensitively. The byte limit is inclusive: the four
    // bytes of "data" pass with a limit of 4 and fail with 3.
    const struct {
        const char* name;
        std::vector<Entry> entries;
        std::string entryName;
        std::optional<std::uint64_t> maxBytes;
        bool ok;
        std::string logged;
    } cases[] = {
        {"payload beside a folder", {{"dir/", "", {}}, {"payload", "data", 0100755}}, "payload", {}, true, ""},
        {"named entry", {{"objects/ab12", "data", {}}}, "objects/ab12", 4, true, ""},
        {"two files, one of them payload", {{"payload", "data", {}}, {"extra", "x", {}}}, "payload", {}, false, wrongShape},
        {"one file of another name", {{"Payload", "data", {}}}, "payload", {}, false, wrongShape},
        {"only folders", {{"payload/", "", {}}}, "payload", {}, false, wrongShape},
        {"empty archive", {}, "payload", {}, false, wrongShape},
        {"larger than the manifest says", {{"payload", "data", {}}}, "payload", 3, false, failed},
        {"payload is a link", {{"payload", "/etc/passwd", 0120777}}, "payload", {}, false, failed},
    };
    // The archive read from its file, or from bytes the caller holds (an object just downloaded).
    for (const bool fromBytes : {false, true})
    for (const auto output : {updater::PayloadOutput::Replace, updater::PayloadOutput::NewFile}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (output == updater::PayloadOutput::NewFile ? ", new file" : "")
                         + (fromBytes ? ", from bytes" : ""));
            fs::remove(tmp.path() / "updater.log");
            const fs::path out = tmp.path() / "stage" / "files" / "resources" / "models3.dat";
            // Removes the parent folders too, so each round also shows that extraction creates
            // them, and NewFile never meets the output of an earlier round.
            fs::remove_all(tmp.path() / "stage");
            if (c.entries.empty()) {
                // libzip writes no file for an archive without entries; write the bare end record.
                std::ofstream(archive, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
            } else {
                testzip::writeZip(archive, c.entries);
            }
            updater::PayloadWritten written;
            // Has to outlive the call below, because the string_view only refers to these bytes.
            const std::string bytes = readAll(archive);
            EXPECT_EQ(fromBytes ? updater::extractZipPayload(std::string_view(bytes), out, c.entryName, c.maxBytes,
                                                             output, &written)
                                : updater::extractZipPayload(archive, out, c.entryName, c.maxBytes, output, &written),
                      c.ok)
                << log();
            if (c.ok) {
                EXPECT_EQ(readAll(out), "data");
                // The payload alone: a temporary file left beside it would raise the count.
                EXPECT_EQ(filesBelow(out.parent_path()), 1u);
                EXPECT_EQ(written.size, 4u);
                // The digest reported by the extraction is compared with one computed from the
                // finished file on disk.
                EXPECT_EQ(written.sha256, updater::sha256File(out));
            } else {
                // symlink_status looks at the path itself, so even a link whose target does not
                // exist would be noticed.
                EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << "nothing half-written is left";
                EXPECT_NE(log().find(c.logged), std::string::npos) << log();
            }
        }
    }
}

// What is already at the output: replaced in one rename (a link too, never written through), or,
// for a file made new in an emptied stage, a refusal that leaves both the entry and its target as
// they were.
TEST_F(ZipExtract, PayloadOverWhatIsAlreadyAtTheOutput)
{
    // The payload is four bytes and the limit passed below is 4, so a refusal in this test cannot
    // come from the size.
    testzip::writeZip(archive, {{"payload", "data", {}}});
    const fs::path out = dest / "bin" / "a.dll";
    const struct {
        const char* name;
        // Called only after the folders have been recreated for the case, since the file or link
        // needs its parent to exist.
        std::function<void()> plant;
        updater::PayloadOutput output;
        bool ok;
    } cases[] = {
        {"file, replaced", [&] { writeFile(out, "old"); }, updater::PayloadOutput::Replace, true},
        {"link, replaced", [&] { fs::create_symlink(outside / "victim.txt", out); }, updater::PayloadOutput::Replace, true},
        {"dangling link, replaced", [&] { fs::create_symlink(outside / "new.txt", out); },
         updater::PayloadOutput::Replace, true},
        {"file, refused as new", [&] { writeFile(out, "old"); }, updater::PayloadOutput::NewFile, false},
        {"link, refused as new", [&] { fs::create_symlink(outside / "victim.txt", out); },
         updater::PayloadOutput::NewFile, false},
        {"dangling link, refused as new", [&] { fs::create_symlink(outside / "new.txt", out); },
         updater::PayloadOutput::NewFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        fs::remove_all(outside);
        fs::create_directories(out.parent_path());
        fs::create_directories(outside);
        writeFile(outside / "victim.txt", "victim");
        c.plant();
        // Taken without following links, so a planted link is remembered as a link, dangling or
        // not.
        const auto before = fs::symlink_status(out).type();
        EXPECT_EQ(updater::extractZipPayload(archive, out, "payload", 4, c.output), c.ok) << log();
        EXPECT_EQ(readAll(outside / "victim.txt"), "victim");
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(fs::exists(outside / "new.txt"));
        if (c.ok) {
            // Also looks at the path itself: a link to a regular file would not pass.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
            EXPECT_EQ(readAll(out), "data");
        } else {
            EXPECT_EQ(fs::symlink_status(out).type(), before);
        }
        EXPECT_EQ(filesBelow(out.parent_path()), 1u) << "no temporary files left";
    }
}

TEST_F(ZipExtract, PayloadWrittenIsCountedAndHashedOverEveryRead)
{
    // Larger than one read of the entry, and not a multiple of it.
    std::string data;
    // The text runs "0,7919,15838," and so on without repeating a number, so a block that was
    // lost, doubled or swapped would change the content and the digest. It stops at the first
    // length of 300000 or more.
    for (int i = 0; data.size() < 300000; ++i)
        data += std::to_string(i * 7919) + ",";
    testzip::writeZip(archive, {{"payload", data, {}}});
    for (const auto output : {updater::PayloadOutput::Replace, updater::PayloadOutput::NewFile}) {
        const fs::path out = tmp.path() / "product" / "resources" / "models4.dat";
        // Without this the NewFile round would be refused because of the file left by the Replace
        // round.
        fs::remove_all(tmp.path() / "product");
        updater::PayloadWritten written;
        ASSERT_TRUE(updater::extractZipPayload(archive, out, "payload", data.size(), output, &written)) << log();
        EXPECT_EQ(written.size, data.size());
        EXPECT_EQ(written.sha256, updater::sha256File(out));
        EXPECT_EQ(readAll(out), data);
    }
}

TEST_F(ZipExtract, PayloadModeFollowsTheOutputFileName)
{
    // The entry is called "payload" every time, so the expected mode can only follow from the
    // output name and the recorded mode. The .exe outputs get 0755 whatever was recorded; the
    // others keep the recorded mode, or get 0644 when there is none.
    const struct {
        const char* output;
        std::optional<std::uint32_t> entryMode;
        mode_t mode;
    } cases[] = {
        {"vozurevozev.exe", 0100644, 0755},
        {"vozurevozev.exe", 0100600, 0755},
        {"vozurevozev.exe", std::nullopt, 0755},
        {"bin/updater.exe", 0100644, 0755},
        {"resources/models3.dat", 0100600, 0600},
        {"resources/run.sh", 0100755, 0755},
        {"resources/models3.dat", std::nullopt, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        testzip::writeZip(archive, {{"payload", "data", c.entryMode}});
        for (const auto output : {updater::PayloadOutput::Replace, updater::PayloadOutput::NewFile}) {
            const fs::path out = tmp.path() / "product" / c.output;
            ASSERT_TRUE(updater::extractZipPayload(archive, out, "payload", std::nullopt, output)) << log();
            EXPECT_EQ(modeOf(out), c.mode);
            // Clears the way for the NewFile round, which refuses an output that already exists.
            fs::remove_all(tmp.path() / "product");
        }
    }
}

TEST_F(ZipExtract, DeclaredSizesBeyondTheFreeSpaceAreRefusedBeforeAnyWrite)
{
    // Entries that each declare 3.75 GiB until they add up to more than the volume has free.
    const auto available = platform::availableBytes(dest);
    // The destination does not exist yet, so the query has to give an answer for a path that is
    // still to be created.
    ASSERT_TRUE(available.has_value());
    // Stays below 0xFFFFFFFF, the value that zip reserves for sizes kept in a Zip64 field, so it
    // can be patched into the plain 32-bit field.
    const std::uint64_t kDeclared = 0xF0000000u;
    std::vector<Entry> entries = {{"readme.txt", "first", {}}};
    // The "<=" adds one entry more than fits. With 10 GiB free the division gives 2, so three
    // entries are added and declare 11.25 GiB together.
    for (std::uint64_t i = 0; i <= *available / kDeclared; ++i)
        entries.push_back({"big-" + std::to_string(i) + ".bin", "small", {}});
    testzip::writeZip(archive, entries);
    // Starts at 1 to leave readme.txt with its true size. The big entries really hold five bytes
    // each, so only the declared sizes can cause the refusal.
    for (std::size_t i = 1; i < entries.size(); ++i)
        testzip::patchDeclaredSize(archive, entries[i].name, static_cast<std::uint32_t>(kDeclared));

    EXPECT_FALSE(updater::extractZip(archive, dest));
    EXPECT_NE(log().find("[WARN] Not enough disk space to extract "), std::string::npos) << log();
    // readme.txt comes first and would fit, so it would be on disk if space were checked entry by
    // entry.
    EXPECT_FALSE(fs::exists(dest / "readme.txt")) << "refused before the first entry";
}

} // namespace
