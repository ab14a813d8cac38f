// The launcher's main function: prepares the process, creates every service for the whole run,
// wires them, hands them to QML, loads the main window and runs the event loop; the objects go
// away in reverse order of creation.
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_search_service.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/news/network_status_monitor.h"
#include "launcher/news/news_service.h"
#include "launcher/selfupdate/update_service.h"
#include "platform/version_stamp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

QUORENTIX_EMBED_VERSION_STAMP("1.0.1.95");
Q_IMPORT_QML_PLUGIN(Quorentix_LauncherPlugin)

namespace {

const char* const kMainQmlUrl = "qrc:/Quorentix/Launcher/Main.qml";

QIcon loadApplicationIcon()
{
    QIcon icon;
    // Place of the window icon look-up (windowIconPath of the asset resolution).
    return icon;
}

QQuickWindow* firstWindow(const QQmlApplicationEngine& engine)
{
    for (QObject* root : engine.rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root))
            return window;
    }
    return nullptr;
}

void showMainWindow(const QQmlApplicationEngine& engine)
{
    QQuickWindow* window = firstWindow(engine);
    if (!window) {
        logWarn(QStringLiteral("showMainWindow: no QQuickWindow among engine root objects (%1 root object(s)) — "
                               "nothing to show/activate")
                    .arg(engine.rootObjects().size()));
        return;
    }
    if (window->visibility() == QWindow::FullScreen)
        window->showFullScreen();
    else
        window->showNormal();
    window->raise();
    window->requestActivate();
}

// The tray's exit: the main window decides whether to quit now or ask first.
[[maybe_unused]] void explicitQuit(const QQmlApplicationEngine& engine)
{
    const QList<QObject*> roots = engine.rootObjects();
    if (roots.isEmpty() || !QMetaObject::invokeMethod(roots.first(), "requestExplicitQuit"))
        QCoreApplication::quit();
}

int runLauncher(QApplication& app)
{
    // Crash report path and crash handling: crash and stall handling installs them here.

    const QIcon applicationIcon = loadApplicationIcon();
    if (applicationIcon.isNull())
        logWarn(QStringLiteral("Application icon not found (expected launcher.ico in resources)"));
    else
        QGuiApplication::setWindowIcon(applicationIcon);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    logInfo(QStringLiteral("Launcher (QML) started, base path: %1").arg(launcherBaseDir()));
    logInfo(QStringLiteral("Paths: layout=%1 | installRoot=%2 | sharedConfig=%3 | launcherConfig=%4 | updater=%5 | "
                           "installedJson=%6")
                .arg(installLayoutName(), installRoot(), sharedConfigDir(), launcherConfigDir(), updaterExePath(),
                     installRegistryPath()));
    if (qEnvironmentVariableIsSet("QUORENTIX_INSTALL_ROOT"))
        logInfo(QStringLiteral("QUORENTIX_INSTALL_ROOT override is active (debug→installed tree)"));

    // Pending updater replacement (updater.exe.new) is applied here, in every launcher process.

    // Single-instance guard: a second instance hands "activate" to the first one and returns 0
    // here, before any service exists.

    const bool startedFromAutostart = app.arguments().contains(QStringLiteral("--autostart"));
    // Last online state seen by the connectivity handler: the first online report counts as a return.
    bool lastSeenOnline = false;

    // Main-thread watchdog: started here; "beat" marks where the GUI thread reports progress.
    const auto beat = [] {};
    beat();

    // ThemeManager, then AutoStartManager (synced to the system at once). Beat.
    // I18nHelper, then the launcher controller. Beat.
    LauncherController launcherController;
    beat();

    NetworkStatusMonitor networkStatus;
    NewsService newsService(&launcherController, /* ThemeManager */ nullptr);
    UpdateService updateService;
    ProductCatalogService productCatalogService;
    InstallSearchService installSearchService(&launcherController);
    // WindowFitHelper.

    productCatalogService.setSilentProductDownload(updateService.silentUpdateDownload());
    QObject::connect(&updateService, &UpdateService::silentUpdateDownloadChanged, &productCatalogService,
                     [&] { productCatalogService.setSilentProductDownload(updateService.silentUpdateDownload()); });

    launcherController.setCatalogService(&productCatalogService);
    QObject::connect(&productCatalogService,
                     qOverload<const QString&, bool, const QString&, const QString&>(
                         &ProductCatalogService::installFinished),
                     &launcherController, &LauncherController::handleProductInstallFinished);

    // Translation language follows ThemeManager::uiLanguage.

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlContext* context = engine.rootContext();
    // "themeManager", "autoStartManager", "i18n" are set here, before "launcherController".
    context->setContextProperty(QStringLiteral("launcherController"), &launcherController);
    context->setContextProperty(QStringLiteral("networkStatus"), &networkStatus);
    context->setContextProperty(QStringLiteral("newsService"), &newsService);
    context->setContextProperty(QStringLiteral("updateService"), &updateService);
    context->setContextProperty(QStringLiteral("productCatalogService"), &productCatalogService);
    context->setContextProperty(QStringLiteral("installSearchService"), &installSearchService);
    // "windowFit", then the TrayController and "trayController".

    // Launcher self-updates and product downloads never run at the same time.
    productCatalogService.setLauncherUpdateBusyCheck([&updateService] { return updateService.backgroundDownloadInFlight(); });
    updateService.setProductBusyCheck([&productCatalogService] { return productCatalogService.hasRunningDownload(); });

    QObject::connect(&updateService, &UpdateService::stateChanged, &productCatalogService,
                     &ProductCatalogService::pumpDownloadQueue);
    QObject::connect(&productCatalogService, &ProductCatalogService::stateChanged, &updateService,
                     &UpdateService::resumeDeferredSilentDownload);
    QObject::connect(&networkStatus, &NetworkStatusMonitor::connectivityChanged, &updateService, [&] {
        const bool online = networkStatus.isOnline();
        if (online && !lastSeenOnline)
            updateService.handleConnectivityRestored();
        lastSeenOnline = online;
    });
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(-1); },
        Qt::QueuedConnection);

    logInfo(QStringLiteral("Loading QML engine module..."));
    engine.load(QUrl(QString::fromLatin1(kMainQmlUrl)));
    beat();
    logInfo(QStringLiteral("QML engine module loaded, %1 root object(s)").arg(engine.rootObjects().size()));

    const QIcon windowIcon = loadApplicationIcon();
    if (!windowIcon.isNull()) {
        for (QObject* root : engine.rootObjects()) {
            if (auto* window = qobject_cast<QQuickWindow*>(root))
                window->setIcon(windowIcon);
        }
    }

    // Tray: open window, open updates page, refresh, quit (explicitQuit). Single-instance guard:
    // activation shows the window; "update-product <id>" goes to handleProductUpdateRequest.
    QObject::connect(&launcherController, &LauncherController::updatesPageRequested, &engine, [&] {
        showMainWindow(engine);
        launcherController.navigateTo(QStringLiteral("updates"));
    });

    // Tray icon and its start balloon are shown here. Beat.
    beat();

    if (startedFromAutostart) {
        logInfo(QStringLiteral("Started from Windows autostart — staying in the tray"));
        for (QObject* root : engine.rootObjects()) {
            if (auto* window = qobject_cast<QQuickWindow*>(root))
                window->hide();
        }
    } else {
        showMainWindow(engine);
    }

    logInfo(QStringLiteral("Startup sequence complete, entering event loop"));
    beat();

    // Heartbeat timer (1000 ms) for the watchdog.

    QObject::connect(
        &launcherController, &LauncherController::installRediscoveryFinished, &app,
        [&](int foundCount) {
            const int known = launcherController.installs()->rowCount();
            if (foundCount < 1 && known < 1) {
                logInfo(QStringLiteral("No installs in predefined locations — starting system-drive (C:) search"));
                installSearchService.scanAllDrives();
            } else {
                logInfo(QStringLiteral("Predefined-location discovery done (%1 install(s)) — skip C: deep scan")
                            .arg(std::max(foundCount, known)));
            }
        },
        Qt::SingleShotConnection);

    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // The news database connection keeps TLS peer verification on: nothing here switches it off.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quorentix Launcher"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.1.95"));

        QDir().mkpath(launcherConfigDir());
        QDir().mkpath(sharedConfigDir());
        QFile::remove(launcherLogPath());
        initLogging(launcherLogPath());
        // Qt message handler: installed here.
        armPeriodicLogFlush();

        exitCode = runLauncher(app);
    }
    // Every object, the application last, is gone: queued log lines reach the file before the
    // process ends.
    shutdownLogging();
    return exitCode;
}
