/*
 * Connects to the display, retrying until the deadline, then maps probe windows until one is
 * managed. Both phases share that one deadline, so a slow connection leaves less time for probing.
 */
#include "tests/support/x11/window_manager_probe.h"

#include <X11/Xlib.h>

#include <thread>

namespace testsupport {

namespace {

bool managed(Display* dpy, Window w)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
        return false;
    if (children)
        XFree(children);
    XWindowAttributes a{};
    // A parent other than the root means the window was put in a frame; it must be viewable too.
    return parent != root && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

} // namespace

bool windowManagerManagesWindows(const std::string& display, std::chrono::milliseconds timeout)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Display* dpy = nullptr;
    while (!dpy && std::chrono::steady_clock::now() < deadline) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy)
            std::this_thread::sleep_for(50ms);
    }
    if (!dpy)
        return false;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(dpy, probe);
        // Waits until the server has handled the map request, before the first query.
        XSync(dpy, False);
        // With 5 s left, unanswered probes are given up after about 2, 4 and 5 s.
        const auto probeDeadline = std::min(deadline, std::chrono::steady_clock::now() + 2s);
        while (!(ok = managed(dpy, probe)) && std::chrono::steady_clock::now() < probeDeadline)
            std::this_thread::sleep_for(20ms);
        XDestroyWindow(dpy, probe);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return ok;
}

} // namespace testsupport
