/*
 * Decides from QT_QPA_PLATFORM whether the program needs an X server, and starts one if so.
 */
#include "tests/support/x11/program_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

std::unique_ptr<PrivateXServer> startProgramDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strcmp(platform, "xcb") != 0)
        return nullptr;
    auto server = std::make_unique<PrivateXServer>(1920, 1080, true);
    // Must happen before QApplication is built, as that connects to DISPLAY.
    if (server->ready())
        ::setenv("DISPLAY", server->name().c_str(), 1);
    else
        std::fprintf(stderr, "The X server of this test program (Xvfb with openbox) did not start.\n");
    return server;
}

} // namespace testsupport
