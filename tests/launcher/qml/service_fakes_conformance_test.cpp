// The QML tests' service fakes against the real services: every property, method and signal a
// fake offers must exist in the real class with the same kind, argument count and (for
// properties) type, writability and notify signal, so that QML that passes its tests with the
// fakes also binds to the launcher's services.
#include "tests/launcher/qml/service_fakes.h"

#include "launcher/catalog/product_catalog_service.h"
#include "launcher/installs/install_search_service.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/news/network_status_monitor.h"
#include "launcher/news/news_service.h"
#include "launcher/selfupdate/update_service.h"
#include "launcher/shell/auto_start_manager.h"
#include "launcher/shell/tray_controller.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Members of the fakes that the real services do not offer yet, because those services are
// still being built. A listed member is not required of the real class; once the real class has
// it, it is checked like every other member. "<member>:writable" excuses only a property that
// the real class does not let QML write yet. Remove an entry when its service lands.
const QSet<QString> kNotYetInRealClass = {
    // ProductCatalogService
    "ProductCatalogService::jobRevision",
    "ProductCatalogService::availableUpdateCount",
    "ProductCatalogService::checking",
    "ProductCatalogService::pollDownloadJobs",
    "ProductCatalogService::installAvailableUpdates",
    "ProductCatalogService::cancelAllActiveDownloads",
    "ProductCatalogService::checkForUpdatesForProduct",
    "ProductCatalogService::productUpdatesFound",
    "ProductCatalogService::productUpdatesInstalled",
    "ProductCatalogService::manualCheckCompleted",
    // UpdateService
    "UpdateService::silentUpdateDownload:writable",
    "UpdateService::updateReadyToInstall",
    "UpdateService::updateAvailable",
    "UpdateService::remoteVersion",
    "UpdateService::updateChannel",
    "UpdateService::testUpdateChannel",
    "UpdateService::autoUpdateLauncher",
    "UpdateService::jobStatusKey",
    "UpdateService::startUpdate",
    "UpdateService::cancelUpdate",
    "UpdateService::updateChannelChanged",
    "UpdateService::autoUpdateLauncherChanged",
    "UpdateService::launcherUpdateFound",
    "UpdateService::launcherUpdateReadyToInstall",
    "UpdateService::launcherUpdateInstalled",
    "UpdateService::manualCheckCompleted",
};

bool sameKind(QMetaMethod::MethodType fake, QMetaMethod::MethodType real)
{
    // A slot and an invokable method are called the same way from QML.
    auto callable = [](QMetaMethod::MethodType t) { return t == QMetaMethod::Method || t == QMetaMethod::Slot; };
    return fake == real || (callable(fake) && callable(real));
}

// The differences of the fake's own members (not those of FakeService) from the real class.
QStringList differences(const QMetaObject& fake, const QMetaObject& real, const QString& service)
{
    QStringList found;
    auto pending = [&](const QByteArray& name) {
        return kNotYetInRealClass.contains(service + "::" + QString::fromLatin1(name));
    };

    for (int i = fake.propertyOffset(); i < fake.propertyCount(); ++i) {
        const QMetaProperty p = fake.property(i);
        const int r = real.indexOfProperty(p.name());
        if (r < 0) {
            if (!pending(p.name()))
                found << QString("property %1 missing").arg(p.name());
            continue;
        }
        const QMetaProperty rp = real.property(r);
        if (rp.metaType() != p.metaType())
            found << QString("property %1: type %2, real %3").arg(p.name(), p.typeName(), rp.typeName());
        if (rp.isWritable() != p.isWritable() && !pending(QByteArray(p.name()) + ":writable"))
            found << QString("property %1: writable differs").arg(p.name());
        if (rp.isConstant() != p.isConstant())
            found << QString("property %1: constant differs").arg(p.name());
        if (p.hasNotifySignal() && (!rp.hasNotifySignal() || rp.notifySignal().name() != p.notifySignal().name()))
            found << QString("property %1: notify %2, real %3")
                         .arg(p.name(), p.notifySignal().name(), rp.hasNotifySignal() ? rp.notifySignal().name() : "none");
    }

    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod m = fake.method(i);
        if (m.access() != QMetaMethod::Public)
            continue;
        bool nameFound = false;
        bool matched = false;
        for (int j = 0; j < real.methodCount(); ++j) {
            const QMetaMethod rm = real.method(j);
            if (rm.name() != m.name())
                continue;
            nameFound = true;
            if (sameKind(m.methodType(), rm.methodType()) && rm.parameterCount() == m.parameterCount()
                && (m.methodType() == QMetaMethod::Signal || rm.returnMetaType() == m.returnMetaType()))
                matched = true;
        }
        if (!nameFound && pending(m.name()))
            continue;
        if (!matched)
            found << QString("%1 %2 with %3 argument(s) %4")
                         .arg(m.methodType() == QMetaMethod::Signal ? "signal" : "method", m.name())
                         .arg(m.parameterCount())
                         .arg(nameFound ? "differs in kind, arguments or result" : "missing");
    }
    return found;
}

struct Pair {
    const char* service;
    const QMetaObject* fake;
    const QMetaObject* real;
};

} // namespace

TEST(ServiceFakes, OfferOnlyWhatTheRealServicesOffer)
{
    const Pair pairs[] = {
        {"LauncherController", &FakeLauncherController::staticMetaObject, &LauncherController::staticMetaObject},
        {"ProductCatalogService", &FakeProductCatalogService::staticMetaObject,
         &ProductCatalogService::staticMetaObject},
        {"UpdateService", &FakeUpdateService::staticMetaObject, &UpdateService::staticMetaObject},
        {"NetworkStatusMonitor", &FakeNetworkStatusMonitor::staticMetaObject, &NetworkStatusMonitor::staticMetaObject},
        {"NewsService", &FakeNewsService::staticMetaObject, &NewsService::staticMetaObject},
        {"TrayController", &FakeTrayController::staticMetaObject, &TrayController::staticMetaObject},
        {"AutoStartManager", &FakeAutoStartManager::staticMetaObject, &AutoStartManager::staticMetaObject},
        {"InstallSearchService", &FakeInstallSearchService::staticMetaObject, &InstallSearchService::staticMetaObject},
    };
    for (const Pair& pair : pairs) {
        const QStringList found = differences(*pair.fake, *pair.real, pair.service);
        EXPECT_TRUE(found.isEmpty()) << pair.service << ":\n  " << found.join("\n  ").toStdString();
    }
}

TEST(ServiceFakes, PendingListNamesOnlyMembersOfTheFakes)
{
    // A stale entry would let a member that a fake no longer has hide a future drift.
    const std::pair<QString, const QMetaObject*> fakes[] = {
        {"ProductCatalogService", &FakeProductCatalogService::staticMetaObject},
        {"UpdateService", &FakeUpdateService::staticMetaObject},
        {"NetworkStatusMonitor", &FakeNetworkStatusMonitor::staticMetaObject},
        {"NewsService", &FakeNewsService::staticMetaObject},
    };
    for (const QString& entry : kNotYetInRealClass) {
        const QString service = entry.section("::", 0, 0);
        const QByteArray member = entry.section("::", 1).section(':', 0, 0).toLatin1();
        bool known = false;
        for (const auto& [name, meta] : fakes) {
            if (name != service)
                continue;
            known = meta->indexOfProperty(member) >= 0;
            for (int i = 0; i < meta->methodCount() && !known; ++i)
                known = meta->method(i).name() == member;
        }
        EXPECT_TRUE(known) << entry.toStdString();
    }
}

TEST(ServiceFakes, ConformanceCheckCatchesADrift)
{
    // The check itself: a fake with a member of the wrong kind or argument count is reported.
    const QStringList found = differences(FakeTrayController::staticMetaObject, AutoStartManager::staticMetaObject,
                                          "TrayController");
    EXPECT_TRUE(found.contains("method showMessage with 3 argument(s) missing")) << found.join("; ").toStdString();
    EXPECT_TRUE(found.contains("signal openUpdatesRequested with 0 argument(s) missing"))
        << found.join("; ").toStdString();
}
