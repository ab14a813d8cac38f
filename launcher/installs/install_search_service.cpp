#include "launcher/installs/install_search_service.h"

InstallSearchService::InstallSearchService(LauncherController* controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
{
}

InstallSearchService::~InstallSearchService() = default;

void InstallSearchService::scanAllDrives() {}
