#pragma once
#include <string>

namespace testsupport {

// True when a client on the X display (":N") owns the selection `name` (such as
// "_NET_SYSTEM_TRAY_S0", which a system tray takes once it is ready to hold icons).
bool selectionOwned(const std::string& display, const char* name);

} // namespace testsupport
