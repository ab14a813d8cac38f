#pragma once
// The launcher job as the self-update service reads it from download.job.json: the status names
// the updater writes, the two messages the service writes itself, and which statuses mean what.
#include <QString>
#include <QUrl>

namespace launcherjob {

inline const QString kIdle = QStringLiteral("idle");
inline const QString kQueued = QStringLiteral("queued");
inline const QString kDownloading = QStringLiteral("downloading");
inline const QString kReady = QStringLiteral("ready");
inline const QString kInstalling = QStringLiteral("installing");
inline const QString kCompleted = QStringLiteral("completed");
inline const QString kFailed = QStringLiteral("failed");
inline const QString kCancelled = QStringLiteral("cancelled");

inline const QString kAlreadyInstalled = QStringLiteral("Update already installed.");
inline const QString kCancelledMessage = QStringLiteral("Launcher update cancelled.");

// A launcher job that the updater is working on or that waits to be installed.
inline bool isActiveStatus(const QString& status)
{
    return status == kQueued || status == kDownloading || status == kReady || status == kInstalling;
}

inline bool isRunningStatus(const QString& status)
{
    return status == kQueued || status == kDownloading || status == kInstalling;
}

// A status an updater writes as the last of its run.
inline bool isFinalStatus(const QString& status)
{
    return status == kReady || status == kCompleted || status == kFailed || status == kCancelled;
}

// URLs in log lines and status texts go without user info.
inline QString loggableUrl(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

inline QString loggableUrl(const QString& url)
{
    return loggableUrl(QUrl(url));
}

} // namespace launcherjob
