#pragma once
// Connectivity as the start-up reads it. This first form reports offline and never probes; the
// probes come with the news feed work.
#include <QObject>

class NetworkStatusMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY connectivityChanged)

public:
    explicit NetworkStatusMonitor(QObject* parent = nullptr);
    ~NetworkStatusMonitor() override;
    bool isOnline() const { return false; }

signals:
    void connectivityChanged();
};
