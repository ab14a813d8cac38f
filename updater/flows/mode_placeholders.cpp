// The modes until the install and update flows exist: each checks what it can check without the
// flows, says in the log that the operation is not available in this build, and fails with exit
// code 1. The launcher mode already starts the launcher, so a user's shortcut still opens it.
// The flows replace this file.
#include "updater/app/log.h"
#include "updater/app/processes.h"
#include "updater/flows/modes.h"
#include "updater/manifest/file_version.h"

#include <system_error>

namespace updater {

namespace {

UpdateResult notAvailable(const char* what)
{
    logWarn(std::string(what) + " is not available in this build.");
    return UpdateResult{};
}

bool isUsableProductDir(const std::string& dir)
{
    return !dir.empty() && std::filesystem::path(dir).is_absolute();
}

} // namespace

UpdateResult runProductInstall(const RuntimePaths&, const UpdateOptions&)
{
    return notAvailable("Product installation");
}

UpdateResult runBackgroundProductJob(const RuntimePaths&, const UpdateOptions& options)
{
    if (!isUsableProductDir(options.productDir)) {
        logError("Unsafe or non-absolute --product-dir: " + options.productDir);
        return UpdateResult{};
    }
    return notAvailable("Background product job");
}

UpdateResult runRollbackProduct(const RuntimePaths&, const UpdateOptions&)
{
    return notAvailable("Product rollback");
}

} // namespace updater
