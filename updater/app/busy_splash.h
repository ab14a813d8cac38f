#pragma once
// The busy window: a small window without controls that says what the updater is doing while an
// interactive run checks for and installs updates. It lives on a thread of its own with its own
// X connection; other threads only store the text and wake that thread. Without a display (no
// DISPLAY, or the server cannot be reached) there is no window and every call still returns
// normally.
#include <memory>
#include <string>
#include <string_view>

namespace updater {

inline constexpr const char* kBusyWindowTitle = "Quorentix Update";
inline constexpr int kBusyWindowWidth = 360;
inline constexpr int kBusyWindowHeight = 110;

// Stores the busy window's text (an empty text stores "Updating Quorentix...").
void setSplashText(std::string_view text);
// The text stored now ("Checking for updates..." at program start).
std::string splashText();
// Stores the text and repaints the window when there is one. What the install flows call.
void setSplashStatus(std::string_view text);

class BusySplash {
public:
    BusySplash();
    ~BusySplash(); // closes
    BusySplash(const BusySplash&) = delete;
    BusySplash& operator=(const BusySplash&) = delete;

    // Stores "Checking for updates..." and shows the window, waiting up to 5 s for it to appear.
    void start();
    void setStatus(std::string_view text);
    // Ends the window and its thread, waiting up to 5 s for the thread; a thread that does not end
    // by then is left to end by itself. A second call does nothing.
    void close();

    // True while a window is shown.
    bool hasWindow() const;
    // The X window id of the busy window, 0 when there is none (for tests).
    unsigned long windowId() const;

    struct State;

private:
    std::shared_ptr<State> state_; // set while the window runs
};

} // namespace updater
