#pragma once
// The install search as it runs on a pool thread: walk a folder or the system drive, validate the
// candidates, and report progress into a block shared with the service. The task holds only
// shared pointers and copies, so it may outlive the service that started it.
#include "launcher/installs/install_record.h"
#include "launcher/installs/location_scanners.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

enum class WorkerSearchMode { SystemDrive = 0, Folder = 1 };

struct WorkerSearchResult {
    InstallRecordList installs; // compatible installations with the search's source tag
    QStringList incompatible;   // up to three "<folder> — <reason>" of refused candidates
    int rawCount = 0;           // candidate folders the walk returned
    bool cancelled = false;     // the stop flag was seen
};

// What the service and its tasks share. The service bumps the generation on every start, cancel
// and at its destruction; a task stores a report only while the generation is the one its start
// produced, so nothing a stale task reports is ever shown.
struct InstallSearchShared {
    std::atomic<std::uint64_t> generation{0};
    std::mutex mutex;                // guards pending
    InstallSearchProgress pending;   // newest report of the current task, not yet shown
};

// Stores the report in shared->pending when the generation still equals the task's own.
void storeSearchProgress(InstallSearchShared& shared, std::uint64_t generation, const InstallSearchProgress& report);

// Walks and validates. Once *stop is set the result is flagged cancelled and holds no installs.
WorkerSearchResult runSearch(WorkerSearchMode mode, const QString& path, std::shared_ptr<std::atomic<bool>> stop,
                             const std::function<void(const InstallSearchProgress&)>& onProgress);

// The bar's value for a report: each root of the walk gets an equal share, filled as folders are
// examined (98 % of the share at 5000 folders); never above 0.99 before the search has ended.
double searchProgressFraction(const InstallSearchProgress& report);
