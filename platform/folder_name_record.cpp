/*
 * Keeps folder names that are not UTF-8 recoverable by writing them as hex pairs and reading those
 * back, with the readable text as fallback.
 */
#include "platform/folder_name_record.h"

#include "platform/hex_digit.h"
#include "platform/path_key.h"

namespace platform {

std::string folderBytesMember(std::string_view folder)
{
    if (isValidUtf8(folder))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(folder.size() * 2);
    for (const char c : folder) {
        // A plain char may be negative and would index before the table; byte 0xE9 gives 14 and 9,
        // so "e9".
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

std::string recordedFolderName(std::string_view readable, std::string_view bytesMember)
{
    if (bytesMember.empty() || bytesMember.size() % 2 != 0)
        return std::string(readable);
    std::string bytes;
    bytes.reserve(bytesMember.size() / 2);
    for (std::size_t i = 0; i < bytesMember.size(); i += 2) {
        const int high = hexDigitValue(bytesMember[i]);
        const int low = hexDigitValue(bytesMember[i + 1]);
        // One bad digit discards what was decoded so far, so no partial name is returned.
        if (high < 0 || low < 0)
            return std::string(readable);
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

} // namespace platform
