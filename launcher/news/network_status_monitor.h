#pragma once
// Whether the machine reaches the internet (HEAD probes of the update server's addresses every
// 30 s) and whether the news database port can be reached (a TCP connect on a pool thread, once
// per online period and on request), published as properties with translation keys for QML.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QNetworkReply;

// The probe addresses: indexUrl of the update endpoints, the built-in index, the effective
// catalogue; empty ones left out, no repeats.
QStringList probeUrls();
// Whether a TCP connection to host:port is made within the time-out; nothing is sent.
bool probeDatabasePort(const QString& host, int port, int timeoutMs);
// Whether a connected network is classed as public. Linux has no such class: always false.
bool isPublicNetwork();

class NetworkStatusMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY connectivityChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY connectivityChanged)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY connectivityChanged)
    Q_PROPERTY(bool databaseReachable READ databaseReachable NOTIFY connectivityChanged)
    Q_PROPERTY(bool publicNetwork READ publicNetwork NOTIFY connectivityChanged)
    Q_PROPERTY(QString networkIssueKey READ networkIssueKey NOTIFY connectivityChanged)

public:
    explicit NetworkStatusMonitor(QObject* parent = nullptr);
    ~NetworkStatusMonitor() override;

    bool isOnline() const { return online_; }
    bool isChecking() const { return checking_; }
    QString statusKey() const;
    bool databaseReachable() const { return databaseReachable_; }
    bool publicNetwork() const { return publicNetwork_; }
    QString networkIssueKey() const;

    Q_INVOKABLE void checkNow();
    Q_INVOKABLE void probeDatabasePortNow();

    // Replaces the public-network question (tests); null restores isPublicNetwork.
    void setPublicNetworkCheck(std::function<bool()> check);

signals:
    void connectivityChanged();

private:
    void probeNextUrl();
    void onProbeFinished();
    void startDatabaseProbe();
    void onDatabaseProbeFinished(bool reachable);
    void goOffline();

    QNetworkAccessManager networkManager_;
    QTimer pollTimer_;
    QNetworkReply* pendingReply_ = nullptr;
    int probeIndex_ = 0;
    bool online_ = false;
    bool checking_ = true;
    bool databaseProbeRunning_ = false;
    bool databaseReachable_ = true;
    bool databaseProbed_ = false;
    bool publicNetwork_ = false;
    // Counts the times the machine was found offline: a port probe started in an earlier online
    // period reports into this one only if nothing went offline in between.
    quint64 onlinePeriod_ = 0;
    std::function<bool()> publicNetworkCheck_;
};
