/*
 * Tracks whether the web is reachable and, once it is, whether the news database's port is. A
 * timer starts a pass in which the probe URLs are asked one after another until one answers; if
 * none does, the state becomes offline. After a success, the port is tested on a pool thread, and
 * its result returns to the monitor through a future watcher. connectivityChanged tells listeners
 * to read the two keys again, and onlinePeriod_ ties a port result to the online period it was
 * started in.
 */
#include "launcher/news/network_status_monitor.h"

#include "launcher/catalog/update_server_request.h"
#include "launcher/core/logging.h"
#include "launcher/core/update_endpoints.h"
#include "launcher/news/news_database_settings.h"

#include <QFutureWatcher>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kPollIntervalMs = 30000;
// Three silent URLs at 5 s each take about 15 s, which fits into one 30 s poll interval.
constexpr int kHeadTimeoutMs = 5000;
constexpr int kPortTimeoutMs = 6000;

} // namespace

QStringList probeUrls()
{
    const UpdateEndpoints endpoints = resolveUpdateEndpoints();
    QStringList urls;
    // The default index comes second as a fallback for a configured one; when both are the same
    // address, it is probed once.
    for (const QString& url : {endpoints.indexUrl, defaultIndexUrl(), endpoints.catalogUrl}) {
        if (!url.isEmpty() && !urls.contains(url))
            urls.append(url);
    }
    return urls;
}

bool probeDatabasePort(const QString& host, int port, int timeoutMs)
{
    // Created, used and destroyed inside this call, so the socket stays on the pool thread that
    // runs it. waitForConnected blocks for up to timeoutMs, so the call does not belong on the
    // window's thread.
    QTcpSocket socket;
    socket.connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

bool isPublicNetwork()
{
    return false;
}

NetworkStatusMonitor::NetworkStatusMonitor(QObject* parent)
    : QObject(parent)
{
    connect(&pollTimer_, &QTimer::timeout, this, &NetworkStatusMonitor::checkNow);
    pollTimer_.setInterval(kPollIntervalMs);
    pollTimer_.start();
    // The first timer tick is 30 s away. The zero delay runs the first check from the event loop,
    // after the creator has had a chance to connect to the signal.
    QTimer::singleShot(0, this, &NetworkStatusMonitor::checkNow);
}

NetworkStatusMonitor::~NetworkStatusMonitor() = default;

QString NetworkStatusMonitor::statusKey() const
{
    if (checking_)
        return QStringLiteral("checkingStatus");
    if (!online_)
        return QStringLiteral("offlineStatus");
    // A port not yet probed counts as online, so the limited state appears only after a probe has
    // failed.
    if (!databaseProbed_ || databaseReachable_)
        return QStringLiteral("onlineStatus");
    return QStringLiteral("networkLimited");
}

QString NetworkStatusMonitor::networkIssueKey() const
{
    if (checking_)
        return {};
    if (!online_)
        return QStringLiteral("offlineStatus");
    if (databaseProbed_ && !databaseReachable_)
        return QStringLiteral("networkBlocksDatabase");
    return {};
}

void NetworkStatusMonitor::setPublicNetworkCheck(std::function<bool()> check)
{
    publicNetworkCheck_ = std::move(check);
}

void NetworkStatusMonitor::checkNow()
{
    // A pass is still running. Starting over would reset probeIndex_ and lose track of the reply
    // in flight.
    if (pendingReply_)
        return;
    checking_ = true;
    probeIndex_ = 0;
    emit connectivityChanged();
    probeNextUrl();
}

void NetworkStatusMonitor::probeNextUrl()
{
    const QStringList urls = probeUrls();
    // Reached when all URLs have failed, or at once when there are none: with three URLs, index 3
    // ends the pass.
    if (probeIndex_ >= urls.size()) {
        goOffline();
        return;
    }
    QNetworkRequest request(QUrl(urls.at(probeIndex_), QUrl::TolerantMode));
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(kHeadTimeoutMs);
    // Bounded like every request to the update server: a server that never ends its header would
    // otherwise keep the manager reading it, and every later probe waiting, for the whole run.
    pendingReply_ = headWithHeaderBound(networkManager_, request);
    connect(pendingReply_, &QNetworkReply::finished, this, &NetworkStatusMonitor::onProbeFinished);
}

void NetworkStatusMonitor::goOffline()
{
    const bool changed = online_ || checking_;
    online_ = false;
    checking_ = false;
    // Makes the result of a port probe that is still running outdated, so it is dropped when it
    // arrives.
    ++onlinePeriod_;
    if (changed)
        emit connectivityChanged();
    // Forgets the verdict on the port, so the next successful web probe starts a fresh port test.
    if (databaseProbed_) {
        databaseReachable_ = true;
        databaseProbed_ = false;
        publicNetwork_ = false;
        emit connectivityChanged();
    }
}

void NetworkStatusMonitor::onProbeFinished()
{
    if (!pendingReply_)
        return;
    QNetworkReply* reply = pendingReply_;
    // Cleared before any signal or further probe, since checkNow takes a set pendingReply_ as a
    // running pass.
    pendingReply_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = replyErrorForLog(*reply);
    // Deleted later, because this slot runs from the reply's own finished signal.
    reply->deleteLater();

    if (status >= 200 && status <= 399 && error == QNetworkReply::NoError) {
        const bool changed = !online_ || checking_;
        online_ = true;
        checking_ = false;
        if (changed)
            emit connectivityChanged();
        // Refreshed before the port test starts, as a failed test words its log line by it.
        publicNetwork_ = publicNetworkCheck_ ? publicNetworkCheck_() : isPublicNetwork();
        // One verdict lasts for the online period, so later passes do not test the port again;
        // probeDatabasePortNow does so on request.
        if (!databaseProbed_)
            startDatabaseProbe();
        return;
    }
    logInfo(QStringLiteral("Network probe failed (%1): %2").arg(probeIndex_).arg(errorText));
    ++probeIndex_;
    probeNextUrl();
}

void NetworkStatusMonitor::probeDatabasePortNow()
{
    if (online_)
        startDatabaseProbe();
}

void NetworkStatusMonitor::startDatabaseProbe()
{
    if (databaseProbeRunning_)
        return;
    // Without a configured server there is nothing to probe, and nothing to report as blocked.
    const NewsDatabaseSettings settings = readNewsDatabaseSettings();
    if (!settings.isConfigured())
        return;
    databaseProbeRunning_ = true;
    const quint64 period = onlinePeriod_;
    // Connected before setFuture below, so even a probe that ends at once is noticed. With this as
    // context, the lambda runs on the monitor's thread and not after its destruction.
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, period] {
        const bool reachable = watcher->result();
        watcher->deleteLater();
        // Must be reset before the restart below, which would otherwise return at its first test.
        databaseProbeRunning_ = false;
        // A probe started in period 4 that returns after goOffline finds period 5 and is
        // discarded. If the web is back by then, a new one starts.
        if (period != onlinePeriod_) {
            // Started before the machine went offline: it says nothing about this online period.
            if (online_ && !databaseProbed_)
                startDatabaseProbe();
            return;
        }
        onDatabaseProbeFinished(reachable);
    });
    // Copied so that the pool task does not touch the monitor, which may be destroyed while the
    // task still waits.
    const QString host = settings.host;
    const int port = settings.port;
    watcher->setFuture(QtConcurrent::run([host, port] { return probeDatabasePort(host, port, kPortTimeoutMs); }));
}

void NetworkStatusMonitor::onDatabaseProbeFinished(bool reachable)
{
    const bool wasReachable = databaseReachable_;
    const bool wasProbed = databaseProbed_;
    databaseReachable_ = reachable;
    databaseProbed_ = true;
    if (!reachable) {
        // The server's address is a setting and stays out of the log.
        QString text = QStringLiteral(
            "News database port is unreachable while the web works; the network likely blocks its TCP port");
        if (publicNetwork_)
            text += QStringLiteral(" (public network profile)");
        logWarn(text);
    }
    // The first verdict is announced even when it equals the value already held; after that, only
    // a change is.
    if (reachable != wasReachable || !wasProbed)
        emit connectivityChanged();
}
