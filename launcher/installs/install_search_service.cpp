/*
 * Runs one install search at a time on the thread pool and mirrors its state into the properties
 * of a QObject. A start creates a stop flag and a generation number, and the task writes reports
 * into a shared slot that a timer samples on the service's own thread. The result returns through
 * a future watcher and is used only if its generation is still current. Cancelling or destroying
 * the service sets the flag and moves the generation on without waiting, so an old task may still
 * be running beside a new one.
 */
#include "launcher/installs/install_search_service.h"

#include "launcher/core/logging.h"
#include "launcher/installs/install_discovery_marks.h"
#include "launcher/installs/launcher_controller.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int kPublishIntervalMs = 120;
}

InstallSearchService::InstallSearchService(LauncherController* controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , progressTimer_(this)
    , shared_(std::make_shared<InstallSearchShared>())
    , runner_(&runSearch)
{
    // Reports overwrite one another in a single slot and the timer samples it, so listeners get
    // about eight updates a second however fast folders are walked.
    progressTimer_.setInterval(kPublishIntervalMs);
    progressTimer_.setSingleShot(false);
    connect(&progressTimer_, &QTimer::timeout, this, &InstallSearchService::publishPendingProgress);
}

InstallSearchService::~InstallSearchService()
{
    // There is no wait here: the task's own shared pointers keep the flag and the shared block
    // alive until it returns.
    if (cancelFlag_)
        cancelFlag_->store(true);
    ++shared_->generation;
}

void InstallSearchService::scanAllDrives()
{
    startSearch(SystemDrive, QString());
}

void InstallSearchService::scanFolder(const QString& folderPath)
{
    // A path of blanks only is refused here, before a running search or the generation is touched.
    const QString folder = folderPath.trimmed();
    if (folder.isEmpty()) {
        setStatusKey(QStringLiteral("installSearchFolderRequired"));
        return;
    }
    startSearch(Folder, folder);
}

void InstallSearchService::pickFolderAndScan()
{
    const QString folder = QFileDialog::getExistingDirectory(nullptr, tr("Select folder with Quorentix installation"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        scanFolder(folder);
}

void InstallSearchService::cancel()
{
    if (!running_ && !cancelFlag_)
        return;
    if (cancelFlag_) {
        cancelFlag_->store(true);
        cancelFlag_.reset();
    }
    // Must precede the reset below, or a late report could refill the slot after it was cleared.
    ++shared_->generation;
    if (running_) {
        logInfo(QStringLiteral("Install search cancel requested — stopping UI immediately"));
        resetAfterCancel();
        // Sent at once, while the worker may still be walking; its later result is discarded, so
        // this search is not announced twice.
        emit searchFinished(0, true);
    } else {
        setStatusKey(QStringLiteral("installSearchCancelled"));
    }
}

void InstallSearchService::startSearch(SearchMode mode, const QString& path)
{
    if (running_)
        return;
    if (cancelFlag_)
        cancelFlag_->store(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    cancelFlag_ = stop;
    // Identifies this search. If the first start gets 1, a cancel makes it 2 and the next start 3,
    // so the first task, still holding 1, can neither report nor finish.
    const std::uint64_t generation = ++shared_->generation;

    progress_ = 0.0;
    foundCount_ = 0;
    currentPath_.clear();
    resetPending();
    emit progressChanged();
    setRunning(true);
    // The empty detail clears the refusal reasons an earlier search may have left.
    setStatus(mode == Folder ? QStringLiteral("installSearchFolderRunning") : QStringLiteral("installSearchGlobalRunning"),
              QString());

    const bool folderMode = mode == Folder;
    auto* watcher = new QFutureWatcher<WorkerSearchResult>(this);
    // Connected before setFuture, so that even a task that ends immediately is noticed.
    connect(watcher, &QFutureWatcher<WorkerSearchResult>::finished, this, [this, watcher, folderMode, generation] {
        const WorkerSearchResult result = watcher->result();
        watcher->deleteLater();
        if (shared_->generation.load() != generation) {
            logInfo(QStringLiteral("Install search: discarding stale worker result (cancelled or superseded)"));
            return;
        }
        finishSearch(result, folderMode);
    });

    // The task gets the shared block, never the service: it may still run after the service is gone.
    std::shared_ptr<InstallSearchShared> shared = shared_;
    auto onProgress = [shared, generation](const InstallSearchProgress& report) {
        storeSearchProgress(*shared, generation, report);
    };
    const SearchRunner runner = runner_;
    const WorkerSearchMode workerMode = folderMode ? WorkerSearchMode::Folder : WorkerSearchMode::SystemDrive;
    // Everything is captured by value, so replacing the runner or starting another search does not
    // affect a task already under way.
    watcher->setFuture(QtConcurrent::run([runner, workerMode, path, stop, onProgress] {
        return runner(workerMode, path, stop, onProgress);
    }));
    progressTimer_.start();
}

void InstallSearchService::publishPendingProgress()
{
    if (!running_)
        return;
    InstallSearchProgress report;
    {
        // Only the copy is made under the lock; the signal goes out after it is released, so slots
        // never hold up the worker.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        report = shared_->pending;
    }
    foundCount_ = report.foundCount;
    currentPath_ = report.currentPath;
    progress_ = searchProgressFraction(report);
    emit progressChanged();
}

void InstallSearchService::finishSearch(const WorkerSearchResult& result, bool folderMode)
{
    progressTimer_.stop();
    if (controller_ && !result.installs.isEmpty())
        controller_->mergeDiscoveredInstalls(result.installs);
    // A completed drive scan counts as done even when it found nothing; a folder scan does not, as
    // it covers only one tree.
    if (!folderMode && !result.cancelled)
        markGlobalScanDone();

    progress_ = 1.0;
    // The final count is of accepted installs and replaces the running count from the reports.
    foundCount_ = int(result.installs.size());
    emit progressChanged();
    setRunning(false);
    cancelFlag_.reset();

    // Refusals are shown only when nothing was accepted: five candidates all refused give the
    // incompatible status with the first three reasons joined by "; ", while one accepted among
    // five gives the completed status.
    if (result.cancelled)
        setStatus(QStringLiteral("installSearchCancelled"), QString());
    else if (!result.installs.isEmpty())
        setStatus(QStringLiteral("installSearchCompleted"), QString());
    else if (result.rawCount > 0 && !result.incompatible.isEmpty())
        setStatus(QStringLiteral("installSearchIncompatible"), result.incompatible.join(QStringLiteral("; ")));
    else
        setStatus(QStringLiteral("installSearchNothingFound"), QString());

    logInfo(QStringLiteral("Install search finished: compatible=%1 raw=%2 cancelled=%3")
                .arg(result.installs.size())
                .arg(result.rawCount)
                .arg(result.cancelled ? QStringLiteral("yes") : QStringLiteral("no")));
    // Emitted last, when running_ is already false, so a receiver may start the next search from
    // its slot.
    emit searchFinished(int(result.installs.size()), result.cancelled);
}

void InstallSearchService::resetAfterCancel()
{
    progressTimer_.stop();
    // A cancelled search drops the bar to 0, whereas a finished one leaves it at 1.
    progress_ = 0.0;
    foundCount_ = 0;
    currentPath_.clear();
    resetPending();
    emit progressChanged();
    setRunning(false);
    setStatus(QStringLiteral("installSearchCancelled"), QString());
}

void InstallSearchService::resetPending()
{
    // Locked because a cancelled task may be storing at this moment; callers bump the generation
    // first.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->pending = InstallSearchProgress{};
}

void InstallSearchService::setRunning(bool on)
{
    if (running_ == on)
        return;
    running_ = on;
    emit runningChanged();
}

// The detail first: the panel shows the pair, and a new key with a stale detail would flash.
void InstallSearchService::setStatus(const QString& key, const QString& detail)
{
    if (statusDetail_ != detail) {
        statusDetail_ = detail;
        emit statusDetailChanged();
    }
    setStatusKey(key);
}

void InstallSearchService::setStatusKey(const QString& key)
{
    if (statusKey_ == key)
        return;
    statusKey_ = key;
    emit statusKeyChanged();
}
