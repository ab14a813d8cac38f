/*
 * Checks paths taken from release documents and escapes text for the log, working on the strings
 * alone without touching the file system.
 */
#include "updater/manifest/safe_relative_path.h"

namespace updater {

bool isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // The explicit length 4 is needed because the NUL inside the literal would otherwise end the
    // set after the backslash.
    if (path.find_first_of(std::string_view("\\\0\n\r", 4)) != std::string_view::npos)
        return false;
    bool namesSomething = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            namesSomething = true;
        start = slash + 1;
    }
    return namesSomething;
}

std::string escapeForLog(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so bytes from 0x80 up pass unchanged instead of comparing as negative; a line feed
    // becomes \x0A.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace updater
