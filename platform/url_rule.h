#pragma once
// Which addresses the launcher and the updater may fetch from: https anywhere, plain http only on
// the local machine (tests and the local demo server).
#include <string_view>

namespace platform {

// True for "localhost", any IPv4 address 127.x.y.z written in dotted decimal, and "::1" (also in
// brackets). Case-insensitive; a trailing dot of a host name is ignored.
bool isLoopbackHost(std::string_view host);

// True for scheme "https" with a non-empty host, and for "http" with a loopback host.
bool isAllowedFetchUrl(std::string_view scheme, std::string_view host);

} // namespace platform
