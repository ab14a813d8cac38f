#pragma once
// Every file the updater fetches from the update server: manifests, catalogues, launcher and product
// packages, file objects. A transfer goes to "<target>.part" and is renamed to the target when it
// is complete; a part file left by an interrupted attempt or run is resumed with a Range request.
// Runs synchronously on the calling thread; the callbacks are called on that thread.
#include "updater/transfer/download_types.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// What downloadFile left at the target, as far as it knows without reading the file again.
struct DownloadedFile {
    // Set by the caller: the target's bytes are handed back in `bytes` when it is no larger.
    std::uint64_t keepBytesUpTo = 0;

    std::uint64_t size = 0;
    // SHA-256 of the target's bytes (64 lower-case hex digits), taken from the bytes as they were
    // written, the earlier bytes of a resumed part file read back first; empty when not known (a
    // download without an expected digest, or a part file that changed under the download).
    std::string sha256;
    // The target's bytes, those the digest was taken of, when asked for, known and small enough;
    // else empty.
    std::string bytes;
};

// Downloads `url` to `target`. A target of exactly `expectedSize` bytes (and, when given, the
// SHA-256 `expectedSha256`, hex in either case) is reused without a request. Makes at most
// `downloadRetries` attempts; with a known size and digest each resumes from the part file, else
// each starts from byte 0 (a part file is dropped). The file never grows past a known size. Asks
// `control` before each attempt (pause waits, cancel ends with false). Does not verify the SHA-256
// of a fresh download: the caller does, with the digest handed back in `downloaded` where it can
// instead of reading the file again. True when the target holds the file.
bool downloadFile(const DownloadSettings& settings, const std::string& url, const std::filesystem::path& target,
                  std::uint64_t expectedSize, const DownloadProgressCallback& progress,
                  const DownloadControlCallback& control, const std::string& expectedSha256,
                  DownloadedFile* downloaded = nullptr);

// One GET of `url` into `file`: appended from `resumeOffset` when the server answers the range,
// rewritten from byte 0 when it sends the whole file instead. With `byteLimit` only the first
// `byteLimit` bytes are asked for and read. True when the body arrived to its end (or to the limit)
// and was written. A 416 answer to a resume removes `file`: it cannot be continued.
bool requestToFile(const std::string& url, const std::filesystem::path& file, std::uint64_t expectedSize,
                   std::uint64_t resumeOffset, const DownloadSettings& settings,
                   const DownloadProgressCallback& progress, const DownloadControlCallback& control,
                   std::optional<std::uint64_t> byteLimit = std::nullopt);

// Downloads the first `speedProbeBytes` of `url` (the whole file when that is 0) into a temporary
// file of a unique name, removes it, and returns the speed in KiB/s; empty when the transfer failed,
// nothing arrived or no measurable time passed.
std::optional<std::uint32_t> probeDownloadSpeed(const DownloadSettings& settings, const std::string& url);

// The same probe made as the start of the download of `url` into `target` (as downloadFile makes
// it, with `expectedSize` and a digest known): the bytes are appended to the part file that
// downloadFile resumes, so the probe costs no extra transfer. Without a known size it is the probe
// above. Empty, with no request, when the target or its part file already holds the whole size.
std::optional<std::uint32_t> probeDownloadSpeed(const DownloadSettings& settings, const std::string& url,
                                                const std::filesystem::path& target, std::uint64_t expectedSize);

// While one lives on a thread, the requests of that thread go through one transfer handle, so a
// request to a server that an earlier one left a connection open to reuses that connection instead
// of a new TCP and TLS handshake. Every request still sets all its options afresh (verification,
// redirect rules, range, time-outs); a connection is only reused for the same server and the same
// TLS settings, and one left in an unknown state (an aborted transfer) is closed, not reused.
// The connections are closed when it ends. Scopes nest; the outermost one owns the handle.
class ConnectionReuseScope {
public:
    ConnectionReuseScope();
    ~ConnectionReuseScope();
    ConnectionReuseScope(const ConnectionReuseScope&) = delete;
    ConnectionReuseScope& operator=(const ConnectionReuseScope&) = delete;

private:
    bool owner_ = false;
};

// The environment variable that names a CA file when the settings give none.
inline constexpr const char* kCaFileEnvironmentVariable = "QUORENTIX_CA_FILE";

} // namespace updater
