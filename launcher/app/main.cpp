// The launcher's main function: prepares the process, creates every service for the whole run,
// wires them, hands them to QML, loads the main window and runs the event loop; the objects go
// away in reverse order of creation.
#include "launcher/app/crash_handler.h"
#include "launcher/app/instance_commands.h"
#include "launcher/app/main_thread_watchdog.h"
#include "launcher/app/main_window_control.h"
#include "launcher/app/termination_request_notifier.h"
#include "launcher/app/updater_replacement.h"
#include "launcher/catalog/product_catalog_service.h"
#include "launcher/core/asset_resolver.h"
#include "launcher/core/ca_file_trust.h"
#include "launcher/core/install_paths.h"
#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/core/whole_second_timer.h"
#include "launcher/installs/install_search_service.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/news/network_status_monitor.h"
#include "launcher/news/news_service.h"
#include "launcher/selfupdate/update_service.h"
#include "launcher/shell/auto_start_manager.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/qml_module_loader.h"
#include "launcher/shell/single_instance_guard.h"
#include "launcher/shell/theme_manager.h"
#include "launcher/shell/tray_controller.h"
#include "launcher/shell/window_fit_helper.h"
#include "platform/version_stamp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <malloc.h>
#include <memory>

QUORENTIX_EMBED_VERSION_STAMP(QUORENTIX_VERSION);

namespace {

// The launcher runs as the version of its stamp, the file version that the updater reads and
// compares: a package stamped with a newer version than the one compiled in would otherwise be
// offered again after it was installed. The stamp is read as the loaded file holds it, not as
// the compiler knows it.
QString stampedVersion()
{
    const char* stamp = quorentix_file_version_stamp.description;
    asm volatile("" : "+r"(stamp));
    const auto version = platform::findVersionStamp(stamp, sizeof quorentix_file_version_stamp.description);
    return QString::fromStdString(version.value_or(QUORENTIX_VERSION));
}

} // namespace
Q_IMPORT_QML_PLUGIN(Quorentix_LauncherPlugin)

namespace {

const QString kInstanceKey = QStringLiteral("quorentix_launcher_instance");
const QString kSemaphoreKey = QStringLiteral("quorentix_launcher_semaphore");
const QString kServerName = QStringLiteral("quorentix_launcher_ipc");

// The scene graph sizes its texture atlas after the window (2048x1024, 8 MiB, for the launcher's
// window), and the whole atlas stays allocated. What the launcher packs into it (icons, flags,
// the brand mark at twice their size) fills a fraction of 512x512; a picture that does not fit
// gets a texture of its own. Sizes set from outside stand.
constexpr const char* kAtlasSizeVariables[] = {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"};
bool atlasLimitedHere = false;

void limitTextureAtlas()
{
    for (const char* name : kAtlasSizeVariables) {
        if (!qEnvironmentVariableIsSet(name)) {
            qputenv(name, "512");
            atlasLimitedHere = true;
        }
    }
}

// Runs `work` on the GUI thread once the window's first frame is on screen, or at once when
// there is no window to wait for.
void runAfterFirstFrame(QQuickWindow* window, std::function<void()> work)
{
    if (!window) {
        work();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, qApp, [connection, work = std::move(work)] {
        QObject::disconnect(*connection);
        work();
    }, Qt::QueuedConnection);
}

// The scene graph reads the sizes when it renders the first frame; after that they go, so the
// products and the updater the launcher starts do not inherit a setting made for its window.
void forgetTextureAtlasLimitAfterFirstFrame(QQuickWindow* window)
{
    if (!atlasLimitedHere || !window)
        return;
    runAfterFirstFrame(window, [] {
        for (const char* name : kAtlasSizeVariables)
            qunsetenv(name);
        atlasLimitedHere = false;
    });
}

// Loading the window frees much of what it allocated (QML compilation, decoded pictures, the
// first frame's buffers), but glibc keeps freed heap mapped as long as something above it is in
// use. Once the window has settled after its first frame, the free pages go back to the system,
// once: later frees are few and small.
void releaseStartupHeapAfterFirstFrame(QQuickWindow* window)
{
    constexpr int kSettleMs = 300;
    runAfterFirstFrame(window, [] { QTimer::singleShot(kSettleMs, qApp, [] { malloc_trim(0); }); });
}

QIcon loadApplicationIcon()
{
    QIcon icon;
    if (const QString path = windowIconPath(); !path.isEmpty())
        icon.addFile(path);
    return icon;
}

// The main window's type in the launcher's QML module. Only the tests' own build of the launcher
// lets QUORENTIX_TEST_MAIN_QML_TYPE name another type of the compiled-in module, so that a test
// can provoke a main window that fails to load; the shipped program always loads Main.
QString mainWindowType()
{
#ifdef QUORENTIX_TEST_HOOKS
    static const QRegularExpression typeName(QStringLiteral("^[A-Z][A-Za-z0-9_]{0,63}$"));
    const QString requested = qEnvironmentVariable("QUORENTIX_TEST_MAIN_QML_TYPE");
    return typeName.match(requested).hasMatch() ? requested : QStringLiteral("Main");
#else
    return QStringLiteral("Main");
#endif
}

int runLauncher(QApplication& app, SingleInstanceGuard& guard, TerminationRequestNotifier& terminationRequests)
{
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

    applyPendingUpdaterReplacement(); // in every launcher process, a second instance too

    if (!guard.tryBecomePrimary()) {
        if (guard.notifyRunningInstance())
            logInfo(QStringLiteral("Another launcher instance is running — requested window activation"));
        else
            logWarn(QStringLiteral("Another launcher instance is running, but activation notify failed"));
        return 0;
    }

    const bool startedFromAutostart = app.arguments().contains(QStringLiteral("--autostart"));
    // Last online state seen by the connectivity handler: the first online report counts as a return.
    bool lastSeenOnline = false;

    // A stall of the GUI thread is reported from here on, during the start-up as well.
    MainThreadWatchdog watchdog;
    watchdog.start();
    const auto beat = [&watchdog] { watchdog.beat(); };
    beat();

    ThemeManager themeManager;
    AutoStartManager autoStartManager;
    autoStartManager.syncToSystem();
    beat();
    I18nHelper i18n;
    LauncherController launcherController;
    beat();

    trustCaFileFromEnvironment();
    NetworkStatusMonitor networkStatus;
    NewsService newsService(&launcherController, &themeManager);
    UpdateService updateService;
    ProductCatalogService productCatalogService;
    InstallSearchService installSearchService(&launcherController);
    WindowFitHelper windowFit;

    productCatalogService.setSilentProductDownload(updateService.silentUpdateDownload());
    QObject::connect(&updateService, &UpdateService::silentUpdateDownloadChanged, &productCatalogService,
                     [&] { productCatalogService.setSilentProductDownload(updateService.silentUpdateDownload()); });

    launcherController.setCatalogService(&productCatalogService);
    QObject::connect(&productCatalogService,
                     qOverload<const QString&, bool, const QString&, const QString&>(
                         &ProductCatalogService::installFinished),
                     &launcherController, &LauncherController::handleProductInstallFinished);

    // Translation language follows ThemeManager::uiLanguage (set here, then on every change).
    i18n.setLanguage(themeManager.uiLanguage());
    QObject::connect(&themeManager, &ThemeManager::uiLanguageChanged, &i18n,
                     [&] { i18n.setLanguage(themeManager.uiLanguage()); });

    QQmlApplicationEngine engine;
    engine.addImportPath(QString::fromLatin1(kLauncherQmlImportPath));
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("themeManager"), &themeManager);
    context->setContextProperty(QStringLiteral("autoStartManager"), &autoStartManager);
    context->setContextProperty(QStringLiteral("i18n"), &i18n);
    context->setContextProperty(QStringLiteral("launcherController"), &launcherController);
    context->setContextProperty(QStringLiteral("networkStatus"), &networkStatus);
    context->setContextProperty(QStringLiteral("newsService"), &newsService);
    context->setContextProperty(QStringLiteral("updateService"), &updateService);
    context->setContextProperty(QStringLiteral("productCatalogService"), &productCatalogService);
    context->setContextProperty(QStringLiteral("installSearchService"), &installSearchService);
    context->setContextProperty(QStringLiteral("windowFit"), &windowFit);
    TrayController trayController(&i18n, nullptr);
    context->setContextProperty(QStringLiteral("trayController"), &trayController);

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
    loadFromModule(engine, QString::fromLatin1(kLauncherQmlModule), mainWindowType());
    beat();
    logInfo(QStringLiteral("QML engine module loaded, %1 root object(s)").arg(engine.rootObjects().size()));

    // The icon decoded above, shared: every load of the icon file decodes all of its sizes again.
    if (QQuickWindow* window = mainWindow(engine); window && !applicationIcon.isNull())
        window->setIcon(applicationIcon);
    forgetTextureAtlasLimitAfterFirstFrame(mainWindow(engine));

    QObject::connect(&trayController, &TrayController::openWindowRequested, &engine,
                     [&engine] { showMainWindow(engine); });
    QObject::connect(&trayController, &TrayController::openUpdatesRequested, &engine, [&] {
        showMainWindow(engine);
        launcherController.navigateTo(QStringLiteral("updates"));
    });
    QObject::connect(&trayController, &TrayController::refreshRequested, &launcherController,
                     &LauncherController::refresh);
    QObject::connect(&trayController, &TrayController::quitRequested, &engine,
                     [&engine] { requestExplicitQuit(engine); });
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &engine, [&engine] {
        logInfo(QStringLiteral("Activation request received from a second launch attempt"));
        showMainWindow(engine);
    });
    // Any local program of the user can write to the socket: only an update request for one of
    // our products acts.
    QObject::connect(&guard, &SingleInstanceGuard::commandReceived, &launcherController,
                     [&launcherController](const QString& verb, const QString& argument) {
                         const QString productId = productIdForUpdateCommand(verb, argument);
                         if (productId.isEmpty()) {
                             logInfo(QStringLiteral("Ignored single-instance command: %1")
                                         .arg(commandForLog(verb, argument)));
                             return;
                         }
                         logInfo(QStringLiteral("Update request from the command channel: %1").arg(productId));
                         launcherController.handleProductUpdateRequest(productId);
                     });
    QObject::connect(&launcherController, &LauncherController::updatesPageRequested, &engine, [&] {
        showMainWindow(engine);
        launcherController.navigateTo(QStringLiteral("updates"));
    });

    const auto showTray = [&trayController, &beat] {
        trayController.show();
        beat();
    };

    // Without a tray to come back from, a hidden window would leave the user no way in.
    if (startedFromAutostart && QSystemTrayIcon::isSystemTrayAvailable()) {
        showTray();
        logInfo(QStringLiteral("Started from the desktop autostart — staying in the tray"));
        if (QQuickWindow* window = mainWindow(engine))
            window->hide();
    } else {
        if (startedFromAutostart)
            logWarn(QStringLiteral("Started from autostart, but no system tray is available — showing the window"));
        showMainWindow(engine);
        // The tray icon and its start balloon (a widget window where no tray host runs) come
        // right after the window's first frame instead of delaying it.
        runAfterFirstFrame(mainWindow(engine), showTray);
    }

    releaseStartupHeapAfterFirstFrame(mainWindow(engine));

    logInfo(QStringLiteral("Startup sequence complete, entering event loop"));
    beat();

    QTimer heartbeatTimer;
    fireOnWholeSeconds(heartbeatTimer, 1000);
    QObject::connect(&heartbeatTimer, &QTimer::timeout, &app, beat);
    heartbeatTimer.start();

    // SIGTERM is how the updater asks the launcher to close: the same decision as the tray's
    // exit, never just hiding the window. A request sent during the start-up is taken now.
    QObject::connect(&terminationRequests, &TerminationRequestNotifier::terminationRequested, &engine,
                     [&engine] { requestExplicitQuit(engine); });

    QObject::connect(
        &launcherController, &LauncherController::installRediscoveryFinished, &app,
        [&](int foundCount) {
            const int known = launcherController.installs()->rowCount();
            if (foundCount < 1 && known < 1) {
                logInfo(QStringLiteral("No installs in predefined locations — starting the search of the whole file system"));
                installSearchService.scanAllDrives();
            } else {
                logInfo(QStringLiteral("Predefined-location discovery done (%1 install(s)) — skip the whole-file-system search")
                            .arg(std::max(foundCount, known)));
            }
        },
        Qt::SingleShotConnection);

    const int exitCode = QApplication::exec();
    // Qt 6.4: a window destroyed while an item inside it holds the active focus (a dialog once
    // opened) announces the focus change from its half-destroyed self: a crash on every exit.
    // The focus is given up, scope by scope, while the window is still whole.
    for (QObject* root : engine.rootObjects()) {
        auto* window = qobject_cast<QQuickWindow*>(root);
        for (int depth = 0; window && depth < 64; ++depth) {
            QQuickItem* focused = window->activeFocusItem();
            if (!focused || focused == window->contentItem())
                break;
            focused->setFocus(false);
        }
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // Caught from the first moment: a close request during the start-up must not kill the
    // launcher without a word (it is answered once the event loop runs).
    TerminationRequestNotifier::catchSigterm();
    // The news database connection keeps TLS peer verification on: nothing here switches it off.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    limitTextureAtlas();
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        TerminationRequestNotifier terminationRequests;
        QCoreApplication::setApplicationName(QStringLiteral("Quorentix Launcher"));
        QCoreApplication::setApplicationVersion(stampedVersion());

        QDir().mkpath(launcherConfigDir());
        QDir().mkpath(sharedConfigDir());

        // Every run starts a fresh log, except one that only hands over to a running launcher:
        // that would delete the running one's log. Starts at the same moment are serialised
        // from here to the single-instance check, so no start mistakes another for a runner.
        SingleInstanceGuard guard(kInstanceKey, kSemaphoreKey, kServerName);
        guard.beginDecision();
        if (!guard.isHeldElsewhere())
            QFile::remove(launcherLogPath());
        initLogging(launcherLogPath());
        qInstallMessageHandler(qtMessageHandler);
        const QString crashReportPath = QDir(sharedConfigDir()).filePath(QStringLiteral("launcher-crash.RPT"));
        installCrashHandlers(crashReportPath);
        logInfo(QStringLiteral("Crash handler active. Log: %1 | Crash report: %2")
                    .arg(launcherLogPath(), crashReportPath));

        exitCode = runLauncher(app, guard, terminationRequests);
        qInstallMessageHandler(nullptr);
    }
    // Every object, the application last, is gone: queued log lines reach the file before the
    // process ends.
    shutdownLogging();
    return exitCode;
}
