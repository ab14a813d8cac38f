#pragma once
// SHA-256 of package files and the comparison with the digests that manifests give.
// equalsIgnoreCase, for comparing digests given in either case.
#include "updater/manifest/ascii_case.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; empty when the file cannot
// be opened or read to its end (a folder, a missing file, a read error).
std::optional<std::string> sha256File(const std::filesystem::path& path);
// The same for the bytes of an open descriptor, read from where it stands to its end. With the
// size the file had when it was looked at, a read that ends short exactly there is taken as its
// end, without one more read to find it: a file that grew meanwhile still reads on.
std::optional<std::string> sha256OfDescriptor(int fd, std::optional<std::uint64_t> knownSize = std::nullopt);

// The 32 bytes themselves, for digests kept by the thousand.
using Sha256Digest = std::array<unsigned char, 32>;
std::optional<Sha256Digest> sha256DigestOfDescriptor(int fd, std::optional<std::uint64_t> knownSize = std::nullopt);
// Whether `hex` spells `digest`: 64 hexadecimal digits, in either case.
bool digestEqualsHex(const Sha256Digest& digest, std::string_view hex);

// The SHA-256 of bytes handed over piece by piece, for a digest taken while the bytes are written.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits of everything handed over; empty when the digest could not
    // be computed. The stream is spent afterwards.
    std::optional<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace updater
