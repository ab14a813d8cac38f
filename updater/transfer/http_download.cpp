#include "updater/transfer/http_download.h"

#include "updater/app/log.h"
#include "updater/manifest/safe_relative_path.h"
#include "updater/transfer/download_url_rules.h"
#include "updater/transfer/resume_rules.h"
#include "updater/transfer/sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updater {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = 262144;
constexpr auto kControlPollInterval = std::chrono::milliseconds(500);
constexpr auto kProgressInterval = std::chrono::milliseconds(1000);
constexpr auto kPauseStep = std::chrono::milliseconds(250);
constexpr const char* kUserAgent = "QuorentixUpdater/1.0";
constexpr long kMaxRedirects = 10;
// A transfer slower than this for the whole read time-out is stalled: a server dripping a few bytes
// a second would otherwise hold an attempt for hours.
constexpr long kLowSpeedBytesPerSecond = 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DownloadControlState ask(const DownloadControlCallback& control)
{
    if (!control)
        return DownloadControlState::Continue;
    const DownloadControlState s = control();
    if (s == DownloadControlState::Pause || s == DownloadControlState::Cancel)
        return s;
    return DownloadControlState::Continue;
}

// Waits while the control callback answers pause; the answer that ended the wait.
DownloadControlState waitWhilePaused(const DownloadControlCallback& control)
{
    DownloadControlState s = ask(control);
    while (s == DownloadControlState::Pause) {
        std::this_thread::sleep_for(kPauseStep);
        s = ask(control);
    }
    return s;
}

std::optional<std::uint64_t> fileSize(const fs::path& p)
{
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec)
        return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

void removeQuietly(const fs::path& p)
{
    std::error_code ec;
    fs::remove(p, ec);
}

std::string caFileFor(const DownloadSettings& settings)
{
    if (!settings.caFile.empty())
        return settings.caFile;
    const char* env = std::getenv(kCaFileEnvironmentVariable);
    return env ? std::string(env) : std::string();
}

// Why the CA file cannot serve a transfer; empty when it can. Looked at without waiting: the TLS
// library opens it as a file and would wait on a FIFO for good, holding the run and its claim.
// Only a regular file serves, also through a link.
std::string caFileProblem(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("it cannot be opened (") + std::strerror(errno) + ")";
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!looked)
        return std::string("it cannot be read (") + std::strerror(errno) + ")";
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file (a FIFO, socket or device)";
    return std::string();
}

// True when the CA file of `settings` (if any) can serve a transfer; says why not once per file.
bool caFileUsable(const std::string& caFile)
{
    if (caFile.empty())
        return true;
    const std::string problem = caFileProblem(caFile);
    if (problem.empty())
        return true;
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    if (reported.insert(caFile).second)
        logError("Refusing the CA file " + escapeForLog(caFile) + ": " + problem
                 + ". Nothing is downloaded until the caFile setting names a certificate file.");
    return false;
}

// The SHA-256 of a part file's bytes, kept up to date while a download writes them, so the file
// need not be read back to check it.
// With `keepBytesUpTo` it keeps the bytes too, as long as there are no more than that.
class PartDigest {
public:
    PartDigest(std::uint64_t keepBytesUpTo, std::uint64_t expectedSize)
        : keepUpTo_(keepBytesUpTo), expectedSize_(expectedSize)
    {
    }

    // Bytes the digest covers: the part file's first `covered()` bytes, when valid.
    std::uint64_t covered() const { return covered_; }
    bool valid() const { return valid_; }

    void restart()
    {
        hash_.emplace();
        covered_ = 0;
        valid_ = true;
        bytes_.clear();
        keeping_ = keepUpTo_ != 0;
        if (keeping_ && expectedSize_ != 0)
            bytes_.reserve(static_cast<std::size_t>(std::min(expectedSize_, keepUpTo_)));
    }
    void invalidate()
    {
        valid_ = false;
        dropBytes();
    }
    void add(const char* data, std::size_t size)
    {
        if (!valid_)
            return;
        hash_->update(data, size);
        covered_ += size;
        if (keeping_ && covered_ <= keepUpTo_)
            bytes_.append(data, size);
        else
            dropBytes();
    }
    // Before bytes are appended at `offset`: the digest must cover exactly the bytes before it.
    // The part file's own bytes are read when the digest has not seen them (a part file left by an
    // earlier run or a failed attempt).
    void coverPrefix(const fs::path& part, std::uint64_t offset)
    {
        if (valid_ && covered_ == offset)
            return;
        restart();
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            valid_ = false;
            return;
        }
        std::unique_ptr<char[]> buffer(new char[kPrefixBlock]);
        while (covered_ < offset) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPrefixBlock, offset - covered_));
            const ssize_t n = ::read(fd, buffer.get(), want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                valid_ = false;
                break;
            }
            add(buffer.get(), static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    // The digest of the first `size` bytes, when that is what it covers.
    std::string finish(std::uint64_t size)
    {
        if (!valid_ || covered_ != size)
            return {};
        valid_ = false;
        return hash_->finish().value_or(std::string());
    }
    // The bytes the digest covers, when they were kept.
    std::string takeBytes()
    {
        std::string out = keeping_ ? std::move(bytes_) : std::string();
        dropBytes();
        return out;
    }

private:
    void dropBytes()
    {
        keeping_ = false;
        std::string().swap(bytes_);
    }

    static constexpr std::size_t kPrefixBlock = 65536;
    std::uint64_t keepUpTo_;
    std::uint64_t expectedSize_;
    std::optional<Sha256Stream> hash_;
    std::uint64_t covered_ = 0;
    bool valid_ = false;
    bool keeping_ = false;
    std::string bytes_;
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One response: decides from its status where the body goes, then streams the body to the file,
// asking the control callback and reporting progress on the way.
class ResponseBody {
public:
    // `sizeCap`: the file never grows past this many bytes (0 = no cap). `refuseAbove`: a body
    // larger than this many bytes fails the transfer as soon as that shows (0 = no limit).
    ResponseBody(CURL* curl, const fs::path& file, std::uint64_t expectedTotal, std::uint64_t resumeOffset,
                 std::optional<std::uint64_t> byteLimit, std::uint64_t sizeCap,
                 const DownloadProgressCallback& progress, const DownloadControlCallback& control,
                 std::uint64_t refuseAbove = 0, std::string_view url = {}, PartDigest* digest = nullptr)
        : curl_(curl), file_(file), expectedTotal_(expectedTotal), resumeOffset_(resumeOffset),
          byteLimit_(byteLimit), sizeCap_(sizeCap), progress_(progress), control_(control),
          refuseAbove_(refuseAbove), url_(url), digest_(digest)
    {
    }

    // Header lines of every response (redirects included); only the last response's count.
    void onHeader(std::string_view line)
    {
        if (line.rfind("HTTP/", 0) == 0) {
            contentRange_.reset();
            contentLength_.reset();
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string name(line.substr(0, colon));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-range")
            contentRange_ = contentRangeStart(line.substr(colon + 1));
        if (name == "content-length") {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            std::uint64_t length = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error == std::errc())
                contentLength_ = length;
        }
    }

    // Body bytes; false ends the transfer.
    bool onData(const char* data, std::size_t size)
    {
        if (!started_ && !start())
            return false;
        if (limitReached_)
            return false;
        if (refuseAbove_ != 0 && count_ + size > refuseAbove_) {
            refuseTooLarge();
            return false;
        }

        std::size_t take = size;
        if (byteLimit_ && *byteLimit_ != 0) {
            const std::uint64_t room = *byteLimit_ > written_ ? *byteLimit_ - written_ : 0;
            if (take > room)
                take = static_cast<std::size_t>(room);
        }
        if (sizeCap_ != 0) {
            const std::uint64_t room = sizeCap_ > count_ ? sizeCap_ - count_ : 0;
            if (take > room) {
                take = static_cast<std::size_t>(room);
                logWarn("Server sent more than the expected " + std::to_string(sizeCap_) +
                        " bytes; the rest is not read.");
            }
        }
        out_.write(data, static_cast<std::streamsize>(take));
        if (!out_) {
            // Some of the bytes may have reached the file: the digest no longer knows what it holds.
            if (digest_)
                digest_->invalidate();
            failure_ = true;
            return false;
        }
        if (digest_)
            digest_->add(data, take);
        written_ += take;

        const auto now = Clock::now();
        if (control_ && now - lastPoll_ >= kControlPollInterval) {
            const DownloadControlState s = waitWhilePaused(control_);
            if (s == DownloadControlState::Cancel) {
                cancelled_ = true;
                return false;
            }
            lastPoll_ = now;
        }
        count_ += take;
        if (progress_ && now - lastReport_ >= kProgressInterval) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReport_).count();
            const double seconds = static_cast<double>(ms) / 1000.0;
            const std::int32_t speed =
                seconds > 0 ? static_cast<std::int32_t>(static_cast<double>(count_ - countAtReport_) / 1024.0 / seconds) : 0;
            progress_({count_, expectedTotal_, speed});
            countAtReport_ = count_;
            lastReport_ = now;
        }
        if (take < size || (byteLimit_ && *byteLimit_ != 0 && written_ >= *byteLimit_)) {
            // Enough for the caller: a server that ignored the Range header, or sends more than the
            // file's known size, is not read further.
            limitReached_ = true;
            return false;
        }
        return true;
    }

    // After the transfer ended: true when the body is complete and written.
    bool finish(CURLcode code)
    {
        if (code == CURLE_OK && !started_ && !start())
            return false;
        if (out_.is_open()) {
            out_.close();
            if (out_.fail()) {
                if (digest_)
                    digest_->invalidate();
                failure_ = true;
            }
        }
        if (failure_ || cancelled_)
            return false;
        if (code != CURLE_OK && !(limitReached_ && code == CURLE_WRITE_ERROR)) {
            logWarn(std::string("Download request failed: ") + curl_easy_strerror(code));
            return false;
        }
        if (progress_)
            progress_({count_, expectedTotal_, 0});
        return true;
    }

private:
    void refuseTooLarge()
    {
        logError("Download stopped: " + std::string(url_) + " is larger than the limit of "
                 + std::to_string(refuseAbove_) + " bytes for this document.");
        failure_ = true;
    }

    bool start()
    {
        started_ = true;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        // A document announced larger than its limit is not read at all.
        if (refuseAbove_ != 0 && status >= 200 && status < 300 && contentLength_ && *contentLength_ > refuseAbove_) {
            refuseTooLarge();
            return false;
        }
        switch (planResponse(status, resumeOffset_, contentRange_)) {
        case ResponsePlan::Write:
        case ResponsePlan::Append:
            break;
        case ResponsePlan::RestartFromZero:
            logWarn("Server did not accept resume request, restarting download.");
            resumeOffset_ = 0;
            break;
        case ResponsePlan::DropPartAndFail:
            logWarn("Server cannot continue the partial download (status " + std::to_string(status) +
                    "); discarding " + file_.string());
            removeQuietly(file_);
            failure_ = true;
            return false;
        case ResponsePlan::FailStatus:
            logError("HTTP status code: " + std::to_string(status));
            failure_ = true;
            return false;
        }
        const auto mode = std::ios::binary | (resumeOffset_ != 0 ? std::ios::app : std::ios::trunc);
        out_.open(file_, mode);
        // The folder is made only when the file cannot be opened: it is there for every download
        // but the first into it.
        std::error_code ec;
        if (!out_.is_open() && file_.has_parent_path() && fs::create_directories(file_.parent_path(), ec)) {
            out_.clear();
            out_.open(file_, mode);
        }
        if (!out_.is_open()) {
            logWarn("Cannot open download file: " + file_.string());
            failure_ = true;
            return false;
        }
        if (digest_) {
            if (resumeOffset_ == 0)
                digest_->restart();
            else
                digest_->coverPrefix(file_, resumeOffset_);
        }
        count_ = resumeOffset_;
        countAtReport_ = count_;
        lastPoll_ = lastReport_ = Clock::now();
        return true;
    }

    CURL* curl_;
    fs::path file_;
    std::uint64_t expectedTotal_;
    std::uint64_t resumeOffset_;
    std::optional<std::uint64_t> byteLimit_;
    std::uint64_t sizeCap_;
    const DownloadProgressCallback& progress_;
    const DownloadControlCallback& control_;
    std::uint64_t refuseAbove_;
    std::string_view url_;
    PartDigest* digest_;

    std::optional<std::uint64_t> contentRange_;
    std::optional<std::uint64_t> contentLength_;
    std::ofstream out_;
    bool started_ = false;
    bool failure_ = false;
    bool cancelled_ = false;
    bool limitReached_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t countAtReport_ = 0;
    Clock::time_point lastPoll_;
    Clock::time_point lastReport_;
};

// The handle of the innermost live ConnectionReuseScope of this thread, if any.
thread_local CURL* reusedHandle = nullptr;

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    const std::size_t bytes = size * count;
    return static_cast<ResponseBody*>(user)->onData(data, bytes) ? bytes : CURL_WRITEFUNC_ERROR;
}

std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    static_cast<ResponseBody*>(user)->onHeader(line);
    return bytes;
}

// requestToFile, keeping `digest` (when given) up to date with the bytes of `file`.
bool request(const std::string& url, const fs::path& file, std::uint64_t expectedSize, std::uint64_t resumeOffset,
             const DownloadSettings& settings, const DownloadProgressCallback& progress,
             const DownloadControlCallback& control, std::optional<std::uint64_t> byteLimit, PartDigest* digest)
{
    const DownloadUrlCheck check = checkDownloadUrl(url);
    if (check.invalid) {
        logError("Invalid download URL.");
        return false;
    }
    if (!check.allowed) {
        logError("Refusing download URL: https is required (plain http only to this machine), host " + check.host);
        return false;
    }
    if (!caFileUsable(caFileFor(settings)))
        return false;

    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> own;
    CURL* c = reusedHandle;
    if (c) {
        // Back to a fresh handle's options; the connection and TLS session caches stay.
        curl_easy_reset(c);
    } else {
        own.reset(curl_easy_init());
        c = own.get();
    }
    if (!c)
        return false;
    const std::uint64_t limit = byteLimit.value_or(0);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const std::string range = rangeHeaderValue(resumeOffset, limit);
    if (!range.empty())
        headers.reset(curl_slist_append(nullptr, ("Range: " + range).c_str()));

    const std::uint64_t refuseAbove = limit == 0 && expectedSize == 0 ? settings.maxUnsizedBytes : 0;
    ResponseBody body(c, file, limit != 0 ? limit : expectedSize, resumeOffset, byteLimit,
                      limit != 0 ? 0 : expectedSize, progress, control, refuseAbove, url, digest);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves https, not even from a loopback http server.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = caFileFor(settings);
    if (!caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeoutSec));
    if (settings.readTimeoutSec != 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.readTimeoutSec));
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kBufferSize));
    if (headers)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &headerCallback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &body);

    const CURLcode code = curl_easy_perform(c);
    const bool ok = body.finish(code);
    if (reusedHandle == c) {
        // Nothing of this request may outlive it in the kept handle.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    }
    return ok;
}

} // namespace

bool requestToFile(const std::string& url, const fs::path& file, std::uint64_t expectedSize,
                   std::uint64_t resumeOffset, const DownloadSettings& settings,
                   const DownloadProgressCallback& progress, const DownloadControlCallback& control,
                   std::optional<std::uint64_t> byteLimit)
{
    return request(url, file, expectedSize, resumeOffset, settings, progress, control, byteLimit, nullptr);
}

ConnectionReuseScope::ConnectionReuseScope()
{
    if (reusedHandle)
        return;
    initCurlOnce();
    reusedHandle = curl_easy_init();
    owner_ = reusedHandle != nullptr;
}

ConnectionReuseScope::~ConnectionReuseScope()
{
    if (!owner_)
        return;
    curl_easy_cleanup(reusedHandle);
    reusedHandle = nullptr;
}

bool downloadFile(const DownloadSettings& settings, const std::string& url, const fs::path& target,
                  std::uint64_t expectedSize, const DownloadProgressCallback& progress,
                  const DownloadControlCallback& control, const std::string& expectedSha256,
                  DownloadedFile* downloaded)
{
    if (downloaded) {
        const std::uint64_t keep = downloaded->keepBytesUpTo;
        *downloaded = DownloadedFile{};
        downloaded->keepBytesUpTo = keep;
    }
    const fs::path part = fs::path(target.native() + ".part");
    std::uint64_t offset = fileSize(part).value_or(0);
    // Only a file of known size and digest may be continued: nothing else could tell a part file of
    // an older document spliced with the rest of a newer one from the real thing.
    const bool resumable = expectedSize != 0 && !expectedSha256.empty();
    const auto dropPart = [&] {
        removeQuietly(part);
        offset = 0;
    };

    std::error_code existsError;
    if (expectedSize != 0 && fs::exists(target, existsError)) {
        const auto size = fileSize(target);
        if (size && *size != expectedSize) {
            logInfo("Discarding cached download (size " + std::to_string(*size) + " != expected " +
                    std::to_string(expectedSize) + ").");
            removeQuietly(target);
            removeQuietly(part);
            offset = 0;
        } else if (size) {
            bool reuse = true;
            std::optional<std::string> actual;
            if (!expectedSha256.empty()) {
                actual = sha256File(target);
                if (!actual || !equalsIgnoreCase(*actual, expectedSha256)) {
                    logWarn("Discarding cached download (size matches but SHA256 differs): " + target.string());
                    removeQuietly(target);
                    removeQuietly(part);
                    offset = 0;
                    reuse = false;
                }
            }
            if (reuse) {
                logInfo(std::string("Using cached download (exact size") + (expectedSha256.empty() ? "" : "+SHA256") +
                        " match): " + target.string());
                if (downloaded && actual) {
                    downloaded->size = *size;
                    downloaded->sha256 = *actual;
                }
                return true;
            }
        }
    }

    if (settings.downloadRetries == 0)
        return false;
    if (!resumable && offset != 0) {
        logInfo("Discarding partial download that cannot be checked: " + part.string());
        dropPart();
    }

    // Only a file the caller will check has its digest taken.
    std::optional<PartDigest> digest;
    if (downloaded && !expectedSha256.empty())
        digest.emplace(downloaded->keepBytesUpTo, expectedSize);
    bool done = false;
    for (std::uint32_t attempt = 1; attempt <= settings.downloadRetries && !done; ++attempt) {
        if (waitWhilePaused(control) == DownloadControlState::Cancel)
            return false;

        // A part file at or past the expected size would only earn a 416 from "bytes=N-".
        switch (planPartFile(offset, expectedSize)) {
        case PartFilePlan::AlreadyComplete:
            done = true;
            continue;
        case PartFilePlan::Restart:
            logWarn("Partial download is larger than expected (" + std::to_string(offset) + " > " +
                    std::to_string(expectedSize) + " bytes), restarting download.");
            removeQuietly(part);
            offset = 0;
            break;
        case PartFilePlan::Resume:
            break;
        }

        logInfo("Download attempt " + std::to_string(attempt) + "/" + std::to_string(settings.downloadRetries));
        if (!request(url, part, expectedSize, offset, settings, progress, control, std::nullopt,
                     digest ? &*digest : nullptr)) {
            offset = fileSize(part).value_or(0);
            if (!resumable)
                dropPart();
            logWarn("Download attempt failed. Resume offset: " + std::to_string(offset));
            continue;
        }
        if (expectedSize == 0) {
            done = true;
            continue;
        }
        // The digest counts every byte the file holds when it is valid.
        const auto size = digest && digest->valid() ? std::optional<std::uint64_t>(digest->covered()) : fileSize(part);
        if (!size) {
            logWarn("Cannot read downloaded file size.");
        } else if (*size == expectedSize) {
            done = true;
        } else if (*size > expectedSize) {
            logWarn("Downloaded size differs from manifest. Expected " + std::to_string(expectedSize) + ", got " +
                    std::to_string(*size) + ". Will verify by SHA256.");
            done = true;
        } else {
            logWarn("Download incomplete. Expected at least " + std::to_string(expectedSize) + " bytes, got " +
                    std::to_string(*size) + ".");
            offset = *size;
            if (!resumable)
                dropPart();
        }
    }
    if (!done)
        return false;

    std::error_code ec;
    fs::rename(part, target, ec);
    if (ec) {
        logError("Cannot move the download into place: " + target.string() + " (" + ec.message() + ")");
        return false;
    }
    if (downloaded && digest && digest->valid()) {
        downloaded->size = digest->covered();
        downloaded->bytes = digest->takeBytes();
        downloaded->sha256 = digest->finish(downloaded->size);
        if (downloaded->sha256.empty())
            downloaded->bytes.clear();
    }
    return true;
}

namespace {

std::optional<std::uint32_t> speedOf(std::uint64_t bytes, Clock::time_point began, Clock::time_point ended)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - began).count();
    if (bytes == 0 || ms <= 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<double>(bytes) / 1024.0 / (static_cast<double>(ms) / 1000.0));
}

} // namespace

std::optional<std::uint32_t> probeDownloadSpeed(const DownloadSettings& settings, const std::string& url,
                                                const fs::path& target, std::uint64_t expectedSize)
{
    if (expectedSize == 0)
        return probeDownloadSpeed(settings, url);
    if (fileSize(target).value_or(0) == expectedSize)
        return std::nullopt;
    const fs::path part = fs::path(target.native() + ".part");
    const std::uint64_t offset = fileSize(part).value_or(0);
    if (offset >= expectedSize)
        return std::nullopt;
    const std::uint64_t limit = settings.speedProbeBytes != 0 ? settings.speedProbeBytes : expectedSize - offset;
    const auto began = Clock::now();
    const bool ok = requestToFile(url, part, expectedSize, offset, settings, {}, {}, limit);
    const auto ended = Clock::now();
    const std::uint64_t now = fileSize(part).value_or(0);
    // A server that ignored the range restarted the file: what it holds now came in this probe.
    const std::uint64_t got = now > offset ? now - offset : now;
    if (!ok)
        return std::nullopt;
    return speedOf(got, began, ended);
}

std::optional<std::uint32_t> probeDownloadSpeed(const DownloadSettings& settings, const std::string& url)
{
    // A unique name (never a fixed one that another user could plant as a link in /tmp).
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec)
        dir = "/tmp";
    std::string name = (dir / "quorentix-probe-XXXXXX.part").string();
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    const fs::path probe = name;

    const auto began = Clock::now();
    const std::optional<std::uint64_t> limit =
        settings.speedProbeBytes != 0 ? std::optional<std::uint64_t>(settings.speedProbeBytes) : std::nullopt;
    const bool ok = requestToFile(url, probe, settings.speedProbeBytes, 0, settings, {}, {}, limit);
    const auto size = ok ? fileSize(probe) : std::nullopt;
    removeQuietly(probe);
    const auto ended = Clock::now();
    if (!ok || !size || *size == 0)
        return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - began).count();
    if (ms <= 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<double>(*size) / 1024.0 / (static_cast<double>(ms) / 1000.0));
}

} // namespace updater
