#include "tests/updater/flows/tmpfs_mount.h"

#include "tests/support/private_mounts.h"

#include <sys/mount.h>

namespace flowtest {

TmpfsMount::TmpfsMount(const std::filesystem::path& where, const std::string& size) : where_(where)
{
    // Once per process; a process that already runs threads cannot have a namespace of its own,
    // and then the mount is made where the test runs (and removed by the destructor).
    (void)testsupport::enterPrivateMountNamespace();
    std::error_code ec;
    std::filesystem::create_directories(where, ec);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (mounted_)
        ::umount2(where_.c_str(), MNT_DETACH);
}

} // namespace flowtest
