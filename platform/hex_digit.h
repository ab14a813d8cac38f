#pragma once
// One hexadecimal digit read back, for the places that store bytes as hexadecimal text (digests,
// folder names that are not UTF-8).

namespace platform {

// The value (0-15) of a hexadecimal digit in either case; -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace platform
