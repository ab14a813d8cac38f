#include "launcher/catalog/update_server_request.h"

#include "launcher/core/logging.h"
#include "launcher/core/update_endpoints.h"
#include "platform/stalled_connections.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr char kPastBoundsProperty[] = "quorentixPastBounds";

// What the network thread may hold for a bounded reply before this thread has taken it. Qt counts
// bytes, but keeps each piece that arrived apart at a cost of about a hundred bytes: a server
// sending one byte at a time makes this many pieces cost a few megabytes.
constexpr qint64 kReadAheadBytes = 16 * 1024;

// A request without a time-out of its own still has its header complete within this time of
// leaving: a header is a few hundred bytes.
constexpr int kHeaderDeadlineMs = 15000;

// A connection whose reply has ended is closed by Qt within a few milliseconds; one that still
// holds unread data after this many looks, this far apart, is read by nobody.
constexpr int kStallLooks = 3;
constexpr int kStallLookIntervalMs = 100;

// The body of a bounded reply, taken out of the reply as it arrives: Qt keeps every piece it
// received apart (a server that sends one byte at a time costs a hundred times the bytes), and a
// body without a length reaches the bound only when it is read.
class ReplyBody : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QByteArray bytes;
};

void stopPastBounds(QNetworkReply* reply, const QString& why)
{
    // A reply that already failed or finished is not aborted again: Qt ends it once.
    if (!reply->isRunning() || reply->error() != QNetworkReply::NoError
        || reply->property(kPastBoundsProperty).toBool())
        return;
    reply->setProperty(kPastBoundsProperty, true);
    logWarn(QStringLiteral("Update server reply from %1 stopped: %2").arg(urlForLog(reply->url()), why));
    reply->abort();
}

// Looks again at connections that held unread data; those that hold it at every look are shut down.
void lookAgainAtConnections(const QUrl& url, quint16 port, std::vector<platform::OpenSocket> seen, int looks)
{
    const std::vector<platform::OpenSocket> now = platform::loopbackConnectionsWithUnreadData(port);
    std::erase_if(seen, [&now](const platform::OpenSocket& s) {
        return std::find(now.cbegin(), now.cend(), s) == now.cend();
    });
    if (seen.empty())
        return;
    if (looks < kStallLooks) {
        QTimer::singleShot(kStallLookIntervalMs, QCoreApplication::instance(),
                           [url, port, seen, looks] { lookAgainAtConnections(url, port, seen, looks + 1); });
        return;
    }
    for (const platform::OpenSocket& s : seen)
        if (platform::shutDownConnection(s))
            logWarn(QStringLiteral("Closed a connection to %1 that was read no further").arg(urlForLog(url)));
}

// Qt reads a header without TLS on its own thread, byte by byte, without a limit and without
// turning to anything else until the header ends: a reply stopped there (by its deadline, or by
// its caller) leaves that thread reading, and every later request of the same manager waiting.
// Such a connection is found by its unread data (a connection that is read has none for long)
// and shut down. Plain http goes to this machine only; TLS is read in pieces, and the abort
// closes its connection.
void closeStalledConnections(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return;
    const int port = url.port(80);
    if (port <= 0 || port > 65535)
        return;
    std::vector<platform::OpenSocket> seen = platform::loopbackConnectionsWithUnreadData(quint16(port));
    if (seen.empty())
        return;
    QTimer::singleShot(kStallLookIntervalMs, QCoreApplication::instance(), [url, port, seen] {
        lookAgainAtConnections(url, quint16(port), seen, 2);
    });
}

// Qt's own transfer time-out only cancels the reply; this one takes its place (`quietMs`: how long
// nothing may arrive; 0: no such bound) and bounds the header too, counted from when the request
// leaves. A reply ended before its header is complete may leave its connection read on.
void watchQuiet(QNetworkReply* reply, int quietMs)
{
    const int headerMs = quietMs > 0 ? quietMs : kHeaderDeadlineMs;
    auto* quiet = new QTimer(reply);
    quiet->setSingleShot(true);
    auto headerDone = std::make_shared<bool>(false);
    QObject::connect(quiet, &QTimer::timeout, reply, [reply, quietMs, headerMs, headerDone] {
        stopPastBounds(reply, *headerDone ? QStringLiteral("nothing arrived for %1 ms").arg(quietMs)
                                          : QStringLiteral("no complete header within %1 ms").arg(headerMs));
    });
    const auto leaves = [quiet, headerMs, headerDone] {
        if (!*headerDone && !quiet->isActive())
            quiet->start(headerMs);
    };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, quiet, leaves);
    QObject::connect(reply, &QNetworkReply::requestSent, quiet, leaves);
    // A followed redirect asks anew: a new header to wait for. Qt follows on its own unless the
    // request waits for a verdict.
    const auto asksAnew = [quiet, headerMs, headerDone] {
        *headerDone = false;
        quiet->start(headerMs);
    };
    if (reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
        == QNetworkRequest::UserVerifiedRedirectPolicy)
        QObject::connect(reply, &QNetworkReply::redirectAllowed, quiet, asksAnew);
    else
        QObject::connect(reply, &QNetworkReply::redirected, quiet, asksAnew);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, quiet, [quiet, quietMs, headerDone] {
        *headerDone = true;
        if (quietMs > 0)
            quiet->start(quietMs);
        else
            quiet->stop();
    });
    const auto arrived = [quiet, quietMs, headerDone] {
        if (*headerDone && quietMs > 0)
            quiet->start(quietMs);
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, quiet, arrived);
    QObject::connect(reply, &QNetworkReply::uploadProgress, quiet, arrived);
    QObject::connect(reply, &QNetworkReply::finished, quiet, [reply, quiet, headerDone] {
        quiet->stop();
        quiet->disconnect();
        if (!*headerDone)
            closeStalledConnections(reply->url());
    });
}

QNetworkReply* bound(QNetworkReply* reply, const UpdateServerReplyBounds& bounds, int quietMs)
{
    watchQuiet(reply, quietMs);
    if (bounds.maxBodyBytes > 0) {
        const qint64 most = bounds.maxBodyBytes;
        auto* body = new ReplyBody(reply);
        reply->setReadBufferSize(std::min(most + 1, kReadAheadBytes));
        QObject::connect(reply, &QNetworkReply::readyRead, body, [reply, body, most] {
            if (replyPastBounds(*reply))
                return;
            const qint64 available = reply->bytesAvailable();
            if (body->bytes.size() + available > most) {
                stopPastBounds(reply, QStringLiteral("larger than %1 bytes").arg(most));
                body->bytes.clear();
                return;
            }
            body->bytes += reply->read(available);
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, most] {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > most)
                stopPastBounds(reply, QStringLiteral("larger than %1 bytes").arg(most));
        });
    }
    if (bounds.deadlineMs > 0) {
        // The time counts from when the request leaves for the server: one that waits in Qt's
        // queue behind others to the same host (six at a time) has not been asked yet.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        const int ms = bounds.deadlineMs;
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, ms] {
            stopPastBounds(reply, QStringLiteral("no complete answer within %1 ms").arg(ms));
        });
        const auto start = [deadline, ms] {
            if (!deadline->isActive())
                deadline->start(ms);
        };
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, deadline, start);
        QObject::connect(reply, &QNetworkReply::requestSent, deadline, start);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, deadline, start);
        QObject::connect(reply, &QNetworkReply::finished, deadline, [deadline] {
            deadline->stop();
            deadline->disconnect();
        });
    }
    // A failed reply (Qt's own time-out among others) is aborted so that its connection closes
    // and nothing goes on reading from it.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    }, Qt::QueuedConnection);
    return reply;
}

QNetworkReply* guardRedirects(QNetworkReply* reply)
{
    // The reply already names the new address when it asks, so the address that answered with
    // the redirect is kept here.
    auto from = std::make_shared<QUrl>(reply->request().url());
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, from](const QUrl& to) {
        if (isFollowableRedirect(*from, to)) {
            *from = to;
            emit reply->redirectAllowed();
            return;
        }
        logWarn(QStringLiteral("Refused redirect from %1 to %2").arg(urlForLog(*from), urlForLog(to)));
        if (reply->isRunning())
            reply->abort();
    });
    return reply;
}

} // namespace

QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

bool isFollowableRedirect(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return to.isValid() && !to.host().isEmpty();
    return scheme == QLatin1String("http") && from.scheme().toLower() == QLatin1String("http")
           && to.host().compare(from.host(), Qt::CaseInsensitive) == 0 && isAllowedUpdateUrl(to.toString());
}

UpdateServerReplyBounds replyBoundsFor(UpdateServerDocument document)
{
    // Deadlines: a document that has not arrived whole in a minute (a manifest with a release's
    // every file: five) comes from a server that is not working, whatever it still sends.
    constexpr int kDocumentDeadlineMs = 60000;
    constexpr qint64 kMiB = 1048576;
    switch (document) {
    case UpdateServerDocument::Catalogue: return {4 * kMiB, kDocumentDeadlineMs};
    case UpdateServerDocument::ChannelList: return {1 * kMiB, kDocumentDeadlineMs};
    case UpdateServerDocument::LatestRelease: return {1 * kMiB, kDocumentDeadlineMs};
    // One entry per file of a release (about 550 bytes): room for 100,000 files and more.
    case UpdateServerDocument::ReleaseManifest: return {64 * kMiB, 5 * kDocumentDeadlineMs};
    case UpdateServerDocument::LauncherManifest: return {16 * kMiB, kDocumentDeadlineMs};
    // The probe stops at the first byte of its answer (what a server that ignores the range sends
    // at once may be more than any bound): its deadline is its bound.
    case UpdateServerDocument::PackageProbe: return {0, kDocumentDeadlineMs};
    }
    return {1 * kMiB, kDocumentDeadlineMs};
}

QNetworkReply* getFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                   const UpdateServerReplyBounds& bounds)
{
    // The request's time-out is kept here, not by Qt (see watchQuiet).
    QNetworkRequest sent = request;
    sent.setTransferTimeout(0);
    return bound(guardRedirects(manager.get(sent)), bounds, request.transferTimeout());
}

QNetworkReply* headFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request, int deadlineMs)
{
    QNetworkRequest sent = request;
    sent.setTransferTimeout(0);
    return bound(guardRedirects(manager.head(sent)), {0, deadlineMs}, request.transferTimeout());
}

QNetworkReply* headWithHeaderBound(QNetworkAccessManager& manager, const QNetworkRequest& request)
{
    QNetworkRequest sent = request;
    sent.setTransferTimeout(0);
    return bound(manager.head(sent), {}, request.transferTimeout());
}

bool replyPastBounds(const QNetworkReply& reply)
{
    return reply.property(kPastBoundsProperty).toBool();
}

QByteArray updateServerReplyBody(QNetworkReply& reply)
{
    auto* body = reply.findChild<ReplyBody*>(QString(), Qt::FindDirectChildrenOnly);
    if (!body)
        return reply.readAll();
    if (replyPastBounds(reply))
        return {};
    // What came with the last piece may not have been taken yet when the reply finishes.
    body->bytes += reply.readAll();
    return std::exchange(body->bytes, QByteArray());
}

QString urlForLog(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString urlForLog(const QString& url)
{
    return urlForLog(QUrl(url));
}

QString replyErrorForLog(const QNetworkReply& reply)
{
    QString text = reply.errorString();
    const QUrl url = reply.url();
    if (url.userInfo().isEmpty())
        return text;
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        text.replace(form, urlForLog(url));
    if (text.contains(url.userName()) || (!url.password().isEmpty() && text.contains(url.password())))
        return QStringLiteral("network error %1").arg(int(reply.error()));
    return text;
}

#include "update_server_request.moc"
