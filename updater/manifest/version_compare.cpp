/*
 * Compares dotted version strings number by number. compareVersions splits both texts into 32-bit
 * parts and lets the first difference decide, giving -1, 0 or 1. Malformed text raises no error;
 * it merely yields parts of 0.
 */
#include "updater/manifest/version_compare.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace updater {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One part as a signed 32-bit number; anything unreadable counts as 0.
std::int32_t readPart(std::string_view part)
{
    std::size_t i = 0;
    while (i < part.size() && isSpace(part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        negative = part[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool anyDigit = false;
    // Reading stops at the first character that is not a digit, so "7beta" counts as 7 and "beta"
    // as 0.
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        anyDigit = true;
        value = value * 10 + (part[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow. The extra 1 lets
        // -2147483648 through; a positive 2147483648 is refused below.
        if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return 0; // out of range long before the digits end
    }
    if (!anyDigit)
        return 0;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

std::vector<std::int32_t> splitVersion(std::string_view text)
{
    std::vector<std::int32_t> parts;
    std::size_t start = 0;
    // "1..2" gives 1, 0, 2, while an empty text gives no parts at all.
    while (start < text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(readPart(text.substr(start)));
            break;
        }
        parts.push_back(readPart(text.substr(start, dot - start)));
        start = dot + 1; // a trailing "." ends the loop without adding a part
    }
    return parts;
}

} // namespace

int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<std::int32_t> left = splitVersion(a);
    const std::vector<std::int32_t> right = splitVersion(b);
    const std::size_t count = std::max(left.size(), right.size());
    // Missing parts count as 0, so "1.2" equals "1.2.0", and "1.10" is above "1.9" because 10 > 9.
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t l = i < left.size() ? left[i] : 0;
        const std::int32_t r = i < right.size() ? right[i] : 0;
        if (l < r)
            return -1;
        if (l > r)
            return 1;
    }
    return 0;
}

} // namespace updater
