#pragma once
// A test program that draws on X gets an X server of its own for its whole run. On a display
// shared with the other tests running at the same time, each new window of theirs is made active
// by the window manager and takes the keyboard focus away: an Escape or a typed key of this
// program then reached no item (dialogs that stayed open, now and then, in loaded runs).
#include "tests/support/x11/private_x_server.h"

#include <memory>

namespace testsupport {

// When the program draws through xcb (QT_QPA_PLATFORM=xcb): starts Xvfb (1920x1080) with openbox
// and points DISPLAY at it, for this program and every program it starts. Returns null when the
// program does not draw on X; otherwise the server, which must outlive the Qt application. A
// server that did not come up is reported on standard error and returned with ready() false.
std::unique_ptr<PrivateXServer> startProgramDisplay();

} // namespace testsupport
