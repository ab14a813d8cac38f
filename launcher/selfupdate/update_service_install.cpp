// The hand-over to the updater: every start of it, and the start of the installation.
#include "launcher/selfupdate/update_service.h"

#include "launcher/catalog/json_whole_number.h"
#include "launcher/catalog/release_manifest_reader.h"
#include "launcher/catalog/update_server_request.h"
#include "launcher/catalog/version_rules.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/job_file_write_lock.h"
#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/core/well_known_files.h"
#include "launcher/core/whole_second_timer.h"
#include "launcher/selfupdate/launcher_download_claim.h"
#include "launcher/selfupdate/launcher_job_status.h"
#include "platform/job_file_stamp.h"
#include "platform/process.h"
#include "platform/version_stamp_cache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

using namespace launcherjob;

// Starts the updater detached and remembers what pollLauncherJob needs to tell this run's records
// from older ones: the process and the job file's stamp. After a failed start these members keep
// their old values.
bool UpdateService::startUpdater(const QStringList& arguments)
{
    std::vector<std::string> args;
    for (const QString& argument : arguments)
        args.push_back(argument.toStdString());
    std::string error;
    // Taken before the start, so that every write of the new run differs from it.
    const auto before = platform::jobFileStamp(QFile::encodeName(launcherJobFilePath()).toStdString());
    const auto pid = platform::spawnDetached(QFile::encodeName(updaterExePath()).toStdString(), args,
                                             QFile::encodeName(installRoot()).toStdString(), &error);
    if (!pid) {
        logWarn(QStringLiteral("Cannot start the updater: %1").arg(QString::fromStdString(error)));
        return false;
    }
    // The two flags end at different times. awaitingFreshStatus_ lasts until the run's first
    // status is taken over, followingStartedRun_ until a poll finds the updater ended.
    awaitingFreshStatus_ = true;
    followingStartedRun_ = true;
    jobStampAtStart_ = before;
    // No start time: it has already ended (and been reaped), which isRunning then reports.
    startedUpdater_ = {*pid, platform::processStartTime(*pid).value_or(0)};
    return true;
}

// Installs a downloaded update, or lets the updater fetch and install a package that the last
// check found reachable. In any other state it starts a check first, and finishCheck calls back
// here if there is an update.
void UpdateService::startUpdate(bool quietUi)
{
    if (!updaterAvailable_) {
        statusMessage_ = QStringLiteral("updateNoUpdater");
        emit stateChanged();
        return;
    }
    // A ready job needs no check, because its package has already been downloaded.
    if (!(jobStatus_ == kReady || (updateAvailable_ && packageReachable_))) {
        startCheck(true);
        return;
    }
    QStringList arguments{QStringLiteral("--force-update"), QStringLiteral("--sync-update")};
    if (quietUi)
        arguments << QStringLiteral("--no-ui");
    // Refreshed right before use, so that the updater is given the current address. An empty
    // address is left out, since the option would otherwise stand without a value.
    refreshManifestUrl();
    if (!manifestUrl_.isEmpty())
        arguments << QStringLiteral("--manifest-url") << manifestUrl_;
    logInfo(QStringLiteral("Starting launcher install (channel=%1, manifest=%2)")
                .arg(updateChannel_, loggableUrl(manifestUrl_)));
    if (startUpdater(arguments)) {
        statusMessage_ = QStringLiteral("updateStarted");
        // The job file has to be followed from now on, so the poll timer is set to suit the new
        // run.
        applyPollTimerRule();
    } else {
        logWarn(QStringLiteral("Failed to start updater: %1").arg(updaterExePath()));
        statusMessage_ = QStringLiteral("updateStartFailed");
    }
    // Sent after success and failure alike, because statusMessage_ has changed in both cases.
    emit stateChanged();
}
