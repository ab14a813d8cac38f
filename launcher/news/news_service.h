#pragma once
// The news service as the start-up creates it. This first form holds its collaborators only; the
// feed comes with the news work.
#include <QObject>

class LauncherController;
class ThemeManager;

class NewsService : public QObject {
    Q_OBJECT

public:
    NewsService(LauncherController* controller, ThemeManager* themeManager, QObject* parent = nullptr);
    ~NewsService() override;

private:
    LauncherController* controller_;
    ThemeManager* themeManager_;
};
