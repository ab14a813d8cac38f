#pragma once
// Requests of the launcher to the update server: how they are made (redirects only as
// isFollowableRedirect allows, no HTTP/2, a transfer time-out; the certificate authorities are
// the process's, see launcher/core/ca_file_trust.h), and how their addresses are written to the log.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// A request whose redirects wait for a verdict: send it with getFromUpdateServer or
// headFromUpdateServer, which give it.
QNetworkRequest updateServerRequest(const QUrl& url, int transferTimeoutMs);

// A redirect leads to https, or to plain http on the same loopback host it came from (a local test
// or demo server); never from https to http, nor from a loopback http server to another host.
bool isFollowableRedirect(const QUrl& from, const QUrl& to);

// Sends the request; a redirect that isFollowableRedirect refuses ends the reply (operation
// cancelled) with a log line, before anything is sent to the refused address.
QNetworkReply* getFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request);
QNetworkReply* headFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request);

// The address without user name and password, for log lines.
QString urlForLog(const QUrl& url);
QString urlForLog(const QString& url);

// The reply's error description for a log line; Qt names the address in it, with its user info.
QString replyErrorForLog(const QNetworkReply& reply);
