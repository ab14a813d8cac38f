#pragma once
// The records behind the product update list: a release channel of a product, the outcome of a
// product's update check, and one row of the list (one installation of a product, or a catalogue
// product without one) with its job state. Plain values.
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

// One release channel of a product, as channels.json lists it.
struct ProductChannel {
    QString id;
    QString type;
    QString name;
    QString description;
    QString status;
    QString latestUrl;
    QString version;
    QString runtimeId;
    bool availableForNewInstalls = true;
    bool availableForSwitch = true;
    QString supportEndsAt;
    QString recommendedUpgradeChannelId;
};

enum class ProductAvailability : int32_t {
    Unknown = 0,
    Available = 1,
    PlatformUnavailable = 2,
    PackageMissing = 3,
    CheckFailed = 4,
};

// What the last update check found for a product; the default state means "never checked".
struct ProductCheckState {
    QString remoteVersion;
    QString releaseNotes;
    QString packageSizeText;
    QString remoteRuntimeId;
    QString verifiedPackageUrl;
    uint64_t releaseSequence = 0;
    bool packageReachable = false;
    bool checking = false;
    ProductAvailability availability = ProductAvailability::Unknown;
    QJsonObject manifest;
};

struct ProductUpdateRow {
    QString instanceKey;
    QString productId;
    QString installId;
    QString installPath;
    QString displayName;
    QString accent;
    QString localVersion;
    QString remoteVersion;
    QString localRuntimeId;
    QString remoteRuntimeId;
    QString releaseNotes;
    QString packageSizeText;
    QString installedChannelId;
    QString requestedChannelId;
    uint64_t installedReleaseSequence = 0;
    uint64_t remoteReleaseSequence = 0;
    QList<ProductChannel> availableChannels;
    bool installed = false;
    bool updateAvailable = false;
    bool installAvailable = false;
    bool runtimeMigrationAvailable = false;
    bool packageReachable = false;
    bool checking = false;
    QString status = QStringLiteral("idle");
    QString jobStatus;
    int64_t bytesDownloaded = 0;
    int64_t bytesTotal = 0;
    int speedKbps = 0;
    int queuePosition = 0;
    int queueTotal = 0;
};

// "queued", "paused", "downloading", "ready", "installing", "uninstalling" (exact).
bool isActiveJobStatus(const QString& status);

// Translation key of a job status; "uninstalling" has its own key here.
QString statusKeyForJobStatus(const QString& status);
// The status key telling why a product cannot be installed or updated; empty when nothing stands in
// the way (available, or not checked yet).
QString availabilityErrorKey(const ProductCheckState& state);

// The key a list row shows: like statusKeyForJobStatus, but an uninstall shows as idle and an idle
// row that waits in the install order shows as queued.
QString rowJobStatusKey(const ProductUpdateRow& row);

// The row's job is shown as running: it waits in the install order, or its status is active other
// than "uninstalling".
bool rowDownloadActive(const ProductUpdateRow& row);

// The installation is known to be current: a finished check offered a release that is not newer
// than the installed version. A copy that was never checked, or whose check found nothing, is not.
bool rowUpToDate(const ProductUpdateRow& row);

// bytesDownloaded / bytesTotal within 0..1; 0 without a total.
double rowProgress(const ProductUpdateRow& row);

// The installed channel is deprecated or disabled, or the channel list (when the server sent one)
// no longer names it: the channel to move to ("" when none is named and there is no "stable"
// channel), else an empty text with *recommended false.
QString recommendedUpgradeChannelId(const ProductUpdateRow& row, bool* recommended = nullptr);
