#include "launcher/installs/launcher_controller.h"

#include "launcher/core/well_known_files.h"

#include <QFile>

LauncherController::LauncherController(ProductCatalogService* catalog, QObject* parent)
    : QObject(parent)
    , catalog_(catalog)
{
}

LauncherController::~LauncherController() = default;

void LauncherController::setCatalogService(ProductCatalogService* catalog)
{
    catalog_ = catalog;
}

void LauncherController::navigateTo(const QString& page)
{
    if (page == currentPage_)
        return;
    currentPage_ = page;
    emit currentPageChanged();
}

void LauncherController::refresh() {}

bool LauncherController::shouldQuitForUpdate() const
{
    return QFile::exists(updaterQuitRequestPath());
}

void LauncherController::handleProductUpdateRequest(const QString&) {}

void LauncherController::handleProductInstallFinished(const QString&, bool, const QString&, const QString&) {}
