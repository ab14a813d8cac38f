#pragma once
// Requests of the launcher to the update server: how they are made (redirects never from https to
// http, no HTTP/2, a transfer time-out; the certificate authorities are the process's, see
// launcher/core/ca_file_trust.h), and how their addresses are written to the log.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs);

// The address without user name and password, for log lines.
QString urlForLog(const QUrl& url);
QString urlForLog(const QString& url);

// The reply's error description for a log line; Qt names the address in it, with its user info.
QString replyErrorForLog(const QNetworkReply& reply);
