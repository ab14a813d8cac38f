/*
 * Moves the process into a mount namespace of its own and makes mounts there that last as long as
 * the object. The namespace is entered once per process, and later objects reuse that result, a
 * failure included. The bind, tmpfs and overlay helpers go through one mount method, which records
 * each success for the destructor and keeps the reason of a failed mount.
 */
#include "tests/support/private_mounts.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace testsupport {

bool enterPrivateMountNamespace()
{
    // Nothing made in the namespace may reach the machine's: its mounts are not shared back.
    static const bool entered = [] {
        // A thread that reaps an ended child of an earlier test may still be on its way out.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::unshare(CLONE_NEWNS) == 0)
                return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            // Only EINVAL is retried, for about two seconds in all; another error, such as EPERM
            // without the privilege, fails at once.
            if (errno != EINVAL)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }();
    return entered;
}

PrivateMounts::PrivateMounts() : ready_(enterPrivateMountNamespace())
{
    if (!ready_)
        error_ = "no mount namespace of this process's own (not root, or other threads run)";
}

PrivateMounts::~PrivateMounts()
{
    // Newest first, because an overlay rests on the scratch tmpfs mounted before it. MNT_DETACH
    // works even while files below the mount are still open.
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
}

bool PrivateMounts::mount(const char* source, const fs::path& target, const char* type, unsigned long flags,
                          const std::string& options)
{
    if (!ready_)
        return false;
    if (::mount(source, target.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) != 0) {
        error_ = "cannot mount at " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    mounted_.push_back(target);
    return true;
}

bool PrivateMounts::bind(const fs::path& source, const fs::path& target)
{
    return mount(source.c_str(), target, nullptr, MS_BIND, {});
}

bool PrivateMounts::tmpfs(const fs::path& target)
{
    std::error_code ec;
    fs::create_directories(target, ec);
    return mount("tmpfs", target, "tmpfs", 0, "size=512m,mode=0755");
}

bool PrivateMounts::overlay(const fs::path& target, const fs::path& scratch)
{
    if (!tmpfs(scratch))
        return false;
    std::error_code ec;
    fs::create_directories(scratch / "upper", ec);
    fs::create_directories(scratch / "work", ec);
    // The target is its own lower layer: its present content shows through, while changes land in
    // "upper". overlayfs needs "upper" and "work" on one file system, here the scratch tmpfs.
    return mount("overlay", target, "overlay", 0,
                 "lowerdir=" + target.string() + ",upperdir=" + (scratch / "upper").string()
                     + ",workdir=" + (scratch / "work").string());
}

} // namespace testsupport
