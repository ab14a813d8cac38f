/*
 * Does the pool thread's part of a search: it collects candidate folders, validates them one by
 * one and turns the accepted ones into install records. The stop flag is polled by the walk and
 * between candidates. Reports go out through a callback, which the service binds to the
 * generation-checked store here.
 */
#include "launcher/installs/install_search_task.h"

#include "launcher/core/logging.h"
#include "launcher/installs/install_discovery.h"
#include "launcher/installs/install_validation.h"

#include <QFileInfo>

#include <algorithm>

void storeSearchProgress(InstallSearchShared& shared, std::uint64_t generation, const InstallSearchProgress& report)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Checked under the lock: the service bumps the generation and then resets the slot under the
    // same lock, so a report that loses that race never lands in the new search's slot.
    if (shared.generation.load() != generation)
        return;
    shared.pending = report;
}

WorkerSearchResult runSearch(WorkerSearchMode mode, const QString& path, std::shared_ptr<std::atomic<bool>> stop,
                             const std::function<void(const InstallSearchProgress&)>& onProgress)
{
    WorkerSearchResult result;
    ScanHooks hooks;
    hooks.isCancelled = [stop] { return stop->load(); };
    hooks.onProgress = onProgress;

    const QStringList candidates =
        mode == WorkerSearchMode::Folder ? scanFolderTree(path, hooks) : scanSystemDrive(hooks);
    // Counted before validation, so the service can tell "all refused" from "nothing there".
    result.rawCount = int(candidates.size());
    if (stop->load()) {
        result.cancelled = true;
        return result;
    }

    QStringList accepted;
    for (const QString& candidate : candidates) {
        // Checked for each candidate, since validating one may read a whole program file.
        if (stop->load()) {
            result.cancelled = true;
            return result;
        }
        QString reason;
        if (isCompatibleInstall(candidate, &reason)) {
            accepted.append(candidate);
            continue;
        }
        logInfo(QStringLiteral("Install search skipped incompatible: %1 (%2)").arg(candidate, reason));
        // Every refusal is logged, but only the first three are kept for the status text.
        if (result.incompatible.size() < 3)
            result.incompatible.append(QStringLiteral("%1 — %2").arg(QFileInfo(candidate).fileName(), reason));
    }

    result.installs = evaluateInstallCandidates(
        accepted, mode == WorkerSearchMode::Folder ? QStringLiteral("manual-scan") : QStringLiteral("global-scan"));
    result.cancelled = stop->load();
    return result;
}

double searchProgressFraction(const InstallSearchProgress& report)
{
    // With fewer than two roots the whole bar is one share, which also avoids dividing by zero.
    // With 4 roots, index 1 and 2500 folders, the result is 0.5 / 4 + 1 / 4 = 0.375.
    const double roots = report.rootCount >= 2 ? double(report.rootCount) : 1.0;
    const double withinRoot = std::min(0.98, double(report.foldersScanned) / 5000.0) / roots;
    const double rootsDone = std::clamp(double(report.rootIndex) / roots, 0.0, 1.0);
    return std::min(0.99, withinRoot + rootsDone);
}
