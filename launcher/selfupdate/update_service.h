#pragma once
// The launcher's self-update service as the start-up wires it. This first form keeps the switches
// and reports that no download runs; checks, downloads and installation come with the self-update
// work.
#include <QObject>

#include <functional>

class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool silentUpdateDownload READ silentUpdateDownload NOTIFY silentUpdateDownloadChanged)
    Q_PROPERTY(bool downloadActive READ downloadActive NOTIFY stateChanged)

public:
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    bool silentUpdateDownload() const { return silentUpdateDownload_; }
    bool downloadActive() const { return false; }
    void setProductBusyCheck(std::function<bool()> check);
    Q_INVOKABLE bool backgroundDownloadInFlight() const;
    void resumeDeferredSilentDownload();
    void handleConnectivityRestored();

signals:
    void silentUpdateDownloadChanged();
    void stateChanged();

private:
    bool silentUpdateDownload_ = false;
    std::function<bool()> productBusy_;
};
