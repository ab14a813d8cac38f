#pragma once
#include <string>
#include <string_view>

namespace updater {

// True when a path from a release document names something inside the product folder: relative,
// '/'-separated, no ".." part, no backslash, no NUL or line break, and at least one part that is
// not "." (so it never names the product folder itself). Empty and "."-only parts are harmless.
bool isSafeRelativePath(std::string_view path);

// Text from a release document made fit for one log line: control bytes are written as \xNN,
// so that a path with a line break cannot forge further log lines.
std::string escapeForLog(std::string_view text);

} // namespace updater
