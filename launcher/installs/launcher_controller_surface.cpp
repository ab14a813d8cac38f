// What QML sees of the launcher controller beyond the install list: pages, the selected
// application, installations as maps, the application cards and the user manual.
#include "launcher/installs/launcher_controller.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/asset_resolver.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/installs/application_cards.h"
#include "launcher/installs/user_manual.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace {
// The page names setCurrentPage accepts; any other name leaves the current page as it is.
const QStringList kPages = {QStringLiteral("applications"), QStringLiteral("updates"), QStringLiteral("news"),
                            QStringLiteral("settings"), QStringLiteral("about")};
} // namespace

void LauncherController::setCurrentPage(const QString& page)
{
    // Asking for the page already shown emits nothing, so QML hears only of real changes.
    if (!kPages.contains(page) || page == currentPage_)
        return;
    currentPage_ = page;
    emit currentPageChanged();
}

void LauncherController::navigateTo(const QString& page)
{
    setCurrentPage(page);
}

void LauncherController::selectApp(int index)
{
    appCatalogModel_.setSelectedRow(index);
}

QString LauncherController::selectedProductId() const
{
    const int row = appCatalogModel_.selectedRow();
    // With no row selected the product falls back to "human", so selectedAppRunning still has a
    // product to look up.
    return row < 0 ? QStringLiteral("human") : appCatalogModel_.productIdAt(row);
}

QString LauncherController::basePath() const
{
    return launcherBaseDir();
}

QString LauncherController::version() const
{
    // The version the application runs as (its file version, set at start-up).
    const QString running = QCoreApplication::applicationVersion();
    return running.isEmpty() ? QStringLiteral(QUORENTIX_VERSION) : running;
}

bool LauncherController::selectedAppRunning() const
{
    const InstallRecord record = findInstallForProduct(selectedProductId());
    // An empty id means that no installation was found, and this counts as not running.
    return !record.installId.isEmpty() && isInstallRunning(record.installId);
}

// Follows the order of the install list; productDisplayOrder only filters. Two running
// installations of one product put its id in the list twice.
QStringList LauncherController::runningProductIds() const
{
    QStringList ids;
    for (const InstallRecord& r : installList_)
        if (r.hasVozurevozev && productDisplayOrder().contains(r.productId) && isInstallRunning(r.installId))
            ids.append(r.productId);
    return ids;
}

bool LauncherController::isComingSoonProduct(const QString& productId) const
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::isComingSoonProduct(productId);
}

// Compares the product id stored in the record, and leaves out records whose program is not
// present. An empty id returns nothing, as those records belong to installsWithoutProduct.
QVariantList LauncherController::installsForProduct(const QString& productId) const
{
    QVariantList out;
    if (productId.isEmpty())
        return out;
    for (const InstallRecord& r : installList_)
        if (r.hasVozurevozev && r.productId == productId)
            out.append(installToMap(r));
    return out;
}

QVariantList LauncherController::installsWithoutProduct() const
{
    QVariantList out;
    for (const InstallRecord& r : installList_)
        if (r.hasVozurevozev && r.productId.isEmpty())
            out.append(installToMap(r));
    return out;
}

// The page is written first and then opened with the desktop's handler. Either step can fail; the
// user gets the same general error for both, and the log tells them apart.
void LauncherController::openUserManual(const QString& language)
{
    QString warning;
    const QUrl page = writeUserManual(launcherConfigDir(), language, &warning);
    if (page.isEmpty()) {
        logWarn(warning);
        emit errorOccurred(QStringLiteral("error"));
        return;
    }
    if (!QDesktopServices::openUrl(page)) {
        logWarn(QStringLiteral("Failed to open user manual: %1").arg(page.toString()));
        emit errorOccurred(QStringLiteral("error"));
    }
}

// Without the catalogue the cards come from the installed records alone. With it, the folders of
// install jobs are passed along as well.
QVariantList LauncherController::applicationCards() const
{
    if (!catalogService_)
        return buildApplicationCards(installList_, {});
    return buildApplicationCards(installList_, catalogService_->catalogEntries(), catalogService_->installJobFolders());
}

// Rebuilds the rows and keeps the selection on the same product, not on the same row number. If
// the selected product moves from row 2 to row 0, the selection follows it to 0; if it has
// disappeared, row 0 is selected.
void LauncherController::rebuildAppCatalog()
{
    const int oldRow = appCatalogModel_.selectedRow();
    // Read before setEntries replaces the rows, because afterwards the old row number may point at
    // another product.
    const QString remembered = oldRow >= 0 ? appCatalogModel_.productIdAt(oldRow) : QString();

    const QList<AppCardEntry> rows = buildAppCatalogRows(
        catalogService_ ? catalogService_->catalogEntries() : QList<ProductCatalogEntry>(),
        [this](const QString& productId) { return findInstallForProduct(productId); },
        [this](const QString& productId, const QString& path) {
            // Without a catalogue no row can show an update.
            return catalogService_ && catalogService_->isUpdateAvailable(productId, path);
        });
    appCatalogModel_.setEntries(rows);

    // An empty list selects nothing; otherwise the first row stands in until the remembered
    // product is found.
    int index = rows.isEmpty() ? -1 : 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (!remembered.isEmpty() && rows[i].productId == remembered) {
            index = i;
            break;
        }
    }
    // Row 0 may now hold another product than before: pass through -1 so that QML hears of it.
    if (!remembered.isEmpty() && index >= 0 && rows[index].productId != remembered &&
        index == appCatalogModel_.selectedRow())
        appCatalogModel_.setSelectedRow(-1);
    appCatalogModel_.setSelectedRow(index);
}

// This and the following getters let a core helper find the file and hand QML the path as a URL.
QString LauncherController::productBannerUrl(const QString& productId) const
{
    return assetPathToUrl(productBannerPath(productId));
}

QString LauncherController::productPortraitUrl(const QString& productId) const
{
    return assetPathToUrl(productPortraitPath(productId));
}

QString LauncherController::brandLogoUrl() const
{
    return assetPathToUrl(brandLogoPath());
}

QString LauncherController::applicationIconUrl() const
{
    return assetPathToUrl(windowIconPath());
}

QString LauncherController::iconUrl(const QString& iconKey) const
{
    return assetPathToUrl(iconPathForKey(iconKey));
}

QString LauncherController::flagUrl(const QString& languageCode) const
{
    return assetPathToUrl(flagIconPath(languageCode));
}

QString LauncherController::assetUrl(const QString& relativeDocsPath) const
{
    return assetPathToUrl(docsFilePath(relativeDocsPath));
}

QString LauncherController::launcherAssetUrl(const QString& relativeAssetPath) const
{
    return assetPathToUrl(resolveAsset(relativeAssetPath));
}
