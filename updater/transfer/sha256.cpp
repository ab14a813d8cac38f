#include "updater/transfer/sha256.h"

#include "platform/hex_digit.h"
#include "platform/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace updater {

namespace {

constexpr std::size_t kBlockSize = 65536;


// The digest is fetched from the provider once for the process: EVP_sha256() looks it up again
// under a lock shared by every thread at each initialisation, and the plan hashes thousands of
// small files on several threads at once.
const EVP_MD* sha256Method()
{
    static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method;
}

// What one thread needs to hash a file, kept for the thread's lifetime: a fresh 64 KiB buffer per
// file was zero-filled and, on the helper threads, page-faulted in again every time.
struct HashWorkspace {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    std::unique_ptr<unsigned char[]> buffer{new unsigned char[kBlockSize]};
};

HashWorkspace& workspace()
{
    thread_local HashWorkspace space;
    return space;
}

std::string hexDigest(const unsigned char* digest, unsigned int length)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

} // namespace

struct Sha256Stream::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    bool ok = false;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>())
{
    const EVP_MD* method = sha256Method();
    state_->ok = method && state_->ctx && EVP_DigestInit_ex(state_->ctx.get(), method, nullptr) == 1;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(const void* data, std::size_t size)
{
    if (state_->ok && size != 0)
        state_->ok = EVP_DigestUpdate(state_->ctx.get(), data, size) == 1;
}

std::optional<std::string> Sha256Stream::finish()
{
    if (!state_->ok)
        return std::nullopt;
    state_->ok = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &length) != 1 || length != 32)
        return std::nullopt;
    return hexDigest(digest, length);
}

std::optional<std::string> sha256File(const std::filesystem::path& path)
{
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return sha256OfDescriptor(fd.get());
}

std::optional<Sha256Digest> sha256DigestOfDescriptor(int fd, std::optional<std::uint64_t> knownSize)
{
    const EVP_MD* method = sha256Method();
    HashWorkspace& space = workspace();
    EVP_MD_CTX* ctx = space.ctx.get();
    if (!method || !ctx || EVP_DigestInit_ex(ctx, method, nullptr) != 1)
        return std::nullopt;

    unsigned char* buffer = space.buffer.get();
    std::uint64_t total = 0;
    while (true) {
        const ssize_t n = ::read(fd, buffer, kBlockSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt; // EISDIR for a folder, I/O errors: no digest rather than a wrong one
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        total += static_cast<std::uint64_t>(n);
        // A regular file's read ends short only at its end.
        if (knownSize && total == *knownSize && static_cast<std::size_t>(n) < kBlockSize)
            break;
    }

    Sha256Digest digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != digest.size())
        return std::nullopt;
    return digest;
}

std::optional<std::string> sha256OfDescriptor(int fd, std::optional<std::uint64_t> knownSize)
{
    const std::optional<Sha256Digest> digest = sha256DigestOfDescriptor(fd, knownSize);
    if (!digest)
        return std::nullopt;
    return hexDigest(digest->data(), static_cast<unsigned int>(digest->size()));
}

bool digestEqualsHex(const Sha256Digest& digest, std::string_view hex)
{
    if (hex.size() != 2 * digest.size())
        return false;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = platform::hexDigitValue(hex[2 * i]);
        const int low = platform::hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0 || ((high << 4) | low) != digest[i])
            return false;
    }
    return true;
}

} // namespace updater
