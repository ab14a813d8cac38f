#pragma once
// Requests of the launcher to the update server: how they are made (redirects only as
// isFollowableRedirect allows, no HTTP/2, a transfer time-out; the certificate authorities are
// the process's, see launcher/core/ca_file_trust.h), and how their addresses are written to the log.
#include <QByteArray>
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

// The documents the launcher reads from the update server. Each has a largest body it takes: many
// times the largest real one, so that a broken or hostile server that sends without end (or
// without a length) is stopped there instead of filling the memory.
enum class UpdateServerDocument {
    Catalogue,        // catalog.json: a few products
    ChannelList,      // a product's channels.json
    LatestRelease,    // a channel's latest.json
    ReleaseManifest,  // a release manifest (schema v2 or v3: one entry per file)
    LauncherManifest, // the launcher's own manifest
    PackageProbe,     // a ranged GET of one byte of a package: read no further than its status
};

// What one reply may cost: at most maxBodyBytes of body (0: no bound), and at most deadlineMs
// from the start to the end (0: none). Qt's transfer time-out only fires while nothing arrives;
// a server that sends a byte now and then is ended by the deadline.
struct UpdateServerReplyBounds {
    qint64 maxBodyBytes = 0;
    int deadlineMs = 0;
};
UpdateServerReplyBounds replyBoundsFor(UpdateServerDocument document);

// Sends the request; a redirect that isFollowableRedirect refuses ends the reply (operation
// cancelled) with a log line, before anything is sent to the refused address. A reply past its
// bounds is aborted the same way, with a log line naming the address; replyPastBounds then holds.
// The request's transfer time-out bounds the header too, counted from when the request leaves
// (15 s for a request without one), and a connection left reading a header is closed.
QNetworkReply* getFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                   const UpdateServerReplyBounds& bounds);
QNetworkReply* headFromUpdateServer(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                    int deadlineMs);
// A HEAD whose redirects go as the request's own policy says (no verdict of isFollowableRedirect),
// its header bounded the same way: by the request's transfer time-out, anew for every address it
// is led to, and a connection left reading a header is closed.
QNetworkReply* headWithHeaderBound(QNetworkAccessManager& manager, const QNetworkRequest& request);
// The reply was aborted at its size bound or its deadline: whatever status it carries, its
// answer is not one.
bool replyPastBounds(const QNetworkReply& reply);
// The body of a finished reply: a bounded reply's is taken out of it as it arrives, so this is
// the only way to read it; once.
QByteArray updateServerReplyBody(QNetworkReply& reply);

// The address without user name and password, for log lines.
QString urlForLog(const QUrl& url);
QString urlForLog(const QString& url);

// The reply's error description for a log line; Qt names the address in it, with its user info.
QString replyErrorForLog(const QNetworkReply& reply);
