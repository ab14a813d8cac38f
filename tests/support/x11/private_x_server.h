#pragma once
// An X server of a test's own: Xvfb on a display number it picks itself (-displayfd, so that
// tests running at the same time never share or stop each other's server), optionally with
// openbox, ready once the window manager frames a probe window. Both programs are ended by
// their identity when the object goes. Plain C++, for the updater's tests and the launcher's.
#include "platform/process.h"

#include <optional>
#include <string>

namespace testsupport {

class PrivateXServer {
public:
    PrivateXServer(int width, int height, bool withWindowManager);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // True once the server accepts connections and, when asked for, openbox manages windows.
    bool ready() const { return ready_; }
    std::string name() const { return number_.empty() ? std::string() : ":" + number_; } // ":N"
    const std::optional<platform::ProcessIdentity>& server() const { return server_; }

private:
    std::string number_;
    bool ready_ = false;
    std::optional<platform::ProcessIdentity> server_;
    std::optional<platform::ProcessIdentity> windowManager_;
};

} // namespace testsupport
