/*
 * Checks how a version stamp, a prefix with dotted numbers and a closing NUL, is found in a
 * buffer, in a plain file and in a named section of an ELF program. ElfImage builds small ELF
 * files in memory, and tests overwrite single fields with put before write stores the file. lookUp
 * shows the outcome of the section search alone, while readVersionStamp shows the version that
 * results from it. Found and Malformed settle the answer without a look at other text in the file;
 * a file without the section is scanned instead.
 */
#include "platform/posix_file.h"
#include "platform/version_stamp.h"
#include "platform/version_stamp_section.h"
#include "tests/support/fake_product.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Outcome = platform::ElfSectionLookup::Outcome;

struct StampCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
};

// The NUL is appended as a string of length one, because a NUL inside a literal would end the text
// when it is converted to std::string.
std::string withNul(const std::string& s) { return s + std::string(1, '\0'); }

void writeFile(const fs::path& file, const std::string& bytes)
{
    // Cases reuse one file name, so the longer contents of an earlier case must not remain behind
    // the new ones.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes this process has read through read(2) and pread(2) so far.
std::uint64_t bytesReadByProcess()
{
    // Each line is a name with its colon and a number, such as "rchar: 1234", so the key compared
    // below includes the colon. Only the difference of two calls is of use, as the counter covers
    // the whole process.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Runs only the section search, with the size from fstat as the end of the file. If the file
// cannot be opened, the failure is recorded and a default result returned, so the caller's loop
// goes on.
platform::ElfSectionLookup lookUp(const fs::path& file)
{
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        ADD_FAILURE() << "cannot open " << file;
        return {};
    }
    return platform::findVersionStampSection(fd.get(), static_cast<std::uint64_t>(st.st_size));
}

// An ELF file of our own making: the header at 0; from `at` the sections' bytes, the section name
// table and the section header table. Sections: 0 (null), those given, then ".shstrtab".
struct ElfSection {
    std::string name;
    std::uint32_t type;
    std::string data;
};

// Section types of the ELF format. A kNoBits section has a size in its header but no bytes in the
// file.
constexpr std::uint32_t kProgBits = 1, kStrTab = 3, kNote = 7, kNoBits = 8;

// Lays out the file once in the constructor and keeps it as two buffers, head_ at offset 0 and
// body_ at bodyAt_. Later changes go through put by file offset, so a test can damage a field
// without building the image again. Copies are independent, which lets one sound image serve many
// cases.
class ElfImage {
public:
    ElfImage(const std::vector<ElfSection>& sections, bool is64 = true, bool bigEndian = false,
             std::uint64_t at = 0)
        : is64_(is64), big_(bigEndian)
    {
        // The ELF header takes 64 bytes in the 64-bit class and 52 in the 32-bit class. The body
        // cannot start inside it, so a smaller `at` is raised to the header's end.
        head_.assign(is64 ? 64 : 52, '\0');
        bodyAt_ = at < head_.size() ? head_.size() : at;
        std::vector<ElfSection> all = sections;
        // Added with empty data, because its contents are the names of all sections, its own
        // included, and are known only after the loop below.
        all.push_back({".shstrtab", kStrTab, {}});
        // The table starts with a NUL, so offset 0 is the empty name of the null section. For
        // usualSections() the names then start at 1, 7, 15, 39 and 45.
        std::string names(1, '\0');
        std::vector<std::uint64_t> nameAt, dataAt;
        for (const auto& s : all) {
            nameAt.push_back(names.size());
            names += s.name + '\0';
        }
        all.back().data = names;
        // Offsets are taken before the data is added. A kNoBits section gets an offset too, but
        // adds nothing to the body.
        for (const auto& s : all) {
            dataAt.push_back(bodyAt_ + body_.size());
            if (s.type != kNoBits)
                body_ += s.data;
        }
        // Keeps the section table aligned. With usualSections() in a 64-bit image the data takes
        // 200 + 24 + 40 + 32 + 55 = 351 bytes, padded to 352; the table starts at 64 + 352 = 416,
        // and its six entries of 64 bytes end the file at 800.
        while (body_.size() % 8)
            body_ += '\0';
        tableAt_ = bodyAt_ + body_.size();
        // One entry more than `all` holds: entry 0 is the null section and stays zero.
        body_.append((all.size() + 1) * entrySize(), '\0');

        // The literal is split because the E would otherwise be read as another digit of the hex
        // escape.
        head_.replace(0, 4, "\x7f" "ELF");
        // These bytes hold the class, the byte order and the format version. They are single
        // bytes, so they can be set without put.
        head_[4] = is64 ? 2 : 1;
        head_[5] = bigEndian ? 2 : 1;
        head_[6] = 1;
        // The header's section table offset, entry size, entry count and names index. The null
        // section shifts indexes by one, so .shstrtab, last in `all`, has index all.size(): 5 of 6
        // entries for usualSections().
        put(is64 ? 0x28 : 0x20, tableAt_, is64 ? 8 : 4);
        put(is64 ? 0x3A : 0x2E, entrySize(), 2);
        put(is64 ? 0x3C : 0x30, all.size() + 1, 2);
        put(is64 ? 0x3E : 0x32, all.size(), 2);
        for (std::size_t i = 0; i < all.size(); ++i) {
            // A kNoBits section claims 64 bytes here though none were written for it.
            const std::uint64_t size = all[i].type == kNoBits ? 64 : all[i].data.size();
            setSection(i + 1, nameAt[i], all[i].type, dataAt[i], size);
        }
    }

    std::size_t entrySize() const { return is64_ ? 64 : 40; }
    std::uint64_t tableAt() const { return tableAt_; }
    std::uint64_t end() const { return bodyAt_ + body_.size(); }
    // File offset of a field in a section header. In the 64-bit usualSections() image, the offset
    // field of section 3 is at 416 + 3 * 64 + 24 = 632.
    std::uint64_t sectionField(std::size_t index, std::size_t at) const { return tableAt_ + index * entrySize() + at; }

    // Writes a number of the image's byte order at a file offset.
    void put(std::uint64_t offset, std::uint64_t value, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i) {
            // Picks the byte that belongs at position i: 0x0102 in two bytes becomes 02 01 in
            // little-endian order and 01 02 in big-endian order.
            const char byte = static_cast<char>((value >> (8 * (big_ ? width - 1 - i : i))) & 0xff);
            // An offset in the gap before the body wraps to a huge index, and one past the end is
            // too large, so body_.at throws in both cases and a wrong field position cannot go
            // unnoticed.
            if (offset + i < head_.size())
                head_[offset + i] = byte;
            else
                body_.at(offset + i - bodyAt_) = byte;
        }
    }

    // Fills only the four fields the tests use; the rest of the entry stays zero. Offset and size
    // are 8 bytes wide in the 64-bit class and 4 in the 32-bit class, which also moves them within
    // the entry.
    void setSection(std::size_t index, std::uint64_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size)
    {
        put(sectionField(index, 0), name, 4);
        put(sectionField(index, 4), type, 4);
        put(sectionField(index, is64_ ? 24 : 16), offset, is64_ ? 8 : 4);
        put(sectionField(index, is64_ ? 32 : 20), size, is64_ ? 8 : 4);
    }

    // The whole file; the gap between the header and the body stays a hole.
    void write(const fs::path& file, std::uint64_t cutAt = UINT64_MAX) const
    {
        const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ASSERT_GE(fd.get(), 0);
        ASSERT_EQ(::pwrite(fd.get(), head_.data(), head_.size(), 0), static_cast<ssize_t>(head_.size()));
        // Writing at bodyAt_ leaves the gap unwritten, so an image with its body near 64 MB needs
        // only a few KB of data.
        ASSERT_EQ(::pwrite(fd.get(), body_.data(), body_.size(), static_cast<off_t>(bodyAt_)),
                  static_cast<ssize_t>(body_.size()));
        // Cutting happens on disk after a full write, so the headers still describe the uncut
        // file. The default cutAt is beyond any end and leaves the file whole.
        if (cutAt < end()) {
            ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(cutAt)), 0);
        }
    }

private:
    bool is64_;
    bool big_;
    std::string head_;
    std::uint64_t bodyAt_ = 0;
    std::string body_;
    std::uint64_t tableAt_ = 0;
};

// 40 bytes: the 23-byte prefix, seven characters of version, its NUL and nine more, so the section
// is longer than the stamp in it.
const std::string kStampData = withNul("QUORENTIX_FILE_VERSION:7.6.5.4") + std::string(9, '\0');

// A program's usual sections around the stamp one (section 1 .text, 2 .rodata, 3 stamp, 4 .data,
// 5 .shstrtab).
std::vector<ElfSection> usualSections(const std::string& stampName = ".note.quorentix.version")
{
    // .rodata holds the bare prefix with no version after it, ahead of the stamp section, so a
    // scan has to pass over a match that is no stamp.
    return {{".text", kProgBits, std::string(200, '\x90')},
            {".rodata", kProgBits, withNul("QUORENTIX_FILE_VERSION:")},
            {stampName, kNote, kStampData},
            {".data", kProgBits, std::string(32, '\1')}};
}

TEST(VersionStamp, FindsTheFirstValidStamp)
{
    // A version here has two to four parts. Five digits in a part are accepted in the scan test
    // below, while the six of 123456 are refused. An invalid stamp does not end the search: in
    // "bad then good" the second one counts.
    const StampCase cases[] = {
        {"four parts", withNul("xxQUORENTIX_FILE_VERSION:1.0.1.95") + "tail", "1.0.1.95"},
        {"two parts", withNul("QUORENTIX_FILE_VERSION:2.7"), "2.7"},
        {"no stamp", withNul("nothing here"), std::nullopt},
        {"not terminated", "QUORENTIX_FILE_VERSION:1.2.3", std::nullopt},
        {"five parts", withNul("QUORENTIX_FILE_VERSION:1.2.3.4.5"), std::nullopt},
        {"letters", withNul("QUORENTIX_FILE_VERSION:1.2a"), std::nullopt},
        {"too many digits", withNul("QUORENTIX_FILE_VERSION:123456.1"), std::nullopt},
        {"bad then good", withNul("QUORENTIX_FILE_VERSION:x") + withNul("QUORENTIX_FILE_VERSION:3.1.4.1"), "3.1.4.1"},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::findVersionStamp(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    }
}

TEST(VersionStamp, ReadsFromFilesAndRefusesWhatIsNotAFile)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "vozurevozev.exe";
    {
        // The block closes the stream, so the whole body is on file before it is read.
        std::ofstream out(file, std::ios::binary);
        const std::string body = std::string(100000, '\x7f') + withNul("QUORENTIX_FILE_VERSION:4.5.6.7");
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    EXPECT_EQ(platform::readVersionStamp(file), "4.5.6.7");
    EXPECT_EQ(platform::readVersionStamp(dir.path()), std::nullopt);
    EXPECT_EQ(platform::readVersionStamp(dir.path() / "missing.exe"), std::nullopt);
    const auto fifo = dir.path() / "fifo.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::readVersionStamp(fifo), std::nullopt); // answered at once, not waiting for a writer
}

// Files without the section are read in pieces: a stamp across the border of two pieces, or a
// false start before it, is still found.
TEST(VersionStamp, ScanFindsStampsAcrossItsReadPieces)
{
    testsupport::TempDir dir;
    // The rows are placed around multiples of 1 MiB, so they meet the borders only as long as the
    // reader's pieces have that size.
    const std::uint64_t piece = 1024 * 1024;
    // Four parts of five digits make 47 bytes with prefix and NUL. For "last byte in the next
    // piece" the stamp starts at 1048576 - 47 + 1 = 1048530, and its NUL falls on 1048576, the
    // first byte after the border.
    const std::string stamp = withNul("QUORENTIX_FILE_VERSION:12345.23456.34567.45678");
    const struct {
        const char* name;
        std::uint64_t at;
        std::string before;
    } cases[] = {
        {"ends at the border", piece - stamp.size(), ""},
        {"last byte in the next piece", piece - stamp.size() + 1, ""},
        {"prefix cut", piece - 10, ""},
        {"starts at the border", piece, ""},
        {"after a false start across the border", piece + 20, withNul("QUORENTIX_FILE_VERSION:9.9")},
        {"in the third piece", 2 * piece + 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(c.at + stamp.size() + 100, 'x');
        // The false start is 27 bytes with its NUL. The NUL is left out and the other 26 end right
        // before c.at, so its version reads "9.9Q" and is invalid. With c.at at 20 past the border
        // it begins 6 bytes before the border.
        if (!c.before.empty()) // the false start runs into the next one
            bytes.replace(c.at - c.before.size() + 1, c.before.size() - 1, c.before.substr(0, c.before.size() - 1));
        bytes.replace(c.at, stamp.size(), stamp);
        const auto file = dir.path() / "product.bin";
        writeFile(file, bytes);
        EXPECT_EQ(platform::readVersionStamp(file), "12345.23456.34567.45678");
    }
}

// The stamp of a large program comes from its headers and section: a few KB are read, and text
// elsewhere in the file that looks like a stamp does not count.
TEST(VersionStamp, LargeFileIsReadThroughItsHeaders)
{
    testsupport::TempDir dir;
    const auto file = dir.path() / "updater.exe";
    const std::uint64_t size = 64ull * 1024 * 1024;
    // The body starts 8192 bytes before the 64 MB mark and is 736 bytes long, so the headers must
    // be followed to the far end of the file.
    ElfImage image(usualSections(), true, false, size - 8192);
    image.write(file);
    {
        // An older stamp as text near the start, where a scan would find it first.
        const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
        const std::string old = withNul("QUORENTIX_FILE_VERSION:0.0.0.1");
        ASSERT_EQ(::pwrite(fd.get(), old.data(), old.size(), 4096), static_cast<ssize_t>(old.size()));
    }
    ASSERT_GT(fs::file_size(file), size - 8192);

    // Taken right before the call, so that only the read under test and the counter's own small
    // read fall into the difference.
    const std::uint64_t before = bytesReadByProcess();
    EXPECT_EQ(platform::readVersionStamp(file), "7.6.5.4");
    const std::uint64_t read = bytesReadByProcess() - before;
    EXPECT_LT(read, 64u * 1024) << "bytes read for the stamp of a 64 MB file";

    const auto where = lookUp(file);
    EXPECT_EQ(where.outcome, Outcome::Found);
    // The offset must lie in the body at the file's end, not at the text written at 4096.
    EXPECT_GT(where.offset, size - 8192 - 1);
}

// Headers come from outside: each fault is refused (no crash, no read past the file), and the file
// gets no version rather than a guessed one.
TEST(VersionStamp, MalformedHeadersAreRefused)
{
    testsupport::TempDir dir;
    const ElfImage good(usualSections());
    const std::uint64_t end = good.end();
    constexpr std::size_t kStamp = 3, kNames = 5, kSections = 6; // indexes and count of usualSections()
    // A multiple of 8 just below 2^64. Added to a size it wraps to a small number: with the 40
    // bytes of the stamp section the sum is 32, which a plain comparison of offset plus size with
    // the file size would accept.
    const std::uint64_t huge = UINT64_MAX - 7;

    // cutAt comes last and has a default, so only rows that shorten the file need to give it.
    struct Case {
        const char* name;
        std::function<void(ElfImage&)> change;
        Outcome outcome;
        std::uint64_t cutAt = UINT64_MAX;
    };
    // The returned function runs after this call has ended, so it captures its values by copy.
    const auto field = [](std::uint64_t at, std::uint64_t value, std::size_t width) {
        return [=](ElfImage& image) { image.put(at, value, width); };
    };
    const auto sectionField = [](std::size_t index, std::size_t at, std::uint64_t value, std::size_t width) {
        return [=](ElfImage& image) { image.put(image.sectionField(index, at), value, width); };
    };
    // Each row starts from the sound image and changes only what its name tells, so the outcome
    // can be put down to that change. The "sound" row shows that the image is accepted without
    // one.
    const std::vector<Case> cases = {
        {"sound", [](ElfImage&) {}, Outcome::Found},
        {"cut inside the header", [](ElfImage&) {}, Outcome::Malformed, 40},
        {"cut inside the section table", [](ElfImage&) {}, Outcome::Malformed, end - 10},
        {"unknown class", field(4, 7, 1), Outcome::Malformed},
        {"unknown byte order", field(5, 0, 1), Outcome::Malformed},
        {"table past the end", field(0x28, end + 1, 8), Outcome::Malformed},
        {"table offset wraps around", field(0x28, huge, 8), Outcome::Malformed},
        {"entry size too small", field(0x3A, 16, 2), Outcome::Malformed},
        {"entry size huge", field(0x3A, 0xffff, 2), Outcome::Malformed},
        {"more sections than the file holds", field(0x3C, 4000, 2), Outcome::Malformed},
        {"extended count huge",
         [&](ElfImage& i) { i.put(0x3C, 0, 2); i.put(i.sectionField(0, 32), 1ull << 40, 8); }, Outcome::Malformed},
        {"extended count past the limit",
         [&](ElfImage& i) { i.put(0x3C, 0, 2); i.put(i.sectionField(0, 32), platform::kElfMaxSections + 1, 8); },
         Outcome::Malformed},
        {"extended count and names index",
         [&](ElfImage& i) {
             // ELF's form for large counts: a header count of 0 moves the real count to the size
             // field of section 0, and a names index of 0xffff moves the real index to its link
             // field at 40. With the true values 6 and 5 there, the file must still be found
             // sound.
             i.put(0x3C, 0, 2); i.put(i.sectionField(0, 32), kSections, 8);
             i.put(0x3E, 0xffff, 2); i.put(i.sectionField(0, 40), kNames, 4);
         }, Outcome::Found},
        {"names index out of range", field(0x3E, kSections, 2), Outcome::Malformed},
        {"names index extended past the table",
         [&](ElfImage& i) { i.put(0x3E, 0xffff, 2); i.put(i.sectionField(0, 40), 0xfffffff, 4); }, Outcome::Malformed},
        {"names past the end", sectionField(kNames, 24, end - 2, 8), Outcome::Malformed},
        {"names offset wraps around", sectionField(kNames, 24, huge, 8), Outcome::Malformed},
        {"names size wraps around", sectionField(kNames, 32, huge, 8), Outcome::Malformed},
        {"names too large", sectionField(kNames, 32, platform::kElfMaxSectionNamesBytes + 1, 8), Outcome::Malformed},
        {"names without file contents", sectionField(kNames, 4, kNoBits, 4), Outcome::Malformed},
        {"a name past the names", sectionField(2, 0, 0xfffffff0, 4), Outcome::Malformed},
        // The names end inside ".note.quorentix.version" (at 15, 23 bytes long).
        {"a name not terminated", sectionField(kNames, 32, 33, 8), Outcome::Malformed},
        {"stamp past the end", sectionField(kStamp, 24, end - 4, 8), Outcome::Malformed},
        {"stamp offset wraps around", sectionField(kStamp, 24, huge, 8), Outcome::Malformed},
        {"stamp size wraps around", sectionField(kStamp, 32, huge, 8), Outcome::Malformed},
        {"stamp section too large", sectionField(kStamp, 32, platform::kVersionStampSectionMaxBytes + 1, 8),
         Outcome::Malformed},
        {"stamp without file contents", sectionField(kStamp, 4, kNoBits, 4), Outcome::Malformed},
        {"no section table", field(0x28, 0, 8), Outcome::NoSection},
        {"no names table", field(0x3E, 0, 2), Outcome::NoSection},
        {"not an ELF file", field(1, 'X', 1), Outcome::NotElf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row, so changes do not add up.
        ElfImage image = good;
        c.change(image);
        const auto file = dir.path() / "program.exe";
        image.write(file, c.cutAt);
        const auto where = lookUp(file);
        EXPECT_EQ(where.outcome, c.outcome);
        // The section must lie within the file as it is on disk, not merely as its headers
        // describe it.
        if (where.outcome == Outcome::Found) {
            EXPECT_LE(where.offset + where.size, fs::file_size(file));
            EXPECT_EQ(platform::readVersionStamp(file), "7.6.5.4");
        } else if (where.outcome == Outcome::Malformed) {
            // In most of these files the stamp text is still intact, so an empty answer shows that
            // malformed headers do not lead to a scan.
            EXPECT_EQ(platform::readVersionStamp(file), std::nullopt);
        }
    }
}

// Both ELF classes and byte orders; a sound ELF file without the section (a program built by
// others) is scanned for the stamp text.
TEST(VersionStamp, ReadsEveryElfKindAndScansThoseWithoutTheSection)
{
    testsupport::TempDir dir;
    // In the ".rodata.stamp" row only the section name differs, so the lookup finds nothing and
    // the scan finds the same text. The last two rows are the reverse: the section exists without
    // a valid stamp, and the valid one in .rodata must not replace it.
    const struct {
        const char* name;
        ElfImage image;
        Outcome outcome;
        std::optional<std::string> version;
    } cases[] = {
        {"64-bit little-endian", ElfImage(usualSections()), Outcome::Found, "7.6.5.4"},
        {"64-bit big-endian", ElfImage(usualSections(), true, true), Outcome::Found, "7.6.5.4"},
        {"32-bit little-endian", ElfImage(usualSections(), false, false), Outcome::Found, "7.6.5.4"},
        {"32-bit big-endian", ElfImage(usualSections(), false, true), Outcome::Found, "7.6.5.4"},
        {"stamp text in another section", ElfImage(usualSections(".rodata.stamp")), Outcome::NoSection, "7.6.5.4"},
        {"section without a valid stamp",
         ElfImage({{".note.quorentix.version", kNote, withNul("QUORENTIX_FILE_VERSION:x")},
                   {".rodata", kProgBits, withNul("QUORENTIX_FILE_VERSION:1.2.3.4")}}),
         Outcome::Found, std::nullopt},
        {"empty section", ElfImage({{".note.quorentix.version", kNote, ""}, {".rodata", kProgBits, kStampData}}),
         Outcome::Found, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / "program.exe";
        c.image.write(file);
        EXPECT_EQ(lookUp(file).outcome, c.outcome);
        EXPECT_EQ(platform::readVersionStamp(file), c.version);
    }
}

// The programs our build stages carry the section, and their stamp is read from it alone.
TEST(VersionStamp, StagedProgramsCarryTheSection)
{
    const fs::path stage = testsupport::stageDir();
    std::vector<fs::path> programs = {stage / "updater.exe", stage / "fake-product" / "vozurevozev.exe"};
    if (fs::exists(stage / "launcher")) // a build without the launcher has none
        programs.push_back(stage / "launcher" / "launcher.exe");
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        ASSERT_TRUE(fs::is_regular_file(program));
        EXPECT_EQ(lookUp(program).outcome, Outcome::Found);
        // Read in full before the counter is taken, so these bytes do not count against the limit
        // below.
        const std::string bytes = bytesOf(program);
        // Gives an answer that does not depend on the ELF lookup. Equality below means the
        // section's stamp is also the first valid one in the whole file.
        const auto whole = platform::findVersionStamp(bytes.data(), bytes.size());
        ASSERT_TRUE(whole.has_value());
        const std::uint64_t before = bytesReadByProcess();
        EXPECT_EQ(platform::readVersionStamp(program), whole);
        EXPECT_LT(bytesReadByProcess() - before, 64u * 1024);
    }

    // A copy whose section stamp was made invalid has no version, even with stamp text elsewhere.
    testsupport::TempDir dir;
    const fs::path copy = dir.path() / "vozurevozev.exe";
    testsupport::FakeProductSpec unstamped;
    unstamped.version = "";
    testsupport::writeFakeProduct(copy, unstamped);
    {
        // Appending leaves the headers and their offsets as they were, so the section is still
        // found, and the new text lies outside it.
        std::ofstream out(copy, std::ios::binary | std::ios::app);
        out << withNul("QUORENTIX_FILE_VERSION:9.9.9.9");
    }
    EXPECT_EQ(lookUp(copy).outcome, Outcome::Found);
    EXPECT_EQ(platform::readVersionStamp(copy), std::nullopt);
}

} // namespace
