#include "updater/transfer/zip_extract.h"

#include "platform/posix_file.h"
#include "updater/app/log.h"
#include "updater/manifest/free_space.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/sha256.h"
#include "updater/transfer/zip_entry_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

using platform::writeAll;

constexpr std::size_t kBufferSize = 65536;
constexpr std::uint64_t kInMemoryArchiveLimit = 8u << 20; // 8 MiB

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

// A small archive is read in one go: libzip reads a file in small blocks with a seek before each,
// many system calls for a download object of a few kilobytes.
zip_source_t* sourceInMemory(const fs::path& archive)
{
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void* bytes = nullptr;
    std::size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && static_cast<std::uint64_t>(st.st_size) <= kInMemoryArchiveLimit) {
        size = static_cast<std::size_t>(st.st_size);
        bytes = std::malloc(size);
        std::size_t got = 0;
        while (bytes && got < size) {
            const ssize_t n = ::read(fd, static_cast<char*>(bytes) + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got != size) {
            std::free(bytes);
            bytes = nullptr;
        }
    }
    ::close(fd);
    if (!bytes)
        return nullptr;
    zip_error_t error;
    zip_error_init(&error);
    // The source owns the bytes from here (freed with it).
    zip_source_t* source = zip_source_buffer_create(bytes, size, 1, &error);
    zip_error_fini(&error);
    if (!source)
        std::free(bytes);
    return source;
}

// An archive in the caller's memory, which must outlive the handle.
ZipHandle openArchive(std::string_view bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    ZipHandle za;
    if (zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error)) {
        za.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!za)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    if (!za)
        logError("Cannot open zip archive.");
    return za;
}

ZipHandle openArchive(const fs::path& archive)
{
    if (zip_source_t* source = sourceInMemory(archive)) {
        zip_error_t error;
        zip_error_init(&error);
        ZipHandle za(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
        zip_error_fini(&error);
        if (za)
            return za;
        zip_source_free(source);
    }
    int error = 0;
    ZipHandle za(zip_open(toNarrowPath(archive).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!za)
        logError("Cannot open zip archive.");
    return za;
}

std::optional<std::uint32_t> entryUnixMode(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return std::nullopt;
    return unixModeFromExternalAttributes(opsys, attributes);
}


// The process's file mode creation mask, read once without changing it (umask(2) can only be
// read by setting it); empty when it cannot be read.
std::optional<mode_t> creationMask()
{
    static const std::optional<mode_t> mask = []() -> std::optional<mode_t> {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return std::nullopt;
    }();
    return mask;
}

bool fitsOnVolume(std::uint64_t bytes, const fs::path& destination)
{
    if (hasFreeSpace(destination, bytes))
        return true;
    logWarn("Not enough disk space to extract " + std::to_string(bytes) + " bytes to " + destination.string());
    return false;
}

// Streams one entry into a temporary file beside `output` and renames it into place, so that a
// link at `output` is replaced rather than followed and a failed entry leaves no partial file.
// As a new file, the entry is written at `output` itself, which must not exist (nor be a link).
// With `hash` every byte written is handed to it too.
bool extractEntryToFile(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const fs::path& output,
                        mode_t mode, std::optional<std::uint64_t> maxBytes,
                        PayloadOutput how = PayloadOutput::Replace, Sha256Stream* hash = nullptr)
{
    const std::string shown = escapeForLog(st.name ? st.name : "");
    if (!(st.valid & ZIP_STAT_SIZE)) {
        logWarn("Zip entry without a declared size: " + shown);
        return false;
    }
    std::uint64_t limit = st.size;
    if (maxBytes && *maxBytes < limit) {
        logWarn("Zip entry larger than expected (" + std::to_string(st.size) + " > " +
                std::to_string(*maxBytes) + " bytes): " + shown);
        return false;
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za, index, 0));
    if (!zf) {
        logWarn("Cannot open zip entry: " + shown);
        return false;
    }

    const bool inPlace = how == PayloadOutput::NewFile;
    // A new file whose mode the mask leaves whole is created with it; otherwise it is set after
    // the bytes are written.
    const std::optional<mode_t> mask = inPlace ? creationMask() : std::nullopt;
    const bool modeAtCreation = mask && (mode & ~*mask) == mode;
    std::string tmpl = inPlace ? output.string()
                               : (output.parent_path() / ("." + output.filename().string() + ".XXXXXX")).string();
    const auto create = [&] {
        return inPlace ? ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                modeAtCreation ? mode : 0600)
                       : ::mkostemp(tmpl.data(), O_CLOEXEC);
    };
    int fd = create();
    // A new file's folders are made when they are missing, not looked for before every file.
    std::error_code ec;
    // Another thread may make the same folders at the same moment: what counts is that they are there.
    if (fd < 0 && inPlace && errno == ENOENT && output.has_parent_path()
        && (fs::create_directories(output.parent_path(), ec), !ec))
        fd = create();
    if (fd < 0) {
        logWarn("Cannot create file for zip entry: " + output.string()
                + (inPlace && errno == EEXIST ? " (something is already there)" : ""));
        return false;
    }

    // No larger than the entry (most are small), and not zero-filled: every byte read is written.
    const std::size_t bufferSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit, 1, kBufferSize));
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    std::uint64_t total = 0;
    bool ok = true;
    while (true) {
        const zip_int64_t n = zip_fread(zf.get(), buffer.get(), bufferSize);
        if (n < 0) { // also a CRC mismatch at the end of the entry
            logWarn("Cannot read zip entry: " + shown + " (" + zip_file_strerror(zf.get()) + ")");
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (total > limit) {
            logWarn("Zip entry larger than declared: " + shown);
            ok = false;
            break;
        }
        if (!writeAll(fd, buffer.get(), static_cast<std::size_t>(n))) {
            logWarn("Cannot write zip entry to " + output.string());
            ok = false;
            break;
        }
        if (hash)
            hash->update(buffer.get(), static_cast<std::size_t>(n));
    }
    if (ok && total != st.size) {
        logWarn("Zip entry shorter than declared: " + shown);
        ok = false;
    }
    if (ok && !modeAtCreation && ::fchmod(fd, mode) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && !inPlace && ::rename(tmpl.c_str(), output.c_str()) != 0) {
        logWarn("Cannot place zip entry at " + output.string());
        ok = false;
    }
    if (!ok)
        ::unlink(tmpl.c_str());
    return ok;
}

// Creates the folders of `relative` below `root`, refusing to pass through anything but real
// folders: a link inside the destination could otherwise lead the write elsewhere.
bool makeFoldersBelow(const fs::path& root, const fs::path& relative)
{
    fs::path current = root;
    for (const auto& part : relative) {
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                logWarn("Not a folder (or a link) in the way of a zip entry: " + current.string());
                return false;
            }
            continue;
        }
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) {
            logWarn("Cannot create folder for zip entry: " + current.string());
            return false;
        }
    }
    return true;
}

// The declared sizes of the archive's file entries must fit on the destination's volume: a small
// archive may declare (honestly) far more than it holds compressed.
bool declaredSizesFit(zip_t* za, zip_uint64_t count, const fs::path& destination)
{
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0 || !st.name)
            return false;
        const std::string_view name = st.name;
        if ((st.valid & ZIP_STAT_SIZE) && !(!name.empty() && name.back() == '/'))
            total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
    }
    return fitsOnVolume(total, destination);
}

bool extractAll(zip_t* za, const fs::path& destination)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return false;
    if (!declaredSizesFit(za, static_cast<zip_uint64_t>(count), destination))
        return false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0 || !st.name)
            return false;
        const ZipEntryDecision d = classifyZipEntry(st.name, entryUnixMode(za, i));
        if (!d.accepted) {
            logWarn("Refusing zip entry (" + d.reason + "): " + escapeForLog(st.name));
            return false;
        }
        if (d.directory) {
            if (!makeFoldersBelow(destination, d.relativePath))
                return false;
            continue;
        }
        if (!makeFoldersBelow(destination, d.relativePath.parent_path()))
            return false;
        if (!extractEntryToFile(za, i, st, destination / d.relativePath, d.mode, std::nullopt))
            return false;
    }
    return true;
}

} // namespace

std::string toNarrowPath(const fs::path& path) { return path.native(); }

bool extractZip(const fs::path& archive, const fs::path& destination)
{
    std::error_code ec;
    fs::create_directories(destination, ec);
    ZipHandle za = openArchive(archive);
    if (!za)
        return false;
    if (!extractAll(za.get(), destination)) {
        logError("Zip extraction failed.");
        return false;
    }
    return true;
}

namespace {

// The payload of an opened archive (extractZipPayload).
bool extractPayloadOf(ZipHandle za, const fs::path& outputFile, const std::string& entryName,
                      std::optional<std::uint64_t> maxBytes, PayloadOutput output, PayloadWritten* written)
{
    if (!za)
        return false;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        return false;
    std::uint64_t files = 0;
    std::optional<zip_uint64_t> match;
    zip_stat_t matchStat;
    zip_stat_init(&matchStat);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, 0, &st) != 0 || !st.name)
            return false;
        const std::string_view name = st.name;
        if (!name.empty() && name.back() == '/')
            continue;
        ++files;
        if (name == entryName) {
            match = i;
            matchStat = st;
        }
    }
    if (files != 1 || !match) {
        logError("ZIP must contain exactly one file entry named payload.");
        return false;
    }

    // The output path is the caller's; of the entry only its type and mode matter, and the mode
    // follows the output's name (a "payload" that becomes vozurevozev.exe must be able to start).
    const ZipEntryDecision d = classifyZipEntry(entryName, entryUnixMode(za.get(), *match));
    const fs::path target = outputFile.has_parent_path() ? outputFile : fs::path(".") / outputFile;
    std::optional<Sha256Stream> hash;
    if (written)
        hash.emplace();
    if (!d.accepted || d.directory) {
        logWarn("Refusing zip entry (" + (d.accepted ? std::string("folder") : d.reason) +
                "): " + escapeForLog(entryName));
    } else if (((output == PayloadOutput::NewFile && maxBytes) || fitsOnVolume(matchStat.size, target.parent_path()))
               && extractEntryToFile(za.get(), *match, matchStat, target,
                                     extractedFileMode(target.filename().native(), entryUnixMode(za.get(), *match)),
                                     maxBytes, output, hash ? &*hash : nullptr)) {
        if (written) {
            // A successful entry wrote exactly its declared size.
            written->size = matchStat.size;
            written->sha256 = hash->finish().value_or(std::string());
        }
        return true;
    }
    logError("Failed to extract payload from zip.");
    return false;
}

// A new file's folders are made when it is created; others' before the archive is opened.
void makeOutputFolders(const fs::path& outputFile, PayloadOutput output)
{
    std::error_code ec;
    if (outputFile.has_parent_path() && output != PayloadOutput::NewFile)
        fs::create_directories(outputFile.parent_path(), ec);
}

} // namespace

bool extractZipPayload(const fs::path& archive, const fs::path& outputFile, const std::string& entryName,
                       std::optional<std::uint64_t> maxBytes, PayloadOutput output, PayloadWritten* written)
{
    makeOutputFolders(outputFile, output);
    return extractPayloadOf(openArchive(archive), outputFile, entryName, maxBytes, output, written);
}

bool extractZipPayload(std::string_view archiveBytes, const fs::path& outputFile, const std::string& entryName,
                       std::optional<std::uint64_t> maxBytes, PayloadOutput output, PayloadWritten* written)
{
    makeOutputFolders(outputFile, output);
    return extractPayloadOf(openArchive(archiveBytes), outputFile, entryName, maxBytes, output, written);
}

} // namespace updater
