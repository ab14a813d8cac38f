#pragma once
// Letter case of ASCII only: manifest paths, patterns and hex digests compare without regard to
// case, whatever the locale.
namespace updater {

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace updater
