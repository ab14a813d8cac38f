// The busy window on a real X server: an Xvfb display of this test's own with the openbox window
// manager, so that the always-on-top window never covers what other tests draw on the shared one.
#include "updater/app/busy_splash.h"

#include "platform/process.h"
#include "tests/support/hang_guard.h"
#include "tests/support/x11/private_x_server.h"

// GoogleTest before Xlib, whose macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

int gXErrors = 0;
int countErrors(Display*, XErrorEvent*)
{
    ++gXErrors;
    return 0;
}

// Generous: only a failing check waits this long, and a loaded machine can be slow to draw.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout * testsupport::timeFactor();
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A private X server with openbox (1280x720); DISPLAY points at it while the object lives, as the
// busy window opens the display named there.
class PrivateDisplay {
public:
    PrivateDisplay() : server_(1280, 720, true)
    {
        const char* previous = std::getenv("DISPLAY");
        hadDisplay_ = previous != nullptr;
        previous_ = previous ? previous : "";
        if (server_.ready())
            ::setenv("DISPLAY", server_.name().c_str(), 1);
    }
    ~PrivateDisplay()
    {
        if (hadDisplay_)
            ::setenv("DISPLAY", previous_.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    bool ready() const { return server_.ready(); }
    const std::optional<platform::ProcessIdentity>& server() const { return server_.server(); }

private:
    testsupport::PrivateXServer server_;
    std::string previous_;
    bool hadDisplay_ = false;
};

class BusySplashGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        x.emplace();
        ASSERT_TRUE(x->ready()) << "Xvfb and openbox did not start";
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        XSetErrorHandler(countErrors);
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
        x.reset();
    }

    // Windows anywhere in the tree (below the window manager's frames too) with this title.
    std::vector<Window> windowsTitled(const std::string& title)
    {
        std::vector<Window> found;
        std::function<void(Window)> walk = [&](Window w) {
            char* name = nullptr;
            if (XFetchName(dpy, w, &name) && name) {
                if (title == name)
                    found.push_back(w);
                XFree(name);
            }
            Window root, parent, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
                for (unsigned int i = 0; i < n; ++i)
                    walk(children[i]);
                if (children)
                    XFree(children);
            }
        };
        walk(DefaultRootWindow(dpy));
        return found;
    }

    bool viewable(Window w)
    {
        XSync(dpy, False);
        const int before = gXErrors;
        XWindowAttributes a{};
        const Status ok = XGetWindowAttributes(dpy, w, &a);
        XSync(dpy, False);
        return ok && gXErrors == before && a.map_state == IsViewable;
    }

    // The window's pixels in the text colour.
    int textPixels(Window w)
    {
        XImage* img = XGetImage(dpy, w, 0, 0, updater::kBusyWindowWidth, updater::kBusyWindowHeight, AllPlanes, ZPixmap);
        if (!img)
            return -1;
        int n = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                if ((XGetPixel(img, x, y) & 0xFFFFFF) == 0x282828)
                    ++n;
        XDestroyImage(img);
        return n;
    }

    std::vector<unsigned long> snapshot(Window w)
    {
        std::vector<unsigned long> px;
        XImage* img = XGetImage(dpy, w, 0, 0, updater::kBusyWindowWidth, updater::kBusyWindowHeight, AllPlanes, ZPixmap);
        if (!img)
            return px;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                px.push_back(XGetPixel(img, x, y));
        XDestroyImage(img);
        return px;
    }

    std::optional<PrivateDisplay> x;
    Display* dpy = nullptr;
};

TEST_F(BusySplashGui, ShowsCentredFixedSizeWindowWithItsText)
{
    updater::setSplashStatus("stored before the window exists");
    updater::BusySplash splash;
    splash.start();
    EXPECT_EQ(updater::splashText(), "Checking for updates...") << "start stores its own text first";
    splash.setStatus("Checking for launcher updates...");
    ASSERT_TRUE(splash.hasWindow());
    const Window w = splash.windowId();

    ASSERT_TRUE(waitFor([&] { return viewable(w); }));
    EXPECT_EQ(windowsTitled(updater::kBusyWindowTitle), std::vector<Window>{w});
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
    EXPECT_EQ(a.width, 360);
    EXPECT_EQ(a.height, 110);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    const int screen = DefaultScreen(dpy);
    EXPECT_EQ(x, (DisplayWidth(dpy, screen) - 360) / 2);
    EXPECT_EQ(y, (DisplayHeight(dpy, screen) - 110) / 2);

    ASSERT_TRUE(waitFor([&] { return textPixels(w) > 20; })) << "the text is drawn in its colour";
    const auto before = snapshot(w);
    updater::setSplashStatus("");
    EXPECT_EQ(updater::splashText(), "Updating Quorentix...");
    EXPECT_TRUE(waitFor([&] { return snapshot(w) != before; })) << "the new text is painted";
    const auto shortText = snapshot(w);
    splash.setStatus("A much longer status text that cannot fit on one line of the busy window and wraps");
    EXPECT_TRUE(waitFor([&] { return snapshot(w) != shortText; }));

    // A close request (what the window manager sends for the title bar's close or Alt+F4).
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
    // When the window's thread has read the request is not visible from here.
    std::this_thread::sleep_for(500ms * testsupport::timeFactor());
    EXPECT_TRUE(viewable(w)) << "the close request is ignored";
    EXPECT_TRUE(splash.hasWindow());

    const auto closeStarted = std::chrono::steady_clock::now();
    splash.close();
    EXPECT_LT(std::chrono::steady_clock::now() - closeStarted, 5s);
    EXPECT_TRUE(waitFor([&] { return windowsTitled(updater::kBusyWindowTitle).empty(); }, 5s));
    EXPECT_FALSE(splash.hasWindow());
    splash.close(); // a second close has nothing left to do
}

TEST_F(BusySplashGui, DisplayThatGoesAwayEndsOnlyTheWindow)
{
    // The session ends while the window shows: the X server goes away, the run must not.
    updater::BusySplash splash;
    splash.start();
    ASSERT_TRUE(splash.hasWindow());
    XCloseDisplay(dpy);
    dpy = nullptr;
    ASSERT_TRUE(platform::forceTerminate(*x->server()));
    ASSERT_TRUE(platform::waitForExit(*x->server(), 5s * testsupport::timeFactor()));
    // Time for the window's thread to meet the lost display on its own, which is not visible from here.
    std::this_thread::sleep_for(200ms * testsupport::timeFactor());
    splash.setStatus("Installing...");
    const auto closeStarted = std::chrono::steady_clock::now();
    splash.close();
    EXPECT_LT(std::chrono::steady_clock::now() - closeStarted, 5s);
    EXPECT_FALSE(splash.hasWindow());
}

TEST_F(BusySplashGui, WithoutADisplayTheRunGoesOn)
{
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    {
        updater::BusySplash splash;
        splash.start();
        EXPECT_FALSE(splash.hasWindow());
        splash.setStatus("Installing...");
        EXPECT_EQ(updater::splashText(), "Installing...");
        splash.close();
    }
    ::setenv("DISPLAY", ":9999", 1); // a display nobody serves
    {
        updater::BusySplash splash;
        splash.start();
        EXPECT_FALSE(splash.hasWindow());
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(windowsTitled(updater::kBusyWindowTitle).empty());
}

} // namespace
