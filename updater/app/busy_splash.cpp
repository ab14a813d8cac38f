/*
 * Shows a small X11 window with a status text, run by a detached thread that does the drawing and
 * event handling. start() creates a State shared with that thread and waits until the thread
 * reports a window or a failure. Other threads change the stored text under a mutex and write one
 * byte to a pipe: 'r' repaints, 'q' quits. A weak pointer to the current State lets
 * setSplashStatus reach the window without owning a BusySplash. close() asks the thread to end,
 * waits a limited time and drops its share of the State.
 */
#include "updater/app/busy_splash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace updater {

namespace {

constexpr auto kStartWait = std::chrono::milliseconds(5000);
constexpr auto kCloseWait = std::chrono::milliseconds(5000);
constexpr unsigned long kTextColour = 0x282828;
constexpr unsigned long kBackgroundColour = 0xFFFFFF;
constexpr int kMarginX = 16;
constexpr int kMarginY = 12;

std::mutex& splashMutex()
{
    static std::mutex m;
    return m;
}

std::string& splashTextStorage()
{
    static std::string text = "Checking for updates...";
    return text;
}

} // namespace

// Shared by the owner and the window thread; the thread keeps it alive when the owner stops
// waiting for it.
struct BusySplash::State {
    // Both pipe ends stay -1 until start() has made the pipe, so the destructor and wake() can
    // tell whether there is one.
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> running{false};
    // 0 means no window: before creation, after a failed XOpenDisplay and once the event loop has
    // ended.
    std::atomic<unsigned long> window{0};
    std::atomic<bool> displayLost{false};
    std::mutex m;
    std::condition_variable cv;
    // reported and ended are guarded by m and signalled through cv; start() waits for the first,
    // close() for the second.
    bool reported = false;
    bool ended = false;

    // Runs when the last holder lets go, owner or window thread, so the pipe is not closed while
    // the thread still polls it.
    ~State()
    {
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }
    void wake(char what)
    {
        // The pipe does not block. When it is full the write fails with EAGAIN and the byte is
        // dropped, but the bytes already waiting wake the thread anyway. Only an interrupted write
        // is repeated.
        if (wakeWrite >= 0) {
            ssize_t n;
            do
                n = ::write(wakeWrite, &what, 1);
            while (n < 0 && errno == EINTR);
        }
    }
};

namespace {

// The window that setSplashStatus repaints; at most one per run.
std::mutex& currentMutex()
{
    static std::mutex m;
    return m;
}
// Weak, so that this registration does not keep a finished State and its pipe open; lock() then
// gives null.
std::weak_ptr<BusySplash::State>& currentState()
{
    static std::weak_ptr<BusySplash::State> s;
    return s;
}

// Splits the text into lines that fit `width` pixels, breaking at blanks (and inside words that
// are longer than a line).
std::vector<std::string> wrapText(XFontStruct* font, const std::string& text, int width)
{
    // Without a font, a width of 6 pixels per byte is assumed.
    auto widthOf = [font](const std::string& s) {
        return font ? XTextWidth(font, s.data(), static_cast<int>(s.size())) : static_cast<int>(s.size()) * 6;
    };
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    // The "<=" gives an empty text one pass, and a text ending in a separator one last empty word.
    while (pos <= text.size()) {
        auto end = text.find_first_of(" \n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(pos, end - pos);
        std::string candidate = line.empty() ? word : line + " " + word;
        // The word no longer fits behind the current line: that line is finished and the word
        // starts the next one.
        if (!line.empty() && widthOf(candidate) > width) {
            lines.push_back(line);
            candidate = word;
        }
        // Cuts a word wider than a line into pieces. With no font and a width of 328, a 60-byte
        // word is cut at 54 bytes (324 pixels) and 6 bytes remain. A piece has at least one byte,
        // so the loop ends even when the width is smaller than a character.
        while (widthOf(candidate) > width && candidate.size() > 1) {
            std::size_t cut = candidate.size() - 1;
            while (cut > 1 && widthOf(candidate.substr(0, cut)) > width)
                --cut;
            lines.push_back(candidate.substr(0, cut));
            candidate = candidate.substr(cut);
        }
        line = candidate;
        // A line break ends the line even when it is empty, which keeps blank lines in the text.
        if (end < text.size() && text[end] == '\n') {
            lines.push_back(line);
            line.clear();
        }
        pos = end + 1;
    }
    // An empty text still yields one empty line, so the result has at least one element.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

void paint(Display* dpy, Window win, GC gc, XFontStruct* font)
{
    std::string text;
    {
        // The text is copied under the lock and drawn after its release, so threads that store a
        // new text do not wait for X calls.
        std::lock_guard<std::mutex> lock(splashMutex());
        text = splashTextStorage();
    }
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, win, &attrs);
    XClearWindow(dpy, win);
    const int areaW = attrs.width - 2 * kMarginX;
    const int areaH = attrs.height - 2 * kMarginY;
    const int ascent = font ? font->ascent : 10;
    const int lineH = font ? font->ascent + font->descent : 13;
    const auto lines = wrapText(font, text, areaW);
    // XDrawString takes the baseline, hence the added ascent. With a height of 110, no font and
    // one line: 12 + (86 - 13) / 2 + 10 = 58.
    int y = kMarginY + (areaH - static_cast<int>(lines.size()) * lineH) / 2 + ascent;
    for (const auto& l : lines) {
        const int w = font ? XTextWidth(font, l.data(), static_cast<int>(l.size())) : 0;
        XDrawString(dpy, win, gc, kMarginX + (areaW - w) / 2, y, l.data(), static_cast<int>(l.size()));
        y += lineH;
    }
    // Sends the drawing now instead of leaving it in Xlib's output buffer.
    XFlush(dpy);
}

void setAtomList(Display* dpy, Window win, const char* property, const std::vector<const char*>& names)
{
    // For format 32 Xlib expects an array of longs, also where a long has 64 bits; Atom has that
    // size.
    std::vector<Atom> atoms;
    for (const char* n : names)
        atoms.push_back(XInternAtom(dpy, n, False));
    XChangeProperty(dpy, win, XInternAtom(dpy, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// The default Xlib handlers end the whole process on an X error or when the display goes away
// (the session ends, the server dies). The updater may be in the middle of an installation then:
// only the window goes.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

int ignoreXIOError(Display*)
{
    // After this returns, Xlib calls the display's exit handler, which by default ends the
    // process. windowThread therefore sets displayLost as that handler.
    return 0;
}

void displayLost(Display*, void* state)
{
    // The raw pointer stays valid because windowThread holds its shared_ptr until after
    // XCloseDisplay.
    static_cast<BusySplash::State*>(state)->displayLost = true;
}

void reportStarted(BusySplash::State& s, unsigned long window)
{
    // The window id is stored before reported is set, so start() finds it there when it wakes. An
    // id of 0 reports failure and spares start() the full wait.
    s.window = window;
    std::lock_guard<std::mutex> lock(s.m);
    s.reported = true;
    s.cv.notify_all();
}

void windowThread(std::shared_ptr<BusySplash::State> s)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        reportStarted(*s, 0);
    } else {
        XSetIOErrorExitHandler(dpy, displayLost, s.get());
        const int screen = DefaultScreen(dpy);
        // Centres the window: on a 1920x1080 screen x is 780 and y is 485.
        const int x = (DisplayWidth(dpy, screen) - kBusyWindowWidth) / 2;
        const int y = (DisplayHeight(dpy, screen) - kBusyWindowHeight) / 2;
        XSetWindowAttributes wa{};
        wa.background_pixel = kBackgroundColour;
        wa.event_mask = ExposureMask | StructureNotifyMask;
        wa.win_gravity = StaticGravity;
        const Window win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, kBusyWindowWidth, kBusyWindowHeight, 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWBackPixel | CWEventMask | CWWinGravity, &wa);

        XStoreName(dpy, win, kBusyWindowTitle);
        // The plain name serves older window managers; this property gives the same title as UTF-8
        // to those that follow EWMH.
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(kBusyWindowTitle),
                        static_cast<int>(std::strlen(kBusyWindowTitle)));
        XClassHint cls{const_cast<char*>("quorentix-updater"), const_cast<char*>("QuorentixUpdaterBusy")};
        XSetClassHint(dpy, win, &cls);
        // Fixed size and a user-given position, so that the window manager keeps both.
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
        hints->x = x;
        hints->y = y;
        hints->width = hints->min_width = hints->max_width = kBusyWindowWidth;
        hints->height = hints->min_height = hints->max_height = kBusyWindowHeight;
        // Static gravity makes the given position that of the window itself, not of the frame the
        // window manager puts around it.
        hints->win_gravity = StaticGravity;
        XSetWMNormalHints(dpy, win, hints);
        XFree(hints);
        // The user cannot close it: WM_DELETE_WINDOW is taken and ignored, and the window manager
        // is asked for a title bar without a close button.
        Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, win, &deleteWindow, 1);
        // The first value says which fields count: 1 for the functions, 2 for the decorations. It
        // is an array of long because the property has format 32.
        long motif[5] = {1 | 2, 4 /* move only */, 2 | 8 /* border and title */, 0, 0};
        const Atom motifAtom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
        XChangeProperty(dpy, win, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
        setAtomList(dpy, win, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
        // Set before mapping, since the window manager reads this property when the window is
        // mapped; later changes would have to be requested by message.
        setAtomList(dpy, win, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"});
        const Cursor wait = XCreateFontCursor(dpy, XC_watch);
        XDefineCursor(dpy, win, wait);

        XFontStruct* font = XLoadQueryFont(dpy, "fixed");
        XGCValues gv{};
        gv.foreground = kTextColour;
        gv.background = kBackgroundColour;
        unsigned long gcMask = GCForeground | GCBackground;
        // Without the font the GC keeps its default one, and paint() works with assumed sizes.
        if (font) {
            gv.font = font->fid;
            gcMask |= GCFont;
        }
        GC gc = XCreateGC(dpy, win, gcMask, &gv);

        XMapRaised(dpy, win);
        // Waits until the server has handled the requests so far, so the window exists there
        // before its id is reported.
        XSync(dpy, False);
        reportStarted(*s, win);

        const int xfd = ConnectionNumber(dpy);
        bool quit = false;
        // running is checked as well as the 'q' byte, so a lost byte delays the end by no more
        // than the poll timeout of one second.
        while (!quit && s->running && !s->displayLost) {
            // Xlib may already have read events into its own queue, where poll() on the socket
            // does not see them. The queue is therefore emptied before waiting.
            while (!s->displayLost && XPending(dpy) > 0) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                // A count above 0 means more Expose events of the same series follow; painting
                // once at the last is enough, as paint() redraws everything.
                if (ev.type == Expose && ev.xexpose.count == 0)
                    paint(dpy, win, gc, font);
                // ClientMessage WM_DELETE_WINDOW: ignored.
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {s->wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                char buf[64];
                const ssize_t n = ::read(s->wakeRead, buf, sizeof buf);
                // One read may bring several requests; they are handled in order, up to 64 per
                // pass.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == 'q')
                        quit = true;
                    else if (buf[i] == 'r')
                        paint(dpy, win, gc, font);
                }
            }
        }
        // Cleared before the window is destroyed, so hasWindow() and setSplashStatus() stop
        // counting on it.
        s->window = 0;
        // On a lost connection these requests have no server to go to; XCloseDisplay still
        // releases the client side.
        if (!s->displayLost) {
            XFreeGC(dpy, gc);
            if (font)
                XFreeFont(dpy, font);
            XFreeCursor(dpy, wait);
            XDestroyWindow(dpy, win);
        }
        XCloseDisplay(dpy);
    }
    // The lock is a local and is released before the parameter s, so the mutex still exists when
    // it is unlocked, even if the owner has already let go.
    std::lock_guard<std::mutex> lock(s->m);
    s->ended = true;
    s->cv.notify_all();
}

} // namespace

void setSplashText(std::string_view text)
{
    std::lock_guard<std::mutex> lock(splashMutex());
    splashTextStorage() = text.empty() ? std::string("Updating Quorentix...") : std::string(text);
}

std::string splashText()
{
    std::lock_guard<std::mutex> lock(splashMutex());
    return splashTextStorage();
}

void setSplashStatus(std::string_view text)
{
    // The text is stored before the wake-up, so the repaint finds the new one.
    setSplashText(text);
    std::shared_ptr<BusySplash::State> s;
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        // The shared_ptr taken here keeps the State and its pipe alive through wake(), even if
        // close() runs at the same time.
        s = currentState().lock();
    }
    if (s && s->window != 0)
        s->wake('r');
}

BusySplash::BusySplash() = default;

BusySplash::~BusySplash()
{
    close();
}

void BusySplash::start()
{
    // A second start() first ends the window of the first, as state_ holds just one.
    close();
    setSplashText("Checking for updates...");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    // Set once, before the window thread exists.
    static const bool xlibReady = [] {
        // XInitThreads has to come before the other Xlib calls. Both error handlers apply to the
        // whole process, not to one display.
        XInitThreads();
        XSetErrorHandler(ignoreXError);
        XSetIOErrorHandler(ignoreXIOError);
        return true;
    }();
    (void)xlibReady;
    auto s = std::make_shared<State>();
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs the updater starts; O_NONBLOCK keeps callers of
    // wake() from hanging on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    s->wakeRead = fds[0];
    s->wakeWrite = fds[1];
    // Must be set before the thread starts, because its event loop ends as soon as it sees false.
    s->running = true;
    try {
        // Detached, so close() can give up waiting; the thread has its own shared_ptr to the
        // State.
        std::thread(windowThread, s).detach();
    } catch (...) {
        // No thread was started: s goes away here and its destructor closes the pipe, while state_
        // stays empty.
        return;
    }
    state_ = s;
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        currentState() = s;
    }
    std::unique_lock<std::mutex> lock(s->m);
    // Returns early on success and on failure. After a timeout state_ remains set, so a window
    // that appears late can still be closed.
    s->cv.wait_for(lock, kStartWait, [&] { return s->reported; });
}

void BusySplash::setStatus(std::string_view text)
{
    setSplashStatus(text);
}

void BusySplash::close()
{
    if (!state_)
        return;
    auto s = state_;
    // Cleared before the wake-up, so the thread sees the request even if the byte does not get
    // through.
    s->running = false;
    s->wake('q');
    {
        std::unique_lock<std::mutex> lock(s->m);
        s->cv.wait_for(lock, kCloseWait, [&] { return s->ended; });
    }
    {
        std::lock_guard<std::mutex> lock(currentMutex());
        // Another BusySplash may have registered its own State since; only this one's entry is
        // removed.
        if (currentState().lock() == s)
            currentState().reset();
    }
    state_.reset();
}

bool BusySplash::hasWindow() const
{
    return state_ && state_->window != 0;
}

unsigned long BusySplash::windowId() const
{
    return state_ ? state_->window.load() : 0;
}

} // namespace updater
