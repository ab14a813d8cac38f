#include "platform/path_key.h"

#include <cstdio>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::string pathKeyText(const fs::path& folder)
{
    if (folder.empty())
        return {};
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec)
        absolute = folder;
    // Lexical clean-up first, so "a/../b" means the same whether or not "a" exists.
    fs::path clean = absolute.lexically_normal();
    fs::path resolved = fs::weakly_canonical(clean, ec);
    if (ec || resolved.empty())
        resolved = clean;
    std::string text = resolved.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

// A byte that starts no valid UTF-8 sequence (always 0x80 or above) stands for itself as a lone
// low surrogate U+DC80..U+DCFF, which valid UTF-8 never yields: two names that differ only in such
// bytes keep different keys, byte for byte, while every valid UTF-8 name hashes as it always did.
constexpr char32_t kStrayByteBase = 0xDC00;

// Decodes one code point; for an invalid sequence, consumes one byte and returns its stand-in.
char32_t decodeUtf8(std::string_view s, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return kStrayByteBase + b0; }
    if (i + extra >= s.size()) {
        ++i;
        return kStrayByteBase + b0;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kStrayByteBase + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kStrayByteBase + b0;
    }
    i += extra + 1;
    return cp;
}

void hashUnit(std::uint32_t& h, std::uint16_t unit)
{
    constexpr std::uint32_t prime = 16777619u;
    h = (h ^ (unit & 0xFFu)) * prime;
    h = (h ^ (unit >> 8)) * prime;
}

} // namespace

std::uint32_t fnv1a32Utf16(std::string_view utf8)
{
    std::uint32_t h = 2166136261u;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            hashUnit(h, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            hashUnit(h, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            hashUnit(h, static_cast<std::uint16_t>(cp));
        }
    }
    return h;
}

bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeUtf8(text, i);
        if (cp >= kStrayByteBase + 0x80 && cp <= kStrayByteBase + 0xFF)
            return false;
    }
    return true;
}

std::string dirKeyOfKeyText(std::string_view keyText)
{
    if (keyText.empty())
        return {};
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(fnv1a32Utf16(keyText)));
    return buf;
}

std::string dirKey(const fs::path& folder)
{
    return dirKeyOfKeyText(pathKeyText(folder));
}

} // namespace platform
