// tools/test.sh starts openbox on the shared test display and runs this before the tests, so that
// no test maps a window while the window manager is still starting.
#include "tests/support/x11/window_manager_probe.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wait_for_window_manager :N\n");
        return 2;
    }
    if (!testsupport::windowManagerManagesWindows(argv[1], std::chrono::seconds(60))) {
        std::fprintf(stderr, "no window manager manages windows on %s\n", argv[1]);
        return 1;
    }
    return 0;
}
