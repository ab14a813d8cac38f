#include "launcher/catalog/update_server_request.h"

#include "launcher/core/logging.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

QList<QSslCertificate> extraCertificateAuthorities()
{
    const QString file = qEnvironmentVariable(kLauncherCaFileVariable);
    if (file.isEmpty())
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    if (certificates.isEmpty())
        logWarn(QStringLiteral("No certificate found in %1 (%2)").arg(file, QLatin1String(kLauncherCaFileVariable)));
    return certificates;
}

} // namespace

QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(transferTimeoutMs);
    const QList<QSslCertificate> extra = extraCertificateAuthorities();
    if (!extra.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra);
        request.setSslConfiguration(tls);
    }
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
