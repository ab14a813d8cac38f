#pragma once
// Mounts for one test, made in a mount namespace of this test process alone: the programs the
// test starts see them, the rest of the machine never does, and none outlives the process. This
// is how a test stands in its own folders for the machine's (a folder bound over /home, an
// overlay over /usr whose writes land in the test's folder, a password file of its own) without
// ever pointing a program at the real ones. Mounting needs root (CI runs as root).
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Puts this process into a mount namespace of its own, once (later calls answer the first one's
// result). False when that cannot be had: not root, or other threads run in the process.
bool enterPrivateMountNamespace();

class PrivateMounts {
public:
    PrivateMounts();
    // Undoes the mounts, the last first.
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // Whether this process is in its own namespace; every mount below is refused otherwise.
    bool ready() const { return ready_; }
    // Why the last mount failed.
    const std::string& error() const { return error_; }

    // Shows the folder or file `source` at `target` as well (a bind mount).
    bool bind(const std::filesystem::path& source, const std::filesystem::path& target);
    // A fresh, empty file system at `target` (created when missing).
    bool tmpfs(const std::filesystem::path& target);
    // `target` as it is for reading; whatever is written there lands in `scratch`/upper (a folder
    // of the test's own, on a tmpfs mounted at `scratch`), never in `target` itself.
    bool overlay(const std::filesystem::path& target, const std::filesystem::path& scratch);

private:
    bool mount(const char* source, const std::filesystem::path& target, const char* type, unsigned long flags,
               const std::string& options);

    bool ready_ = false;
    std::string error_;
    std::vector<std::filesystem::path> mounted_;
};

} // namespace testsupport
