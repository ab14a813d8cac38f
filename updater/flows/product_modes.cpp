// --install-product and --background-product: the schema v3 flow first; the schema v2 flow is not
// part of this build, so a product without a schema v3 release fails with a clear line.
#include "updater/app/log.h"
#include "updater/flows/modes.h"
#include "updater/flows/product_dir.h"
#include "updater/flows/product_install_v3.h"
#include "updater/manifest/json_readers.h"
#include "updater/transfer/job_file.h"

namespace updater {

namespace {

constexpr const char* kNoV2 = "Schema v2 product installation is not available in this build.";

bool isFinal(JobStatus status)
{
    return status == JobStatus::Completed || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

} // namespace

UpdateResult runProductInstall(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    if (options.productId.empty())
        return result;
    if (tryRunProductInstallFlowV3(paths, options, &result))
        return result;
    logWarn(kNoV2);
    return result;
}

UpdateResult runBackgroundProductJob(const RuntimePaths& paths, const UpdateOptions& options)
{
    UpdateResult result;
    if (options.productId.empty())
        return result;
    const std::filesystem::path productDir = options.productDir;
    if (!isSafeProductDir(productDir)) {
        logError("Unsafe or non-absolute --product-dir: " + options.productDir);
        return result;
    }
    const std::filesystem::path jobFile = productJobFilePath(paths.configDir, options.productId, productDir);
    const std::string jobAtStart = readTextFile(jobFile);
    const bool taken = tryRunProductInstallFlowV3(paths, options, &result);
    if (!taken)
        logWarn(kNoV2);
    // The launcher queued this job and waits for its end: a run that ends without having written the
    // job (a refusal, up to date, no schema v3 release) gives it its final status. A job file that
    // changed meanwhile was written by this run's install phase or by the launcher, and exit 12 means
    // another updater owns the job: those are left as they are.
    DownloadJobState job;
    const bool read = readProductJob(paths.configDir, options.productId, job, productDir);
    if (result.exitCode != 12 && readTextFile(jobFile) == jobAtStart && !(read && isFinal(job.status))) {
        job.product = options.productId;
        job.productDir = options.productDir;
        if (result.exitCode == 0) {
            job.status = JobStatus::Completed;
            job.message = "Product is up to date.";
        } else {
            job.status = JobStatus::Failed;
            job.message = taken ? "Product update refused or failed; see updater.log." : kNoV2;
        }
        writeProductJob(paths.configDir, options.productId, job, productDir);
    }
    return result;
}

} // namespace updater
