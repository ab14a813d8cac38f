// Product job files as the launcher reads them (the updater writes them while a job runs).
#include "launcher/catalog/product_job_file_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<ProductJobFileRecord> job =
        readProductJobFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!job)
        return 0;
    // The speed shown never goes negative, and a product name comes trimmed.
    if (job->speedKbps < 0 || job->product != job->product.trimmed() || (!job->hasStatus && !job->status.isEmpty()))
        std::abort();
    return 0;
}
