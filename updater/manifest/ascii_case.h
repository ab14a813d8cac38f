#pragma once
// Letter case of ASCII only: manifest paths, patterns and hex digests compare without regard to
// case, whatever the locale.
#include <cstddef>
#include <string_view>

namespace updater {

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when both texts have the same length and are equal with ASCII letters compared without
// case (digests come in either case). An empty text equals only an empty text.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace updater
