#include "launcher/catalog/update_server_request.h"

#include "launcher/core/logging.h"
#include "launcher/core/update_endpoints.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr char kPastBoundsProperty[] = "quorentixPastBounds";

// What the network thread may hold for a bounded reply before this thread has taken it. Qt counts
// bytes, but keeps each piece that arrived apart at a cost of about a hundred bytes: a server
// sending one byte at a time makes this many pieces cost a few megabytes.
constexpr qint64 kReadAheadBytes = 16 * 1024;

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

QNetworkReply* bound(QNetworkReply* reply, const UpdateServerReplyBounds& bounds)
{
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
    return bound(guardRedirects(manager.get(request)), bounds);
}

QNetworkReply* headFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request, int deadlineMs)
{
    return bound(guardRedirects(manager.head(request)), {0, deadlineMs});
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
