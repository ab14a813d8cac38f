/*
 * Derives what is shown about a product row from its plain fields: job status keys, progress,
 * whether it is current, and the channel to move to. The functions keep no state and change no
 * row, so a result depends on the arguments alone.
 */
#include "launcher/catalog/product_update_row.h"

#include "launcher/catalog/version_rules.h"

#include <algorithm>

bool isActiveJobStatus(const QString& status)
{
    return status == QLatin1String("queued") || status == QLatin1String("paused")
           || status == QLatin1String("downloading") || status == QLatin1String("ready")
           || status == QLatin1String("installing") || status == QLatin1String("uninstalling");
}

QString statusKeyForJobStatus(const QString& status)
{
    // Wider than the active statuses: finished jobs have keys as well. "queued" becomes
    // "updateStatusQueued", while an empty, "idle" or unknown status falls through to the idle
    // key.
    static const char* const known[] = {"queued",     "paused",       "downloading", "ready",    "installing",
                                        "uninstalling", "completed", "failed",      "cancelled"};
    for (const char* s : known) {
        if (status == QLatin1String(s))
            return QStringLiteral("updateStatus") + status.at(0).toUpper() + status.mid(1);
    }
    return QStringLiteral("updateStatusIdle");
}

QString rowJobStatusKey(const ProductUpdateRow& row)
{
    // A waiting position replaces just an empty or idle status; a job with another status keeps
    // its own key even while queued.
    if ((row.status.isEmpty() || row.status == QLatin1String("idle")) && row.queuePosition > 0)
        return QStringLiteral("updateStatusQueued");
    if (row.status == QLatin1String("uninstalling"))
        return QStringLiteral("updateStatusIdle");
    return statusKeyForJobStatus(row.status);
}

bool rowDownloadActive(const ProductUpdateRow& row)
{
    // The exception for "uninstalling" covers the status alone: a row with a queue position counts
    // as active whatever its status.
    return row.queuePosition > 0 || (isActiveJobStatus(row.status) && row.status != QLatin1String("uninstalling"));
}

bool rowUpToDate(const ProductUpdateRow& row)
{
    // An empty remote version means there is nothing to compare with, so the row is not called
    // current, and compareVersions is not reached.
    return row.installed && !row.checking && !row.remoteVersion.isEmpty() && !row.updateAvailable
           && compareVersions(row.localVersion, row.remoteVersion) >= 0;
}

double rowProgress(const ProductUpdateRow& row)
{
    // Keeps an unknown or negative total out of the division.
    if (row.bytesTotal < 1)
        return 0.0;
    // 25 of 100 bytes gives 0.25; 150 of 100 is held at 1.0.
    return std::clamp(double(row.bytesDownloaded) / double(row.bytesTotal), 0.0, 1.0);
}

QString recommendedUpgradeChannelId(const ProductUpdateRow& row, bool* recommended)
{
    // Set before the first return, so the caller's flag is defined on every path.
    if (recommended)
        *recommended = false;
    if (row.installedChannelId.isEmpty())
        return {};
    const auto installed = std::find_if(row.availableChannels.cbegin(), row.availableChannels.cend(),
                                        [&](const ProductChannel& c) { return c.id == row.installedChannelId; });
    // An empty channel list says nothing about the installed channel, so it does not count as
    // gone.
    const bool gone = installed == row.availableChannels.cend() && !row.availableChannels.isEmpty();
    // The end check must come before the status is read, as the iterator points at no channel when
    // the list is empty.
    if (!gone
        && (installed == row.availableChannels.cend()
            || (installed->status != QLatin1String("deprecated") && installed->status != QLatin1String("disabled"))))
        return {};
    if (recommended)
        *recommended = true;
    // When the channel is not gone, the return above has already dealt with the end iterator, so
    // it can be dereferenced here.
    if (!gone && !installed->recommendedUpgradeChannelId.isEmpty())
        return installed->recommendedUpgradeChannelId;
    // A deprecated "beta" that names no successor leads to "stable" if that is listed; otherwise
    // the id is empty while the flag stays true.
    const bool hasStable = std::any_of(row.availableChannels.cbegin(), row.availableChannels.cend(),
                                       [](const ProductChannel& c) { return c.id == QLatin1String("stable"); });
    return hasStable ? QStringLiteral("stable") : QString();
}

QString availabilityErrorKey(const ProductCheckState& state)
{
    // Unknown and Available both end in the default and give no key.
    switch (state.availability) {
    case ProductAvailability::PlatformUnavailable: return QStringLiteral("updatePlatformUnavailable");
    case ProductAvailability::PackageMissing: return QStringLiteral("updatePackageMissing");
    case ProductAvailability::CheckFailed: return QStringLiteral("updateCheckFailed");
    default: return {};
    }
}
