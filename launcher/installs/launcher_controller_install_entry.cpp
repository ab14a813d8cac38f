// The install entry points of the launcher controller: the product install dialog and the
// add-application dialog start fresh installations through the catalogue service.
#include "launcher/installs/launcher_controller.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/application_cards.h"
#include "launcher/installs/install_folder_rules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kInstallFailed = QStringLiteral("productInstallFailed");

// The install key of the folder, or the product id when the request names no folder.
// The wait cursor for the synchronous hand-over, restored on every way out.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            active_ = false;
    }
    ~WaitCursor()
    {
        if (active_)
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool active_ = true;
};

} // namespace

QString LauncherController::beginProductInstall(const QString& productId, const QString& installPath)
{
    if (productId.isEmpty())
        return kInstallFailed;
    if (::isComingSoonProduct(productId))
        return QStringLiteral("productComingSoon");
    // The id becomes part of job file names and the updater's command line.
    if (!isValidProductId(productId)) {
        logWarn(QStringLiteral("beginProductInstall: invalid product id %1").arg(productId));
        return kInstallFailed;
    }
    if (!catalogService_ || !catalogService_->updaterAvailable()) {
        logWarn(QStringLiteral("beginProductInstall: no catalog / updater unavailable"));
        return QStringLiteral("updateNoUpdater");
    }
    if (!catalogService_->hasInstallablePackage(productId)) {
        logWarn(QStringLiteral("beginProductInstall: package not confirmed for %1 — refreshing").arg(productId));
        catalogService_->refresh();
        return QStringLiteral("productPackageUnavailable");
    }
    // The updater fills this folder and a later uninstall deletes it.
    const InstallTargetProblem problem = installTargetProblem(installPath);
    if (problem.isRefused()) {
        logWarn(QStringLiteral("beginProductInstall: refusing folder %1 (%2)").arg(installPath, problem.reason));
        return problem.messageKey;
    }
    // The catalogue takes a second request for a folder whose install runs or waits as the same
    // job: the user is told so instead of the dialog closing as if a new install had started.
    const QString folder =
        installPath.trimmed().isEmpty() ? ProductCatalogService::defaultProductInstallDir(productId) : installPath;
    if (catalogService_->isDownloadActiveForProduct(productId, folder)) {
        logInfo(QStringLiteral("beginProductInstall: an install into %1 runs already").arg(folder));
        return QStringLiteral("productInstallAlreadyRunning");
    }

    const WaitCursor cursor;
    const QString pendingKey = pendingInstallKey(productId, installPath);
    const bool pendingBefore = pendingFreshInstalls_.contains(pendingKey);
    pendingFreshInstalls_.insert(pendingKey);
    logInfo(QStringLiteral("beginProductInstall: calling installProduct for %1").arg(productId));
    catalogService_->installProduct(productId, installPath);
    // The catalogue answers through its status: anything but a start (or a place in the queue,
    // told the same way) is a refusal, and the dialog says which.
    const QString outcome = catalogService_->statusMessage();
    if (outcome != QLatin1String("productInstallStarted") && outcome != QLatin1String("productUpdateStarted")) {
        if (!pendingBefore)
            pendingFreshInstalls_.remove(pendingKey);
        logWarn(QStringLiteral("beginProductInstall: %1 was not started (%2)").arg(productId, outcome));
        return outcome.isEmpty() ? kInstallFailed : outcome;
    }
    logInfo(QStringLiteral("beginProductInstall: done for %1").arg(productId));
    return {};
}

QVariantList LauncherController::installableProducts() const
{
    QVariantList out;
    if (!catalogService_)
        return out;
    for (const ProductCatalogEntry& e : catalogService_->catalogEntries()) {
        if (e.id.isEmpty() || ::isComingSoonProduct(e.id) || !catalogService_->hasInstallablePackage(e.id))
            continue;
        out.append(QVariantMap{{QStringLiteral("productId"), e.id},
                               {QStringLiteral("name"), e.displayName.isEmpty() ? productDisplayName(e.id)
                                                                                  : e.displayName}});
    }
    return out;
}

QString LauncherController::productDisplayName(const QString& productId) const
{
    const QString known = knownProductName(productId);
    return known.isEmpty() ? productId.toUpper() : known;
}

QString LauncherController::knownProductName(const QString& productId) const
{
    if (productId.isEmpty())
        return {};
    if (catalogService_)
        for (const ProductCatalogEntry& e : catalogService_->catalogEntries())
            if (e.id == productId && !e.displayName.isEmpty())
                return e.displayName;
    for (const AppCardEntry& e : defaultProductCards())
        if (e.productId == productId && !e.name.isEmpty())
            return e.name;
    return {};
}

bool LauncherController::isInstallFolderTaken(const QString& productId, const QString& name) const
{
    const QString path = QDir(installRoot()).filePath(name);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return true;
    const QString key = normalizeInstallPath(path);
    for (const InstallRecord& r : installList_)
        if (r.path == key)
            return true;
    // A download fills the folder only at its end: until then the folder is missing, yet taken.
    if (catalogService_) {
        if (catalogService_->isDownloadActiveForProduct(productId, path))
            return true;
        for (const ProductInstallRequest& job : catalogService_->installJobFolders())
            if (normalizeInstallPath(job.installPath) == key)
                return true;
    }
    return false;
}

QString LauncherController::suggestInstallFolderName(const QString& productId) const
{
    const QStringList variants = productFolderNameVariants(productId);
    QString base = (variants.isEmpty() ? productDisplayName(productId) : variants.first()).trimmed();
    if (base.isEmpty())
        base = productId.toUpper();
    if (!isInstallFolderTaken(productId, base))
        return base;
    for (int n = 2; n <= 99; ++n) {
        const QString name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!isInstallFolderTaken(productId, name))
            return name;
    }
    return base + QStringLiteral(" (new)");
}

QString LauncherController::addProductInstance(const QString& productId, const QString& folderName)
{
    if (productId.isEmpty())
        return kInstallFailed;
    QString name = folderName.trimmed();
    if (name.isEmpty())
        name = suggestInstallFolderName(productId);
    const QString path = installFolderUnderRoot(installRoot(), name);
    if (path.isEmpty()) {
        logWarn(QStringLiteral("addProductInstance: unusable folder name \"%1\"").arg(name));
        return kInstallFailed;
    }
    if (QFileInfo::exists(QDir(path).filePath(vozurevozevExeName())))
        return QStringLiteral("productInstanceExists");
    return beginProductInstall(productId, path);
}
