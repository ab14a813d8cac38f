#include "launcher/catalog/update_server_request.h"

#include "launcher/core/logging.h"


QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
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
