#include "platform/version_stamp.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// "a", "a.b", "a.b.c" or "a.b.c.d"; each part 1..5 digits.
std::optional<std::string> parseVersionAt(const char* p, const char* end)
{
    std::string out;
    int parts = 0;
    while (p < end) {
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            out.push_back(*p++);
            if (++digits > 5)
                return std::nullopt;
        }
        if (digits == 0)
            return std::nullopt;
        ++parts;
        if (p < end && *p == '.' && parts < 4) {
            out.push_back(*p++);
            continue;
        }
        break;
    }
    // The stamp is a C string: it must end right after the version.
    if (parts == 0 || p >= end || *p != '\0')
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> findVersionStamp(const char* data, std::size_t size)
{
    const std::size_t prefixLen = std::strlen(kVersionStampPrefix);
    const char* end = data + size;
    const char* p = data;
    while (p + prefixLen <= end) {
        const void* hit = memmem(p, static_cast<std::size_t>(end - p), kVersionStampPrefix, prefixLen);
        if (!hit)
            return std::nullopt;
        const char* at = static_cast<const char*>(hit);
        if (auto v = parseVersionAt(at + prefixLen, end))
            return v;
        p = at + 1;
    }
    return std::nullopt;
}

std::optional<std::string> readVersionStamp(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size == 0 || size > kVersionStampMaxScanBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return findVersionStamp(bytes.data(), bytes.size());
}

} // namespace platform
