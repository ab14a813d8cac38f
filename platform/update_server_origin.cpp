/*
 * Cuts an absolute URL down to its scheme and authority with plain string searches, decoding
 * nothing and keeping the case. The host is isolated just to check that there is one; the result
 * carries the authority as written.
 */
#include "platform/update_server_origin.h"

namespace platform {

std::string serverOrigin(std::string_view url)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0)
        return {};
    const std::string_view scheme = url.substr(0, colon);
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // A scheme must start with a letter: "h2" passes, "2h" fails at i == 0.
        if (!letter && (i == 0 || !other))
            return {};
    }
    const std::size_t start = colon + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::string_view authority = url.substr(start, end == std::string_view::npos ? end : end - start);
    // The host lies between the user info and the port; a bracketed IPv6 address keeps its colons.
    std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    if (!host.empty() && host.front() == '[')
        host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
    else if (const std::size_t port = host.find(':'); port != std::string_view::npos)
        host = host.substr(0, port);
    if (host.empty() || host == "[]")
        return {};
    return std::string(scheme) + "://" + std::string(authority);
}

} // namespace platform
