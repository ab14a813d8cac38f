#pragma once
// Which URLs the updater fetches from. Packages are code that is run later, so they come over
// https with the server's certificate verified; plain http is allowed only to this machine
// (tests and the local demo server).
#include <string>
#include <string_view>

namespace updater {

struct DownloadUrlCheck {
    bool allowed = false;
    bool invalid = false; // the URL could not be parsed at all
    std::string host;     // the host as parsed, for the log
};

// https to any host, http only to loopback hosts; every other scheme and unparsable text refused.
DownloadUrlCheck checkDownloadUrl(std::string_view url);

} // namespace updater
