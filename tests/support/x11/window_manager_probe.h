#pragma once
#include <chrono>
#include <string>

namespace testsupport {

// True once the window manager on the X display (":N") manages newly mapped windows: a probe
// window is mapped and must come back reparented into a frame and viewable. A window mapped while
// the manager is still starting can stay unmapped for good, even after it has announced itself,
// so an unanswered probe is replaced by a fresh one until the time is up.
bool windowManagerManagesWindows(const std::string& display, std::chrono::milliseconds timeout);

} // namespace testsupport
