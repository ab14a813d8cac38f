#pragma once
// Where the product documents of schema v3 lie: on the server of the configured catalogue. The
// launcher (channels.json) and the updater (latest.json) find that server by this one rule.
#include <string>
#include <string_view>

namespace platform {

// "<scheme>://<authority>" of an absolute URL (user info and port kept); empty when the URL has no
// scheme or no host.
std::string serverOrigin(std::string_view url);

} // namespace platform
