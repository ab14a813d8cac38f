/*
 * Stands in for the launcher's services in QML tests: each call is written to a log and answered
 * from values a test has set, and no real work is done. FakeService holds what the fakes share,
 * namely the call log, the property values, the results by method, and the rows or signals to play
 * when a method is called. A fake method records itself first, which may already change a model or
 * raise a signal, and only then looks up its answer or stores a new property value. Tests drive
 * the same state from outside through setValue, setResult, setRowsOnCall and raiseOnCall. Two of
 * the fakes also turn plain maps into the typed rows of their models.
 */
#include "tests/launcher/qml/service_fakes.h"

#include "launcher/core/asset_resolver.h"
#include "launcher/core/product_identity.h"

#include <QMetaMethod>
#include <QMetaProperty>

int FakeService::callCount(const QString& name) const
{
    // The opening bracket ends the name, so counting "checkForUpdates" does not take in
    // "checkForUpdatesForProduct(p1)".
    const QString prefix = name + QLatin1Char('(');
    int count = 0;
    for (const QString& call : calls_)
        count += call.startsWith(prefix) ? 1 : 0;
    return count;
}

// Sets a property from the test and tells the bindings. The notify signal is raised even when the
// value stays the same, unlike in the fakes' own setters, which ask store() whether anything
// changed.
void FakeService::setValue(const QString& property, const QVariant& value)
{
    store(property, value);
    const QMetaObject* meta = metaObject();
    // A name that is not a declared property gives -1: the value is still stored, but nothing is
    // signalled.
    const int index = meta->indexOfProperty(property.toUtf8().constData());
    if (index >= 0 && meta->property(index).hasNotifySignal())
        meta->property(index).notifySignal().invoke(this);
}

// The key is either a bare method name, which answers every call, or a name with its arguments as
// the log writes them, such as "isProductRunning(p1)". An invalid value, which is what an
// undefined from QML becomes, removes the entry and brings the method's default back.
void FakeService::setResult(const QString& method, const QVariant& value)
{
    if (value.isValid())
        results_.insert(method, value);
    else
        results_.remove(method);
}

// Const because queries are logged too. The text is the method name with its arguments joined by a
// comma and a space: installProduct with p1 and /opt/a becomes "installProduct(p1, /opt/a)", and a
// bool reads "true" or "false". The lookups in result() and resultFor() build their keys in the
// same form, so a change of format has to be made in all of them.
void FakeService::record(const QString& name, const QVariantList& args) const
{
    QStringList texts;
    for (const QVariant& arg : args)
        texts << arg.toString();
    calls_ << name + QLatin1Char('(') + texts.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Recording is the first thing every fake method does; what the test set to happen inside
    // the call follows it, still inside the call.
    const_cast<FakeService*>(this)->actOnCall(name);
}

// Kept by the bare method name, without arguments, and played on every call of that method until
// clearOnCall(). Setting rows again for a method replaces the earlier ones.
void FakeService::setRowsOnCall(const QString& method, const QVariantList& rows) { rowsOnCall_.insert(method, rows); }

// Only stores the signal's name and arguments; whether such a signal exists is found out when the
// method is called. One signal is kept for a method, the last one set.
void FakeService::raiseOnCall(const QString& method, const QString& signal, const QVariantList& args)
{
    signalOnCall_.insert(method, {signal, args});
}

// Ends the rows and signals played inside calls. The results, the property values and the call log
// stay as they are.
void FakeService::clearOnCall()
{
    rowsOnCall_.clear();
    signalOnCall_.clear();
}

// Plays what a test set for this method: first the rows, then the signal, so that handlers of the
// signal already find the new rows. It runs before the calling method has read its result or
// stored its value. A handler that calls the same method again sets all of this off again.
void FakeService::actOnCall(const QString& name)
{
    if (const auto rows = rowsOnCall_.constFind(name); rows != rowsOnCall_.cend())
        applyRows(*rows);
    const auto raised = signalOnCall_.constFind(name);
    if (raised == signalOnCall_.cend())
        return;
    const QMetaObject* meta = metaObject();
    // The search starts at the methods the concrete fake declares itself, so a signal inherited
    // from a base class is not found and ends in the warning below.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // The number of arguments must match as well as the name, which also tells overloads of a
        // signal apart.
        if (m.methodType() != QMetaMethod::Signal || QString::fromLatin1(m.name()) != raised->first
            || m.parameterCount() != raised->second.size())
            continue;
        // Each argument converted to the signal's parameter type; at most four are needed.
        QVariantList args = raised->second;
        // QGenericArgument keeps only pointers to the type name and the value. Both arrays
        // therefore live outside the loop, until the invoke is done.
        QByteArray typeNames[4];
        QGenericArgument g[4];
        for (int a = 0; a < args.size() && a < 4; ++a) {
            // Values set from QML may come in another type than the signal declares, for instance
            // a double for an int. The invoke reads the raw memory as the declared type, so the
            // conversion has to come before constData().
            args[a].convert(QMetaType(m.parameterType(a)));
            typeNames[a] = m.parameterTypeName(a);
            g[a] = QGenericArgument(typeNames[a].constData(), args[a].constData());
        }
        // A direct connection raises the signal before the faked method returns, which is how a
        // test plays a service that answers inside the call. Places of g that were not filled stay
        // empty and are ignored.
        m.invoke(this, Qt::DirectConnection, g[0], g[1], g[2], g[3]);
        return;
    }
    // Reached when no signal fitted: a misspelt name or a wrong argument count shows in the test
    // output instead of passing silently.
    qWarning("FakeService: no signal %s with %d arguments", qPrintable(raised->first), int(raised->second.size()));
}

// Returns whether the value changed, which setters use to decide about their change signal. It
// raises none itself.
bool FakeService::store(const QString& property, const QVariant& value)
{
    // A missing key reads as an invalid value, so contains() is needed to tell it from an invalid
    // value that was really stored. The first store of a property thus counts as a change, even
    // for false.
    if (values_.value(property) == value && values_.contains(property))
        return false;
    values_.insert(property, value);
    return true;
}

// The presence of an entry decides, not its content, so a test can set false, 0 or an empty string
// and have it win over the default.
QVariant FakeService::result(const QString& method, const QVariant& fallback) const
{
    return results_.contains(method) ? results_.value(method) : fallback;
}

// The answer for this very argument comes first, then the one for the method, then the default.
// With "canLaunchInstall" set to false and "canLaunchInstall(a)" to true, only a may be launched.
QVariant FakeService::result(const QString& method, const QString& argument, const QVariant& fallback) const
{
    const QString specific = method + QLatin1Char('(') + argument + QLatin1Char(')');
    return results_.contains(specific) ? results_.value(specific) : result(method, fallback);
}

// The same for several arguments, in four steps: all arguments, the first one alone, the bare
// method, the default. For p1 and /opt/a the keys tried are "isUpdateAvailable(p1, /opt/a)",
// "isUpdateAvailable(p1)" and "isUpdateAvailable", so a test that does not care about the path can
// leave it out.
QVariant FakeService::resultFor(const QString& method, const QStringList& arguments, const QVariant& fallback) const
{
    const QString exact = method + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (results_.contains(exact))
        return results_.value(exact);
    if (!arguments.isEmpty()) {
        const QString first = method + QLatin1Char('(') + arguments.first() + QLatin1Char(')');
        if (results_.contains(first))
            return results_.value(first);
    }
    return result(method, fallback);
}

namespace {
// The pages that navigation accepts. Another name is logged but leaves the current page alone, so
// a page added to the launcher must be added here before tests can go to it.
const QStringList kPages = {"applications", "updates", "news", "settings", "about"};
}

// The start value goes in through store(), without a signal, since nothing can be connected to the
// object yet.
FakeLauncherController::FakeLauncherController(QObject* parent) : FakeService(parent)
{
    store("currentPage", QStringLiteral("applications"));
}

void FakeLauncherController::setCurrentPage(const QString& page)
{
    record("setCurrentPage", {page});
    // The signal comes only for a known page that is not already current. The record above comes
    // first, so a signal raised on this call still finds the old page.
    if (kPages.contains(page) && store("currentPage", page))
        emit currentPageChanged();
}

void FakeLauncherController::navigateTo(const QString& page)
{
    record("navigateTo", {page});
    if (kPages.contains(page) && store("currentPage", page))
        emit currentPageChanged();
}

void FakeLauncherController::refresh() { record("refresh"); }
void FakeLauncherController::launchSelectedApp() { record("launchSelectedApp"); }

bool FakeLauncherController::shouldQuitForUpdate() const
{
    record("shouldQuitForUpdate");
    return result("shouldQuitForUpdate", false).toBool();
}

void FakeLauncherController::openUserManual(const QString& language) { record("openUserManual", {language}); }
void FakeLauncherController::confirmProductClose() { record("confirmProductClose"); }
void FakeLauncherController::cancelProductClose() { record("cancelProductClose"); }
void FakeLauncherController::confirmForceProductClose() { record("confirmForceProductClose"); }
void FakeLauncherController::cancelForceProductClose() { record("cancelForceProductClose"); }

QString FakeLauncherController::iconUrl(const QString& iconKey) const
{
    record("iconUrl", {iconKey});
    // By default the real asset functions answer, so components under test load the launcher's own
    // pictures. A test can replace one icon with "iconUrl(key)" or all of them with "iconUrl".
    return result("iconUrl", iconKey, assetPathToUrl(iconPathForKey(iconKey))).toString();
}

QString FakeLauncherController::brandLogoUrl() const
{
    record("brandLogoUrl");
    return result("brandLogoUrl", assetPathToUrl(brandLogoPath())).toString();
}

QString FakeLauncherController::applicationIconUrl() const
{
    record("applicationIconUrl");
    return result("applicationIconUrl", assetPathToUrl(windowIconPath())).toString();
}

QString FakeLauncherController::launcherAssetUrl(const QString& relativeAssetPath) const
{
    record("launcherAssetUrl", {relativeAssetPath});
    return result("launcherAssetUrl", relativeAssetPath, assetPathToUrl(resolveAsset(relativeAssetPath))).toString();
}

QString FakeLauncherController::productPortraitUrl(const QString& productId) const
{
    record("productPortraitUrl", {productId});
    return result("productPortraitUrl", productId, assetPathToUrl(productPortraitPath(productId))).toString();
}

QString FakeLauncherController::flagUrl(const QString& languageCode) const
{
    record("flagUrl", {languageCode});
    return result("flagUrl", languageCode, assetPathToUrl(flagIconPath(languageCode))).toString();
}

// Applications page, product cards and installation dialogs. Queries answer from the results a
// test set; by default nothing runs, nothing is active and every launch is allowed.
QVariantList FakeLauncherController::applicationCards() const
{
    record("applicationCards");
    return result("applicationCards", QVariantList{}).toList();
}

QString FakeLauncherController::versionForInstall(const QString& installId, const QString& installPath) const
{
    record("versionForInstall", {installId, installPath});
    // With nothing set the version is empty. A test may give it for one id and path together, or
    // for the id whatever the path.
    return resultFor("versionForInstall", {installId, installPath}, QString()).toString();
}

bool FakeLauncherController::isInstallRunningById(const QString& installId) const
{
    record("isInstallRunningById", {installId});
    return result("isInstallRunningById", installId, false).toBool();
}

bool FakeLauncherController::isProductRunning(const QString& productId) const
{
    record("isProductRunning", {productId});
    return result("isProductRunning", productId, false).toBool();
}

bool FakeLauncherController::canLaunchInstall(const QString& installId) const
{
    record("canLaunchInstall", {installId});
    // Defaults to true, unlike the running checks above, so that launch buttons work in tests that
    // set nothing; a refusal has to be set.
    return result("canLaunchInstall", installId, true).toBool();
}

bool FakeLauncherController::canLaunchProduct(const QString& productId) const
{
    record("canLaunchProduct", {productId});
    return result("canLaunchProduct", productId, true).toBool();
}

void FakeLauncherController::launchById(const QString& installId) { record("launchById", {installId}); }
void FakeLauncherController::launchForProduct(const QString& productId) { record("launchForProduct", {productId}); }

void FakeLauncherController::requestUninstallProduct(const QString& productId, const QString& installPath,
                                                     const QString& installId)
{
    // Logged only: the product stays in whatever cards and rows the test gave until the test
    // changes them.
    record("requestUninstallProduct", {productId, installPath, installId});
}

QString FakeLauncherController::beginProductInstall(const QString& productId, const QString& installPath)
{
    record("beginProductInstall", {productId, installPath});
    return resultFor("beginProductInstall", {productId, installPath}, QString()).toString();
}

QVariantList FakeLauncherController::installableProducts() const
{
    record("installableProducts");
    return result("installableProducts", QVariantList{}).toList();
}

QString FakeLauncherController::suggestInstallFolderName(const QString& productId) const
{
    record("suggestInstallFolderName", {productId});
    // The product id itself is the default folder name, so the dialog under test has a name that
    // is easy to predict.
    return result("suggestInstallFolderName", productId, productId).toString();
}

QString FakeLauncherController::addProductInstance(const QString& productId, const QString& folderName)
{
    record("addProductInstance", {productId, folderName});
    return resultFor("addProductInstance", {productId, folderName}, QString()).toString();
}

bool FakeLauncherController::isComingSoonProduct(const QString& productId) const
{
    record("isComingSoonProduct", {productId});
    // The leading :: is needed: it reaches the launcher's free function, whereas the plain name
    // would find this method and call itself without end.
    return result("isComingSoonProduct", productId, ::isComingSoonProduct(productId)).toBool();
}

FakeProductCatalogService::FakeProductCatalogService(QObject* parent) : FakeService(parent)
{
    store("updaterAvailable", true);
}

void FakeProductCatalogService::setSilentProductDownload(bool on)
{
    record("setSilentProductDownload", {on});
    // Setting the value it already has is logged but raises no signal, so a test can tell repeated
    // calls from real changes.
    if (store("silentProductDownload", on))
        emit silentProductDownloadChanged();
}

void FakeProductCatalogService::pollDownloadJobs() { record("pollDownloadJobs"); }
void FakeProductCatalogService::installAvailableUpdates() { record("installAvailableUpdates"); }
void FakeProductCatalogService::cancelAllActiveDownloads() { record("cancelAllActiveDownloads"); }
void FakeProductCatalogService::checkForUpdatesForProduct(const QString& productId)
{
    record("checkForUpdatesForProduct", {productId});
}

bool FakeProductCatalogService::isDownloadActiveForProduct(const QString& productId, const QString& installPath) const
{
    record("isDownloadActiveForProduct", {productId, installPath});
    // Looked up by product and path, since one product can be installed in several places:
    // "isDownloadActiveForProduct(p1, /opt/a)" touches one install,
    // "isDownloadActiveForProduct(p1)" all of them.
    return resultFor("isDownloadActiveForProduct", {productId, installPath}, false).toBool();
}

QString FakeProductCatalogService::jobStatusKeyForProduct(const QString& productId, const QString& installPath) const
{
    record("jobStatusKeyForProduct", {productId, installPath});
    // The value is a key for the translations, not a text to show; idle is the state of a product
    // with no job.
    return resultFor("jobStatusKeyForProduct", {productId, installPath}, QStringLiteral("updateStatusIdle")).toString();
}

bool FakeProductCatalogService::isUpdateAvailable(const QString& productId, const QString& installPath) const
{
    record("isUpdateAvailable", {productId, installPath});
    return resultFor("isUpdateAvailable", {productId, installPath}, false).toBool();
}

bool FakeProductCatalogService::isCheckingForProduct(const QString& productId) const
{
    record("isCheckingForProduct", {productId});
    return result("isCheckingForProduct", productId, false).toBool();
}

double FakeProductCatalogService::downloadProgressForProduct(const QString& productId, const QString& installPath) const
{
    record("downloadProgressForProduct", {productId, installPath});
    return resultFor("downloadProgressForProduct", {productId, installPath}, 0.0).toDouble();
}

int FakeProductCatalogService::downloadSpeedKbpsForProduct(const QString& productId, const QString& installPath) const
{
    record("downloadSpeedKbpsForProduct", {productId, installPath});
    return resultFor("downloadSpeedKbpsForProduct", {productId, installPath}, 0).toInt();
}

QVariantMap FakeProductCatalogService::downloadDetailForProduct(const QString& productId,
                                                                const QString& installPath) const
{
    record("downloadDetailForProduct", {productId, installPath});
    // An empty map stands for no details, so the QML reading its fields gets undefined for each.
    return resultFor("downloadDetailForProduct", {productId, installPath}, QVariantMap{}).toMap();
}

int FakeProductCatalogService::installQueueTotal() const
{
    record("installQueueTotal");
    return result("installQueueTotal", 0).toInt();
}

int FakeProductCatalogService::installQueuePositionForProduct(const QString& productId,
                                                              const QString& installPath) const
{
    record("installQueuePositionForProduct", {productId, installPath});
    return resultFor("installQueuePositionForProduct", {productId, installPath}, 0).toInt();
}

QString FakeProductCatalogService::remoteVersionForProduct(const QString& productId) const
{
    record("remoteVersionForProduct", {productId});
    return result("remoteVersionForProduct", productId, QString()).toString();
}

bool FakeProductCatalogService::hasInstallablePackage(const QString& productId) const
{
    record("hasInstallablePackage", {productId});
    // As the real service: no package is known to be reachable before a check has answered.
    return result("hasInstallablePackage", productId, false).toBool();
}

QString FakeProductCatalogService::packageSizeTextForProduct(const QString& productId) const
{
    record("packageSizeTextForProduct", {productId});
    // As the real service: no text for a product the catalogue has not answered for yet.
    return result("packageSizeTextForProduct", productId, QString()).toString();
}

// Updates page
void FakeProductCatalogService::syncInstallState() { record("syncInstallState"); }
void FakeProductCatalogService::checkForUpdates() { record("checkForUpdates"); }

void FakeProductCatalogService::installProduct(const QString& productId, const QString& installPath)
{
    record("installProduct", {productId, installPath});
}

void FakeProductCatalogService::migrateProductRuntime(const QString& productId, const QString& installPath)
{
    record("migrateProductRuntime", {productId, installPath});
}

void FakeProductCatalogService::switchProductChannel(const QString& productId, const QString& channelId,
                                                     const QString& installPath)
{
    record("switchProductChannel", {productId, channelId, installPath});
}

QString FakeProductCatalogService::rollbackVersionForProduct(const QString& productId, const QString& installPath)
{
    record("rollbackVersionForProduct", {productId, installPath});
    // Looked up by the product alone: the path is in the log but does not choose the answer, so
    // set "rollbackVersionForProduct(p1)" without a path.
    return result("rollbackVersionForProduct", productId, QString()).toString();
}

void FakeProductCatalogService::rollbackProduct(const QString& productId, const QString& installPath)
{
    record("rollbackProduct", {productId, installPath});
}

void FakeProductCatalogService::pauseProductDownload(const QString& productId, const QString& installPath)
{
    // Pausing, resuming and cancelling change no state here. A test that wants the row to follow
    // gives new rows for the call with setRowsOnCall.
    record("pauseProductDownload", {productId, installPath});
}

void FakeProductCatalogService::resumeProductDownload(const QString& productId, const QString& installPath)
{
    record("resumeProductDownload", {productId, installPath});
}

void FakeProductCatalogService::cancelProductDownload(const QString& productId, const QString& installPath)
{
    record("cancelProductDownload", {productId, installPath});
}

// Builds the typed rows of the updates model from maps whose keys are the field names, and hands
// them over in one call. A key left out gives an empty string, false or 0, except where a default
// is written, so a test names only what it needs.
void FakeProductCatalogService::applyRows(const QVariantList& rows)
{
    QList<ProductUpdateRow> states;
    for (const QVariant& entry : rows) {
        const QVariantMap m = entry.toMap();
        ProductUpdateRow r;
        r.productId = m.value("productId").toString();
        r.installPath = m.value("installPath").toString();
        // Without a key of its own a row is told apart by product and path: p1 in /opt/a gets
        // "p1|/opt/a". Two rows of one product therefore need different paths or explicit keys.
        r.instanceKey = m.value("instanceKey", r.productId + QLatin1Char('|') + r.installPath).toString();
        r.displayName = m.value("displayName").toString();
        r.localVersion = m.value("localVersion").toString();
        r.remoteVersion = m.value("remoteVersion").toString();
        r.releaseNotes = m.value("releaseNotes").toString();
        r.packageSizeText = m.value("packageSizeText").toString();
        r.localRuntimeId = m.value("localRuntimeId").toString();
        r.remoteRuntimeId = m.value("remoteRuntimeId").toString();
        r.installedChannelId = m.value("installedChannelId").toString();
        r.installed = m.value("installed").toBool();
        r.updateAvailable = m.value("updateAvailable").toBool();
        r.installAvailable = m.value("installAvailable").toBool();
        r.runtimeMigrationAvailable = m.value("runtimeMigrationAvailable").toBool();
        r.checking = m.value("checking").toBool();
        r.status = m.value("status", QStringLiteral("idle")).toString();
        // The job status always copies the status; a "jobStatus" entry in the map is not read.
        r.jobStatus = r.status;
        r.bytesDownloaded = m.value("bytesDownloaded").toLongLong();
        r.bytesTotal = m.value("bytesTotal").toLongLong();
        r.speedKbps = m.value("speedKbps").toInt();
        r.queuePosition = m.value("queuePosition").toInt();
        r.queueTotal = m.value("queueTotal").toInt();
        for (const QVariant& c : m.value("channels").toList()) {
            const QVariantMap cm = c.toMap();
            ProductChannel channel;
            channel.id = cm.value("id").toString();
            channel.name = cm.value("name").toString();
            channel.status = cm.value("status").toString();
            channel.version = cm.value("version").toString();
            channel.runtimeId = cm.value("runtimeId").toString();
            // A channel can be switched to unless the map says otherwise, the one flag here that
            // defaults to true.
            channel.availableForSwitch = cm.value("availableForSwitch", true).toBool();
            r.availableChannels << channel;
        }
        states << r;
    }
    products_.setStates(states);
}

FakeUpdateService::FakeUpdateService(QObject* parent) : FakeService(parent)
{
    store("updateChannel", QStringLiteral("stable"));
    // Updates page
    store("updaterAvailable", true);
}

// Updates page
void FakeUpdateService::refresh() { record("refresh"); }
void FakeUpdateService::checkForUpdates() { record("checkForUpdates"); }

// Folds the channel names into two: "test", "beta" and "dev" become "test", and any other text,
// the empty one included, becomes "stable". The log keeps the name as it was given.
void FakeUpdateService::setUpdateChannel(const QString& channel)
{
    record("setUpdateChannel", {channel});
    const QString normalised = (channel == "test" || channel == "beta" || channel == "dev") ? "test" : "stable";
    // Compared after folding, so going from "beta" to "dev" raises nothing, while "stable" to
    // "beta" raises both signals.
    if (store("updateChannel", normalised)) {
        emit updateChannelChanged();
        emit stateChanged();
    }
}

void FakeUpdateService::setAutoUpdateLauncher(bool on)
{
    record("setAutoUpdateLauncher", {on});
    if (store("autoUpdateLauncher", on))
        emit autoUpdateLauncherChanged();
}

void FakeUpdateService::setSilentUpdateDownload(bool on)
{
    record("setSilentUpdateDownload", {on});
    if (store("silentUpdateDownload", on))
        emit silentUpdateDownloadChanged();
}

QString FakeUpdateService::jobStatusKey() const
{
    record("jobStatusKey");
    return result("jobStatusKey", QStringLiteral("updateStatusIdle")).toString();
}

bool FakeUpdateService::backgroundDownloadInFlight() const
{
    record("backgroundDownloadInFlight");
    // False unless a test sets it; startUpdate() below does not turn it on.
    return result("backgroundDownloadInFlight", false).toBool();
}

void FakeUpdateService::startUpdate(bool quietUi) { record("startUpdate", {quietUi}); }
void FakeUpdateService::cancelUpdate() { record("cancelUpdate"); }

FakeNetworkStatusMonitor::FakeNetworkStatusMonitor(QObject* parent) : FakeService(parent)
{
    // Starts fully online, so pages show their normal state; a test goes offline through setValue,
    // which also tells the bindings.
    store("isOnline", true);
    store("databaseReachable", true);
    store("statusKey", QStringLiteral("onlineStatus"));
}

void FakeNetworkStatusMonitor::probeDatabasePortNow() { record("probeDatabasePortNow"); }

FakeNewsService::FakeNewsService(QObject* parent) : FakeService(parent)
{
    // The feed starts as loading and stays so, because refreshFeed() only logs. A test ends the
    // loading by setting "statusKey", and gives the news through applyRows.
    store("statusKey", QStringLiteral("newsLoading"));
}

void FakeNewsService::refreshFeed() { record("refreshFeed"); }

// News page
void FakeNewsService::loadMore() { record("loadMore"); }

void FakeNewsService::setReaction(int productId, int newsId, QString reaction)
{
    // The item's reaction and counts stay as they were. To show the answer of a server, a test
    // sets the changed rows for "setReaction", which are then applied inside this call.
    record("setReaction", {productId, newsId, reaction});
}

bool FakeNewsService::copyShareText(int productId, int newsId)
{
    record("copyShareText", {productId, newsId});
    // One answer serves all news items: the ids are logged, but a result set for particular ids is
    // not looked up.
    return result("copyShareText", true).toBool();
}

// The news counterpart of the product rows: each map becomes one item, in the order given, with
// empty texts and zeros for missing keys. The body is passed on as written, with no clean-up or
// shortening on the way.
void FakeNewsService::applyRows(const QVariantList& rows)
{
    QList<NewsItem> items;
    for (const QVariant& entry : rows) {
        const QVariantMap m = entry.toMap();
        NewsItem item;
        item.productId = m.value("productId").toInt();
        item.newsId = m.value("newsId").toInt();
        item.authorId = m.value("authorId").toInt();
        item.authorName = m.value("authorName").toString();
        item.authorPost = m.value("authorPost").toString();
        item.authorPhotoUrl = m.value("authorPhotoUrl").toString();
        item.title = m.value("title").toString();
        item.summary = m.value("summary").toString();
        item.body = m.value("body").toString();
        item.dateText = m.value("dateText").toString();
        item.categoryKey = m.value("categoryKey").toString();
        item.imageUrl = m.value("imageUrl").toString();
        item.shareText = m.value("shareText").toString();
        item.likesCount = m.value("likesCount").toInt();
        item.dislikesCount = m.value("dislikesCount").toInt();
        item.userReaction = m.value("userReaction").toString();
        items << item;
    }
    model_.setItems(items);
}

void FakeTrayController::showMessage(const QString& title, const QString& message, bool openUpdatesOnClick)
{
    record("showMessage", {title, message, openUpdatesOnClick});
}

bool FakeTrayController::trayAvailable() const
{
    record("trayAvailable");
    // A tray is there by default; set the result false to test how the window behaves on a desktop
    // without one.
    return result("trayAvailable", true).toBool();
}

// A refused change leaves the stored value and raises no signal, so a switch that has already
// moved must go back by itself.
void FakeAutoStartManager::setEnabled(bool on)
{
    record("setEnabled", {on});
    // A test sets the result false to play a system that refuses the change.
    if (!result("setEnabled", true).toBool())
        return;
    if (store("enabled", on))
        emit enabledChanged();
}

FakeInstallSearchService::FakeInstallSearchService(QObject* parent) : FakeService(parent)
{
    // Idle until a test says otherwise: the scans below start no search and do not move this key,
    // so progress and results are played with setValue or raiseOnCall.
    store("statusKey", QStringLiteral("installSearchIdle"));
}

void FakeInstallSearchService::scanAllDrives() { record("scanAllDrives"); }
void FakeInstallSearchService::pickFolderAndScan() { record("pickFolderAndScan"); }
void FakeInstallSearchService::cancel() { record("cancel"); }
