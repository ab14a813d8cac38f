/*
 * Splits a URL with libcurl, the library that also performs the transfer, and lets the platform
 * rule judge its scheme and host.
 */
#include "updater/transfer/download_url_rules.h"

#include "platform/url_rule.h"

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
    // A part the URL lacks comes back as an empty string; libcurl allocates the others, so the
    // text is copied before curl_free.
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value)
        return {};
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace

DownloadUrlCheck checkDownloadUrl(std::string_view url)
{
    DownloadUrlCheck check;
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    const std::string text(url);
    // With flags 0 libcurl guesses no scheme, so "example.com/a" is invalid rather than taken as
    // http.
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
    // One rule for both programs: https anywhere, plain http only to this machine.
    check.allowed = platform::isAllowedFetchUrl(scheme, check.host);
    return check;
}

} // namespace updater
