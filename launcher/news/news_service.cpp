#include "launcher/news/news_service.h"

NewsService::NewsService(LauncherController* controller, ThemeManager* themeManager, QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , themeManager_(themeManager)
{
}

NewsService::~NewsService() = default;
