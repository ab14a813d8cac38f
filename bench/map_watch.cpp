// Watches the X display for the next top-level window being mapped and prints when it happened,
// so bench/run.sh times "window mapped" from outside the program under test, without polling.
// Output: "ready" once the watch is in place (start the program after it), then the wall clock
// of the map in nanoseconds since the epoch (same clock as `date +%s%N`). Exit 1 after the
// timeout in seconds (first argument, default 30) without a map.
#include <xcb/xcb.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    const int timeoutMs = (argc > 1 ? std::atoi(argv[1]) : 30) * 1000;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // A window manager reparents the client into its frame and maps the frame, a child of the
    // root, right after the client asked for the map; without one the client is that child.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::fprintf(stderr, "cannot watch the root window (error %d)\n", error->error_code);
        std::free(error);
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd pfd { xcb_get_file_descriptor(connection), POLLIN, 0 };
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                && reinterpret_cast<xcb_map_notify_event_t*>(event)->event == screen->root
                                && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped) {
                timespec now {};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                xcb_disconnect(connection);
                return 0;
            }
        }
        if (xcb_connection_has_error(connection))
            return 2;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs)
            break;
        poll(&pfd, 1, static_cast<int>(timeoutMs - elapsed));
    }
    xcb_disconnect(connection);
    return 1;
}
