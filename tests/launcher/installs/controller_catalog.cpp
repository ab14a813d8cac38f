/*
 * Answers the controller's questions from sets that the test fills, looked up by product id, a bar
 * and the normalised install path.
 */
#include "tests/launcher/installs/controller_catalog.h"

#include "launcher/core/well_known_files.h"

namespace installstest {

bool TestCatalog::isDownloadActiveForProduct(const QString& productId, const QString& installPath) const
{
    return activeDownloads.contains(productId + u'|' + normalizeInstallPath(installPath));
}

bool TestCatalog::isUpdateAvailable(const QString& productId, const QString& installPath) const
{
    return updates.contains(productId + u'|' + normalizeInstallPath(installPath));
}

ProductCatalogEntry catalogEntry(const QString& id, const QString& name)
{
    ProductCatalogEntry e;
    e.id = id;
    e.displayName = name;
    // The key is the id with a fixed ending: "human" gives "humanDescription".
    e.descriptionKey = id + QStringLiteral("Description");
    return e;
}

} // namespace installstest
