#include "launcher/catalog/update_server_request.h"

#include "launcher/core/logging.h"
#include "launcher/core/update_endpoints.h"

#include <memory>

namespace {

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

QNetworkReply* getFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request)
{
    return guardRedirects(manager.get(request));
}

QNetworkReply* headFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request)
{
    return guardRedirects(manager.head(request));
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
