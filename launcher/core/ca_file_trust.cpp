/*
 * Adds the certificates of one PEM file to the process-wide default TLS configuration.
 */
#include "launcher/core/ca_file_trust.h"

#include "launcher/core/logging.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

void trustCaFileFromEnvironment()
{
    const QString path = qEnvironmentVariable(kCaFileEnvironmentVariable);
    if (path.isEmpty())
        return;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) {
        logWarn(QStringLiteral("No CA certificate could be read from %1").arg(path));
        return;
    }
    // This is a copy and takes effect only through setDefaultConfiguration, which reaches new
    // connections but not existing ones; the call therefore belongs before the first connection.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
    logInfo(QStringLiteral("Trusting the CA certificates of %1 besides the system's").arg(path));
}
