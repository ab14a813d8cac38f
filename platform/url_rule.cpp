/*
 * Decides from a scheme and a host, both compared in lower case, whether a URL may be fetched.
 * Plain http depends on the loopback test, which works on the text of the host alone and resolves
 * no names.
 */
#include "platform/url_rule.h"

#include <cctype>
#include <string>

namespace platform {

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isLoopbackIpv4(std::string_view s)
{
    int parts = 0;
    std::size_t i = 0;
    int first = -1;
    // The <= lets a trailing dot reach the empty-part check: in "127.0.0." i becomes 8, equal to
    // the size, and the text is refused.
    while (i <= s.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            value = value * 10 + (s[j] - '0');
            // Checked at each digit, so value never passes 2559 and cannot overflow; a fourth
            // digit is refused even after leading zeros.
            if (j - i >= 3 || value > 255)
                return false;
            ++j;
        }
        if (j == i)
            return false;
        if (first < 0)
            first = value;
        ++parts;
        if (j == s.size())
            break;
        if (s[j] != '.')
            return false;
        i = j + 1;
    }
    return parts == 4 && first == 127;
}

} // namespace

bool isLoopbackHost(std::string_view host)
{
    std::string h = lower(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    // One dot goes, so "localhost.." does not match.
    if (h.size() > 1 && h.back() == '.')
        h.pop_back();
    return h == "localhost" || h == "::1" || isLoopbackIpv4(h);
}

bool isAllowedFetchUrl(std::string_view scheme, std::string_view host)
{
    if (host.empty())
        return false;
    const std::string s = lower(scheme);
    if (s == "https")
        return true;
    return s == "http" && isLoopbackHost(host);
}

} // namespace platform
