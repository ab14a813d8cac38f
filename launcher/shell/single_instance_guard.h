#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// Decides whether this process is the one running launcher of this user (the primary) or a
// second start, and in the primary listens for command lines from other local programs.
//
// The instance is held with an flock() on a file in the per-user runtime folder, named after
// the shared-memory key; the kernel drops the lock when the holder dies, so a launcher that
// crashed or was killed never blocks the next start. A second lock file, named after the
// semaphore key, serialises the decision and the primary's listen(), so that a second start
// always finds the server ready. The command socket is "<runtime folder>/<server name>",
// reachable by this user only.
//
// Line protocol (client to launcher): UTF-8 lines ended by "\n", trimmed; "activate" and empty
// lines carry nothing; any other line is "<verb> <argument>" and becomes commandReceived. Every
// connection counts as an activation request. Connections that come in before anything listens
// to activationRequested (the launcher is still starting) wait until something does.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // Longest line (bytes, line feed excluded) a client may send; longer input drops the client.
    static constexpr int kMaxLineBytes = 4096;
    // Most lines one client may send (blank ones included); more drop the client.
    static constexpr int kMaxLinesPerClient = 16;

    SingleInstanceGuard(const QString& sharedMemoryKey, const QString& semaphoreKey,
                        const QString& serverName, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Takes the lock that serialises the decision between launchers starting at the same moment
    // (blocking; held by live processes only). Optional: tryBecomePrimary takes it when needed
    // and always releases it. A start that must do something before it knows whether it is the
    // primary, and that must not race another start, holds it from here.
    void beginDecision();

    // True when this process is the primary instance. A guard that cannot be created (no
    // private runtime folder, a lock file that cannot be opened) never makes this false on
    // its own: only a running launcher that answers on its socket, or holds the lock, does.
    bool tryBecomePrimary();
    // Second instance: sends "activate" to the primary; true when its server was reached.
    bool notifyRunningInstance();

    // Whether a live launcher holds the instance, asked before tryBecomePrimary without taking
    // it (a start that only hands over must not, for example, delete the running one's log).
    bool isHeldElsewhere();

    // Full path of the command socket; empty without a private runtime folder.
    QString serverPath() const;

Q_SIGNALS:
    void activationRequested();
    void commandReceived(const QString& verb, const QString& argument);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private Q_SLOTS:
    void onNewConnection();

private:
    bool decide();
    void releaseDecision();
    bool startServer();
    bool canReachServer(int timeoutMs) const;

    QString sharedMemoryKey_;
    QString semaphoreKey_;
    QString serverName_;
    int instanceFd_ = -1;
    int decisionFd_ = -1;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};
