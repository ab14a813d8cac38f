#include "updater/transfer/download_url_rules.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>

namespace updater {

namespace {

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string urlPart(CURLU* u, CURLUPart part)
{
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value)
        return {};
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace

bool isLoopbackHost(std::string_view rawHost)
{
    std::string host = lowerAscii(rawHost);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0))
        return true;
    in_addr v4 {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

DownloadUrlCheck checkDownloadUrl(std::string_view url)
{
    DownloadUrlCheck check;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    const std::string text(url);
    if (!u || text.empty() || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        check.invalid = true;
        return check;
    }
    const std::string scheme = lowerAscii(urlPart(u.get(), CURLUPART_SCHEME));
    check.host = urlPart(u.get(), CURLUPART_HOST);
    if (check.host.empty()) {
        check.invalid = true;
        return check;
    }
    check.allowed = scheme == "https" || (scheme == "http" && isLoopbackHost(check.host));
    return check;
}

} // namespace updater
