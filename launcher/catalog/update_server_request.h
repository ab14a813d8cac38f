#pragma once
// Requests of the launcher to the update server: how they are made (redirects never from https to
// http, no HTTP/2, a transfer time-out) and which certificate authorities they trust, and how
// their addresses are written to the log.
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// Names a PEM file of extra certificate authorities (a test server's); the system's store is used
// as well.
inline constexpr const char* kLauncherCaFileVariable = "QUORENTIX_CA_FILE";

QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs);

// The address without user name and password, for log lines.
QString urlForLog(const QUrl& url);
QString urlForLog(const QString& url);

// The reply's error description for a log line; Qt names the address in it, with its user info.
QString replyErrorForLog(const QNetworkReply& reply);
