#pragma once
// The install search as the start-up uses it. This first form starts nothing; the search comes
// with the installations work.
#include <QObject>

class LauncherController;

class InstallSearchService : public QObject {
    Q_OBJECT

public:
    explicit InstallSearchService(LauncherController* controller, QObject* parent = nullptr);
    ~InstallSearchService() override;

    Q_INVOKABLE void scanAllDrives();

private:
    LauncherController* controller_;
};
