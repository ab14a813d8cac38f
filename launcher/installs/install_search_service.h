#pragma once
// The search for installations that the standard discovery missed: one folder chosen by the user,
// or the whole system drive. One search at a time runs on Qt's global thread pool; the service
// shows its progress (at most every 120 ms), can be cancelled at once, and hands what it found to
// the launcher controller. Every text it offers is a translation key plus a plain detail.
#include "launcher/installs/install_search_task.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class LauncherController;

class InstallSearchService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int foundCount READ foundCount NOTIFY progressChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY progressChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusDetailChanged)

public:
    enum SearchMode { SystemDrive = int(WorkerSearchMode::SystemDrive), Folder = int(WorkerSearchMode::Folder) };
    Q_ENUM(SearchMode)

    // What a search runs on the pool; runSearch unless a test wraps it.
    using SearchRunner = std::function<WorkerSearchResult(WorkerSearchMode, const QString&,
                                                          std::shared_ptr<std::atomic<bool>>,
                                                          const std::function<void(const InstallSearchProgress&)>&)>;

    explicit InstallSearchService(LauncherController* controller, QObject* parent = nullptr);
    // Stops a running task at its next check; nothing it reports afterwards is used.
    ~InstallSearchService() override;

    bool running() const { return running_; }
    double progress() const { return progress_; }
    int foundCount() const { return foundCount_; }
    QString currentPath() const { return currentPath_; }
    QString statusKey() const { return statusKey_; }
    QString statusDetail() const { return statusDetail_; }

    Q_INVOKABLE void scanAllDrives();
    Q_INVOKABLE void scanFolder(const QString& folderPath);
    Q_INVOKABLE void pickFolderAndScan();
    Q_INVOKABLE void cancel();

    void setSearchRunner(SearchRunner runner) { runner_ = std::move(runner); }

signals:
    void runningChanged();
    void progressChanged();
    void statusKeyChanged();
    void statusDetailChanged();
    void searchFinished(int foundCount, bool cancelled);

private:
    void startSearch(SearchMode mode, const QString& path);
    void publishPendingProgress();
    void finishSearch(const WorkerSearchResult& result, bool folderMode);
    void resetAfterCancel();
    void resetPending();
    void setRunning(bool on);
    void setStatus(const QString& key, const QString& detail);
    void setStatusKey(const QString& key);

    LauncherController* controller_;
    QTimer progressTimer_;
    std::shared_ptr<InstallSearchShared> shared_; // generation and pending report, shared with tasks
    std::shared_ptr<std::atomic<bool>> cancelFlag_; // stop flag of the tracked task; null when none
    bool running_ = false;
    double progress_ = 0.0;
    int foundCount_ = 0;
    QString currentPath_;
    QString statusKey_ = QStringLiteral("installSearchIdle");
    QString statusDetail_;
    SearchRunner runner_;
};
